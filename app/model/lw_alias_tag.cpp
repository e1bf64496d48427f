/*
 * Turns "key=value" texts into typed items and answers lookups over them. parseTags splits each
 * text, matches the key against two tables built once by the handler's constructor, and adds an
 * item to a list; building the item fetches its key's definition and runs that definition's check
 * at once, so value problems surface during parsing and not at lookup. The getter then reads the
 * list through LWTagQueryInput and converts values on demand, parsing integers again on each read.
 * Items of one list share a single diagnostic data object, which the reports quote to name the
 * source.
 */
#include "model/lw_alias_tag.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <map>

#include "services/ascii_text.h"
#include "services/contracts.h"
#include "services/lw_error.h"
#include "services/lw_exception_handler.h"
#include "services/stack_trace.h"
#include "services/unicode_text.h"

namespace lw {

namespace {

// Always yields one part more than there are "=" signs, so the caller can judge the form by the
// count: "a" gives one part, "a=" gives "a" and an empty text, "a=b=c" gives three.
std::vector<std::string> splitAtEquals(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find('=', start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) {
            return parts;
        }
        start = at + 1;
    }
}

class LWAliasTagDefinitionCategory : public LWAliasTagDefinition {
public:
    LWAliasTagDefinitionCategory() : LWAliasTagDefinition(LWAliasTag::category) {}
    void validate(const LWAliasTagDiagnosticData& diagnosticData, const std::string& value) const override {
        // An exact match passes silently and a match in another letter case is reported, so "user"
        // is reported against "User". A value that resembles neither name leaves the loop without
        // a report.
        for (const char* category : {"Factory", "User"}) {
            if (value == category) {
                return;
            }
            if (unicodeLowerCased(value) == unicodeLowerCased(category)) {
                LWExceptionHandler::instance().reportError(
                    Error("Value is not exactly the same. Expected: " + std::string(category) + ", Got: " + value +
                          ". Data: " + diagnosticData.toString()),
                    {}, StackTrace::current());
                return;
            }
        }
    }
};

class LWAliasTagDefinitionLWMapPriority : public LWAliasTagDefinition {
public:
    LWAliasTagDefinitionLWMapPriority() : LWAliasTagDefinition(LWAliasTag::lwmapPriority) {}
    void validate(const LWAliasTagDiagnosticData& diagnosticData, const std::string& value) const override {
        // An empty value is accepted here, although getValueAsInt later treats the same value as
        // invalid and falls back to its default.
        if (!value.empty() && !parseTagInteger(value)) {
            LWAliasTagHandler::reportError(diagnosticData, "For alias-tag " + LWAliasTags::asString(key()) +
                                                               ", invalid lwmapPriority value '" + value + "' given.");
        }
    }
};

}  // namespace

std::optional<std::int64_t> parseTagInteger(std::string_view input) {
    // The view below points into this local copy, so the copy has to outlive the digit loop.
    const std::string trimmed = unicodeTrimmed(input);
    std::string_view text = trimmed;
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // The prefix counts only when something follows it. A bare "0x" stays in base 10 and is then
    // rejected at the "x". The sign has been removed already, so "-0x10" reads as -16.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // Catches empty or blank input and a sign with nothing after it.
    if (text.empty()) {
        return std::nullopt;
    }
    // Accumulated negatively so that the smallest value fits.
    std::int64_t value = 0;
    for (char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c)) != 0) {
            // Decimal digits were taken by the branch above, so only the letters a to f get here:
            // "F" becomes 'f' - 'a' + 10 = 15.
            digit = asciiToLower(static_cast<unsigned char>(c)) - 'a' + 10;
        } else {
            return std::nullopt;
        }
        // Tests before multiplying, because signed overflow is undefined. The division rounds
        // toward zero, which gives the exact limit: at -922337203685477580 a further 8 still fits
        // and makes the smallest value, while a 9 moves the limit to -922337203685477579 and is
        // refused.
        if (value < (std::numeric_limits<std::int64_t>::min() + digit) / base) {
            return std::nullopt;
        }
        // "0x1F" goes 0, -1, then -1 * 16 - 15 = -31, which is negated to 31 at the end.
        value = value * base - digit;
    }
    if (!negative) {
        // The smallest value has no positive counterpart, so 9223372036854775808 without a minus
        // sign is out of range and negating it would overflow.
        if (value == std::numeric_limits<std::int64_t>::min()) {
            return std::nullopt;
        }
        value = -value;
    }
    return value;
}

