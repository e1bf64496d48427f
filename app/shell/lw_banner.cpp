/*
 * Decides at each start which web page banners are offered. A service loads the start counters
 * from storage and advances them, while the cubit waits for an account that is ready and then has
 * the collector fetch the pages and read their version tags. Each version found is compared with
 * the one stored when the banner was last confirmed, and the outcome is emitted as show or
 * disabled. Collection begins only in the collecting state, and the decision needs both the
 * collected pages and the loaded counters. Confirming a banner writes its version back to storage,
 * which the next start compares against.
 */
#include "shell/lw_banner.h"

#include <QRegularExpression>
#include <QString>

#include "services/contracts.h"
#include "services/logger.h"
#include "services/lw_exception_handler.h"
#include "storage/persistent_storage.h"

namespace lw {

namespace {

namespace Keys = PersistentStorageKeys;

// A level without a case of its own, debug for one, is written as info.
void bannerLog(Level level, const std::string& text) {
    switch (level) {
        case Level::warning: Logger::instance().warning(LogModule::banner, text); break;
        case Level::error: Logger::instance().error(LogModule::banner, text); break;
        case Level::trace: Logger::instance().trace(LogModule::banner, text); break;
        default: Logger::instance().info(LogModule::banner, text); break;
    }
}

const char* lwBannerBoolText(bool value) { return value ? "true" : "false"; }

// One row of the page table. The two paths are appended directly to the host name, so they must
// begin with a slash; versionKey is the storage key of the version last confirmed.
struct LwBannerBannerPage {
    LWBannerType type;
    const char* production;
    const char* staging;
    const char* versionKey;
};

// In the order of the collection.
const std::vector<LwBannerBannerPage>& bannerPages() {
    // Static storage keeps the row pointers handed out by pageOf() valid for the rest of the run.
    static const std::vector<LwBannerBannerPage> pages = {
        {LWBannerType::assetReportInfo, "/in-app-subscriber-production", "/in-app-subscriber-staging",
         Keys::bannerNewsFlashVersion},
        {LWBannerType::windowsInfo, "/in-app-windows-production", "/in-app-windows-staging",
         Keys::bannerWindowsInfoVersion},
    };
    return pages;
}

// Gives nullptr for a type without a row, such as LWBannerType::unknown, so callers must test the
// result before using it.
const LwBannerBannerPage* pageOf(LWBannerType type) {
    for (const LwBannerBannerPage& page : bannerPages()) {
        if (page.type == type) {
            return &page;
        }
    }
    return nullptr;
}

std::int64_t millisecondsSinceEpoch(WallTime time) {
    // floor rounds down on both sides of the epoch: -1.5 ms becomes -2, where duration_cast would
    // give -1.
    return std::chrono::floor<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

}  // namespace

std::string toString(LWBannerActiveStates state) {
    switch (state) {
        case LWBannerActiveStates::collecting: return "LWBannerActiveStates.collecting";
        case LWBannerActiveStates::show: return "LWBannerActiveStates.show";
        case LWBannerActiveStates::confirmed: return "LWBannerActiveStates.confirmed";
        case LWBannerActiveStates::disabled: return "LWBannerActiveStates.disabled";
    }
    // Reached only by a value that is none of the enumerators. As the switch has no default, a
    // compiler can warn when a new enumerator lacks its case.
    return "LWBannerActiveStates.unknown";
}

std::string toString(LWBannerType type) {
    switch (type) {
        case LWBannerType::unknown: return "LWBannerType.unknown";
        case LWBannerType::assetReportInfo: return "LWBannerType.assetReportInfo";
        case LWBannerType::windowsInfo: return "LWBannerType.windowsInfo";
    }
    return "LWBannerType.unknown";
}

// A tag with lwversion = "12_a" gives 12_a. With "1.2" the tag does not match, because the dot is
// no word character, and the search goes on to a later tag. Empty quotes do match and give the
// same empty result as no tag.
std::string bannerVersionOf(const std::string& body) {
    // Case is ignored for the tag and attribute names only; the captured version keeps its own
    // case, and the later comparison with the stored one is exact.
    static const QRegularExpression tag(QStringLiteral(R"re(<\s*meta\s+lwversion\s*=\s*"(?<version>\w*)"\s*>)re"),
                                        QRegularExpression::CaseInsensitiveOption);
    // One character per byte, so that no byte sequence can fail the decoding.
    const QRegularExpressionMatch match =
        tag.match(QString::fromLatin1(body.data(), static_cast<qsizetype>(body.size())));
    if (!match.hasMatch()) {
        return {};
    }
    const std::string version = match.captured(QStringLiteral("version")).toStdString();
    // \w in Qt's engine also takes letters outside ASCII; the version is ASCII only.
    for (const char c : version) {
        // The cast is needed because isalnum is undefined for negative char values, which bytes
        // above 127 can be. One foreign character rejects the whole version instead of being cut
        // out of it.
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) {
            return {};
        }
    }
    return version;
}

bool bannerShowAgain(std::int64_t daysSinceLastStart, std::int64_t startCount) {
    // Exactly 30 whole days do not suffice: 30 days with count 7 gives false, 31 days with count 7
    // gives true, and so does 0 days with count 20.
    return daysSinceLastStart > 30 || startCount % 10 == 0;
}

std::int64_t wholeDaysBetween(WallTime from, WallTime to) {
    const auto microseconds = std::chrono::duration_cast<std::chrono::microseconds>(to - from).count();
    // The divisor is the number of microseconds in a day. 47 hours give 1, and a clock set back by
    // 36 hours gives -1, which leaves only the start count to decide in bannerShowAgain().
    return microseconds / 86'400'000'000LL;
}

// -- LWAppUtilService ---------------------------------------------------------------------

LWAppUtilService::LWAppUtilService(PersistentStorage& storage)
    : m_storage(storage), m_lastStart(timeSource().wallNow()), m_currentStart(m_lastStart) {
    bannerLog(Level::trace, "Construct LWAppUtilService");
    // The lambda merely calls init() and is no coroutine itself, so the task does not depend on
    // the closure staying alive. It does use this object; m_lifetime is the last member and hence
    // destroyed first, while the others still exist.
    spawn(m_lifetime, [this] { return init(); });
}

// The flag serves callers that come after init() has finished; earlier ones wait for the one event
// that init() adds at its end.
Task<void> LWAppUtilService::loaded() {
    if (m_loaded) {
        co_return;
    }
    co_await m_loadedStream.firstWhere([](const bool& value) { return value; });
}

// On a first run the count is created as 0, read as 0 and stored as 1, so startCount() is the
// number of starts before this one.
Task<void> LWAppUtilService::init() {
    m_currentStart = timeSource().wallNow();
    try {
        // Failing to create a key is reported on its own and does not stop the reading below,
        // since the keys may exist from an earlier start.
        try {
            co_await m_storage.createIntIfNotExisting(Keys::appUtilStartCount, 0);
            // On a first run the last start is thus the current one, and the days between them
            // come out as 0.
            co_await m_storage.createIntIfNotExisting(Keys::appUtilStartDateTime,
                                                      millisecondsSinceEpoch(m_currentStart));
            co_await m_storage.createIntIfNotExisting(Keys::appUtilUsedMinutes, 0);
            co_await m_storage.createBoolIfNotExisting(Keys::bannerStaging);
            co_await m_storage.createStringIfNotExisting(Keys::bannerNewsFlashVersion);
            co_await m_storage.createStringIfNotExisting(Keys::bannerWindowsInfoVersion);
        } catch (const TaskCancelled&) {
            // Cancellation must pass through: caught below, it would be reported as an error and
            // the service would go on to call itself loaded.
            throw;
        } catch (...) {
            LWExceptionHandler::instance().reportError(Error(std::current_exception()));
        }
        // Both values must be read before the writes below, which replace them. In the other order
        // the last start would equal the current one and the days would always be 0.
        m_startCount = co_await m_storage.readInt(Keys::appUtilStartCount);
        const std::int64_t last = co_await m_storage.readInt(Keys::appUtilStartDateTime);
        m_lastStart = WallTime(std::chrono::milliseconds(last));
        // Only storage advances; m_startCount keeps the value this run decides with.
        co_await m_storage.writeInt(Keys::appUtilStartCount, m_startCount + 1);
        co_await m_storage.writeInt(Keys::appUtilStartDateTime, millisecondsSinceEpoch(m_currentStart));
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        // Counters that cannot be read count as a first start now.
        LWExceptionHandler::instance().reportError(Error(std::current_exception()));
    }
    // Reached after a reported failure as well, so that loaded() cannot wait forever. The flag is
    // set before the event so that a waiter resumed by it already finds isLoaded() true.
    m_loaded = true;
    m_loadedStream.add(true);
}

// -- LWBannerPersistence ------------------------------------------------------------------

Task<std::string> LWBannerPersistence::getVersion(LWBannerType type) {
    // A type without a page has no storage key; it gets a warning and an empty version instead of
    // an exception.
    const LwBannerBannerPage* page = pageOf(type);
    if (page == nullptr) {
        bannerLog(Level::warning, "user " + toString(type) + " not supported to store version");
        co_return std::string();
    }
    co_return co_await m_storage.readString(page->versionKey);
}

Task<void> LWBannerPersistence::store(LWBannerType type, std::string version) {
    const LwBannerBannerPage* page = pageOf(type);
    if (page == nullptr) {
        bannerLog(Level::warning, "user " + toString(type) + " not supported to store version");
        co_return;
    }
    co_await m_storage.writeString(page->versionKey, std::move(version));
}

// Leaves the start counters, the staging flag and the banners already collected as they are. The
// keys are listed by hand, so a page added to bannerPages() needs its key added here too.
Task<void> LWBannerPersistence::resetAll() {
    bannerLog(Level::info, "reset all data in storage");
    co_await m_storage.writeString(Keys::bannerNewsFlashVersion, "");
    co_await m_storage.writeString(Keys::bannerWindowsInfoVersion, "");
}

// -- LWBannerLocationCollector ------------------------------------------------------------

Task<bool> LWBannerLocationCollector::collect(std::vector<LWBannerType> types) {
    // Read once per call, so that all pages of one collection come from the same environment.
    const bool staging = co_await m_storage.readBool(Keys::bannerStaging);
    // Walking the table rather than the argument fixes the order of the results and makes
    // duplicate or unknown types in the argument harmless.
    for (const LwBannerBannerPage& page : bannerPages()) {
        if (std::find(types.begin(), types.end(), page.type) == types.end()) {
            continue;
        }
        const std::string address = "https://" + m_pagesHost + (staging ? page.staging : page.production);
        std::string version = co_await getServerVersion(address);
        // Replaces the entry of a type already present, so collecting again neither duplicates it
        // nor moves it.
        const auto put = [&](auto& list, std::string value) {
            auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == page.type; });
            if (it != list.end()) {
                it->second = std::move(value);
            } else {
                list.emplace_back(page.type, std::move(value));
            }
        };
        // The address is kept even when no version was found. isValid() therefore tells that a
        // page was asked for, not that it answered; collectBanners() sorts out the empty versions.
        put(m_addresses, address);
        put(m_versions, std::move(version));
    }
    co_return true;
}

