local t = {} for i = 1, 1e6 do t[i] = true end for i = 1, 1e6 do t[i] = nil end
function update() while true do next(t) end end
