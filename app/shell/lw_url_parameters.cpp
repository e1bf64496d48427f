/*
 * Turns demo links into sets of named, checked parameters. The handler cuts the query out of the
 * address, decodes it from Base64 unless it is plain, and finds the version first, because the
 * version selects the parameter set. Each key/value pair then goes to the parameter of that name,
 * which checks its own value; the password is decrypted at that moment. Helpers signal bad input
 * by throwing, and parse() turns this into an invalid result with a description. A separate
 * function rewrites an incoming link as the short route that the handler also accepts.
 */
#include "shell/lw_url_parameters.h"

#include <openssl/evp.h>

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

#include "backend/lwsih.h"
#include "services/ascii_text.h"
#include "services/contracts.h"
#include "services/logger.h"
#include "services/lw_exception_handler.h"
#include "services/lw_exceptions.h"

namespace lw {

namespace {

bool containsIgnoringCase(const std::string& text, const std::string& part) {
    return asciiLowerCased(text).find(asciiLowerCased(part)) != std::string::npos;
}

// Strict Base64 (standard or URL alphabet); nothing on anything else.
std::optional<QByteArray> fromBase64(const std::string& text) {
    // Refused here because an empty input would decode without error to empty bytes.
    if (text.empty()) {
        return std::nullopt;
    }
    const QByteArray input = QByteArray::fromStdString(text);
    // Text with a plus or slash passes only the standard alphabet, text with a minus or underscore
    // only the URL one, and a mixture fails both. The abort option makes a foreign character an
    // error instead of letting it be skipped.
    for (const auto options : {QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors,
                               QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors}) {
        auto decoded = QByteArray::fromBase64Encoding(input, options);
        if (decoded) {
            return *decoded;
        }
    }
    return std::nullopt;
}

bool readsAsInteger(const std::string& text, long long& out) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars accepts a minus but no leading plus, so the plus is stepped over here. A lone
    // plus leaves nothing to read and fails below.
    if (first != last && *first == '+') {
        ++first;
    }
    const auto [end, error] = std::from_chars(first, last, out);
    // The whole text must be used up: +2 gives 2, while 12a and 2.0 fail. The output may have been
    // written even then, so it counts only when the result is true.
    return first != last && error == std::errc() && end == last;
}

bool readsAsNumber(const std::string& text) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && (*first == '+')) {
        ++first;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // Only the form matters, as the value is dropped. A number too large for a double, such as
    // 1e400, therefore still passes.
    return first != last && end == last && (error == std::errc() || error == std::errc::result_out_of_range);
}

void lwUrlParametersLogInfo(const std::string& text) { Logger::instance().info(LogModule::deeplink, text); }

}  // namespace

LWUrlParameterSettings LWUrlParameterSettings::fromProtectedSettings(const ILWSIH& sih) {
    // The initialisers are positional and must follow the order of the struct's fields.
    return LWUrlParameterSettings{
        sih.getSync(LWSIKey::VornProductionAssetUri),
        LWDemoLinkCipher{sih.getSync(LWSIKey::DemoLinkKey), sih.getSync(LWSIKey::DemoLinkIv)}};
}

