#include "foundation/vyx_trace_relay.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/vyx_bounded_queue.h"
#include "foundation/vyx_semaphore.h"
#include "foundation/vyx_tracer.h"

namespace Vyx::Cre {

namespace {

// One piece of a line. 256 records of 480 characters hold far more than the render
// worker traces between two wake-ups of the relay.
struct Record {
    static constexpr size_t kText = 480;
    const char* channel = nullptr;
    uint32_t producer = 0;
    VyxSeverity severity = VyxSeverity::Info;
    bool first = false;
    bool last = false;
    uint16_t length = 0;
    char text[kText];
};

// The real-time thread's identity in the records, so that pieces of lines from two
// such threads can be told apart; 0 while the thread is not marked.
thread_local uint32_t t_producer = 0;

class Relay {
public:
    static Relay& instance() {
        // Never destroyed: the detached thread may still run while statics go away.
        static Relay& relay = *new Relay;
        return relay;
    }

    void start() {
        std::call_once(m_started, [this] {
            std::thread thread([this] { run(); });
            pthread_setname_np(thread.native_handle(), "VYX Trace Relay");
            thread.detach();
        });
    }

    uint32_t nextProducer() { return m_producers.fetch_add(1) + 1; }

    void post(uint32_t producer, const char* channel, VyxSeverity severity, const char* text, size_t length) {
        Record record;
        record.channel = channel;
        record.producer = producer;
        record.severity = severity;
        size_t offset = 0;
        do {
            const size_t piece = std::min(length - offset, Record::kText);
            record.first = offset == 0;
            record.last = offset + piece == length;
            record.length = static_cast<uint16_t>(piece);
            std::memcpy(record.text, text + offset, piece);
            if (!m_queue.push(record)) {
                // The rest of the line is left out; the relay drops the pieces already
                // queued when this thread's next line begins.
                m_dropped.fetch_add(1);
                m_wake.post();
                return;
            }
            offset += piece;
        } while (offset < length);
        m_queued.fetch_add(1);
        m_wake.post();
    }

    void flush() {
        const uint64_t target = m_queued.load();
        // A pass that starts after this request sees every count made before it.
        const uint64_t pass = m_passesRequested.fetch_add(1) + 1;
        m_wake.post();
        std::unique_lock lock(m_handledMutex);
        m_handledCondition.wait(lock, [&] { return m_handled >= target && m_passesDone >= pass; });
    }

    void wake() noexcept { m_wake.post(); }

    void add(VyxCountedTraceLine* line) {
        std::lock_guard lock(m_linesMutex);
        m_lines.push_back(line);
    }

    void remove(VyxCountedTraceLine* line) {
        std::lock_guard lock(m_linesMutex);
        m_lines.erase(std::remove(m_lines.begin(), m_lines.end(), line), m_lines.end());
    }

private:
    struct Line {
        const char* channel = nullptr;
        VyxSeverity severity = VyxSeverity::Info;
        std::string text;
    };

    void run() {
        std::map<uint32_t, Line> lines;
        Record record;
        bool held = false;
        VyxTraceRateLimit::Clock::time_point heldUntil{};
        for (;;) {
            if (held) {
                const auto now = VyxTraceRateLimit::Clock::now();
                if (heldUntil > now) m_wake.waitFor(heldUntil - now);
            } else {
                m_wake.wait();
            }
            m_wake.drain();
            const uint64_t passRequested = m_passesRequested.load();
            uint64_t handled = 0;
            while (m_queue.pop(record)) {
                Line& line = lines[record.producer];
                if (record.first) {
                    line.channel = record.channel;
                    line.severity = record.severity;
                    line.text.clear();
                }
                line.text.append(record.text, record.length);
                if (!record.last) continue;
                VyxTrace::trace(line.channel, line.severity, line.text);
                line.text.clear();
                ++handled;
            }
            if (const uint64_t dropped = m_dropped.exchange(0))
                VYX_PLATFORMclient->traces(VyxSeverity::Warning, "VyxTraceRelay dropped " + std::to_string(dropped) +
                                                                     " lines of real-time threads: the queue was full");
            held = drainCountedLines(heldUntil);
            {
                std::lock_guard lock(m_handledMutex);
                m_handled += handled;
                m_passesDone = passRequested;
            }
            m_handledCondition.notify_all();
        }
    }

