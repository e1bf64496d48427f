/*
 * Keeps uploads, crash reports and events in memory and answers from public switches, so a test
 * can check what was sent and how a refusal is handled. The storage, sign-in and crash report
 * calls are noted in `calls` before a switch can make them throw, so a refused upload shows up
 * there but not in `uploads`. Analytics events go to `events` alone.
 */
#pragma once

// A cloud platform that records every call, and a connectivity monitor with a fixed
// answer, for tests of uploads, crash reports and analytics.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "services/cloud_platform.h"
#include "services/util.h"

namespace lw::test {

class RecordingCloudPlatform : public ICloudPlatform {
public:
    // The parameters stay optional so that a test can tell an event sent without parameters from
    // one sent with an empty set.
    struct Event {
        std::string name;
        std::optional<AnalyticsParameters> parameters;
    };
    struct CrashReport {
        std::string error;
        std::string stack;
        std::vector<std::string> information;
    };

    Task<void> signInAnonymously() override {
        calls.push_back("signIn");
        if (failSignIn) {
            throw CloudPlatformException("sign-in refused");
        }
        co_return;
    }
    Task<void> uploadFile(std::string storagePath, std::filesystem::path file) override {
        calls.push_back("uploadFile " + storagePath + " <- " + file.string());
        if (failUpload) {
            throw CloudPlatformException("upload refused");
        }
        // Stores the path of the file, not its content, whereas uploadBytes stores the content. A
        // second upload to the same storage path replaces the first.
        uploads[storagePath] = file.string();
        co_return;
    }
    Task<void> uploadBytes(std::string storagePath, QByteArray bytes) override {
        calls.push_back("uploadBytes " + storagePath);
        if (failByteUploads) {
            throw CloudPlatformException("Storage unreachable");
        }
        uploads[storagePath] = bytes.toStdString();
        co_return;
    }
    Task<std::optional<std::string>> downloadLink(std::string storagePath) override {
        calls.push_back("downloadLink " + storagePath);
        if (!giveLinks) {
            // No link is an ordinary answer here, not a failure, so nothing is thrown.
            co_return std::nullopt;
        }
        co_return "https://storage.test/" + storagePath;
    }
    Task<void> recordError(Error error, StackTrace stack, std::vector<std::string> information) override {
        calls.push_back("recordError");
        crashReports.push_back({error.text(), stack.text(), std::move(information)});
        co_return;
    }
    Task<void> logEvent(std::string name, std::optional<AnalyticsParameters> parameters) override {
        // The event is stored before the switch is looked at, so a refused event can still be
        // inspected.
        events.push_back({std::move(name), std::move(parameters)});
        if (failEvents) {
            throw CloudPlatformException("analytics refused");
        }
        co_return;
    }

    std::vector<std::string> calls;
    std::map<std::string, std::string> uploads;
    std::vector<CrashReport> crashReports;
    std::vector<Event> events;
    bool failSignIn = false;
    bool failUpload = false;
    bool failByteUploads = false;
    bool failEvents = false;
    bool giveLinks = true;
};

// Gives the same list on each check, so a test picks the connection state once, at construction.
class FixedConnectivity : public IConnectivityMonitor {
public:
    explicit FixedConnectivity(std::vector<std::string> kinds) : m_kinds(std::move(kinds)) {}
    Task<std::vector<std::string>> checkConnectivity() override { co_return m_kinds; }

private:
    std::vector<std::string> m_kinds;
};

}  // namespace lw::test
