// Verification of what a read built: one small document per broken rule, read with
// verification on, each giving its status word and the failing object's id.

#include "serialization/vyx_data_file_reader.h"

#include <gtest/gtest.h>

#include <functional>

#include "document_test_support.h"
#include "model/vyx_bank.h"
#include "model/vyx_model.h"
#include "resources/vyx_resource_provider_file.h"
#include "serialization/vyx_data_file_json.h"

using namespace Vyx::Cre;
using nlohmann::json;
using Status = VyxDataFileReader::DocumentStatus;

namespace {

// Fixture with two bank files: b.vyxb holds clip "c" of 96000 samples, the length the loop cases
// are measured against, and broken.vyxb exists but can't be parsed, which separates an unreadable
// bank from a missing one.
class VyxModelVerification : public Vyx::Cre::testing::DocumentFolderTest {
protected:
    void SetUp() override {
        DocumentFolderTest::SetUp();
        writeBank("b.vyxb", {{"c", 96000}});
        writeFile("broken.vyxb", "this is not an IFF file at all");
    }

    // Writes the document over the previous one and reads it with a fresh reader, so no objects
    // carry over from case to case. Only the status and the error text outlive the call.
    Status readWith(const json& document, bool verify, std::string& error,
                    VyxDataFileReader::ModelRootType root = VyxDataFileReader::ModelRootType::Project) {
        Vyx::Cre::testing::OwningReader reader(verify);
        return reader.read(writeJson("project.vyxmodel", document), root, error);
    }
};

using Patch = std::function<void(json&)>;

// Returns a reference into the document, so patches change it in place. Because the json is not
// const, operator[] also creates keys that aren't there yet, which the patches use to add plugins,
// parameters or loops.
json& data(json& document, const char* type) { return Vyx::Cre::testing::elementData(document, type); }

// Has an id but no default, so it passes the first parameter check and fails with detail 2.
const json kValueWithoutDefault = json::parse(R"([{"type": "Value", "data": {"id": "v"}}])");

}  // namespace

