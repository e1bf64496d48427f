local s = string.rep('z', 4e6)
function update() while true do tonumber(s, 36) end end
