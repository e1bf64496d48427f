local r = string.rep('x', 500000)
function update() while true do string.gsub('a', 'a', r) end end