// Each case starts from a fresh valid document and breaks it with its patch. The kind says which
// object and which part failed, and the detail is read within that kind: detail 3 means missing
// destinations under kind 8, a plugin parameter without an ID under kind 9 and a missing bank
// entry under kind 11. Detail 0 goes with a part that is missing as a whole.
TEST_F(VyxModelVerification, EachBrokenRuleGivesItsKindDetailAndObjectId) {
    const struct {
        const char* name;
        Patch patch;
        uint8_t kind;
        uint8_t detail;
        const char* id;
        const char* message;  // what a provider makes of the result
    } cases[] = {
        {"project without pages", [](json& d) { data(d, "project").erase("pages"); }, 1, 0, "pr",
         "Project 'pr' doesn't have any pages."},
        {"project parameter without id",
         [](json& d) {
             data(d, "project")["parameters"] = json::parse(R"([{"type": "Value", "data": {"default": 0.5}}])");
         },
         2, 1, "pr", "Project 'pr' has invalid parameters: There is at least one parameter without ID."},
        {"project plugin without id",
         [](json& d) { data(d, "project")["plugins"] = json::parse(R"([{"pluginId": 3}])"); }, 3, 1, "pr",
         "Project 'pr' has invalid plugins: There is at least one plugin without ID."},
        {"page without modules", [](json& d) { data(d, "page").erase("modules"); }, 4, 0, "pg",
         "Page 'pg' doesn't have any modules."},
        {"page parameter without default", [](json& d) { data(d, "page")["parameters"] = kValueWithoutDefault; }, 5, 2,
         "pg", "Page 'pg' has invalid parameters: There is at least one parameter without default value."},
        {"page plugin without plugin id", [](json& d) { data(d, "page")["plugins"] = json::parse(R"([{"id": "f"}])"); },
         6, 2, "pg", "Page 'pg' has invalid plugins: There is at least one plugin without plugin ID."},
        {"module without patterns", [](json& d) { data(d, "module").erase("mainPatterns"); }, 7, 0, "mo",
         "Module 'mo' doesn't have any main patterns."},
        {"module with intro and outro only",
         [](json& d) {
             // Other pattern types don't make up for a missing main pattern. The existing pattern
             // is reused as the intro by reference, and the outro is defined inline with a
             // playable clip, so nothing but the missing main pattern is broken.
             auto& module = data(d, "module");
             module.erase("mainPatterns");
             module["introPatterns"] = json::parse(R"([{"ref": "pa"}])");
             module["outroPatterns"] =
                 json::parse(R"([{"id": "pb", "audioContent": {"bankName": "b.vyxb", "clipName": "c"}}])");
         },
         7, 0, "mo", "Module 'mo' doesn't have any main patterns."},
        {"module reference parameter without destinations",
         [](json& d) {
             // The id and the default are both given, so the earlier parameter checks pass and the
             // missing destinations are what gets reported.
             data(d, "module")["parameters"] =
                 json::parse(R"([{"type": "Reference", "data": {"id": "r", "default": 0.1}}])");
         },
         8, 3, "mo",
         "Module 'mo' has invalid parameters: There is at least one reference parameter without destinations."},
        {"module plugin default without parameter id",
         [](json& d) {
             // Both entries are incomplete: the first has no id, the second no value. Only one
             // fault can be reported, and it must be the missing id (3) rather than the missing
             // value (4).
             data(d, "module")["plugins"] =
                 json::parse(R"([{"id": "f", "pluginId": 2, "parameters": [{"value": 0.5}, {"id": 4}]}])");
         },
         9, 3, "mo", "Module 'mo' has invalid plugins: There is at least one plugin with a parameter that has no ID."},
        {"pattern without audio", [](json& d) { data(d, "pattern").erase("audioContent"); }, 10, 0, "pa",
         "Pattern 'pa' doesn't have audio content defined."},
        {"bank file missing", [](json& d) { data(d, "pattern")["audioContent"]["bankName"] = "gone.vyxb"; }, 11, 1,
         "pa", "Pattern 'pa' has invalid audio content: The bank file doesn't exist or couldn't be opened."},
        {"bank file unreadable", [](json& d) { data(d, "pattern")["audioContent"]["bankName"] = "broken.vyxb"; }, 11, 2,
         "pa", "Pattern 'pa' has invalid audio content: The bank file is invalid."},
        {"bank entry missing", [](json& d) { data(d, "pattern")["audioContent"]["clipName"] = "nope"; }, 11, 3, "pa",
         "Pattern 'pa' has invalid audio content: The bank file entry doesn't exist."},
        {"loop one sample past the clip",
         [](json& d) {
             // The clip has 96000 samples and the loop end may equal that count, so 96001 is the
             // smallest end that fails.
             data(d, "pattern")["loop"] = {{"begin", 0}, {"end", 96001}};
         },
         12, 2, "pa",
         "Pattern 'pa' has an invalid loop definition: The loop positions are set beyond the samples range."},
        {"loop begin past the clip",
         [](json& d) {
             // The end fits the clip, so it is the begin that is out of range. It also lies after
             // the end, but the range fault is the one expected.
             data(d, "pattern")["loop"] = {{"begin", 96001}, {"end", 96000}};
         },
         12, 2, "pa",
         "Pattern 'pa' has an invalid loop definition: The loop positions are set beyond the samples range."},
        {"pattern destination without plugin path",
         [](json& d) {
             data(d, "pattern")["parameters"] =
                 json::parse(R"([{"type": "Reference", "data": {"id": "r", "default": 0.1,
                 "destinations": [{"type": "PluginParameter", "data": {"pluginParameterId": 1}}]}}])");
         },
         17, 5, "pa",
         "Pattern 'pa' has invalid parameters: There is at least one reference parameter with a destination that has "
         "no plugin path specified."},
        {"pattern destination without plugin parameter id",
         [](json& d) {
             // This destination has no "type", unlike the one in the case above. It is still taken
             // as a plugin parameter destination, as the complaint about its missing parameter ID
             // shows.
             data(d, "pattern")["parameters"] =
                 json::parse(R"([{"type": "Reference", "data": {"id": "r", "default": 0.1,
                 "destinations": [{"data": {"pluginPath": "f"}}]}}])");
         },
         17, 6, "pa",
         "Pattern 'pa' has invalid parameters: There is at least one reference parameter with a destination that has "
         "no plugin parameter ID specified."},
        {"pattern plugin default without value",
         [](json& d) {
             data(d, "pattern")["plugins"] = json::parse(R"([{"id": "f", "pluginId": 2, "parameters": [{"id": 1}]}])");
         },
         18, 4, "pa",
         "Pattern 'pa' has invalid plugins: There is at least one plugin with a parameter that has no value."},
        {"plugins checked before parameters",
         [](json& d) {
             // Both lists are broken and the plugins win, although their kind (18) is higher than
             // that of the parameters (17). The order of checks can't be read off the numbers.
             data(d, "pattern")["plugins"] = json::parse(R"([{"id": "f"}])");
             data(d, "pattern")["parameters"] = kValueWithoutDefault;
         },
         18, 2, "pa", "Pattern 'pa' has invalid plugins: There is at least one plugin without plugin ID."},
        {"a failing page reports the page, not its project",
         [](json& d) {
             // With the same fault on both levels, the result must be kind 6 with the page's id,
             // not kind 3 with the project's. Pages are therefore verified before the project's
             // own plugins.
             data(d, "page")["plugins"] = json::parse(R"([{"id": ""}])");
             data(d, "project")["plugins"] = json::parse(R"([{"id": ""}])");
         },
         6, 1, "pg", "Page 'pg' has invalid plugins: There is at least one plugin without ID."},
    };
    for (const auto& c : cases) {
        json document = Vyx::Cre::testing::smallProjectDocument();
        c.patch(document);
        // A marker text, so the test can tell an error string that was set from one left alone.
        std::string error = "untouched";
        const Status status = readWith(document, true, error);
        EXPECT_EQ(int(status.status), int(Status::InvalidContentBlock)) << c.name;
        EXPECT_EQ(int(status.constraint), int(c.kind)) << c.name;
        EXPECT_EQ(int(status.detail), int(c.detail)) << c.name;
        // Status sits in the low byte, kind in the next and detail in the third. A missing bank
        // entry gives 6 + 11 * 256 + 3 * 65536 = 199430, or 0x030B06.
        EXPECT_EQ(status.word(), uint64_t{6} | (uint64_t{c.kind} << 8) | (uint64_t{c.detail} << 16)) << c.name;
        EXPECT_EQ(error, c.id) << c.name;
        std::string message;
        // Shifting out the status byte leaves the kind in the low byte and the detail above it, so
        // 0x030B06 becomes 0x030B. The failing object's id goes in separately and ends up inside
        // the message.
        VyxResourceProviderFile::handleDocumentContentInvalidError(status.word() >> 8, error, message);
        EXPECT_EQ(message, c.message) << c.name;
        EXPECT_EQ(VyxResourceProviderFile::toDescription(status), "The content block is invalid.") << c.name;

        // The same document must read without complaint when verification is off. This shows that
        // each patch breaks a rule of the model and not the parsing, and that even a missing bank
        // file doesn't stop a plain read.
        std::string unverifiedError = "untouched";
        EXPECT_EQ(readWith(document, false, unverifiedError).word(), 0u) << c.name << " without verification";
        EXPECT_EQ(unverifiedError, "untouched") << c.name;
    }
}

