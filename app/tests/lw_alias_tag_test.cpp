/*
 * Feeds `key=value` texts to the tag parser and checks the items it keeps, the texts they turn
 * back into and the errors it reports. Reports go to the shared exception handler, so a collector
 * marks the end of its queue before parsing and later reads what was added. Typed getters work on
 * the parsed list and may report again, after the parser has. The last test is separate and checks
 * how asset type names are read from text.
 */
#include "model/lw_alias_tag.h"

#include <gtest/gtest.h>

#include "model/asset_variant.h"
#include "services/lw_exception_handler.h"
#include "test_support.h"

namespace lw {
namespace {

// The texts of the errors reported to the exception handler while a test runs.
class LwAliasTagReportedErrors {
public:
    // Marks the current end of the queue, so create this object before the call under test;
    // anything reported earlier is left out.
    LwAliasTagReportedErrors() : m_start(LWExceptionHandler::instance().presentation().queue().size()) {}

    std::vector<std::string> texts() const {
        const auto& queue = LWExceptionHandler::instance().presentation().queue();
        std::vector<std::string> result;
        // Reads the live queue on each call, in the order of reporting. It relies on the queue
        // only growing: if entries before `m_start` were removed, new reports would be missed.
        for (std::size_t i = m_start; i < queue.size(); ++i) {
            result.push_back(queue[i]->error.text());
        }
        return result;
    }

private:
    std::size_t m_start;
};

class AliasTagTest : public test::AppTest {
protected:
    // The optional is passed on as it is, so the parser sees the difference between an absent and
    // an empty list. The fixed data gives the ending `AliasId:12 AvId:34 Data:Forest pack` in the
    // expected reports.
    LWAliasTagItemList parse(std::optional<std::vector<std::string>> tags) {
        return LWAliasTagHandler::instance().parseTags(
            LWTagParserInput{std::move(tags), LWAliasTagDiagnosticData{12, 34, "Forest pack"}});
    }
};

TEST_F(AliasTagTest, MalformedTagsAreReportedAndSkipped) {
    LwAliasTagReportedErrors reports;
    // A tag must split into exactly two parts. `universe=a=b` gives three and `plain` one, so both
    // are reported and dropped, while `universe=` has an empty second part and is kept without a
    // report.
    const LWAliasTagItemList list = parse(std::vector<std::string>{"universe=a=b", "plain", "universe=", "=x"});
    // An empty key is two parts: an unregistered item without key text, which fails its
    // contract check and renders under the member's own name.
    EXPECT_EQ(list.asKeyValueList(), (std::vector<std::string>{"universe=", "unknown=x"}));
    EXPECT_EQ(reports.texts(),
              (std::vector<std::string>{
                  "LWAliasTagHandler: Malformed alias tag: universe=a=b AliasId:12 AvId:34 Data:Forest pack",
                  "LWAliasTagHandler: Malformed alias tag: plain AliasId:12 AvId:34 Data:Forest pack",
              }));
}

TEST_F(AliasTagTest, KeysInAnotherCaseAreReportedAndTakenAsTheRegisteredKey) {
    LwAliasTagReportedErrors reports;
    // `Universe` differs from a registered key only in case, so it is mapped to that key and
    // reported. The leading blank in ` universe` is not trimmed, which makes it an unregistered
    // key, like `colour`; neither of those is reported.
    const LWAliasTagItemList list = parse(std::vector<std::string>{"Universe=Forest", " universe=Sea", "colour=red"});
    ASSERT_EQ(list.items().size(), 3U);
    EXPECT_EQ(list.items()[0].keyAsEnum(), LWAliasTag::universe);
    EXPECT_EQ(list.items()[1].keyAsEnum(), LWAliasTag::unknown);
    EXPECT_EQ(list.items()[1].keyAsString(), " universe");
    EXPECT_EQ(list.asKeyValueList(), (std::vector<std::string>{"universe=Forest", " universe=Sea", "colour=red"}));
    // `R` marks registered and `U` unregistered keys. The double blank is the separator followed
    // by the key's own blank.
    EXPECT_EQ(list.toString(), "[universe(R)=Forest,  universe(U)=Sea, colour(U)=red]");
    EXPECT_EQ(reports.texts(),
              (std::vector<std::string>{
                  "LWAliasTagHandler: Tag name differs in case sensitivity. AliasId:12 AvId:34 Data:Forest pack"}));
}

TEST_F(AliasTagTest, DefinitionsReportDoubtfulValues) {
    LwAliasTagReportedErrors reports;
    const LWAliasTagItemList list = parse(std::vector<std::string>{
        "category=factory", "category=Other", "lwmapPriority=", "lwmapPriority= -0x1F ", "lwmapPriority=x"});
    // A doubtful value is reported but its item stays in the list, so all five remain although two
    // caused reports.
    EXPECT_EQ(list.items().size(), 5U);
    EXPECT_EQ(
        reports.texts(),
        (std::vector<std::string>{
            "Value is not exactly the same. Expected: Factory, Got: factory. Data: AliasId:12 AvId:34 Data:Forest pack",
            "LWAliasTagHandler: For alias-tag lwmapPriority, invalid lwmapPriority value 'x' given. AliasId:12 AvId:34 "
            "Data:Forest pack",
        }));
}

TEST_F(AliasTagTest, AbsentListGivesNoItemsAndNoReport) {
    LwAliasTagReportedErrors reports;
    EXPECT_TRUE(parse(std::nullopt).items().empty());
    EXPECT_TRUE(parse(std::vector<std::string>{}).items().empty());
    EXPECT_TRUE(reports.texts().empty());
    EXPECT_EQ(LWAliasTags::createKeyValueString(LWAliasTag::universe, "Sea"), "universe=Sea");
    EXPECT_EQ((LWAliasTagDiagnosticData{std::nullopt, std::nullopt, ""}).toString(), "DiagnosticData: ");
}

TEST_F(AliasTagTest, LookupsAnswerFromTheFirstRegisteredItem) {
    const LWAliasTagItemList list =
        parse(std::vector<std::string>{" universe=Sky", "universe=Forest", "universe=Desert", "colour=red"});
    const LWTagQueryInput universe(LWAliasTag::universe);
    const LWTagQueryInput state(LWAliasTag::state);
    EXPECT_TRUE(list.containsKey(universe));
    EXPECT_FALSE(list.containsKey(state));
    // ` universe=Sky` comes first but is unregistered because of its blank, so the answer is taken
    // from `Forest`.
    EXPECT_EQ(list.getTagValue(universe), "Forest");
    EXPECT_EQ(list.getTagItem(state), nullptr);
    EXPECT_TRUE(list.containsValue(universe, "Forest"));
    // Only the first registered item is compared; the later `Desert` does not count even though it
    // is in the list.
    EXPECT_FALSE(list.containsValue(universe, "Desert"));
    // An absent tag compares as an empty text, so a true answer here does not prove that the tag
    // exists; `containsKey` does.
    EXPECT_TRUE(list.containsValue(state, ""));
    EXPECT_EQ(list.asKeyValueList(),
              (std::vector<std::string>{" universe=Sky", "universe=Forest", "universe=Desert", "colour=red"}));
}

TEST_F(AliasTagTest, GetterReadsTypedValuesAndReportsWhatItCannotRead) {
    struct Case {
        const char* name;
        std::vector<std::string> tags;
        // Governs only the getter's own reports. Those made while parsing appear either way, as
        // the "too large" case shows with false.
        bool report;
        std::int64_t expected;
        std::vector<std::string> reports;
    };
    const std::string data = " AliasId:12 AvId:34 Data:Forest pack";
    // The result is -99 whenever no number can be read. Blanks around a number are dropped, also
    // U+00A0 and U+3000, and a sign may precede the hexadecimal prefix: ` -0x1F ` gives -(16 + 15)
    // = -31. The value with twenty nines exceeds 64 bits and counts as invalid. For `x` there are
    // two reports, first from the parser and then from the getter.
    const Case cases[] = {
        {"plain", {"lwmapPriority=7"}, true, 7, {}},
        {"signed hexadecimal with blanks", {"lwmapPriority= -0x1F "}, true, -31, {}},
        {"no-break and ideographic spaces", {"lwmapPriority=\u00A07\u3000"}, true, 7, {}},
        {"absent", {}, true, -99, {"LWAliasTagHandler: lwmapPriority not found." + data}},
        {"absent without report", {}, false, -99, {}},
        {"empty", {"lwmapPriority="}, true, -99, {"LWAliasTagHandler: lwmapPriority has invalid value:" + data}},
        {"not a number",
         {"lwmapPriority=x"},
         true,
         -99,
         {"LWAliasTagHandler: For alias-tag lwmapPriority, invalid lwmapPriority value 'x' given." + data,
          "LWAliasTagHandler: lwmapPriority has invalid value:x" + data}},
        {"too large",
         {"lwmapPriority=99999999999999999999"},
         false,
         -99,
         {"LWAliasTagHandler: For alias-tag lwmapPriority, invalid lwmapPriority value '99999999999999999999' given." +
          data}},
        {"first of two", {"lwmapPriority=3", "lwmapPriority=5"}, true, 3, {}},
    };
    for (const Case& c : cases) {
        // A new collector for each case, made before parsing, keeps the reports of earlier cases
        // out and catches those of the parser as well as the getter.
        LwAliasTagReportedErrors reports;
        const LWAliasTagItemList list = parse(c.tags);
        EXPECT_EQ(LWAliasTagGetter(list).getLWMapPriority(c.report), c.expected) << c.name;
        EXPECT_EQ(reports.texts(), c.reports) << c.name;
    }
}

TEST_F(AliasTagTest, GetterReadsTextsWithDefaults) {
    LwAliasTagReportedErrors reports;
    const LWAliasTagItemList list = parse(std::vector<std::string>{"Universe=Forest", "displayPriority=2"});
    const LWAliasTagGetter getter(list);
    // The parser has already mapped `Universe` to the registered key, so the getter finds it in
    // spite of the spelling.
    EXPECT_EQ(getter.getUniverseTagValue(), "Forest");
    EXPECT_EQ(getter.getValueAsInt(LWAliasTag::displayPriority, true, 0), 2);
    // With reporting off, a missing tag quietly yields the given default. The next call has
    // neither argument, so it yields nothing and reports the tag as not found.
    EXPECT_EQ(getter.getValueAsString(LWAliasTag::state, "activeTrue", false), "activeTrue");
    EXPECT_EQ(getter.getValueAsString(LWAliasTag::aliasProductionCode), std::nullopt);
    EXPECT_EQ(reports.texts(),
              (std::vector<std::string>{
                  "LWAliasTagHandler: Tag name differs in case sensitivity. AliasId:12 AvId:34 Data:Forest pack",
                  "LWAliasTagHandler: Tag not found: aliasProductionCode AliasId:12 AvId:34 Data:Forest pack"}));
}

TEST(AssetVariantTypeTest, TryParseTakesBackendTextsWithoutCaseAndNamesExactly) {
    struct Case {
        const char* text;
        std::optional<AssetVariantType> expected;
    };
    // Two ways of matching meet here. Backend texts such as `Location` match in any case, whereas
    // enumerator names such as `local` must match exactly. `Local` fits neither and gives no
    // value, which differs from `Asset`, a known text that maps to `unknown`.
    const Case cases[] = {
        {"LWMap", AssetVariantType::lwmap},
        {"lwmap", AssetVariantType::lwmap},
        {"Asset", AssetVariantType::unknown},
        {"unknown", AssetVariantType::unknown},
        {"Location", AssetVariantType::local},
        {"location", AssetVariantType::local},
        {"local", AssetVariantType::local},
        {"Local", std::nullopt},
        {"PRESET", AssetVariantType::preset},
        {"LWConfig", AssetVariantType::lwconfig},
        {"BEGIN_META_SUB_TYPES", AssetVariantType::BEGIN_META_SUB_TYPES},
        {"begin_meta_sub_types", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AssetVariantTypes::tryParse(c.text), c.expected) << c.text;
    }
    // The range marker has no display name, so asking for one throws instead of returning a
    // placeholder.
    EXPECT_THROW((void)AssetVariantTypes::displayName(AssetVariantType::END_META_SUB_TYPES), std::invalid_argument);
}

}  // namespace
}  // namespace lw
