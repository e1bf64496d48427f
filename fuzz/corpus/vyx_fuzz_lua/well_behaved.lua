function prepare() end
function init(t) x = 0 end
function update(t) x = x + 1 local s = ('gain=12'):match('^(%w+)=(%d+)$') end