// A type never collected and a page without a version both give an empty string, and
// collectBanners() hides the banner in either case.
std::string LWBannerLocationCollector::serverVersion(LWBannerType type) const {
    auto it = std::find_if(m_versions.begin(), m_versions.end(), [&](const auto& e) { return e.first == type; });
    return it == m_versions.end() ? std::string() : it->second;
}

Task<std::string> LWBannerLocationCollector::getServerVersion(std::string address) {
    try {
        HttpRequest request;
        // Copied rather than moved, because the error message below still needs the address.
        request.url = address;
        request.maxAnswerBytes = AnswerBounds::news;
        const HttpResponse response = co_await m_http->send(std::move(request));
        // Any other status counts as a page without a version, other success codes included.
        if (response.statusCode != 200) {
            bannerLog(Level::error, "Error response from " + address);
            co_return std::string();
        }
        std::string version = bannerVersionOf(response.body);
        if (!version.empty()) {
            Logger::instance().level(Level::debug).log("Version:" + version + " found");
        }
        co_return version;
    } catch (const TaskCancelled&) {
        // Turning a cancellation into an empty version would let collect() carry on with the next
        // page.
        throw;
    } catch (...) {
        LWExceptionHandler::instance().reportError(Error(std::current_exception()));
    }
    co_return std::string();
}

