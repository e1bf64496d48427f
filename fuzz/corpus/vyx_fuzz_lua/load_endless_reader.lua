local s = string.rep(' ', 4e6)
function update() load(function() return s end) end