std::string LWAliasTags::asString(LWAliasTag tag) {
    // There is no default label, so compilers can warn when a new enumerator lacks its text. The
    // return after the switch covers values outside the enumeration.
    switch (tag) {
        case LWAliasTag::unknown: return "unknown";
        case LWAliasTag::category: return "category";
        case LWAliasTag::universe: return "universe";
        case LWAliasTag::lwmapPriority: return "lwmapPriority";
        case LWAliasTag::aliasProductionCode: return "aliasProductionCode";
        case LWAliasTag::state: return "state";
        case LWAliasTag::inactive: return "inactive";
        case LWAliasTag::metaType: return "metaType";
        case LWAliasTag::displayPriority: return "displayPriority";
    }
    return "unknown";
}

// The value is not escaped. One that contains "=" produces a text that parseTags would split into
// three parts and skip.
std::string LWAliasTags::createKeyValueString(LWAliasTag tag, std::string_view value) {
    return asString(tag) + "=" + std::string(value);
}

std::string LWAliasTagDiagnosticData::toString() const {
    // With alias 5, variant 7 and data "x" the result is "AliasId:5 AvId:7 Data:x".
    std::string text = aliasId ? "AliasId:" + std::to_string(*aliasId) : std::string("DiagnosticData: ");
    if (assetVariantId) {
        text += " AvId:" + std::to_string(*assetVariantId);
    }
    if (!data.empty()) {
        text += " Data:" + data;
    }
    return text;
}

// Accepts everything; keys registered with the plain base definition have no rule for their
// values.
void LWAliasTagDefinition::validate(const LWAliasTagDiagnosticData&, const std::string&) const {}

const LWAliasTagDefinition* LWAliasTagDefinitionHandler::getDefinition(LWAliasTag key) {
    // Function-local statics are built once and stay at a fixed address, which lets items hold
    // plain pointers to them without owning them.
    static const LWAliasTagDefinitionCategory category;
    static const LWAliasTagDefinition universe(LWAliasTag::universe);
    static const LWAliasTagDefinitionLWMapPriority lwmapPriority;
    static const LWAliasTagDefinition aliasProductionCode(LWAliasTag::aliasProductionCode);
    static const LWAliasTagDefinition displayPriority(LWAliasTag::displayPriority);
    static const LWAliasTagDefinition state(LWAliasTag::state);
    switch (key) {
        case LWAliasTag::category: return &category;
        case LWAliasTag::universe: return &universe;
        case LWAliasTag::lwmapPriority: return &lwmapPriority;
        case LWAliasTag::aliasProductionCode: return &aliasProductionCode;
        case LWAliasTag::displayPriority: return &displayPriority;
        case LWAliasTag::state: return &state;
        case LWAliasTag::unknown:
        case LWAliasTag::inactive:
        case LWAliasTag::metaType: break;
    }
    return nullptr;
}

LWAliasTagItem::LWAliasTagItem(std::string keyAsString, LWAliasTag keyAsEnum, std::string valueAsString,
                               std::shared_ptr<const LWAliasTagDiagnosticData> diagnosticData)
    : m_keyAsString(std::move(keyAsString)),
      m_keyAsEnum(keyAsEnum),
      m_definition(LWAliasTagDefinitionHandler::getDefinition(keyAsEnum)),
      m_diagnosticData(diagnosticData ? std::move(diagnosticData) : std::make_shared<const LWAliasTagDiagnosticData>()),
      m_valueAsString(std::move(valueAsString)) {
    if (m_keyAsEnum == LWAliasTag::unknown) {
        Contracts::require(!m_keyAsString.empty(), "An unregistered tag needs its key text");
    }
    // Runs in the body, once the members are set. The check returns nothing, so a reported value
    // is still kept.
    if (m_definition != nullptr) {
        m_definition->validate(*m_diagnosticData, m_valueAsString);
    }
}

