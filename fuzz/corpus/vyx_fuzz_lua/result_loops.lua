local s = string.rep('a', 1e6)
function update() while true do utf8.len(s) string.byte(s, 1, 200000) table.unpack({}, 1, 900000) end end
