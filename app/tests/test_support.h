#pragma once

// Shared test fixtures: virtual time, a recording console, assets from memory and a
// private home folder, with the process-wide services reset around each test.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "runtime/dispatcher.h"
#include "runtime/event_wait.h"
#include "runtime/task.h"
#include "runtime/time_source.h"
#include "services/asset_loader.h"
#include "services/bloc.h"
#include "services/console.h"
#include "services/contracts.h"
#include "services/device_info.h"
#include "services/global_data.h"
#include "services/logger.h"

namespace lw::test {

class RecordingConsole : public IConsole {
public:
    void print(std::string_view text) override { printed.emplace_back(text); }
    void debug(std::string_view line, int level) override { debugLines.emplace_back(std::string(line), level); }

    std::vector<std::string> printed;
    std::vector<std::pair<std::string, int>> debugLines;
};

class MapAssetLoader : public IAssetLoader {
public:
    std::optional<std::string> loadString(std::string_view key) override {
        auto it = assets.find(std::string(key));
        if (it == assets.end()) {
            return std::nullopt;
        }
        return it->second;
    }
    std::map<std::string, std::string> assets;
};

// A local wall-clock time, whatever the machine's time zone.
inline WallTime localWallTime(int year, int month, int day, int hour, int minute, int second, int microsecond = 0) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::microseconds(microsecond);
}

inline std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

#ifdef LW_DEMO_UNIVERSE
// Whether the build's demo universe (made once per build tree by the target
// lorewell_demo_universe, which the test program depends on) is there to read or copy.
inline ::testing::AssertionResult demoUniverseIsBuilt() {
    if (std::ifstream(std::string(LW_DEMO_UNIVERSE) + "/catalogue.json")) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no demo universe in " << LW_DEMO_UNIVERSE
                                         << "; the target lorewell_demo_universe makes it";
}
#endif

// Runs the dispatcher and Qt's own events until `done` holds or a generous real-time
// bound has passed (work on Qt's thread pool finishes in its own time).
template <class Done>
bool pumpUntil(Done done, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        waitForEvents();
        Dispatcher::instance().runPending();
    }
    return done();
}

// A fresh process-wide state per test: virtual time, recorded console, in-memory assets,
// a private HOME and TMPDIR, and a new logger and global record.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        home = m_home.path().toStdString();
        std::filesystem::create_directories(home + "/tmp");
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("TMPDIR", (home + "/tmp").c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_CACHE_HOME");
        ::unsetenv("XDG_STATE_HOME");
        Logger::resetInstance();
        GlobalData::resetInstance();
        DeviceIdStorage::instance().reset();
        BlocBase::setObserver(nullptr);
        Contracts::setFailureCallback({});
        setUncaughtErrorHandler([this](std::exception_ptr error) { uncaught.push_back(error); });
    }

    void TearDown() override {
        time.flush();
        Dispatcher::instance().runPending();
        setUncaughtErrorHandler({});
        Contracts::setFailureCallback({});
        BlocBase::setObserver(nullptr);
        Logger::resetInstance();
        GlobalData::resetInstance();
        DeviceIdStorage::instance().reset();
    }

    // Opens the log with a provider of the given id and model, in or out of developer mode.
    void initLogger(bool developer = false, std::string deviceId = "0123456789abcdef",
                    std::string model = "TestModel") {
        if (developer) {
            GlobalData::instance().general.setDevMenuEnabled(true);
        }
        class Provider : public IDeviceInfoProvider {
        public:
            Provider(std::string id, std::string model) : m_id(std::move(id)), m_model(std::move(model)) {}
            std::string deviceId() const override { return m_id; }
            std::string deviceModel() const override { return m_model; }
            TextMap deviceInfo() const override { return {}; }

        private:
            std::string m_id;
            std::string m_model;
        };
        Task<void> init = Logger::instance().init(std::make_shared<Provider>(std::move(deviceId), std::move(model)));
        time.flush();
        ASSERT_TRUE(init.isDone());
        init.result();
    }

    std::vector<std::string> logLines() const { return readLines(Logger::logPath()); }

    QTemporaryDir m_home;
    std::string home;
    VirtualTimeSource time{localWallTime(2026, 11, 26, 9, 41, 7, 52000)};
    ScopedTimeSource timeScope{time};
    RecordingConsole consoleRecord;
    ScopedConsole consoleScope{consoleRecord};
    MapAssetLoader assets;
    ScopedAssetLoader assetScope{assets};
    std::vector<std::exception_ptr> uncaught;
};

}  // namespace lw::test
