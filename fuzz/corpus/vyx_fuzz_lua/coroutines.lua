function update(t) local c = coroutine.wrap(function() while true do coroutine.yield() end end) for i = 1, 1e7 do c() end end
