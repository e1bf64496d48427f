/*
 * Finds the oldest application version still accepted and decides whether the running one must be
 * updated. LWServerConfigProvider builds the address and needs init before getUrl;
 * LWServerConfigLoader fetches and parses the document; LWServerConfig::read checks its meta part
 * and keeps the value that LWServerConfigReader picks for the running version. isUpdateRequired
 * compares two version texts, and LWVersionCheckScreenModel words the dialog. Fetch, parse and
 * lookup failures are reported and give no value, and an empty required version asks for no
 * update.
 */
#include "backend/lw_server_config.h"

#include <algorithm>
#include <string_view>

#include "backend/vorn_api.h"
#include "services/logger.h"
#include "services/lw_exception_handler.h"
#include "services/lw_util_version.h"
#include "services/util.h"

namespace lw {

namespace {

void logAt(Level level, const std::string& text) {
    Logger::instance().level(level).log("[" + logModuleText(LogModule::lwServerConfig) + "] " + text);
}

// Empty text is refused explicitly, as std::all_of is true for an empty range; the number check
// relies on this to reject "1e" and ".".
bool allOf(std::string_view text, bool (*accept)(char)) {
    return !text.empty() && std::all_of(text.begin(), text.end(), accept);
}
bool lwServerConfigIsDigit(char c) { return c >= '0' && c <= '9'; }
bool isOctal(char c) { return c >= '0' && c <= '7'; }
bool isHex(char c) { return lwServerConfigIsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// YAML's core schema number: [-+]? ( .digits | digits ( . digits? )? ) ( [eE] [-+]? digits )?
bool isCoreNumber(std::string_view text) {
    // Traced for "-1.5e+3": the sign goes, the exponent part "+3" becomes "3", and the mantissa
    // "1.5" splits into "1" and "5", so it is a number. "1.2.0" is not, because its fraction would
    // be "2.0".
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        text.remove_prefix(1);
    }
    const std::size_t exponent = text.find_first_of("eE");
    std::string_view mantissa = text.substr(0, exponent);
    if (exponent != std::string_view::npos) {
        std::string_view power = text.substr(exponent + 1);
        if (!power.empty() && (power.front() == '-' || power.front() == '+')) {
            power.remove_prefix(1);
        }
        if (!allOf(power, lwServerConfigIsDigit)) {
            return false;
        }
    }
    const std::size_t dot = mantissa.find('.');
    if (dot == std::string_view::npos) {
        return allOf(mantissa, lwServerConfigIsDigit);
    }
    const std::string_view whole = mantissa.substr(0, dot);
    const std::string_view fraction = mantissa.substr(dot + 1);
    // A leading dot needs digits after it (".5"), while "5." is complete without them.
    if (whole.empty()) {
        return allOf(fraction, lwServerConfigIsDigit);
    }
    return allOf(whole, lwServerConfigIsDigit) && (fraction.empty() || allOf(fraction, lwServerConfigIsDigit));
}

// Whether a scalar is text: quoted, or a plain scalar that YAML's core schema does not
// read as null, a boolean or a number.
bool isTextScalar(const YAML::Node& node) {
    if (!node.IsScalar()) {
        return false;
    }
    // yaml-cpp tags a quoted scalar without an explicit tag as "!", so a quoted "1.0" is text
    // although its characters form a number.
    if (node.Tag() == "!") {
        return true;
    }
    const std::string_view value = node.Scalar();
    for (const char* literal :
         {"null", "Null", "NULL",  "~",     "true",  "True",  "TRUE",  "false", "False", "FALSE", ".inf",
          ".Inf", ".INF", "+.inf", "+.Inf", "+.INF", "-.inf", "-.Inf", "-.INF", ".nan",  ".NaN",  ".NAN"}) {
        if (value == literal) {
            return false;
        }
    }
    // The prefix alone does not make a number: "0o17" is octal, but "0o8" and "0o" stay text.
    if (value.starts_with("0o") && allOf(value.substr(2), isOctal)) {
        return false;
    }
    if (value.starts_with("0x") && allOf(value.substr(2), isHex)) {
        return false;
    }
    return !isCoreNumber(value);
}

}  // namespace

Task<void> LWServerConfigProvider::init() {
    if (m_productionUrl || m_stagingUrl) {
        throw LWException("LWServerConfigProvider: the addresses are set already");
    }
    // Both entries are fetched before either address is set, so a failed lookup leaves the
    // provider unset and init can be called again.
    std::string production = co_await m_sih->get(LWSIKey::VornProductionAssetUri);
    std::string staging = co_await m_sih->get(LWSIKey::VornStagingAssetUri);
    m_productionUrl = "https://" + production + kPath;
    m_stagingUrl = "https://" + staging + kPath;
    Logger::instance().info(LogModule::lwServerConfig, "Selected environment: " + toString(m_key));
}

std::string LWServerConfigProvider::getUrl() const {
    const auto& url = m_key == EnvironmentKey::staging ? m_stagingUrl : m_productionUrl;
    // Unset until init has finished; load calls this inside its try block, so a missing init is
    // reported there and gives no document.
    if (!url) {
        throw LWException("LWServerConfigProvider: init has not run");
    }
    return *url;
}

Task<std::optional<std::string>> LWServerConfigLoader::fetchOnlineConfig(std::string url) {
    logAt(Level::trace, "Try request from " + url);
    try {
        // The action may run more than once and send consumes its request, so each run builds a
        // new one. The address is captured by value, which gives the action its own copy.
        std::function<Task<HttpResponse>()> get = [this, url]() -> Task<HttpResponse> {
            HttpRequest request;
            request.method = "GET";
            request.url = url;
            // Past this the document is refused unread: YAML is never parsed beyond it.
            request.maxAnswerBytes = AnswerBounds::serverConfiguration;
            HttpResponse response = co_await m_client->send(std::move(request));
            co_return response;
        };
        const Microseconds wait = std::chrono::seconds(1);
        Task<HttpResponse> fetched = LWRetryHandler::tryAction<HttpResponse>(std::move(get), wait);
        HttpResponse response = co_await fetched;
        if (response.statusCode == 200) {
            logAt(Level::debug, "Validate response from " + url);
            co_return std::move(response.body);
        }
        Logger::instance().warning(LogModule::lwServerConfig, "Missing response from " + url);
        co_return std::nullopt;
    } catch (...) {
        // Cancellation is passed on rather than reported, so a cancelled caller stops instead of
        // going on as if there were no document.
        if (isCancellation(std::current_exception())) {
            throw;
        }
        LWExceptionHandler::instance().reportError(Error(std::current_exception()));
    }
    co_return std::nullopt;
}

Task<std::optional<YAML::Node>> LWServerConfigLoader::load() {
    try {
        std::string url = m_provider->getUrl();
        logAt(Level::trace, "load from server url:" + url);
        // Being offline ends here with no document, without a request or a reported error.
        if (!co_await Util::hasInternetConnection()) {
            co_return std::nullopt;
        }
        std::optional<std::string> body = co_await fetchOnlineConfig(url);
        if (!body) {
            Logger::instance().warning(LogModule::lwServerConfig, "Loading server config from server failed");
            co_return std::nullopt;
        }
        // Checked here before parsing, whatever limit the client applied; a body of exactly the
        // limit is still accepted.
        if (body->size() > AnswerBounds::serverConfiguration) {
            throw FormatException("The server configuration is larger than " +
                                  std::to_string(AnswerBounds::serverConfiguration) + " bytes; it is not read");
        }
        co_return YAML::Load(*body);
    } catch (...) {
        if (isCancellation(std::current_exception())) {
            throw;
        }
        LWExceptionHandler::instance().reportError(Error(std::current_exception()));
    }
    co_return std::nullopt;
}

std::optional<YAML::Node> LWServerConfigReader::genericRead(const std::string& applicationVersion) const {
    try {
        const YAML::Node config = m_document["config"];
        if (!config.IsMap()) {
            throw FormatException("The server configuration has no config member");
        }
        const YAML::Node versions = config["version"];
        if (versions) {
            // Keys with their position: YAML nodes are never assigned (an assignment writes
            // into the document), so the sort moves only texts and numbers.
            std::vector<std::pair<std::string, std::size_t>> keys;
            // Stays in document order: the number beside each key is its index here, which remains
            // right when the keys are sorted.
            std::vector<YAML::Node> values;
            if (versions.IsMap()) {
                for (const auto& entry : versions) {
                    keys.emplace_back(entry.first.as<std::string>(), values.size());
                    values.push_back(entry.second);
                }
            }
            // Every text is checked before sorting: a comparison that cannot be made would
            // leave the order undefined.
            for (const auto& key : keys) {
                // One bad key ends the whole lookup: the exception is caught below, and the
                // default entry is not tried either.
                if (!LWUtilVersion::tryCompare(key.first, applicationVersion)) {
                    throw FormatException("Version text cannot be compared: \"" + key.first + "\" with \"" +
                                          applicationVersion + "\"");
                }
            }
            // Descending order; keys that compare equal keep their document order, so the earlier
            // one is tried first. The dereference relies on the check above.
            std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
                return *LWUtilVersion::tryCompare(a.first, b.first) > 0;
            });
            for (const auto& key : keys) {
                if (*LWUtilVersion::tryCompare(key.first, applicationVersion) > 0) {
                    continue;
                }
                const YAML::Node& value = values[key.second];
                if (value.IsMap() && value["last_valid_version"]) {
                    return value["last_valid_version"];
                }
            }
        }
        const YAML::Node fallback = config["default"];
        // The test for a defined node has to come first, as yaml-cpp throws when a missing node is
        // asked for its type.
        if (fallback && fallback.IsMap() && fallback["last_valid_version"]) {
            return fallback["last_valid_version"];
        }
        return std::nullopt;
    } catch (const std::exception&) {
        LWExceptionHandler::instance().reportError(Error(std::current_exception()));
        return std::nullopt;
    }
}