std::string decryptDemoLinkPassword(const std::string& base64, const LWDemoLinkCipher& cipher) {
    // OpenSSL takes the key and vector as bare pointers and reads 32 and 16 bytes from them, so
    // shorter strings would be read past their end.
    if (cipher.key.size() != 32 || cipher.iv.size() != 16) {
        throw LWException("Demo link cipher: the key must have 32 bytes and the initialisation vector 16.");
    }
    const std::optional<QByteArray> encrypted = fromBase64(base64);
    if (!encrypted) {
        throw LWException("Demo link password is not Base64.");
    }
    // Padded CBC text consists of at least one full block of 16 bytes: 16 or 32 bytes pass, 20 do
    // not.
    if (encrypted->isEmpty() || encrypted->size() % 16 != 0) {
        throw LWException("Demo link password has a length that is no multiple of the block size.");
    }
    // The deleter frees the context on every way out, including the exceptions below.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context) {
        throw LWException("Demo link password: no cipher context.");
    }
    // One block more than the input, since OpenSSL may write up to that much while decrypting.
    std::string plain(static_cast<std::size_t>(encrypted->size()) + 16, '\0');
    int written = 0;
    int finalWritten = 0;
    const auto* key = reinterpret_cast<const unsigned char*>(cipher.key.data());
    const auto* iv = reinterpret_cast<const unsigned char*>(cipher.iv.data());
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    // The three calls must run in this order, and the short circuit stops at the first failure.
    // The final call checks the padding and writes behind the bytes that the update produced.
    if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key, iv) != 1 ||
        EVP_DecryptUpdate(context.get(), out, &written, reinterpret_cast<const unsigned char*>(encrypted->constData()),
                          static_cast<int>(encrypted->size())) != 1 ||
        EVP_DecryptFinal_ex(context.get(), out + written, &finalWritten) != 1) {
        throw LWException("Demo link password could not be decrypted (bad padding).");
    }
    // Cuts off padding and spare room. For a password of 5 bytes in one block, the update holds
    // the block back and writes 0 bytes, the final call writes 5, and 5 remain.
    plain.resize(static_cast<std::size_t>(written + finalWritten));
    // Passing through QString replaces malformed UTF-8 sequences, so the result is well-formed
    // text in any case.
    return QString::fromUtf8(plain.data(), static_cast<qsizetype>(plain.size())).toStdString();
}

void LWParameter::setValue(const std::string& text) {
    m_set = true;
    m_value = text;
    m_valid = true;
}

void LWNumericParameter::setValue(const std::string& text) {
    // The text is kept as written rather than as the parsed number.
    if (readsAsNumber(text)) {
        m_set = true;
        m_value = text;
        m_valid = true;
        return;
    }
    // An optional parameter with a bad number is passed over without an error. If it was not set
    // before, it stays unset and does not make the set invalid.
    if (m_required) {
        throw LWException("Excepted a number. Got:" + text);
    }
}

void LWPasswordParameter::setValue(const std::string& text) {
    // Marks the parameter as set first. When decryption then fails, it is set but not valid, which
    // isValid() refuses for required and optional parameters alike.
    LWParameter::setValue(text);
    try {
        m_value = decryptDemoLinkPassword(text, m_cipher);
    } catch (const std::exception& error) {
        Logger::instance().error(LogModule::deeplink, std::string("Parsing the password failed. \n") + error.what());
        // A link whose password does not decrypt with our key was not made for this
        // program (or was altered): the link is refused rather than its cipher text being
        // sent as a password.
        m_valid = false;
    }
}

// A parameter of the same name is replaced in its old position. Names must be given in lower case,
// because set() looks them up that way.
void LWUrlParameterSet::add(std::unique_ptr<LWParameter> parameter) {
    // A copy, because the parameter itself is moved away below.
    const std::string name = parameter->name();
    auto it = std::find_if(m_parameters.begin(), m_parameters.end(), [&](const auto& p) { return p->name() == name; });
    if (it != m_parameters.end()) {
        *it = std::move(parameter);
    } else {
        m_parameters.push_back(std::move(parameter));
    }
}

void LWUrlParameterSet::set(const std::string& key, const std::string& value) {
    const std::string name = asciiLowerCased(key);
    auto it = std::find_if(m_parameters.begin(), m_parameters.end(), [&](const auto& p) { return p->name() == name; });
    LWParameter* parameter = it == m_parameters.end() ? nullptr : it->get();
    // A key unknown to the set is logged and otherwise ignored, so additional parameters do not
    // invalidate a link.
    if (parameter != nullptr) {
        parameter->setValue(value);
    }
    const std::string shown = parameter == nullptr ? "null" : parameter->isPassword() ? "***" : parameter->value();
    lwUrlParametersLogInfo("Parameter parsed and set: Key: " + key + ", Value: " + shown);
}

