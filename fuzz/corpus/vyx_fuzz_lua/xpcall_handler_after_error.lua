function update() xpcall(error, function(m) while true do end end) end
