#pragma once

// Demo links and their URL parameters.
//
// A demo link carries a demo account and, optionally, a preset, scene and skin to select.
// Its query is plain ("key=value&...") or one Base64 text of that plain form. The
// link's version picks the parameter set; the password parameter arrives encrypted
// (AES-256-CBC, PKCS#7, Base64) and is decrypted on setting with the key and
// initialisation vector of the protected settings. Parsing never throws: every failure
// gives an invalid result whose description says why.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lw {

class ILWSIH;

// The password cipher's key (32 bytes) and initialisation vector (16 bytes).
struct LWDemoLinkCipher {
    std::string key;
    std::string iv;
};

// What parsing needs of the protected settings.
struct LWUrlParameterSettings {
    // The production asset host; an address that contains it may carry a demo query.
    std::string productionAssetHost;
    LWDemoLinkCipher cipher;

    static LWUrlParameterSettings fromProtectedSettings(const ILWSIH& sih);
};

// Base64 text -> AES-256-CBC with PKCS#7 -> UTF-8 (malformed sequences replaced).
// Throws LWException for bad Base64, a wrong key/IV length, a bad length or padding.
std::string decryptDemoLinkPassword(const std::string& base64, const LWDemoLinkCipher& cipher);

class LWParameter {
public:
    LWParameter(std::string name, bool required) : m_name(std::move(name)), m_required(required) {}
    virtual ~LWParameter() = default;

    const std::string& name() const { return m_name; }
    bool required() const { return m_required; }
    bool valid() const { return m_valid; }
    bool isSet() const { return m_set; }
    const std::string& value() const { return m_value; }
    virtual bool isPassword() const { return false; }

    virtual void setValue(const std::string& text);

protected:
    std::string m_name;
    bool m_required;
    bool m_valid = false;
    bool m_set = false;
    std::string m_value;
};

// Accepts only values that read as a floating-point number.
class LWNumericParameter : public LWParameter {
public:
    using LWParameter::LWParameter;
    void setValue(const std::string& text) override;
};

// Its value arrives encrypted and is decrypted on setting; a value that cannot be
// decrypted stays as received and makes the parameter invalid, so the link is refused.
class LWPasswordParameter : public LWParameter {
public:
    LWPasswordParameter(std::string name, bool required, LWDemoLinkCipher cipher)
        : LWParameter(std::move(name), required), m_cipher(std::move(cipher)) {}
    bool isPassword() const override { return true; }
    void setValue(const std::string& text) override;

private:
    LWDemoLinkCipher m_cipher;
};

class LWUrlParameterSet {
public:
    explicit LWUrlParameterSet(std::string name) : m_name(std::move(name)) {}

    const std::string& name() const { return m_name; }
    void add(std::unique_ptr<LWParameter> parameter);
    // A known key (any case) sets its parameter; an unknown key is ignored.
    void set(const std::string& key, const std::string& value);
    bool isValid() const;
    const LWParameter* find(const std::string& name) const;
    // Name -> value in insertion order; empty for a parameter not given.
    std::vector<std::pair<std::string, std::string>> parameters() const;

private:
    std::string m_name;
    std::vector<std::unique_ptr<LWParameter>> m_parameters;
};

std::shared_ptr<LWUrlParameterSet> makeDemoModeParameterSetV1(const LWDemoLinkCipher& cipher);
std::shared_ptr<LWUrlParameterSet> makeDemoModeParameterSetV2(const LWDemoLinkCipher& cipher);
std::shared_ptr<LWUrlParameterSet> makeDemoModeParameterSetDefault(const LWDemoLinkCipher& cipher);

struct LWUrlParseResult {
    bool valid = false;
    std::string description;
    std::shared_ptr<const LWUrlParameterSet> parameterSet;

    std::vector<std::pair<std::string, std::string>> parameters() const {
        return parameterSet ? parameterSet->parameters() : std::vector<std::pair<std::string, std::string>>{};
    }
    // The value of `name`, empty when not given or unknown.
    std::string value(const std::string& name) const;
};

class LWUrlParameterHandler {
public:
    explicit LWUrlParameterHandler(LWUrlParameterSettings settings);

    LWUrlParseResult parse(const std::string& address);

    // The steps of parse; each throws LWException on what it refuses.
    int getVersion(const std::vector<std::string>& items) const;
    std::string getParameterStringFromUri(const std::string& address) const;
    std::string extractParameterString(const std::string& address) const;
    std::shared_ptr<LWUrlParameterSet> createParameterSet(int version) const;

    const std::shared_ptr<LWUrlParameterSet>& currentSet() const { return m_current; }

private:
    LWUrlParameterSettings m_settings;
    std::shared_ptr<LWUrlParameterSet> m_current;
};

namespace UrlUtil {
// Key (lower case) and value of "key=value". Throws LWException for a missing "=", an
// empty key or an empty value.
std::pair<std::string, std::string> splitKeyValue(const std::string& item);
// Every value after "password=" (any case), up to the next "&" or the end, becomes "***".
std::string redactPassword(const std::string& text);
}  // namespace UrlUtil

// A demo link: host "demo_mode" or a path segment "demo_mode", and a non-empty query.
// Gives the route location "/demo_mode?<query>", or nothing for any other link.
std::optional<std::string> demoRouteForLink(const std::string& link);

}  // namespace lw
