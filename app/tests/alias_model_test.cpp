/*
 * Checks how an alias model is built from backend JSON, from a local install or field by field,
 * and what it then derives: production code, inactive state, asset type, universe and text forms.
 * Errors that the model reports without throwing land in the queue of one shared handler, so a
 * test notes the queue's length first and looks only at what was added later. The lookup for
 * backend asset types is static as well, so the fixture clears it after each test.
 */
#include "catalogue/alias_model.h"

#include <gtest/gtest.h>

#include "catalogue/alias_production_code_parser.h"
#include "catalogue/loc_sit_music_map_asset.h"
#include "services/lw_exception_handler.h"
#include "test_support.h"

namespace lw::test {
namespace {

// Must be created before the code under test: it remembers the queue length at construction, and
// texts() reads from that index on. With 3 old entries and one new one, the loop reads index 3
// alone. The queue itself is not emptied.
class ReportedErrors {
public:
    ReportedErrors() : m_start(LWExceptionHandler::instance().presentation().queue().size()) {}
    std::vector<std::string> texts() const {
        const auto& queue = LWExceptionHandler::instance().presentation().queue();
        std::vector<std::string> result;
        for (std::size_t i = m_start; i < queue.size(); ++i) {
            result.push_back(queue[i]->error.text());
        }
        return result;
    }

private:
    std::size_t m_start;
};

std::shared_ptr<const LocSitMusicMapAsset> mapAsset(std::optional<std::int64_t> id, std::optional<std::string> hash) {
    return std::make_shared<const LocSitMusicMapAsset>(
        LocSitMusicMapAsset::Fields{id, std::move(hash), "PC-MAP", "Map", "mapAsset"});
}

class AliasModelTest : public AppTest {
protected:
    // The lookup is a static setting, and one left in place could decide asset types in later
    // tests, so an empty one is put back.
    void TearDown() override {
        AliasModel::setBackendAssetTypeLookup({});
        AppTest::TearDown();
    }
};

TEST_F(AliasModelTest, BackendJsonLosesQuotesInTagsAndWritesTheSevenKeysBack) {
    ReportedErrors reports;
    // The inner quotes are escaped for JSON, so the first tag arrives as aliasProductionCode="A1"
    // with its quotes, and the model stores it without them.
    const AliasModel model = AliasModel::fromJson(OrderedJson::parse(
        R"({"id":17,"name":"Forest","comment":null,"tags":["aliasProductionCode=\"A1\"","universe=Sea"],)"
        R"("assetVariantId":5,"assetVariantProductionCode":"PC-1","packageIds":null,"extra":true})"));
    EXPECT_EQ(model.aliasProductionCode(), "A1");
    EXPECT_EQ(model.tags(), (std::vector<std::string>{"aliasProductionCode=A1", "universe=Sea"}));
    EXPECT_EQ(model.vornAliasId(), 17);
    EXPECT_EQ(model.vornAssetVariantId(), 5);
    EXPECT_FALSE(model.packageIds());
    EXPECT_FALSE(model.aliasIsPrivate());
    EXPECT_FALSE(model.assetTypeAsString());
    // The text comparison covers the key order too. The unknown key extra is gone, comment and
    // packageIds stay as explicit nulls, and the tag goes back without its quotes.
    EXPECT_EQ(model.toJson().dump(),
              R"({"id":17,"name":"Forest","comment":null,"tags":["aliasProductionCode=A1","universe=Sea"],)"
              R"("assetVariantId":5,"assetVariantProductionCode":"PC-1","packageIds":null})");
    EXPECT_TRUE(reports.texts().empty());
}

