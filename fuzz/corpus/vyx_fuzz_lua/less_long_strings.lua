local a, b = string.rep('a', 4e6), string.rep('a', 4e6)
function update() while true do local _ = a < b end end