bool LWUrlParameterSet::isValid() const {
    return std::none_of(m_parameters.begin(), m_parameters.end(), [](const auto& p) {
        // A required parameter must be present and valid, an optional one valid only if present. A
        // link without user fails; one without skin_id does not.
        return p->required() ? (!p->isSet() || !p->valid()) : (p->isSet() && !p->valid());
    });
}

// Compares names exactly, so the caller passes lower case. The set keeps ownership, and the
// pointer ends with the parameter, also when add() replaces it.
const LWParameter* LWUrlParameterSet::find(const std::string& name) const {
    auto it = std::find_if(m_parameters.begin(), m_parameters.end(), [&](const auto& p) { return p->name() == name; });
    return it == m_parameters.end() ? nullptr : it->get();
}

// Lists parameters that the link did not set as well, in the order they were added. The password
// is not masked here, unlike in the log.
std::vector<std::pair<std::string, std::string>> LWUrlParameterSet::parameters() const {
    std::vector<std::pair<std::string, std::string>> result;
    result.reserve(m_parameters.size());
    for (const auto& p : m_parameters) {
        result.emplace_back(p->name(), p->value());
    }
    return result;
}

namespace {

// The three required parameters common to all sets. The version is among them because parse()
// passes every item to the set, including the one that selected it.
std::shared_ptr<LWUrlParameterSet> withAccount(std::string name, const LWDemoLinkCipher& cipher) {
    auto set = std::make_shared<LWUrlParameterSet>(std::move(name));
    set->add(std::make_unique<LWParameter>("version", true));
    set->add(std::make_unique<LWParameter>("user", true));
    set->add(std::make_unique<LWPasswordParameter>("password", true, cipher));
    return set;
}

}  // namespace

// Version 1 names preset and skin by one number each, and both may be left out.
std::shared_ptr<LWUrlParameterSet> makeDemoModeParameterSetV1(const LWDemoLinkCipher& cipher) {
    auto set = withAccount("LWDemoModeParameterSetV1", cipher);
    set->add(std::make_unique<LWNumericParameter>("preset_id", false));
    set->add(std::make_unique<LWNumericParameter>("skin_id", false));
    return set;
}

// Version 2 describes preset and skin by a numeric alias and a text part, and adds a scene. All
// six may be left out.
std::shared_ptr<LWUrlParameterSet> makeDemoModeParameterSetV2(const LWDemoLinkCipher& cipher) {
    auto set = withAccount("LWDemoModeParameterSetV2", cipher);
    set->add(std::make_unique<LWNumericParameter>("preset_alias_id", false));
    set->add(std::make_unique<LWParameter>("preset_alias_pc", false));
    set->add(std::make_unique<LWNumericParameter>("skin_alias_id", false));
    set->add(std::make_unique<LWParameter>("skin_alias_pc", false));
    set->add(std::make_unique<LWNumericParameter>("scene_index", false));
    set->add(std::make_unique<LWParameter>("scene_name", false));
    return set;
}

std::shared_ptr<LWUrlParameterSet> makeDemoModeParameterSetDefault(const LWDemoLinkCipher& cipher) {
    return withAccount("LWDemoModeParameterSetDefault", cipher);
}

// A missing set or unknown name gives an empty string, so callers need no null check.
std::string LWUrlParseResult::value(const std::string& name) const {
    const LWParameter* parameter = parameterSet ? parameterSet->find(name) : nullptr;
    return parameter == nullptr ? std::string() : parameter->value();
}

// Starting with the default set gives a result a parameter set even when the very first parse
// fails before the version is known.
LWUrlParameterHandler::LWUrlParameterHandler(LWUrlParameterSettings settings)
    : m_settings(std::move(settings)), m_current(makeDemoModeParameterSetDefault(m_settings.cipher)) {}