TEST_F(AliasModelTest, MalformedBackendObjectsFailWrappedWithTheInputAsData) {
    // One fault per input: no name, a number as tag, a text as id, a fractional package id, no
    // tags. All five keep the production code PC, because the check on the attached data looks for
    // it.
    const char* inputs[] = {
        R"({"tags":[],"assetVariantProductionCode":"PC"})",
        R"({"name":"N","tags":[1],"assetVariantProductionCode":"PC"})",
        R"({"name":"N","tags":[],"assetVariantProductionCode":"PC","id":"17"})",
        R"({"name":"N","tags":[],"assetVariantProductionCode":"PC","packageIds":[1.5]})",
        R"({"name":"N","assetVariantProductionCode":"PC"})",
    };
    for (const char* input : inputs) {
        try {
            (void)AliasModel::fromJson(OrderedJson::parse(input));
            ADD_FAILURE() << input;
        } catch (const LWWrappedException& error) {
            ASSERT_TRUE(error.data()) << input;
            EXPECT_NE(error.data()->find("   * assetVariantProductionCode : PC"), std::string::npos) << input;
            EXPECT_NE(error.error().as<JsonFormatException>(), nullptr) << input;
        }
    }
}

TEST_F(AliasModelTest, DerivedValues) {
    struct Case {
        const char* name;
        std::string aliasName;
        std::vector<std::string> tags;
        std::string code;
        bool inactive;
        std::size_t reports;
    };
    // The name DELETE makes an alias inactive even with state=activeTrue. The value of the state
    // tag must match in case, while a key in another case still counts but costs one report.
    const Case cases[] = {
        {"no code tag", "A", {"universe=Sea"}, "", false, 0},
        {"code kept with blanks", "A", {"aliasProductionCode= A1 "}, " A1 ", false, 0},
        {"named DELETE", "DELETE", {"state=activeTrue"}, "", true, 0},
        {"state activeFalse", "A", {"state=activeFalse"}, "", true, 0},
        {"value in another case", "A", {"state=ActiveFalse"}, "", false, 0},
        {"key in another case", "A", {"State=activeFalse"}, "", true, 1},
    };
    for (const Case& c : cases) {
        // Taken anew for each case and before the model exists, so a report from the constructor
        // or from inactive() counts for this case only.
        ReportedErrors reports;
        const AliasModel model("PC", c.aliasName, std::nullopt, c.tags);
        EXPECT_EQ(model.aliasProductionCode(), c.code) << c.name;
        EXPECT_EQ(model.inactive(), c.inactive) << c.name;
        EXPECT_EQ(reports.texts().size(), c.reports) << c.name;
    }
    // The model above keeps the blanks in its code, while the parser trims them: the same tag
    // gives " A1 " there and "A1" here.
    EXPECT_EQ(AliasProductionCodeParser::parse({"aliasProductionCode= A1 "}), "A1");
    // Any white space around key and value, as text editors and sheets write it.
    EXPECT_EQ(AliasProductionCodeParser::parse({"\u00A0AliasProductionCode\u3000=\u2003A2\u00A0\uFEFF"}), "A2");
}

TEST_F(AliasModelTest, AssetTypeComesFromTheBackendThenTheKindTextElseItIsReported) {
    AliasModel::Named named;
    named.vornAliasId = 9;
    named.vornAssetVariantId = 4;
    named.assetTypeAsString = "sound";
    const AliasModel sound("PC", "Bell", std::nullopt, {"aliasProductionCode=S1"}, named);
    EXPECT_EQ(sound.getAssetType(), AssetVariantType::sound);
    // The lookup is consulted at call time with alias id 9, so the existing model changes from
    // sound to music although its kind text still says sound.
    AliasModel::setBackendAssetTypeLookup(
        [](std::int64_t id) { return id == 9 ? std::optional(AssetVariantType::music) : std::nullopt; });
    EXPECT_EQ(sound.getAssetType(), AssetVariantType::music);

    ReportedErrors reports;
    // Neither an alias id nor a kind text is set. The call with false stays silent and the default
    // call reports, hence one text for two calls.
    const AliasModel unknown("PC", "Odd", std::nullopt, {"aliasProductionCode=U1"});
    EXPECT_EQ(unknown.getAssetType(false), AssetVariantType::unknown);
    EXPECT_EQ(unknown.getAssetType(), AssetVariantType::unknown);
    EXPECT_EQ(reports.texts(),
              (std::vector<std::string>{"Cannot determine asset type. 'APC:U1, 'AVId:null, Name:\"Odd\", "}));
    EXPECT_EQ(unknown.copyWith("LWMap").getAssetType(), AssetVariantType::lwmap);
}

