#pragma once

// The one client of the backend's REST API. Every call asks the selected environment for
// the API base address, checks the connection first, retries through the shared retry
// rule and maps failures into three kinds: refused credentials, backend error answers
// (HttpException and its subclasses) and network failures (LWNetworkException).

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backend/environment.h"
#include "backend/http_remote_client.h"
#include "backend/vorn_records.h"
#include "catalogue/alias_model.h"
#include "catalogue/asset_meta_blocks.h"
#include "runtime/task.h"
#include "services/logger.h"
#include "services/lw_exceptions.h"
#include "services/util.h"

namespace lw {

class LWRetryHandler {
public:
    static constexpr int kMaxAttempts = 3;

    // Runs `action` up to three times with `wait` after each failure; refused credentials
    // end it at once. After the third failure (and its wait) a non-severe
    // LWWrappedException "Action failed multiple times Giving up." wraps the last failure.
    template <class T>
    static Task<T> tryAction(std::function<Task<T>()> action, Microseconds wait) {
        int failures = 0;
        while (true) {
            std::exception_ptr failure;
            try {
                co_return co_await action();
            } catch (const InvalidUserCredentialException&) {
                Logger::instance().warning(LogModule::exceptionHandling,
                                           "Invalid credentials detected – aborting retry immediately");
                throw;
            } catch (...) {
                if (isCancellation(std::current_exception())) {
                    throw;
                }
                failure = std::current_exception();
            }
            ++failures;
            const Error error(failure);
            Logger::instance().error(LogModule::exceptionHandling, "Action failed. Exception:" + error.text() +
                                                                       "\nRepeating action, trying next attempt ...");
            DelayAwaiter pause(wait);
            co_await pause;
            if (failures >= kMaxAttempts) {
                LWWrappedException givingUp(error, StackTrace::current(), "Action failed multiple times Giving up.");
                givingUp.setSevere(false);
                throw givingUp;
            }
        }
    }
};

class VornApi {
public:
    static constexpr const char* kLogName = "VORN call";

    VornApi(std::shared_ptr<IRemoteClient> client, std::shared_ptr<const IEnvironmentReadService> environments)
        : m_client(std::move(client)), m_environments(std::move(environments)) {}

    Task<std::vector<AliasModel>> getVornAliases();
    Task<std::vector<VornAssetVariantReceived>> getVornAssetVariants();
    Task<std::vector<VornAssetReceived>> getVornAssets();
    Task<std::vector<AssetVariantDownloadLink>> getAvailableAssetVariantDownloadLinks();
    Task<std::vector<AliasModel>> getOwnedAliases();
    // One attempt: the backend's error answers reach the caller unchanged.
    Task<CustomerDetailDto> getCustomerDetail();

    // The connection check, the retry rule (or a single attempt) and the failure mapping
    // around one call.
    template <class T>
    static Task<T> handleNetworkCall(std::function<Task<T>()> call, bool retry = true) {
        try {
            if (!co_await Util::hasInternetConnection()) {
                throw LWNoInternetException();
            }
            if (retry) {
                const Microseconds wait = std::chrono::seconds(1);
                Task<T> retried = LWRetryHandler::tryAction<T>(std::move(call), wait);
                co_return co_await retried;
            }
            Task<T> single = call();
            co_return co_await single;
        } catch (const HttpException&) {
            throw;
        } catch (...) {
            if (isCancellation(std::current_exception())) {
                throw;
            }
            throw LWNetworkException(Error(std::current_exception()), StackTrace::current());
        }
    }

private:
    // One attempt: GET the path under the API base address and decode the body.
    Task<OrderedJson> getJson(std::string path, std::size_t maxAnswerBytes);
    template <class T, class Reader>
    Task<std::vector<T>> getList(std::string path, std::string member, Reader reader, std::size_t maxAnswerBytes,
                                 bool retry = true);

    std::shared_ptr<IRemoteClient> m_client;
    std::shared_ptr<const IEnvironmentReadService> m_environments;
};

}  // namespace lw
