local s = string.rep('a', 4e6)
local t = {} for i = 1, 20000 do t[i] = s end
function update() table.sort(t) end
