local t = {} for i = 1, 400000 do t[i] = i end
local function spin(...) while true do select('#', ...) end end
function update() spin(table.unpack(t)) end