// Counterparts to the failing cases, each close to a limit, so a check that became too strict
// would show up here.
TEST_F(VyxModelVerification, CompleteDocumentsPass) {
    const struct {
        const char* name;
        Patch patch;
    } cases[] = {
        {"as it is", [](json&) {}},
        {"loop ending exactly at the clip's end",
         [](json& d) {
             // No begin is given, and the end equals the clip's 96000 samples. One sample more is
             // a failure in the table above.
             data(d, "pattern")["loop"] = {{"end", 96000}};
         }},
        {"value parameter without destinations",
         [](json& d) {
             // Destinations are required of reference parameters only; a value parameter needs
             // just its id and default.
             data(d, "page")["parameters"] = json::parse(R"([{"type": "Value", "data": {"id": "v", "default": 0.3}}])");
         }},
        {"complete reference parameter and plugin",
         [](json& d) {
             data(d, "pattern")["plugins"] =
                 json::parse(R"([{"id": "f", "pluginId": 2, "parameters": [{"id": 1, "value": 0.5}]}])");
             // The plugin path names the plugin defined just before and its parameter 1, so the
             // whole chain is complete. The destination again has no "type".
             data(d, "pattern")["parameters"] =
                 json::parse(R"([{"type": "Reference", "data": {"id": "r", "default": 0.1,
                 "destinations": [{"data": {"pluginPath": "f", "pluginParameterId": 1}}]}}])");
         }},
    };
    for (const auto& c : cases) {
        json document = Vyx::Cre::testing::smallProjectDocument();
        c.patch(document);
        std::string error;
        EXPECT_EQ(readWith(document, true, error).word(), 0u) << c.name << ": " << error;
    }
}

TEST_F(VyxModelVerification, ObjectsRootVerifiesProjectsAndPagesOnly) {
    // A page document: the page is verified (and through it its module and pattern);
    // a stray module with no main pattern is not.
    json document = json::parse(R"({"document": {}, "content": [
        {"type": "module", "data": {"id": "stray"}},
        {"type": "page", "data": {"id": "pg", "modules": [{"id": "mo", "mainPatterns": [
            {"id": "pa", "audioContent": {"bankName": "b.vyxb", "clipName": "c"}}]}]}}]})");
    std::string error;
    // A stray module that was verified would fail with kind 7 for lack of main patterns, so a zero
    // word shows that it was skipped.
    EXPECT_EQ(readWith(document, true, error, VyxDataFileReader::ModelRootType::Objects).word(), 0u) << error;

    // Breaks the clip name at the bottom of the page's tree. The failure must surface with the
    // pattern's id, which proves that the zero word above did not come from skipping the page as
    // well.
    data(document, "page")["modules"][0]["mainPatterns"][0]["audioContent"]["clipName"] = "nope";
    EXPECT_EQ(readWith(document, true, error, VyxDataFileReader::ModelRootType::Objects),
              Status(Status::InvalidContentBlock, 11, 3));
    EXPECT_EQ(error, "pa");
}

