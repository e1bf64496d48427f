t = {} for i = 1, 1e6 do t[i] = i end
function prepare() for i = 1e6 + 1, 2e6 do t[i] = i end end
function update() while true do collectgarbage() end end
