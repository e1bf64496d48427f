function update(t) local s = string.rep('a', 20000) s:gsub('a-a-a-a-b', '') end