TEST_F(AliasModelTest, TextForms) {
    AliasModel::Named named;
    named.vornAliasId = 17;
    named.assetTypeAsString = "LWMap";
    named.aliasIsPrivate = true;
    const AliasModel model("PC-MAP", "Map", std::vector<std::int64_t>{3}, {"aliasProductionCode=M1", "colour=red"},
                           named);
    EXPECT_EQ(model.toString(),
              "{ APC:\"M1\", VornAliasId:17, AVId:null, Name:\"Map\", PC:\"PC-MAP\", aliasIsPrivate:true, "
              "assetVariantIsPrivate:false, tags:[aliasProductionCode(R)=M1, colour(U)=red], assetTypeAsString:LWMap "
              "assetType:lwmap }");

    const Alias alias(model, mapAsset(5, "h5"));
    // The two variant ids are separate: the model prints AVId:null, while the linked asset prints
    // its own id 5.
    EXPECT_EQ(alias.toString(), "Alias:" + model.toString() + ",\n     AV:{ AVId:5, PC:PC-MAP, hash: h5, uuid: null }");
    EXPECT_EQ(alias.assetVariantHash(), "h5");
    EXPECT_EQ(Alias(model, nullptr).toString(), "Alias:" + model.toString() + ",\n     AV:null");
    EXPECT_EQ(Alias(model, nullptr).assetVariantHash(), std::nullopt);

    EXPECT_EQ(LWDiagnosticDataAssetVariant(mapAsset(std::nullopt, std::nullopt)).toString(),
              "LWDiagnosticData (AV): { AVId:null, PC:PC-MAP, hash: null, uuid: null }");
    EXPECT_EQ(LWDiagnosticDataAssetVariantList({mapAsset(1, "a"), mapAsset(2, "b")}).toString(),
              "LWDiagnosticData: AV list: Count:2, Values:({ AVId:1, PC:PC-MAP, hash: a, uuid: null }, "
              "{ AVId:2, PC:PC-MAP, hash: b, uuid: null })");
    // The list prints production codes, so the second alias, which has no code tag, leaves an
    // empty place after the comma.
    EXPECT_EQ(LWDiagnosticDataAliasModelList({model, AliasModel("PC", "N", std::nullopt, {})}).toString(),
              "LWDiagnosticData: Alias list: Count:2, Values:(M1, )");
}

TEST_F(AliasModelTest, AnImportedAliasIsPrivateWithoutPackagesOrKind) {
    const LocalInstallAliasModel local{"PC-1", "Door", {"aliasProductionCode=D1"}, "note"};
    const AliasModel model = AliasModel::fromLocalInstall(local, 12);
    EXPECT_TRUE(model.aliasIsPrivate());
    EXPECT_FALSE(model.assetVariantIsPrivate());
    EXPECT_FALSE(model.packageIds());
    EXPECT_FALSE(model.assetTypeAsString());
    EXPECT_EQ(model.vornAssetVariantId(), 12);
    EXPECT_EQ(model.comment(), "note");
    EXPECT_EQ(model.aliasProductionCode(), "D1");
    EXPECT_EQ(AliasModel::fromLocalInstall(local).vornAssetVariantId(), std::nullopt);
}

TEST_F(AliasModelTest, AnAliasNamesItsUniverseWithoutReportingAMissingTag) {
    ReportedErrors reports;
    const Alias forest(AliasModel("PC", "F", std::nullopt, {"universe=Forest"}), nullptr);
    EXPECT_EQ(forest.universe().tag(), "Forest");
    const Alias none(AliasModel("PC", "N", std::nullopt, {}), nullptr);
    EXPECT_EQ(none.universe().tag(), std::nullopt);
    EXPECT_TRUE(reports.texts().empty());

    const Alias linked = forest.copyWith(mapAsset(8, "h8"));
    EXPECT_EQ(linked.av()->vornAssetVariantId(), 8);
    EXPECT_EQ(linked.model().tags(), forest.model().tags());
}

}  // namespace
}  // namespace lw::test
