local s = string.rep('\x80', 4e6)
local step = utf8.codes(s)
function update() while true do step(s, 1) end end