void LWServerConfig::read(const YAML::Node& document, const std::string& applicationVersion) {
    std::string version;
    std::string type;
    try {
        // The two meta fields are read in separate try blocks, so each failure is reported by
        // itself; a field that fails stays empty and leads to the mismatch below.
        version = document["meta"]["version"].as<std::string>();
    } catch (const std::exception&) {
        LWExceptionHandler::instance().reportError(Error(std::current_exception()));
    }
    logAt(Level::trace, "config meta version:" + version);
    try {
        type = document["meta"]["type"].as<std::string>();
    } catch (const std::exception&) {
        LWExceptionHandler::instance().reportError(Error(std::current_exception()));
    }
    logAt(Level::trace, "config meta type:" + type);
    // On a mismatch the config part is not looked at and m_lastValidVersion keeps its earlier
    // value.
    if (version != "1" || type != "config") {
        Logger::instance()
            .level(Level::warning)
            .log("server config version:" + version + ", type:" + type + " mismatch. Startup with src default values");
        return;
    }
    const std::optional<YAML::Node> found = LWServerConfigReader(document).genericRead(applicationVersion);
    if (found) {
        // An unquoted 1.20 is a number in YAML and is refused, while an unquoted 1.2.0 is text.
        // This exception leaves the method, unlike the lookup errors, which genericRead reports
        // itself.
        if (!isTextScalar(*found)) {
            throw FormatException("last_valid_version is no text");
        }
        m_lastValidVersion = found->Scalar();
    }
    logAt(Level::trace, "lastValidVersion:" + m_lastValidVersion);
}