// Calls the validators directly with hand-made values, so no document or bank file is needed. The
// loop from 100 to 1000 is the range that regions and zones are measured against.
TEST(VyxModelVerificationRules, RegionsAndAllowZones) {
    VyxDataFileReaderJson reader(true);
    const VyxLoop loop(true, 100, 1000);
    const auto region = [](uint64_t begin, uint64_t end, uint8_t group, float shape, float percentage) {
        VyxRegion r(begin, end, group);
        r.fadeShape = shape;
        r.fadePercentage = percentage;
        return r;
    };
    // The first case sits on several limits at once: begin at the loop's begin, group 10, fade
    // shape 1.0 and fade percentage 2.0 are all still accepted. Only the begin is held to the
    // loop, so an end of 5000 passes.
    const struct {
        const char* name;
        VyxRegion region;
        uint8_t detail;
    } regions[] = {
        {"inside", region(100, 1000, 10, 1.0f, 2.0f), 0},
        {"end past the loop is not checked", region(200, 5000, 0, 0.5f, 1.0f), 0},
        {"begin before the loop", region(99, 500, 0, 0.5f, 1.0f), 2},
        {"begin after the loop", region(1001, 1001, 0, 0.5f, 1.0f), 2},
        {"fade shape", region(100, 500, 0, 1.5f, 1.0f), 5},
        {"fade percentage", region(100, 500, 0, 0.5f, 2.5f), 7},
        {"group", region(100, 500, 11, 0.5f, 1.0f), 8},
    };
    for (const auto& c : regions) EXPECT_EQ(int(reader.validateRegion(c.region, loop)), int(c.detail)) << c.name;

    VyxRegion reversed(100, 200, 0);
    // The end is moved through the field after construction, so the validator is sure to get begin
    // 100 and end 50 whatever the constructor does with its arguments.
    reversed.end = 50;
    EXPECT_EQ(reader.validateRegion(reversed, loop), 1);

    const auto zone = [](uint64_t begin, uint64_t end, uint64_t length, float shape, float percentage) {
        VyxAllowZone z(begin, end);
        z.length = length;
        z.fadeShape = shape;
        z.fadePercentage = percentage;
        return z;
    };
    // Zones are stricter than regions: the end must lie in the loop too, so 1001 fails where a
    // region's 5000 passes, and a length is required. Detail numbers differ as well, with fade
    // shape being 6 here and 5 for a region. The first case uses 0.0 for both fades, the lower
    // limit that the region cases don't reach.
    const struct {
        const char* name;
        VyxAllowZone zone;
        uint8_t detail;
    } zones[] = {
        {"inside", zone(100, 1000, 10, 0.0f, 0.0f), 0},
        {"end past the loop", zone(100, 1001, 10, 0.5f, 1.0f), 2},
        {"begin before the loop", zone(99, 1000, 10, 0.5f, 1.0f), 2},
        {"no length", zone(100, 1000, VyxModelPositions::kVyxUndefinedPosition, 0.5f, 1.0f), 5},
        {"fade shape", zone(100, 1000, 10, -0.1f, 1.0f), 6},
        {"fade percentage", zone(100, 1000, 10, 0.5f, -1.0f), 8},
    };
    for (const auto& c : zones) EXPECT_EQ(int(reader.validateAllowZone(c.zone, loop)), int(c.detail)) << c.name;
    VyxAllowZone reversedZone(100, 200);
    reversedZone.begin = 300;
    EXPECT_EQ(reader.validateAllowZone(reversedZone, loop), 1);

    // The second argument is the number of samples, and an end equal to it is valid, the same
    // limit the document cases show with 96000.
    EXPECT_EQ(reader.validateLoop(VyxLoop(true, 0, 48000), 48000), 0);
    EXPECT_EQ(reader.validateLoop(VyxLoop(true, 0, 48001), 48000), 2);
    // A null destination is reported rather than dereferenced, with a detail of its own between
    // missing destinations (3) and a missing plugin path (5).
    EXPECT_EQ(reader.validateParameterDestination(nullptr), 4);

    // The validators honour the flag themselves: a region with a bad group and bad fades, and even
    // a null destination, give 0 when verification is off.
    VyxDataFileReaderJson off(false);
    EXPECT_EQ(off.validateRegion(region(1, 0, 99, 9.0f, 9.0f), loop), 0);
    EXPECT_EQ(off.validateParameterDestination(nullptr), 0);
}