// -- LWBannerActiveCubit ------------------------------------------------------------------

LWBannerActiveCubit::LWBannerActiveCubit(std::shared_ptr<LWAppUtilService> appUtil, Bloc<UserStatePtr>& userBloc,
                                         PersistentStorage& storage, std::shared_ptr<IHttpClient> http,
                                         std::string pagesHost)
    : Cubit(LWBannerActiveStates::collecting),
      m_appUtil(std::move(appUtil)),
      m_userBloc(userBloc),
      m_collector(storage, std::move(http), std::move(pagesHost)),
      m_persistence(storage) {
    bannerLog(Level::info, "Init state " + toString(state()));
    m_userSubscription = m_userBloc.stream().listen([this](const UserStatePtr& user) {
        // A null state makes the cast give null and so counts as not ready. Later ready events may
        // arrive freely, as forceCollect() returns at once when the state has left collecting.
        if (dynamic_cast<const UserReadyState*>(user.get()) != nullptr) {
            spawn(m_lifetime, [this] { return forceCollect(); });
        }
    });
    // Home reads this holder first, after the splash page has seen the account become
    // ready: an account that is ready already counts as just ready. Waiting for the next
    // change instead left the holder collecting for the whole run, no banner was ever
    // offered, and home waited its full 3 s for it at every start.
    if (dynamic_cast<const UserReadyState*>(m_userBloc.state().get()) != nullptr) {
        spawn(m_lifetime, [this] { return forceCollect(); });
    }
}

