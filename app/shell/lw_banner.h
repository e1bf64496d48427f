#pragma once

// Info banners: web pages that the maker publishes for the users. At each start the
// banner holder fetches the pages it offers, reads each page's version from its
// "lwversion" meta tag and decides whether to show it: a version other than the one last
// confirmed is shown; an unchanged one again after 31 days without a start or on every
// tenth start. LWAppUtilService keeps the start counter and times the rule needs.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/http_remote_client.h"
#include "backend/user_bloc.h"
#include "runtime/reactive.h"
#include "runtime/task.h"
#include "runtime/time_source.h"
#include "services/bloc.h"

namespace lw {

class PersistentStorage;

enum class LWBannerActiveStates { collecting, show, confirmed, disabled };
enum class LWBannerType { unknown, assetReportInfo, windowsInfo };
enum class LWUserType { unknown, anonymous, registered };

std::string toString(LWBannerActiveStates state);
std::string toString(LWBannerType type);

struct LWBannerData {
    std::string pageAddress;
    std::string serverVersion;
    std::string storedVersion;
    bool show = true;
};

// The version of a banner page: the text between the quotes of its first
// <meta lwversion="..."> tag (any case, blanks around the equals sign), letters, digits
// and underscores only; empty when there is none.
std::string bannerVersionOf(const std::string& body);

// The show-again rule of an unchanged version: whole days since the last start of 31 or
// more, or a start count that is a multiple of 10 (the first start, 0, included).
bool bannerShowAgain(std::int64_t daysSinceLastStart, std::int64_t startCount);

// Whole days from `from` to `to`, rounded towards zero.
std::int64_t wholeDaysBetween(WallTime from, WallTime to);

class LWAppUtilService {
public:
    // Starts loading and advancing the counters; until that has finished the start count
    // reads 0 and both times read as the moment of construction.
    explicit LWAppUtilService(PersistentStorage& storage);

    std::int64_t startCount() const { return m_startCount; }
    WallTime lastStart() const { return m_lastStart; }
    WallTime currentStart() const { return m_currentStart; }
    bool isLoaded() const { return m_loaded; }
    // Completes when the counters are loaded (at once when they are).
    Task<void> loaded();

private:
    Task<void> init();

    PersistentStorage& m_storage;
    std::int64_t m_startCount = 0;
    WallTime m_lastStart;
    WallTime m_currentStart;
    bool m_loaded = false;
    Stream<bool> m_loadedStream;
    Lifetime m_lifetime;
};

class LWBannerPersistence {
public:
    explicit LWBannerPersistence(PersistentStorage& storage) : m_storage(storage) {}
    Task<std::string> getVersion(LWBannerType type);
    Task<void> store(LWBannerType type, std::string version);
    Task<void> resetAll();

private:
    PersistentStorage& m_storage;
};

class LWBannerLocationCollector {
public:
    LWBannerLocationCollector(PersistentStorage& storage, std::shared_ptr<IHttpClient> http, std::string pagesHost)
        : m_storage(storage), m_http(std::move(http)), m_pagesHost(std::move(pagesHost)) {}

    // Always true.
    Task<bool> collect(std::vector<LWBannerType> types);
    bool isValid() const { return !m_addresses.empty(); }
    const std::vector<std::pair<LWBannerType, std::string>>& addresses() const { return m_addresses; }
    std::string serverVersion(LWBannerType type) const;

private:
    Task<std::string> getServerVersion(std::string address);

    PersistentStorage& m_storage;
    std::shared_ptr<IHttpClient> m_http;
    std::string m_pagesHost;
    std::vector<std::pair<LWBannerType, std::string>> m_addresses;
    std::vector<std::pair<LWBannerType, std::string>> m_versions;
};

// What the banner web view needs of the banner holder: the banners to show, in order, the
// holder's state, and the confirmation of one banner.
class ILWBannerActive {
public:
    virtual ~ILWBannerActive() = default;
    virtual const std::vector<std::pair<LWBannerType, LWBannerData>>& collected() const = 0;
    virtual LWBannerActiveStates bannerState() const = 0;
    virtual Stream<LWBannerActiveStates>& bannerStates() = 0;
    virtual void markAsShown(LWBannerType type, int seconds) = 0;
};

class LWBannerActiveCubit : public Cubit<LWBannerActiveStates>, public ILWBannerActive {
public:
    // Collects each time the account holder reaches UserReadyState (while collecting).
    LWBannerActiveCubit(std::shared_ptr<LWAppUtilService> appUtil, Bloc<UserStatePtr>& userBloc,
                        PersistentStorage& storage, std::shared_ptr<IHttpClient> http, std::string pagesHost);

    Task<void> forceCollect();
    void markAsShown(LWBannerType type, int seconds) override;
    Task<void> resetAll();

    const std::vector<std::pair<LWBannerType, LWBannerData>>& collected() const override { return m_collected; }
    LWBannerActiveStates bannerState() const override { return state(); }
    Stream<LWBannerActiveStates>& bannerStates() override { return stream(); }
    LWUserType getUserType() const;

private:
    Task<void> collectBanners();

    std::shared_ptr<LWAppUtilService> m_appUtil;
    Bloc<UserStatePtr>& m_userBloc;
    LWBannerLocationCollector m_collector;
    LWBannerPersistence m_persistence;
    std::vector<std::pair<LWBannerType, LWBannerData>> m_collected;
    Subscription m_userSubscription;
    Lifetime m_lifetime;
};

}  // namespace lw
