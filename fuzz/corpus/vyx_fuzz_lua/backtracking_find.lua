function update(t) local s = string.rep('a', 20000) string.find(s, '.-.-.-.-.-.-b') end
