local f = string.rep(' ', 4e6) .. 'b'
function update() while true do string.unpack(f, 'a') end end
