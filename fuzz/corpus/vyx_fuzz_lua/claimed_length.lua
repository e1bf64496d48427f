local t = setmetatable({}, {__len = function() return 2^30 end, __index = rawlen, __newindex = rawequal})
function update() table.insert(t, 1, 0) table.remove(t, 1) table.sort(t) table.concat(t) end
