function update(t) local s = string.rep('(', 20000) s:find('%b()%b()') end