// Failures of reading the link do not reach the caller as exceptions; they are reported, and the
// result carries valid = false and the error text.
LWUrlParseResult LWUrlParameterHandler::parse(const std::string& address) {
    LWUrlParseResult result;
    result.description = "URI:\n" + UrlUtil::redactPassword(address) + "\n\n";
    try {
        const std::string parameterText = getParameterStringFromUri(address);
        std::vector<std::string> items;
        std::size_t start = 0;
        // Always yields at least one item. A trailing ampersand, as in a=1&, yields an empty last
        // item, which is refused below as no key/value pair.
        while (true) {
            const std::size_t at = parameterText.find('&', start);
            items.push_back(parameterText.substr(start, at == std::string::npos ? std::string::npos : at - start));
            if (at == std::string::npos) {
                break;
            }
            start = at + 1;
        }
        // A pass of its own finds the version, since it may stand anywhere in the query and the
        // set must exist before values are stored. If it fails, the set of the previous call
        // remains current.
        m_current = createParameterSet(getVersion(items));
        for (const std::string& item : items) {
            if (item.find('=') == std::string::npos) {
                throw LWException("Not a key/value pair : " + item);
            }
            const auto [key, value] = UrlUtil::splitKeyValue(item);
            m_current->set(key, value);
        }
        result.valid = m_current->isValid();
    } catch (...) {
        const Error error(std::current_exception());
        LWExceptionHandler::instance().reportError(error);
        result.description += "Error :\n" + error.text();
        result.valid = false;
    }
    // Handler and result share the set. The next link that gets past the version check receives a
    // new one, so results given out earlier keep their values.
    result.parameterSet = m_current;
    return result;
}

int LWUrlParameterHandler::getVersion(const std::vector<std::string>& items) const {
    Contracts::require(!items.empty(), "At least one parameter expected.");
    for (const std::string& item : items) {
        // Sorts out unrelated items first, because splitKeyValue() throws on an empty key or value
        // and logs each pair it splits.
        if (!containsIgnoringCase(item, "version") || item.find('=') == std::string::npos) {
            continue;
        }
        const auto [key, value] = UrlUtil::splitKeyValue(item);
        // The test above only looks for the word anywhere in the item: app_version=3 passes it and
        // is dropped here. The first exact match decides.
        if (key != "version") {
            continue;
        }
        long long version = 0;
        // Reading into a long long lets a value such as 3000000000 be recognised and refused,
        // instead of being cut to an int by the cast below.
        if (!readsAsInteger(value, version) || version < std::numeric_limits<int>::min() ||
            version > std::numeric_limits<int>::max()) {
            throw LWException("Version parameter is not an integer. Value:" + value);
        }
        return static_cast<int>(version);
    }
    throw LWException("Version parameter not given in URI string.");
}

std::string LWUrlParameterHandler::extractParameterString(const std::string& address) const {
    std::size_t marker = std::string::npos;
    if (!m_settings.productionAssetHost.empty()) {
        marker = address.find(m_settings.productionAssetHost);
    }
    // Searching backwards from position 0 tests whether the address begins with the route, the
    // form demoRouteForLink() produces.
    if (marker == std::string::npos && address.rfind("/demo_mode", 0) == 0) {
        marker = 0;
    }
    const std::size_t question = address.find('?');
    // The question mark must follow the marker, so a host name that appears only inside the query
    // does not count. For /demo_mode?version=1 the marker is 0, the question mark is at 10 and
    // version=1 is returned.
    if (marker == std::string::npos || question == std::string::npos || question <= marker) {
        throw LWException("Unknown URI given: " + address);
    }
    return address.substr(question + 1);
}

