function update(t) while true do pcall(function() while tru.e do end end) end end
