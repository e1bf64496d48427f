#pragma once

// An in-memory secure key/value store for tests of code that keeps switches in
// PersistentStorage. Each call may take a chosen virtual time and may be told to fail;
// the journal records when each call began and ended.

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/task.h"
#include "storage/secure_key_value_store.h"

namespace lw::test {

class InMemorySecureStore : public ISecureKeyValueStore {
public:
    Task<std::optional<std::string>> read(std::string key) override {
        co_await begin("read " + key);
        std::optional<std::string> value;
        if (auto it = values.find(key); it != values.end()) {
            value = it->second;
        }
        end("read " + key);
        co_return value;
    }
    Task<void> write(std::string key, std::string value) override {
        co_await begin("write " + key + "=" + value);
        values[key] = value;
        end("write " + key + "=" + value);
    }
    Task<bool> containsKey(std::string key) override {
        co_await begin("contains " + key);
        const bool found = values.count(key) != 0;
        end("contains " + key);
        co_return found;
    }
    Task<void> remove(std::string key) override {
        co_await begin("delete " + key);
        values.erase(key);
        end("delete " + key);
    }
    Task<std::map<std::string, std::string>> readAll() override {
        co_await begin("readAll");
        std::map<std::string, std::string> all = values;
        end("readAll");
        co_return all;
    }

    std::map<std::string, std::string> values;
    // Virtual time taken by the next calls, one entry per call; later calls take none.
    std::deque<std::chrono::milliseconds> latencies;
    // Calls whose text starts with one of these fail after their latency.
    std::set<std::string> failing;
    // "begin <call>" and "end <call>" in the order they happened.
    std::vector<std::string> journal;
    int running = 0;
    int mostRunningAtOnce = 0;

private:
    Task<void> begin(std::string call) {
        journal.push_back("begin " + call);
        ++running;
        mostRunningAtOnce = std::max(mostRunningAtOnce, running);
        std::chrono::milliseconds latency{0};
        if (!latencies.empty()) {
            latency = latencies.front();
            latencies.pop_front();
        }
        if (latency.count() > 0) {
            co_await delay(latency);
        }
        for (const std::string& prefix : failing) {
            if (call.rfind(prefix, 0) == 0) {
                --running;
                journal.push_back("fail " + call);
                throw SecureStoreException("store refused " + call);
            }
        }
    }
    void end(const std::string& call) {
        --running;
        journal.push_back("end " + call);
    }
};

}  // namespace lw::test
