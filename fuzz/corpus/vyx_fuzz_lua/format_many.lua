local t = {} for i = 1, 200000 do t[i] = 'x' end
local f = string.rep('%s', 200000)
function update() while true do string.format(f, table.unpack(t)) end end
