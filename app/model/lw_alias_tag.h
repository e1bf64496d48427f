#pragma once

// Alias tags: short "key=value" texts attached to aliases, presets, universes and skins. A
// fixed set of keys is registered; some have a definition that checks their values. The
// tag reader never fails: it keeps what it can read, reports every problem to the
// exception handler with diagnostic data naming the source, and keeps unregistered keys.
// Everything runs on the application's event loop; the tables are built once on first use.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lw {

enum class LWAliasTag {
    unknown,
    category,
    universe,
    lwmapPriority,
    aliasProductionCode,
    state,
    inactive,
    metaType,
    displayPriority
};

namespace LWAliasTags {
inline constexpr std::array<LWAliasTag, 9> values = {LWAliasTag::unknown,
                                                     LWAliasTag::category,
                                                     LWAliasTag::universe,
                                                     LWAliasTag::lwmapPriority,
                                                     LWAliasTag::aliasProductionCode,
                                                     LWAliasTag::state,
                                                     LWAliasTag::inactive,
                                                     LWAliasTag::metaType,
                                                     LWAliasTag::displayPriority};
// The key text: the part before "=" in a tag.
std::string asString(LWAliasTag tag);
// Key text + "=" + value.
std::string createKeyValueString(LWAliasTag tag, std::string_view value);
}  // namespace LWAliasTags

struct LWAliasTagDiagnosticData {
    std::optional<std::int64_t> aliasId;
    std::optional<std::int64_t> assetVariantId;
    std::string data;

    // "AliasId:<id>" or "DiagnosticData: ", then " AvId:<id>" and " Data:<data>" when present.
    std::string toString() const;
};

// A check of one registered key's values; reports doubtful values and never fails.
class LWAliasTagDefinition {
public:
    explicit LWAliasTagDefinition(LWAliasTag key) : m_key(key) {}
    virtual ~LWAliasTagDefinition() = default;
    LWAliasTag key() const { return m_key; }
    virtual void validate(const LWAliasTagDiagnosticData& diagnosticData, const std::string& value) const;

private:
    LWAliasTag m_key;
};

namespace LWAliasTagDefinitionHandler {
// The definition of a key, or null (unknown, inactive and metaType have none).
const LWAliasTagDefinition* getDefinition(LWAliasTag key);
}  // namespace LWAliasTagDefinitionHandler

class LWAliasTagItem {
public:
    // `keyAsString` is empty for a registered key and the key as written for an unregistered
    // one. Building an item validates its value.
    LWAliasTagItem(std::string keyAsString, LWAliasTag keyAsEnum, std::string valueAsString,
                   std::shared_ptr<const LWAliasTagDiagnosticData> diagnosticData);

    const std::string& keyAsString() const { return m_keyAsString; }
    LWAliasTag keyAsEnum() const { return m_keyAsEnum; }
    const LWAliasTagDefinition* definition() const { return m_definition; }
    const std::string& valueAsString() const { return m_valueAsString; }
    // Stores the new value and validates it again.
    void setValueAsString(std::string value);

    std::string key() const;
    // key + "(U)=" + value for an unregistered key, key + "(R)=" + value for a registered one.
    std::string toString() const;

private:
    std::string m_keyAsString;
    LWAliasTag m_keyAsEnum;
    const LWAliasTagDefinition* m_definition;
    std::shared_ptr<const LWAliasTagDiagnosticData> m_diagnosticData;
    std::string m_valueAsString;
};

// A lookup by key; the key must be a registered one (not `unknown`).
class LWTagQueryInput {
public:
    explicit LWTagQueryInput(LWAliasTag key);
    LWAliasTag key() const { return m_key; }

private:
    LWAliasTag m_key;
};

class LWAliasTagItemList {
public:
    explicit LWAliasTagItemList(LWAliasTagDiagnosticData diagnosticData = {});

    void add(LWAliasTagItem item) { m_items.push_back(std::move(item)); }
    const std::vector<LWAliasTagItem>& items() const { return m_items; }
    const LWAliasTagDiagnosticData& diagnosticData() const { return *m_diagnosticData; }
    std::shared_ptr<const LWAliasTagDiagnosticData> sharedDiagnosticData() const { return m_diagnosticData; }

    // Lookups answer from the first match; duplicates stay in the list.
    bool containsKey(const LWTagQueryInput& query) const;
    // The first item of the registered key (unregistered items never match).
    const LWAliasTagItem* getTagItem(const LWTagQueryInput& query) const;
    std::optional<std::string> getTagValue(const LWTagQueryInput& query) const;
    // Whether the key's value, taken as "" when the key is absent, equals `value` exactly.
    bool containsValue(const LWTagQueryInput& query, std::string_view value) const;

    // One "key=value" text per item, in order; registered keys as their key text.
    std::vector<std::string> asKeyValueList() const;
    // "[" + the items' texts separated by ", " + "]".
    std::string toString() const;

private:
    std::shared_ptr<const LWAliasTagDiagnosticData> m_diagnosticData;
    std::vector<LWAliasTagItem> m_items;
};

struct LWTagParserInput {
    std::optional<std::vector<std::string>> tags;
    LWAliasTagDiagnosticData diagnosticData;
};

// Typed reads over one parsed list. Problems are reported through the handler with the
// list's diagnostic data; the reads never fail.
class LWAliasTagGetter {
public:
    static constexpr std::int64_t defaultInt = -99;

    explicit LWAliasTagGetter(const LWAliasTagItemList& list) : m_list(list) {}

    std::optional<std::string> getValueAsString(LWAliasTag key, std::optional<std::string> defaultValue = std::nullopt,
                                                bool reportWhenNotFound = true) const;
    // The first value read as an integer (optional sign and decimal digits, or "0x" and
    // hexadecimal digits, blanks around ignored); the default when absent or not an integer.
    std::int64_t getValueAsInt(LWAliasTag key, bool reportWhenNotFound, std::int64_t defaultValue = defaultInt) const;
    std::optional<std::string> getUniverseTagValue(std::optional<std::string> defaultValue = std::nullopt,
                                                   bool reportWhenNotFound = true) const;
    std::int64_t getLWMapPriority(bool reportWhenNotFound = true) const;

private:
    const LWAliasTagItemList& m_list;
};

// Integer reading shared by the getter and the priority check; none when not an integer
// (or out of range).
std::optional<std::int64_t> parseTagInteger(std::string_view text);

class LWAliasTagHandler {
public:
    static const LWAliasTagHandler& instance();

    // The items in input order. A text that does not split at "=" into exactly two parts is
    // reported as malformed and skipped; a key registered only in another letter case is
    // reported and read as that key; any other key stays as an unregistered item.
    LWAliasTagItemList parseTags(const LWTagParserInput& input) const;

    // Reports "LWAliasTagHandler: " + text + " " + the diagnostic data's text.
    static void reportError(const LWAliasTagDiagnosticData& diagnosticData, const std::string& text);

private:
    LWAliasTagHandler();

    std::vector<std::pair<std::string, LWAliasTag>> m_keys;
    std::vector<std::pair<std::string, LWAliasTag>> m_lowerCaseKeys;
};

}  // namespace lw
