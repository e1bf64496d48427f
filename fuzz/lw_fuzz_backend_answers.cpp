// The backend's answers, read by the App's own clients: the catalogue lists and the customer
// record (the REST client, with its retries), the token answer (the authenticator) and an
// error answer's body (the error interceptor). The first input byte chooses the answer, the
// rest is its body. A refusal is an exception; a crash, a sanitizer report or a call that
// never ends is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/keycloak_authenticator.h"
#include "backend/vorn_api.h"
#include "fuzz_app.h"
#include "runtime/time_source.h"

namespace {

// Every request gets the fuzzed body with status 200 at once.
class FuzzAnswers : public lw::IRemoteClient, public lw::IHttpClient {
public:
    lw::Task<lw::HttpResponse> get(std::string url, lw::HttpHeaders, std::size_t) override {
        lw::HttpRequest request;
        request.url = std::move(url);
        co_return answer(std::move(request));
    }
    lw::Task<lw::HttpResponse> send(lw::HttpRequest request) override { co_return answer(std::move(request)); }

    std::string body;

private:
    lw::HttpResponse answer(lw::HttpRequest request) const {
        lw::HttpResponse response;
        response.statusCode = 200;
        response.body = body;
        response.request = std::move(request);
        return response;
    }
};

class FuzzOnline : public lw::IConnectivityMonitor {
public:
    lw::Task<std::vector<std::string>> checkConnectivity() override { co_return std::vector<std::string>{"ethernet"}; }
};

class FuzzEnvironments : public lw::IEnvironmentReadService {
public:
    lw::Environment getSelectedEnvironment() const override {
        lw::EnvironmentModel model;
        model.vornTacUrl = "https://backend.test/tac";
        model.vornAuthUrl = "https://backend.test/auth";
        return lw::Environment{model};
    }
};

class FuzzUsers : public lw::IUserDataProvider {
public:
    std::optional<lw::User> read(const std::string& id) const override {
        const auto it = m_users.find(id);
        return it == m_users.end() ? std::nullopt : std::optional<lw::User>(it->second);
    }
    void create(const std::string& id, const lw::User& user) override { m_users[id] = user; }
    void update(const std::string& id, const lw::User& user) override { m_users[id] = user; }
    void remove(const std::string& id) override { m_users.erase(id); }
    void deleteAllUsers() override { m_users.clear(); }
    std::optional<lw::User> getLastUser() const override {
        return m_users.empty() ? std::nullopt : std::optional<lw::User>(m_users.begin()->second);
    }

private:
    std::map<std::string, lw::User> m_users;
};

struct FuzzBackend {
    lw::VirtualTimeSource time;
    lw::ScopedTimeSource scope{time};
    std::shared_ptr<FuzzAnswers> answers = std::make_shared<FuzzAnswers>();
    std::shared_ptr<FuzzEnvironments> environments = std::make_shared<FuzzEnvironments>();
    lw::VornApi api{answers, environments};
    std::shared_ptr<lw::UserRepository> users = std::make_shared<lw::UserRepository>(
        std::make_shared<FuzzUsers>(), std::make_shared<lw::UserFactory>(environments));
    lw::KeycloakAuthenticator authenticator{answers, users, environments};
    lw::HttpErrorInterceptor errors;

    FuzzBackend() { lw::Util::setConnectivityMonitor(std::make_shared<FuzzOnline>()); }

    // Runs a call to its end; the retry rule's pauses pass in virtual time. A call that is
    // still waiting after far more than its three attempts never ends.
    template <class T>
    void finish(lw::Task<T> task) {
        for (int step = 0; step < 100 && !task.isDone(); ++step) time.advance(std::chrono::seconds(1));
        if (!task.isDone()) std::abort();
        try {
            (void)task.result();
        } catch (const std::exception&) {
            // Refused: the reader's own error names what is wrong.
        }
    }
};

FuzzBackend& backend() {
    static FuzzBackend* instance = new FuzzBackend();
    return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lw_fuzz::initAppOnce();
    if (size < 1) return 0;
    FuzzBackend& fuzz = backend();
    fuzz.answers->body.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 8) {
        case 0: fuzz.finish(fuzz.api.getVornAliases()); break;
        case 1: fuzz.finish(fuzz.api.getVornAssetVariants()); break;
        case 2: fuzz.finish(fuzz.api.getVornAssets()); break;
        case 3: fuzz.finish(fuzz.api.getAvailableAssetVariantDownloadLinks()); break;
        case 4: fuzz.finish(fuzz.api.getOwnedAliases()); break;
        case 5: fuzz.finish(fuzz.api.getCustomerDetail()); break;
        case 6: {
            // A refused request: the authenticator asks for tokens and reads the answer.
            lw::HttpResponse refused;
            refused.statusCode = 401;
            fuzz.finish(fuzz.authenticator.authenticate(lw::HttpRequest(), std::move(refused)));
            break;
        }
        default: {
            lw::HttpResponse response;
            // An error answer, or the 404 that passes on to the caller.
            response.statusCode = data[0] & 0x80 ? 404 : 500;
            response.body = fuzz.answers->body;
            fuzz.finish(fuzz.errors.onResponse(std::move(response)));
            break;
        }
    }
    return 0;
}
