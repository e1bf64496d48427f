local function f(n) return f(n + 1) + 1 end
function update(t) f(1) end
