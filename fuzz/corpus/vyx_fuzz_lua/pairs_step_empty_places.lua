local t = {} for i = 1, 1e6 do t[i] = true end for i = 1, 1e6 do t[i] = nil end
local step = pairs(t)
function update() while true do step(t) end end