// Expects the account to be ready, which both callers in the constructor check before they start a
// collection.
LWUserType LWBannerActiveCubit::getUserType() const {
    if (const auto* ready = dynamic_cast<const UserReadyState*>(m_userBloc.state().get())) {
        return ready->user.isAnonymousUser() ? LWUserType::anonymous : LWUserType::registered;
    }
    Contracts::require(false, "Cannot determine user state to derive user login state!");
    return LWUserType::unknown;
}

Task<void> LWBannerActiveCubit::forceCollect() {
    // Once a decision has been emitted, a renewed ready event must not fetch again or undo a
    // confirmation.
    if (state() != LWBannerActiveStates::collecting) {
        co_return;
    }
    std::vector<LWBannerType> types;
    const LWUserType userType = getUserType();
    if (userType == LWUserType::unknown) {
        bannerLog(Level::warning, "Unknown user type: no banners to fetch");
    } else {
        // Anonymous and registered users are offered the same page.
        types.push_back(LWBannerType::assetReportInfo);
    }
    const bool collected = co_await m_collector.collect(types);
    // The state is tested again because it may have changed while the pages were being fetched.
    // With no types requested nothing is collected, the state stays collecting and a later ready
    // event can try again.
    if (!collected || !m_collector.isValid() || state() != LWBannerActiveStates::collecting) {
        co_return;
    }
    // Without this wait the count could still be its initial 0, a multiple of 10, and an unchanged
    // banner would be shown by mistake.
    co_await m_appUtil->loaded();
    co_await collectBanners();
    // Emitted for an empty list too, so that listeners get an answer instead of waiting on.
    emit(m_collected.empty() ? LWBannerActiveStates::disabled : LWBannerActiveStates::show);
}

Task<void> LWBannerActiveCubit::collectBanners() {
    const std::int64_t days = wholeDaysBetween(m_appUtil->lastStart(), m_appUtil->currentStart());
    const std::int64_t count = m_appUtil->startCount();
    bannerLog(Level::info, "App not used since last start[days]:" + std::to_string(days));
    bannerLog(Level::info, "App count::" + std::to_string(count));
    const bool showAgain = bannerShowAgain(days, count);
    bannerLog(Level::info, std::string("Banner dismissed:") + lwBannerBoolText(showAgain));
    m_collected.clear();
    for (const auto& [type, address] : m_collector.addresses()) {
        LWBannerData data;
        data.pageAddress = address;
        data.serverVersion = m_collector.serverVersion(type);
        data.show = true;
        data.storedVersion = co_await m_persistence.getVersion(type);
        // With server 5 and stored 4 the banner stays shown. With 5 on both sides it follows the
        // rule: hidden after 3 days at count 12, shown at count 20.
        if (data.serverVersion == data.storedVersion) {
            data.show = showAgain;
            bannerLog(Level::info, "Banner " + toString(type) + " same version as stored. Still showing:" +
                                       lwBannerBoolText(data.show) + " Banner:" + address);
        }
        // Must come after the comparison: two empty versions are equal and could be switched on by
        // the show-again rule, which this overrides.
        if (data.serverVersion.empty()) {
            data.show = false;
            bannerLog(Level::warning,
                      "No Version Found or Banner " + toString(type) + " Url not existing. Url:(" + address + ")");
        }
        bannerLog(Level::warning,
                  "Banner " + toString(type) + " added show:" + lwBannerBoolText(data.show) + " bannerUrl:" + address);
        if (data.show) {
            m_collected.emplace_back(type, std::move(data));
        }
    }
}

// The seconds are only logged; they do not affect whether the banner counts as seen.
void LWBannerActiveCubit::markAsShown(LWBannerType type, int seconds) {
    bannerLog(Level::info, "markAsShown type:" + toString(type) + " seconds shown:" + std::to_string(seconds));
    auto it = std::find_if(m_collected.begin(), m_collected.end(), [&](const auto& e) { return e.first == type; });
    if (it == m_collected.end()) {
        return;
    }
    bannerLog(Level::info,
              "store banner as seen version type:" + toString(type) + " version:" + it->second.serverVersion);
    // The version is copied into the task, which may outlive the entry in m_collected.
    spawn(m_lifetime, [this, type, version = it->second.serverVersion] { return m_persistence.store(type, version); });
    // Only the last banner of the list completes the confirmation. With two banners, marking the
    // first stores its version and leaves the state at show; marking the second also emits
    // confirmed, without waiting for the write.
    if (type == m_collected.back().first && state() == LWBannerActiveStates::show) {
        emit(LWBannerActiveStates::confirmed);
    }
}

Task<void> LWBannerActiveCubit::resetAll() { co_await m_persistence.resetAll(); }

}  // namespace lw
