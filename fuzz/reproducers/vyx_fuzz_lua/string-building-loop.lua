function update(t) local h = {} for i = 1, 1e9 do init = string.rep('x', 1000) .. i end end