void LWAliasTagItem::setValueAsString(std::string value) {
    // The value is stored before it is checked, so a doubtful one stays in place after the report.
    m_valueAsString = std::move(value);
    if (m_definition != nullptr) {
        m_definition->validate(*m_diagnosticData, m_valueAsString);
    }
}

std::string LWAliasTagItem::key() const {
    // Registered items made by parseTags carry no key text, so they show the registered spelling
    // whatever letter case the input used.
    return m_keyAsString.empty() ? LWAliasTags::asString(m_keyAsEnum) : m_keyAsString;
}

std::string LWAliasTagItem::toString() const {
    return key() + (m_keyAsEnum == LWAliasTag::unknown ? "(U)=" : "(R)=") + m_valueAsString;
}

LWAliasTagItemList::LWAliasTagItemList(LWAliasTagDiagnosticData diagnosticData)
    : m_diagnosticData(std::make_shared<const LWAliasTagDiagnosticData>(std::move(diagnosticData))) {}

std::vector<std::string> LWAliasTagItemList::asKeyValueList() const {
    std::vector<std::string> texts;
    texts.reserve(m_items.size());
    for (const LWAliasTagItem& item : m_items) {
        // A tag read as "Category=User" therefore comes back as "category=User".
        texts.push_back(item.key() + "=" + item.valueAsString());
    }
    return texts;
}

LWTagQueryInput::LWTagQueryInput(LWAliasTag key) : m_key(key) {
    // Unregistered items all share the value `unknown`, so a lookup by it could not tell one key
    // from another.
    Contracts::require(key != LWAliasTag::unknown, "A tag lookup needs a registered key");
}

bool LWAliasTagItemList::containsKey(const LWTagQueryInput& query) const {
    // Compares only the enum value, while getTagItem also requires the item's key text to be
    // empty.
    return std::any_of(m_items.begin(), m_items.end(),
                       [&](const LWAliasTagItem& item) { return item.keyAsEnum() == query.key(); });
}

// The pointer refers into the list's vector, so a later add may invalidate it.
const LWAliasTagItem* LWAliasTagItemList::getTagItem(const LWTagQueryInput& query) const {
    for (const LWAliasTagItem& item : m_items) {
        if (item.keyAsString().empty() && item.keyAsEnum() == query.key()) {
            return &item;
        }
    }
    return nullptr;
}

std::optional<std::string> LWAliasTagItemList::getTagValue(const LWTagQueryInput& query) const {
    const LWAliasTagItem* item = getTagItem(query);
    return item ? std::optional<std::string>(item->valueAsString()) : std::nullopt;
}

bool LWAliasTagItemList::containsValue(const LWTagQueryInput& query, std::string_view value) const {
    return getTagValue(query).value_or(std::string()) == value;
}

std::optional<std::string> LWAliasTagGetter::getValueAsString(LWAliasTag key, std::optional<std::string> defaultValue,
                                                              bool reportWhenNotFound) const {
    // A tag present with an empty value counts as found: the empty text is returned, with no
    // report and no default.
    if (auto value = m_list.getTagValue(LWTagQueryInput(key))) {
        return value;
    }
    if (reportWhenNotFound) {
        LWAliasTagHandler::reportError(m_list.diagnosticData(), "Tag not found: " + LWAliasTags::asString(key));
    }
    return defaultValue;
}