    // True when a line holds counts back; `heldUntil` is the earliest time one may go.
    bool drainCountedLines(VyxTraceRateLimit::Clock::time_point& heldUntil) {
        // The lines trace under this lock, so a line being destroyed waits for its trace.
        std::lock_guard lock(m_linesMutex);
        bool held = false;
        const auto now = VyxTraceRateLimit::Clock::now();
        for (VyxCountedTraceLine* line : m_lines) {
            VyxTraceRateLimit::Clock::time_point until{};
            if (!line->drain(now, &until)) continue;
            heldUntil = held ? std::min(heldUntil, until) : until;
            held = true;
        }
        return held;
    }

    VyxBoundedQueue<Record> m_queue{256};
    VyxSemaphore m_wake;
    std::atomic<uint32_t> m_producers{0};
    std::atomic<uint64_t> m_queued{0};
    std::atomic<uint64_t> m_dropped{0};
    std::mutex m_handledMutex;
    std::condition_variable m_handledCondition;
    uint64_t m_handled = 0;
    std::atomic<uint64_t> m_passesRequested{0};
    uint64_t m_passesDone = 0;
    std::mutex m_linesMutex;
    std::vector<VyxCountedTraceLine*> m_lines;
    std::once_flag m_started;
};

}  // namespace

void VyxTraceRelay::setRealTimeThread(bool realTime) {
    if (!realTime) {
        t_producer = 0;
        return;
    }
    Relay& relay = Relay::instance();
    relay.start();
    if (t_producer == 0) t_producer = relay.nextProducer();
}

bool VyxTraceRelay::isRealTimeThread() { return t_producer != 0; }

void VyxTraceRelay::post(const char* channel, VyxSeverity severity, const char* text, size_t length) {
    Relay::instance().post(t_producer, channel, severity, text, length);
}

void VyxTraceRelay::flush() { Relay::instance().flush(); }

VyxCountedTraceLine::VyxCountedTraceLine(VyxTraceClient* client, VyxSeverity severity, const char* text,
                                         std::chrono::milliseconds interval)
    : m_client(client), m_severity(severity), m_text(text), m_limit(interval) {
    Relay& relay = Relay::instance();
    relay.start();
    relay.add(this);
}

VyxCountedTraceLine::~VyxCountedTraceLine() {
    Relay::instance().remove(this);
    if (const int64_t counts = m_pending.exchange(0)) trace(counts);
}

void VyxCountedTraceLine::count() noexcept {
    // Only the first count after a report wakes the relay; the rest wait for it.
    if (m_pending.fetch_add(1, std::memory_order_acq_rel) == 0) Relay::instance().wake();
}

bool VyxCountedTraceLine::drain(VyxTraceRateLimit::Clock::time_point now,
                                VyxTraceRateLimit::Clock::time_point* heldUntil) {
    if (m_pending.load(std::memory_order_acquire) == 0) return false;
    if (!m_limit.mayTrace(now)) {
        // The counts stay pending, so count() does not wake the relay again meanwhile.
        *heldUntil = m_limit.nextAllowed();
        return true;
    }
    m_limit.traced(now);
    trace(m_pending.exchange(0, std::memory_order_acq_rel));
    return false;
}

void VyxCountedTraceLine::trace(int64_t counts) const {
    if (m_client == nullptr || counts <= 0 || !m_client->isInstalled()) return;
    if (static_cast<uint8_t>(m_severity) < static_cast<uint8_t>(m_client->getLevel())) return;
    std::string line(m_text);
    if (counts > 1) line += " (" + std::to_string(counts) + " times since the last report)";
    // Straight to the tracer, not through the client: the client asks whether this is a
    // real-time thread, and that thread-local read is the relay thread's first touch of the
    // engine's dynamic TLS, which LeakSanitizer then cannot walk at exit when the engine
    // was loaded with dlopen.
    VyxTrace::trace(m_client->getName(), m_severity, line);
}

}  // namespace Vyx::Cre