// Only "Continue" answers true, so outside developer mode no button lets the user go on with the
// current version.
LWVersionCheckScreenModel LWVersionCheckScreenModel::create(const std::string& currentVersion,
                                                            const std::string& requiredVersion, bool developerMode) {
    LWVersionCheckScreenModel model;
    model.title = "Update required";
    model.text = "Your current Lorewell version is " + currentVersion +
                 ".\nFor the best experience and latest features, please update to version " + requiredVersion +
                 " or newer. Thank you!";
    if (developerMode) {
        model.buttons = {{"Continue", true}, {"Close Lorewell", false}};
    } else {
        model.buttons = {{"Close Lorewell", false}};
        model.centred = true;
    }
    return model;
}

bool LWVersionCheck::isUpdateRequired(const std::string& currentVersion, const std::string& requiredVersion) {
    if (requiredVersion.empty()) {
        return false;
    }
    const std::optional<int> order = LWUtilVersion::tryCompare(currentVersion, requiredVersion);
    if (!order) {
        Logger::instance().warning(LogModule::lwServerConfig,
                                   "Version texts cannot be compared (current:" + currentVersion +
                                       ", required:" + requiredVersion + "); no update required");
        return false;
    }
    // Equal versions need no update: 2.0.0 against 2.0.0 gives 0, while 1.9.0 against 2.0.0 gives
    // a negative order.
    return *order < 0;
}

}  // namespace lw