std::int64_t LWAliasTagGetter::getValueAsInt(LWAliasTag key, bool reportWhenNotFound, std::int64_t defaultValue) const {
    const std::optional<std::string> value = m_list.getTagValue(LWTagQueryInput(key));
    if (!value) {
        if (reportWhenNotFound) {
            LWAliasTagHandler::reportError(m_list.diagnosticData(), LWAliasTags::asString(key) + " not found.");
        }
        return defaultValue;
    }
    if (auto parsed = parseTagInteger(*value)) {
        return *parsed;
    }
    // The flag also governs the report for an unreadable value, not just for a missing tag. A
    // caller that passes false cannot tell either case from a tag that really holds the default,
    // such as "-99".
    if (reportWhenNotFound) {
        LWAliasTagHandler::reportError(m_list.diagnosticData(),
                                       LWAliasTags::asString(key) + " has invalid value:" + *value);
    }
    return defaultValue;
}

std::optional<std::string> LWAliasTagGetter::getUniverseTagValue(std::optional<std::string> defaultValue,
                                                                 bool reportWhenNotFound) const {
    return getValueAsString(LWAliasTag::universe, std::move(defaultValue), reportWhenNotFound);
}

std::int64_t LWAliasTagGetter::getLWMapPriority(bool reportWhenNotFound) const {
    return getValueAsInt(LWAliasTag::lwmapPriority, reportWhenNotFound, defaultInt);
}

std::string LWAliasTagItemList::toString() const {
    std::string text = "[";
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        text += (i == 0 ? "" : ", ") + m_items[i].toString();
    }
    return text + "]";
}

const LWAliasTagHandler& LWAliasTagHandler::instance() {
    static const LWAliasTagHandler handler;
    return handler;
}

LWAliasTagHandler::LWAliasTagHandler() {
    // Both tables are filled from the same list. The exact spellings are kept apart from the
    // lower-case ones so that a correctly written key is recognised without a report.
    for (LWAliasTag tag : LWAliasTags::values) {
        m_keys.emplace_back(LWAliasTags::asString(tag), tag);
        m_lowerCaseKeys.emplace_back(unicodeLowerCased(LWAliasTags::asString(tag)), tag);
    }
}

// Static and independent of the key tables, so a definition can report while parseTags is still
// building items.
void LWAliasTagHandler::reportError(const LWAliasTagDiagnosticData& diagnosticData, const std::string& text) {
    LWExceptionHandler::instance().reportError(Error("LWAliasTagHandler: " + text + " " + diagnosticData.toString()));
}

LWAliasTagItemList LWAliasTagHandler::parseTags(const LWTagParserInput& input) const {
    Contracts::require(!m_keys.empty(), "The tag key table is empty");
    LWAliasTagItemList list(input.diagnosticData);
    if (!input.tags) {
        return list;
    }
    const auto findKey = [](const std::vector<std::pair<std::string, LWAliasTag>>& table, const std::string& key) {
        return std::find_if(table.begin(), table.end(), [&](const auto& entry) { return entry.first == key; });
    };
    for (const std::string& tag : *input.tags) {
        std::vector<std::string> parts = splitAtEquals(tag);
        // "state=" has two parts and is kept with an empty value; "state" and "state=a=b" are
        // reported and skipped, and reading goes on with the next text.
        if (parts.size() != 2) {
            reportError(input.diagnosticData, "Malformed alias tag: " + tag);
            continue;
        }
        const std::string& key = parts[0];
        // `key` refers to parts[0], which stays valid because only parts[1] is moved from below.
        if (auto exact = findKey(m_keys, key); exact != m_keys.end()) {
            list.add(LWAliasTagItem({}, exact->second, std::move(parts[1]), list.sharedDiagnosticData()));
        } else if (auto lower = findKey(m_lowerCaseKeys, unicodeLowerCased(key)); lower != m_lowerCaseKeys.end()) {
            // Building the item may add a report of its own: "Category=user" is reported once for
            // the key and once for the value.
            reportError(input.diagnosticData, "Tag name differs in case sensitivity.");
            list.add(LWAliasTagItem({}, lower->second, std::move(parts[1]), list.sharedDiagnosticData()));
        } else {
            // Keeps the key as written, since the enum value alone no longer identifies it.
            list.add(LWAliasTagItem(key, LWAliasTag::unknown, std::move(parts[1]), list.sharedDiagnosticData()));
        }
    }
    return list;
}

}  // namespace lw