std::string LWUrlParameterHandler::getParameterStringFromUri(const std::string& address) const {
    lwUrlParametersLogInfo("Parsing Uri: " + UrlUtil::redactPassword(address));
    const std::string query = extractParameterString(address);
    // A query holding all three words is taken as plain text; anything else must be Base64.
    if (containsIgnoringCase(query, "version") && containsIgnoringCase(query, "user") &&
        containsIgnoringCase(query, "password")) {
        lwUrlParametersLogInfo("Parameters : " + UrlUtil::redactPassword(query));
        return query;
    }
    // An ampersand occurs in neither Base64 alphabet, so this is a plain query lacking a required
    // name and gets the more fitting message. An equals sign would prove nothing, as it also
    // serves as padding.
    if (query.find('&') != std::string::npos) {
        throw LWException("Missing required parameters.");
    }
    const std::optional<QByteArray> bytes = fromBase64(query);
    if (!bytes) {
        throw LWException("Parameters are neither plain nor Base64: " + query);
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(*bytes);
    // Known only after decoding, hence the test after the call.
    if (utf8.hasError()) {
        throw LWException("Parameters are no UTF-8 text.");
    }
    const std::string plain = text.toStdString();
    lwUrlParametersLogInfo("Parameters : " + UrlUtil::redactPassword(plain));
    // The decoded text is not searched for the three names again; getVersion() and isValid() find
    // what is absent.
    return plain;
}

// Versions above 2 get the account parameters only. Their other keys are unknown to that set and
// are ignored.
std::shared_ptr<LWUrlParameterSet> LWUrlParameterHandler::createParameterSet(int version) const {
    Contracts::require(version > 0, "The version of a demo link must be above 0.");
    switch (version) {
        case 1: return makeDemoModeParameterSetV1(m_settings.cipher);
        case 2: return makeDemoModeParameterSetV2(m_settings.cipher);
        default: return makeDemoModeParameterSetDefault(m_settings.cipher);
    }
}

namespace UrlUtil {

std::pair<std::string, std::string> splitKeyValue(const std::string& item) {
    // Splits at the first equals sign, so a value may contain more of them, as Base64 padding
    // does: password=ab== gives the value ab==.
    const std::size_t equals = item.find('=');
    if (equals == std::string::npos) {
        throw LWException("Not a key/value pair : " + item);
    }
    const std::string key = item.substr(0, equals);
    const std::string value = item.substr(equals + 1);
    lwUrlParametersLogInfo("Parameter extracted: Key: " + key +
                           ", Value: " + (asciiLowerCased(key) == "password" ? "***" : value));
    if (key.empty()) {
        throw LWException("Key is empty. Value:" + item);
    }
    if (value.empty()) {
        throw LWException("Value is empty. Value:" + item);
    }
    // Only the key is lowered; the value keeps its case, on which Base64 depends.
    return {asciiLowerCased(key), value};
}

std::string redactPassword(const std::string& text) {
    static const std::string name = "password=";
    // The lowered copy serves the search alone. Its positions are used in the original text, so
    // lowering must keep the length.
    const std::string lowered = asciiLowerCased(text);
    std::string result;
    std::size_t from = 0;
    while (true) {
        const std::size_t at = lowered.find(name, from);
        if (at == std::string::npos) {
            result += text.substr(from);
            return result;
        }
        const std::size_t valueStart = at + name.size();
        std::size_t valueEnd = text.find('&', valueStart);
        if (valueEnd == std::string::npos) {
            valueEnd = text.size();
        }
        // Keeps the name as written and replaces its value: user=a&Password=xyz&version=1 becomes
        // user=a&Password=***&version=1. The ampersand is copied in the next round, and every
        // occurrence is treated this way.
        result += text.substr(from, valueStart - from) + "***";
        from = valueEnd;
    }
}

}  // namespace UrlUtil

std::optional<std::string> demoRouteForLink(const std::string& link) {
    const QUrl url(QString::fromStdString(link));
    if (!url.isValid()) {
        return std::nullopt;
    }
    bool isDemo = url.host() == QStringLiteral("demo_mode");
    if (!isDemo) {
        // Compares whole path segments: /x/demo_mode/y is a demo link, /demo_mode2 is not.
        const QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        isDemo = segments.contains(QStringLiteral("demo_mode"));
    }
    const std::size_t question = link.find('?');
    if (!isDemo || question == std::string::npos) {
        return std::nullopt;
    }
    // Cut from the link itself rather than taken from the parsed address, so the characters pass
    // on exactly as written.
    std::string query = link.substr(question + 1);
    // A fragment is no part of the query and would otherwise end up in the last value.
    if (const std::size_t hash = query.find('#'); hash != std::string::npos) {
        query.resize(hash);
    }
    if (query.empty()) {
        return std::nullopt;
    }
    return "/demo_mode?" + query;
}

}  // namespace lw
