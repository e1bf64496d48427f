function update(t) while true do end end
