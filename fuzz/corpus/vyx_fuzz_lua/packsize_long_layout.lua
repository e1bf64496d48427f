local f = string.rep('x', 4e6)
function update() while true do string.packsize(f) end end
