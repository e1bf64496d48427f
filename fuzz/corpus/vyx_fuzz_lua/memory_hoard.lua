function update(t) local h = {} for i = 1, 1e9 do h[i] = string.rep('x', 1000) .. i end end
