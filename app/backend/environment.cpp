/*
 * Turns the stored text of each backend environment into six settings, keeps one set per
 * environment key and hands out the set belonging to the currently selected key. At loading, the
 * write service fetches a text, strips its single quotes, rebuilds it as JSON, reads the required
 * fields and stores the model in the repository. The read service shares that repository, so
 * loading has to finish before an environment is asked for; until then the lookup throws.
 */
#include "backend/environment.h"

#include <algorithm>
#include <cctype>

#include "services/lw_error.h"
#include "services/lw_exceptions.h"
#include "services/stack_trace.h"
#include "storage/db_key.h"

namespace lw {

namespace {

constexpr const char* kEnvironmentBlock = "EnvironmentModel";

// The cast is needed because std::isalnum is undefined for negative values, which a plain char can
// hold for non-ASCII bytes.
bool isWordCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Quotes go first because the decoder drops the last character unseen: in '{A: x}' that would be
// the closing quote, not the brace. Quotes inside values are removed too.
EnvironmentModel decodeEnvironment(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\''), text.end());
    return EnvironmentModel::fromJson(EnvironmentDecoding::decodeStringFromRuntimeDefine(text));
}

}  // namespace

EnvironmentModel EnvironmentModel::fromJson(const OrderedJson& json) {
    try {
        EnvironmentModel model;
        model.clientId = getJsonField<std::string>(json, "VORN_CLIENT_ID", kEnvironmentBlock);
        model.clientSecret = getJsonField<std::string>(json, "VORN_CLIENT_SECRET", kEnvironmentBlock);
        model.anonymousUserName = getJsonField<std::string>(json, "ANONYMOUS_USER_NAME", kEnvironmentBlock);
        model.anonymousUserPassword = getJsonField<std::string>(json, "ANONYMOUS_USER_PASSWORD", kEnvironmentBlock);
        model.vornTacUrl = getJsonField<std::string>(json, "VORN_TAC_URL", kEnvironmentBlock);
        model.vornAuthUrl = getJsonField<std::string>(json, "VORN_AUTH_URL", kEnvironmentBlock);
        return model;
    } catch (...) {
        // The readers' texts name the field only; the object's text stays out (secrets).
        throw LWWrappedException(Error(std::current_exception()), StackTrace::current());
    }
}

OrderedJson EnvironmentModel::toJson() const {
    return OrderedJson{{"VORN_CLIENT_ID", clientId},
                       {"VORN_CLIENT_SECRET", clientSecret},
                       {"ANONYMOUS_USER_NAME", anonymousUserName},
                       {"ANONYMOUS_USER_PASSWORD", anonymousUserPassword},
                       {"VORN_TAC_URL", vornTacUrl},
                       {"VORN_AUTH_URL", vornAuthUrl}};
}

// Replaces an entry already held under the key, so loading again refreshes it.
void EnvironmentRepository::storeEnvironment(EnvironmentKey key, EnvironmentModel model) {
    m_environments[key] = std::move(model);
}

// Returns a copy of the model, so a later store does not change an environment already handed out.
Environment EnvironmentRepository::getEnvironment(EnvironmentKey key) const {
    const auto it = m_environments.find(key);
    if (it == m_environments.end()) {
        throw LWException("No environment stored for " + toString(key));
    }
    return Environment{it->second};
}

Environment EnvironmentReadService::getSelectedEnvironment() const {
    return m_repository->getEnvironment(m_keys->getSelectedEnvironmentKey());
}

// Each text is decoded before its store, so a failure leaves that key's entry as it was. If
// staging fails, production is not fetched; if production fails, staging stays stored.
Task<void> EnvironmentWriteService::loadAllEnvironmentData() {
    std::string staging = co_await m_sih->get(LWSIKey::VornStaging);
    m_repository->storeEnvironment(EnvironmentKey::staging, decodeEnvironment(std::move(staging)));
    std::string production = co_await m_sih->get(LWSIKey::VornProduction);
    m_repository->storeEnvironment(EnvironmentKey::production, decodeEnvironment(std::move(production)));
}

OrderedJson EnvironmentDecoding::decodeStringFromRuntimeDefine(std::string_view input) {
    // Swaps the closing brace for ",}" so that the last value also ends at a comma: "{A: x, B: y}"
    // becomes "{A: x, B: y,}".
    std::string text(input.substr(0, input.empty() ? 0 : input.size() - 1));
    text += ",}";

    // Every match of "(\w+): (.*?)(?=,)", leftmost first: a word, a colon and a blank, and
    // the shortest value (within the line) that a comma follows. One pass: a start inside a
    // word has the same word end, and a value that meets a line break before a comma fails
    // for every start before that break, so neither is looked at twice.
    std::string json = "{";
    std::size_t position = 0;
    while (position < text.size()) {
        if (!isWordCharacter(text[position])) {
            ++position;
            continue;
        }
        std::size_t wordEnd = position;
        while (wordEnd < text.size() && isWordCharacter(text[wordEnd])) {
            ++wordEnd;
        }
        // The length test comes first and guards both reads behind it.
        if (wordEnd + 1 >= text.size() || text[wordEnd] != ':' || text[wordEnd + 1] != ' ') {
            position = wordEnd;
            continue;
        }
        const std::size_t valueStart = wordEnd + 2;
        const std::size_t valueEnd = text.find_first_of(",\n\r", valueStart);
        // With no comma or line break left, no later pair can end either, so the scan stops.
        if (valueEnd == std::string::npos) {
            break;
        }
        if (text[valueEnd] != ',') {
            position = valueEnd;
            continue;
        }
        const std::string_view value = std::string_view(text).substr(valueStart, valueEnd - valueStart);
        // Copied without escaping, a quote or a backslash would be read as JSON's own.
        if (value.find_first_of("\"\\") != std::string_view::npos) {
            throw FormatException("The environment setting is no readable map");
        }
        json += '"';
        json.append(text, position, wordEnd - position);
        json += "\": \"";
        json += value;
        json += "\",";
        // Resuming at the comma keeps the value itself from being scanned for keys, such as the
        // "https" of an address.
        position = valueEnd;
    }
    // Removes the comma after the last pair. Without any pair it removes the opening brace
    // instead, and the remaining "}" fails to parse, so an empty map ends in the FormatException.
    json.pop_back();
    json += "}";

    OrderedJson decoded = OrderedJson::parse(json, nullptr, false);
    if (decoded.is_discarded()) {
        throw FormatException("The environment setting is no readable map");
    }
    return decoded;
}

// The key is emitted only once storing has succeeded; if that throws, the state stays unchanged.
Task<void> VornEnvironmentCubit::select(EnvironmentKey key) {
    co_await m_keys->storeSelectedEnvironmentKey(key);
    emit(key);
}

void loadDbKeyFromProtectedSettings(const ILWSIH& sih) { dbKey() = DbKeySetting::parse(sih.getSync(LWSIKey::DbKey)); }

}  // namespace lw
