/*
 * Stands in for the network, the user storage and the platform, so that backend tests run without
 * any of them. Tests set public fields to choose what the fakes answer, and read other fields
 * afterwards to see what was asked. The HTTP fake is the only one that suspends, so its answer
 * arrives through the event loop, while the stores and environments reply at once. Nothing here
 * locks, so a fake is meant for use on one thread.
 */
#pragma once

// Fakes of one holder for the backend client's tests: a scripted plain HTTP client, an
// in-memory user store, fixed environments, a switchable connection and a device.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/environment.h"
#include "backend/http_remote_client.h"
#include "backend/user.h"
#include "services/device_info.h"
#include "services/util.h"

namespace lw::test {

// Answers each request with the next scripted answer (or the handler's), and records what
// was sent. Running out of answers fails the request as a transport error.
class BackendScriptedHttpClient : public IHttpClient {
public:
    struct Answer {
        int status = 200;
        std::string body;
        bool transportFailure = false;
    };

    Task<HttpResponse> send(HttpRequest request) override {
        // Recorded before the first suspension and before an answer is chosen, so a request that
        // ends in a transport failure still appears in sent.
        sent.push_back(request);
        // Even a zero delay suspends the coroutine, so callers meet a reply that comes later, as
        // from a real network. The answer is picked after it, so handler and answers are read as
        // they stand on resumption.
        co_await delay(Microseconds(0));
        Answer answer;
        // A set handler takes precedence, and the queued answers then stay untouched.
        if (handler) {
            answer = handler(request);
        } else if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        } else {
            answer.transportFailure = true;
        }
        if (answer.transportFailure) {
            throw HttpClientException("Connection refused", request.url);
        }
        HttpResponse response;
        response.statusCode = answer.status;
        response.body = answer.body;
        // Moved last, because the failure branch above still needs the URL.
        response.request = std::move(request);
        co_return response;
    }

    std::deque<Answer> answers;
    std::function<Answer(const HttpRequest&)> handler;
    std::vector<HttpRequest> sent;
};

class BackendMemoryUserStore : public IUserDataProvider {
public:
    std::optional<User> read(const std::string& id) const override {
        const auto it = users.find(id);
        return it == users.end() ? std::nullopt : std::optional<User>(it->second);
    }
    // Same effect as update: an existing id is overwritten and a missing one is added, with no
    // error in either case.
    void create(const std::string& id, const User& user) override { users[id] = user; }
    void update(const std::string& id, const User& user) override { users[id] = user; }
    void remove(const std::string& id) override { users.erase(id); }
    void deleteAllUsers() override { users.clear(); }
    std::optional<User> getLastUser() const override {
        std::optional<User> newest;
        for (const auto& [id, user] : users) {
            // The strict comparison keeps the earlier entry on a tie, which is the smaller id
            // because the map iterates in key order. An empty store yields nullopt.
            if (!newest || newest->timestamp.microsecondsSinceEpoch() < user.timestamp.microsecondsSinceEpoch()) {
                newest = user;
            }
        }
        return newest;
    }
    std::map<std::string, User> users;
};

// Derives each value from the name or base, so a test can tell which environment was used:
// "staging" gives the client id "staging-client".
inline EnvironmentModel backendEnvironmentModel(const std::string& name, const std::string& base) {
    EnvironmentModel model;
    model.clientId = name + "-client";
    model.clientSecret = name + "-secret";
    model.anonymousUserName = "anonymous_lwa_" + name;
    model.anonymousUserPassword = name + "-anonymous-password";
    model.vornTacUrl = base + "/tac";
    model.vornAuthUrl = base + "/auth";
    return model;
}

class BackendFixedEnvironments : public IEnvironmentReadService {
public:
    Environment getSelectedEnvironment() const override {
        // Evaluated on each call, so changing selected or a model takes effect at the next read.
        // Any key other than production yields staging.
        return Environment{selected == EnvironmentKey::production ? production : staging};
    }
    EnvironmentKey selected = EnvironmentKey::production;
    EnvironmentModel production = backendEnvironmentModel("production", "https://production.test");
    EnvironmentModel staging = backendEnvironmentModel("staging", "https://staging.test");
};

class BackendConnectivity : public IConnectivityMonitor {
public:
    Task<std::vector<std::string>> checkConnectivity() override {
        ++checks;
        co_return online ? std::vector<std::string>{"ethernet"} : std::vector<std::string>{"none"};
    }
    bool online = true;
    int checks = 0;
};

class BackendDevice : public IDeviceInfoProvider {
public:
    std::string deviceId() const override { return "device-0042"; }
    std::string deviceModel() const override { return "Test Tower 3000"; }
    TextMap deviceInfo() const override { return {}; }
};

}  // namespace lw::test
