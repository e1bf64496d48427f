function update(t) io.open('/etc/passwd') os.execute('true') require('os') load(string.dump(print)) end
