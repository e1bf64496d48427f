/*
 * Generates a demo universe of content packages and checks it from several sides. The fixture
 * generates it once and shares its folder and result through static pointers; the tests only read
 * these and put their own output in other folders below the same scratch root. Some tests run the
 * library's self-check, on the intact universe and on deliberately broken copies. Others open the
 * zips, engine projects, music map and backend catalogue themselves and compare them with the
 * generation result, so they need no particular order among themselves.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "content/lw_content.h"
#include "content/lw_content_check.h"
#include "content/lw_content_files.h"
#include "foundation/vyx_platform.h"
#include "serialization/vyx_data_file_json.h"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using LwContent::Bytes;
using LwContent::ZipEntry;

namespace {

// The process id keeps test processes that run at the same time apart. Within one process the path
// stays the same, which is what lets the suite's teardown find and delete everything.
fs::path scratchRoot() { return fs::temp_directory_path() / ("lw_content_test_" + std::to_string(::getpid())); }

// Asking for a name again deletes what the earlier call's folder held. Loops use this to start
// each package or case from an empty folder, so nothing may still be needed from the previous
// round.
fs::path freshFolder(const std::string& name) {
    const fs::path folder = scratchRoot() / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The result refers into the given vector and must not outlive it. Passing a temporary works only
// while the whole expression runs, as where textOf copies the bytes at once. The extension
// includes its dot and is compared case-sensitively; a missing entry throws, which fails the
// calling test.
const ZipEntry& entryEndingIn(const std::vector<ZipEntry>& entries, const std::string& extension) {
    for (const ZipEntry& entry : entries) {
        if (fs::path(entry.name).extension() == extension) return entry;
    }
    throw std::runtime_error("no " + extension + " entry");
}

// Keyed by file, so comparing two results ignores the order of their packages but still notices a
// missing or additional one.
std::map<std::string, std::string> hashesOf(const LwContent::Result& result) {
    std::map<std::string, std::string> hashes;
    for (const auto& entry : result.packages) hashes[entry.file] = entry.sha256;
    return hashes;
}

// Generating takes seconds under the sanitizers: one universe serves every test that
// only reads it.
class LwContentTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. The folder comes first because generate
    // writes into it; the arguments after it are seed 1 and three threads, which the same-seed
    // test repeats with one thread.
    static void SetUpTestSuite() {
        s_folder = new fs::path(freshFolder("universe"));
        s_result = new LwContent::Result(LwContent::generate({*s_folder, 1, 3}));
        std::printf("generated in %.2f s, %.2f MB\n", s_result->seconds,
                    static_cast<double>(s_result->totalBytes) / (1024.0 * 1024.0));
    }
    // Removes the whole scratch root, including the folders that single tests made. The error_code
    // overload keeps a failed deletion from throwing out of the teardown.
    static void TearDownTestSuite() {
        delete s_result;
        delete s_folder;
        std::error_code ignored;
        fs::remove_all(scratchRoot(), ignored);
    }

    // Owned by the suite and valid only between its setup and teardown. A test that changed the
    // folder or the result would change what later tests see.
    static fs::path* s_folder;
    static LwContent::Result* s_result;
};

fs::path* LwContentTest::s_folder = nullptr;
LwContent::Result* LwContentTest::s_result = nullptr;

TEST_F(LwContentTest, TheUniversePassesEverySelfCheckStep) {
    const LwContent::CheckReport report = LwContent::selfCheck(*s_folder);
    for (const std::string& step : report.steps) std::printf("  %s\n", step.c_str());
    // An empty problem list alone would also come from a check that ran no steps, so the number of
    // reported steps is compared with the full list.
    EXPECT_EQ(report.steps.size(), LwContent::checkSteps().size());
    EXPECT_TRUE(report.problems.empty()) << ::testing::PrintToString(report.problems);
}

// The skin's first accent colour fills the sliders' tracks and the switches; the Night
// skin's once matched the dark panels and the tracks vanished.
TEST_F(LwContentTest, EverySkinsAccentStandsOutFromTheDarkPanels) {
    // Relative luminance as WCAG defines it, for a colour written #RRGGBB: offsets 1, 3 and 5 skip
    // the hash sign and pick red, green and blue. Each channel is turned from sRGB to linear light
    // before weighting, so black gives 0 and white gives 1. The panel #0C0C0C comes to about
    // 0.004.
    const auto luminance = [](const std::string& hex) {
        const auto channel = [&](int at) {
            const double c = std::stoi(hex.substr(static_cast<size_t>(at), 2), nullptr, 16) / 255.0;
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(1) + 0.7152 * channel(3) + 0.0722 * channel(5);
    };
    int skins = 0;
    for (const auto& package : s_result->packages) {
        if (package.kind != "Skin") continue;
        ++skins;
        // The descriptor is the first entry of a package, a rule that the self-check's containers
        // step enforces, so front() is enough here.
        const Json descriptor = Json::parse(textOf(LwContent::readPackage(*s_folder / package.file).front().bytes));
        const std::string accent = descriptor["skin"]["colors"]["color1"];
        // The panels of the current palette and of the legacy one.
        for (const char* panel : {"#0C0C0C", "#17171A", "#2A292E"}) {
            // The contrast ratio divides the lighter by the darker colour, whichever of the two
            // the accent is. #2A292E is the brightest panel at about 0.023, so a ratio of 3 needs
            // an accent luminance of at least 3 × 0.073 − 0.05, roughly 0.17.
            const double lighter = std::max(luminance(accent), luminance(panel));
            const double darker = std::min(luminance(accent), luminance(panel));
            EXPECT_GE((lighter + 0.05) / (darker + 0.05), 3.0) << package.file << " on " << panel;
        }
    }
    // Without this count the test would pass with no skin package at all, because the loop would
    // then check nothing.
    EXPECT_EQ(skins, 2);
}

TEST_F(LwContentTest, HoldsThePackagesOfEveryKind) {
    std::map<std::string, int> perKind;
    for (const auto& entry : s_result->packages) ++perKind[entry.kind];
    const std::map<std::string, int> expected = {{"Location", 8}, {"Global", 6},   {"Music", 8},
                                                 {"Sound", 6},    {"Skin", 2},     {"LWMap", 1},
                                                 {"LWConfig", 1}, {"Universe", 1}, {"Preset", 2}};
    // Comparing whole maps also rejects a kind that is not expected, not just a wrong count. The
    // numbers add up to 35 packages.
    EXPECT_EQ(perKind, expected);
    std::set<std::string> codes;
    for (const auto& entry : s_result->packages) codes.insert(entry.productionCode);
    EXPECT_TRUE(codes.count("OTQU06-A1")) << "the default win music";
    EXPECT_TRUE(codes.count("DPFP07-A1")) << "the default lose music";
    // Fatal on purpose: front() below is undefined on an empty list.
    ASSERT_EQ(s_result->userPresets.size(), 1u);
    EXPECT_TRUE(fs::is_regular_file(*s_folder / s_result->userPresets.front()));
}

// Read straight from the zips with the engine's reader, not through the self-check, so
// a fault in the check cannot hide a missing page.
TEST_F(LwContentTest, EveryPageADescriptorNamesIsInItsPackagesProject) {
    using namespace Vyx::Cre;
    // The platform is shared by the whole process. It is started here only when nobody has done
    // so, and only then shut down at the end, so a platform that was already running is left
    // alone.
    const bool ownsPlatform = VyxPlatform::getCurrent() == nullptr;
    if (ownsPlatform) VyxPlatform::startup(VyxPlatformConfig());
    size_t pagesSeen = 0;
    for (const auto& package : s_result->packages) {
        SCOPED_TRACE(package.file);
        const std::vector<ZipEntry> entries = LwContent::readPackage(*s_folder / package.file);
        const Json descriptor = Json::parse(textOf(entries.front().bytes));
        std::vector<std::string> named;
        // Global and music descriptors name one page directly, locations name one per situation
        // and sounds one per density level. All are gathered in one list, so a single comparison
        // with the project serves every kind.
        for (const char* kind : {"global", "music"}) {
            if (descriptor.contains(kind)) named.push_back(descriptor[kind]["pageUuid"]);
        }
        if (descriptor.contains("local")) {
            std::set<std::string> situations;
            for (const Json& situation : descriptor["local"]["situations"]) {
                named.push_back(situation["pageUuid"]);
                situations.insert(situation["situation"].get<std::string>());
                EXPECT_GE(situation["layers"].size(), 2u);
                EXPECT_LE(situation["layers"].size(), 3u);
            }
            // A set hides a situation listed twice, but the repeated page would still raise
            // pagesSeen and fail the total at the end.
            EXPECT_EQ(situations, (std::set<std::string>{"relaxed", "mystical", "combat", "sinister"}));
        }
        if (descriptor.contains("sound")) {
            for (const Json& level : descriptor["sound"]["densityLevels"]) {
                named.push_back(level["pageUuid"]);
                EXPECT_EQ(level["density"], "high");
            }
        }
        // Packages such as skins, presets and the music map name no page, so there is no project
        // to open for them.
        if (named.empty()) continue;

        // The reader takes a file path, so the package is unpacked to disk first. The model is
        // expected under the package's asset name, in a folder emptied for each package.
        const fs::path folder = freshFolder("pages") / package.assetName;
        for (const ZipEntry& entry : entries) LwContent::writeFile(folder / entry.name, entry.bytes);
        VyxDataFileReaderJson reader(true);
        std::string error;
        const auto status = reader.read((folder / (package.assetName + ".vyxmodel")).string(),
                                        VyxDataFileReader::ModelRootType::Project, error);
        ASSERT_EQ(status.status, VyxDataFileReader::DocumentStatus::Ok) << error;
        std::set<std::string> pages;
        for (const auto& page : reader.getModelObjects(VyxBase::Type::Page)) pages.insert(page->getUuid().toString());
        for (const std::string& uuid : named) EXPECT_TRUE(pages.count(uuid)) << uuid;
        pagesSeen += named.size();
        // What this read created is destroyed before the next package is loaded and before the
        // platform shuts down.
        for (const auto& object : reader.getModelObjects()) object->destroy();
    }
    if (ownsPlatform) VyxPlatform::shutdown();
    // 8 locations × 4 situations + 6 globals + 8 pieces of music + 6 sounds with one density level
    // each = 52. The exact total shows that no descriptor dropped out through the continue above.
    EXPECT_EQ(pagesSeen, 8u * 4u + 6u + 8u + 6u);
}

// The engine's reader pauses after every element of a document's content, so the
// projects list only the project and its pages there; each page defines its module and
// the module its patterns inside it. Read back, every page still has its module and
// every module its main pattern, each pattern on the package's bank.
TEST_F(LwContentTest, ProjectDocumentsDefineModulesAndPatternsInsideTheirPages) {
    using namespace Vyx::Cre;
    const bool ownsPlatform = VyxPlatform::getCurrent() == nullptr;
    if (ownsPlatform) VyxPlatform::startup(VyxPlatformConfig());
    size_t projects = 0;
    for (const auto& package : s_result->packages) {
        SCOPED_TRACE(package.file);
        const std::vector<ZipEntry> entries = LwContent::readPackage(*s_folder / package.file);
        const auto model = std::find_if(entries.begin(), entries.end(), [](const ZipEntry& entry) {
            return fs::path(entry.name).extension() == ".vyxmodel";
        });
        // Kinds without an engine project are skipped; the count after the loop makes sure that
        // not all of them were.
        if (model == entries.end()) continue;
        ++projects;
        std::map<std::string, size_t> types;
        const Json document = Json::parse(textOf(model->bytes));
        for (const Json& element : document["content"]) {
            ++types[element["type"].get<std::string>()];
        }
        EXPECT_EQ(types["project"], 1u);
        EXPECT_GE(types["page"], 1u);
        // The two lookups above have already put both keys into the map, so a size of 2 means that
        // no third element type occurs, such as a module or pattern listed at the top level.
        EXPECT_EQ(types.size(), 2u) << "only the project and its pages are elements of the content";

        const fs::path folder = freshFolder("inline") / package.assetName;
        for (const ZipEntry& entry : entries) LwContent::writeFile(folder / entry.name, entry.bytes);
        VyxDataFileReaderJson reader(true);
        std::string error;
        const auto status =
            reader.read((folder / model->name).string(), VyxDataFileReader::ModelRootType::Project, error);
        ASSERT_EQ(status.status, VyxDataFileReader::DocumentStatus::Ok) << error;
        const auto pages = reader.getModelObjects(VyxBase::Type::Page);
        // Ties the raw JSON to what the reader built: a reader that stopped early would return
        // fewer pages than the document lists.
        EXPECT_EQ(pages.size(), types["page"]);
        for (const auto& page : pages) {
            // Fatal because the next line takes the front of the collection. The casts that follow
            // give null for an object of another type, hence a null check after each.
            ASSERT_EQ(page->count(), 1u) << page->getId();
            const auto module = std::dynamic_pointer_cast<VyxModule>(page->getChildCollection().front());
            ASSERT_NE(module, nullptr);
            size_t mains = 0;
            for (const auto& child : *module) {
                const auto pattern = std::dynamic_pointer_cast<VyxPattern>(child);
                ASSERT_NE(pattern, nullptr);
                EXPECT_NE(pattern->getBank(), nullptr) << pattern->getId();
                if (pattern->getPatternType() == VyxPattern::Main) ++mains;
            }
            // Patterns of other types may stand beside it, but a module has exactly one main
            // pattern.
            EXPECT_EQ(mains, 1u) << module->getId();
        }
        for (const auto& object : reader.getModelObjects()) object->destroy();
    }
    if (ownsPlatform) VyxPlatform::shutdown();
    EXPECT_GT(projects, 0u);
}

TEST_F(LwContentTest, TheMusicMapCoversEveryLocationInThreeSituations) {
    std::set<std::string> music;
    std::vector<std::string> locations;
    // Points into the shared result's package list, which stays unchanged while the tests run, so
    // the pointer remains good.
    const LwContent::PackageEntry* map = nullptr;
    for (const auto& entry : s_result->packages) {
        if (entry.kind == "Music") music.insert(entry.productionCode);
        if (entry.kind == "Location") locations.push_back(entry.productionCode);
        if (entry.kind == "LWMap") map = &entry;
    }
    ASSERT_NE(map, nullptr);
    const std::string csv = textOf(entryEndingIn(LwContent::readPackage(*s_folder / map->file), ".csv").bytes);
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);
    // Rows end in CRLF and getline splits at the line feed only, so the carriage return stays on
    // the last column. The cells read below are 0, 2 and 3, which it does not touch.
    EXPECT_EQ(line,
              "locationAliasProductionCode,locationAliasName,situation,musicAliasProductionCode,musicAliasName,"
              "distance\r");
    std::set<std::pair<std::string, std::string>> covered;
    while (std::getline(lines, line)) {
        std::vector<std::string> cells;
        std::stringstream row(line);
        // A plain split at commas without quoting: a name that contained a comma would give a
        // seventh cell and fail the count below.
        for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
        ASSERT_EQ(cells.size(), 6u) << line;
        EXPECT_TRUE(music.count(cells[3])) << line;
        covered.insert({cells[0], cells[2]});
    }
    // Rows were collected as pairs of location code and situation, so each location needs at least
    // one row for each of these three. The sinister situation is not required here.
    for (const std::string& location : locations) {
        for (const char* situation : {"relaxed", "mystical", "combat"}) {
            EXPECT_TRUE(covered.count({location, situation})) << location << " " << situation;
        }
    }
}

TEST_F(LwContentTest, TheSameSeedWritesTheSameBytesWhateverTheThreadCount) {
    const fs::path again = freshFolder("again");
    // Same seed as the shared universe, but one thread instead of three. Any output that depended
    // on the order in which threads finish would show up as a different hash.
    const LwContent::Result second = LwContent::generate({again, 1, 1});
    EXPECT_EQ(hashesOf(second), hashesOf(*s_result));
    EXPECT_EQ(LwContent::readFile(again / LwContent::kCatalogueFile),
              LwContent::readFile(*s_folder / LwContent::kCatalogueFile));
    EXPECT_EQ(LwContent::readFile(again / second.userPresets.front()),
              LwContent::readFile(*s_folder / s_result->userPresets.front()));

    // Another seed gives other identifiers, so every package that names engine pages
    // changes; the music map names none and may stay.
    const LwContent::Result other = LwContent::generate({freshFolder("other"), 2, 3});
    const auto first = hashesOf(*s_result);
    for (const auto& entry : other.packages) {
        if (!entry.pageUuids.empty()) {
            // at() throws for an unknown file, so this also relies on file names staying the same
            // from one seed to another.
            EXPECT_NE(entry.sha256, first.at(entry.file)) << entry.file;
        }
    }
}

// Each row breaks one package the way a faulty generator would, and names the step that
// must catch it.
TEST_F(LwContentTest, TheSelfCheckCatchesABrokenPackage) {
    struct Case {
        const char* name;
        const char* package;
        // Changes the unpacked entries in place; the loop below writes them back as the package.
        std::function<void(std::vector<ZipEntry>&)> breakIt;
        const char* step;
        const char* problem;
    };
    // The returned function captures the extension and the edit by value, because both parameters
    // are gone by the time a case calls it. It edits every entry with that extension. If none
    // matched, the package would stay intact and the case would fail for want of a reported
    // problem.
    const auto editJson = [](const std::string& extension, std::function<void(Json&)> edit) {
        return [=](std::vector<ZipEntry>& entries) {
            for (ZipEntry& entry : entries) {
                if (fs::path(entry.name).extension() != extension) continue;
                Json json = Json::parse(textOf(entry.bytes));
                edit(json);
                entry.bytes = LwContent::bytesOf(json.dump());
            }
        };
    };
    const Case cases[] = {
        {"a page the project lacks", "demo_loc_harbour.zip",
         editJson(".lwasset",
                  [](Json& d) { d["local"]["situations"][2]["pageUuid"] = "00000000-0000-4000-8000-000000000000"; }),
         "engine projects", "page 00000000-0000-4000-8000-000000000000 is not in demo_loc_harbour.vyxmodel"},
        {"a page without its parameters", "demo_sfx_door_knock.zip",
         [](std::vector<ZipEntry>& entries) {
             for (ZipEntry& entry : entries) {
                 if (fs::path(entry.name).extension() != ".vyxmodel") continue;
                 std::string text = textOf(entry.bytes);
                 // Renames the first occurrence of the key in the raw text, wherever it is nested.
                 // The 10 characters replaced include both quotes, so the document stays valid
                 // JSON.
                 const size_t at = text.find("\"distance\"");
                 // Inside a lambda this leaves only the lambda, so the remaining cases still run;
                 // the package is then written back without the damage.
                 ASSERT_NE(at, std::string::npos);
                 text.replace(at, 10, "\"distanse\"");
                 entry.bytes = LwContent::bytesOf(text);
             }
         },
         "engine projects", "lacks distance"},
        {"a descriptor that is not first", "demo_skin_night.zip",
         [](std::vector<ZipEntry>& entries) {
             for (ZipEntry& entry : entries) {
                 // The entry keeps its place in the zip. Only its extension changes case, so the
                 // first entry no longer ends in .lwasset.
                 if (fs::path(entry.name).extension() == ".lwasset") entry.name = "demo_skin_night.LWASSET";
             }
         },
         "containers", "the descriptor is not the first entry"},
        {"a preset naming a missing alias", "demo_preset_demo_dungeon.zip",
         editJson(".lwpreset", [](Json& d) { d["preset"]["locals"][0]["aliasProductionCode"] = "NOPE01-A1"; }),
         "presets", "names NOPE01-A1, which no alias has"},
        {"an alias without its production code tag", "demo_mus_dark_omen.zip",
         editJson(".lwalias", [](Json& d) { d["meta"]["tags"] = Json::array({"universe=Demo"}); }), "aliases",
         "no aliasProductionCode tag"},
        {"a configuration without target curves", "demo_config_demo_configuration.zip",
         editJson(".lwconfig", [](Json& d) { d["config"].erase("targetCurves"); }), "configuration", ""},
        {"a configuration with the default decisive transition", "demo_config_demo_configuration.zip",
         editJson(".lwconfig", [](Json& d) { d["config"]["playback"]["decisiveTransitions"]["duration"] = 4000; }),
         "configuration", "the decisive transition time is the built-in default's"},
        {"a configuration with the default location curve", "demo_config_demo_configuration.zip",
         editJson(".lwconfig", [](Json& d) { d["config"]["targetCurves"]["locals"]["type"] = "none"; }),
         "configuration", "the location target curve is the built-in default's"},
        {"a layer with a whole-number volume", "demo_amb_campfire.zip",
         editJson(".lwasset", [](Json& d) { d["global"]["layers"][0]["initialVolume"] = 1; }), "layers", ""},
        {"a sound density that names no level", "demo_sfx_explosion.zip",
         editJson(".lwasset", [](Json& d) { d["sound"]["densityLevels"][0]["density"] = "loud"; }), "asset descriptors",
         "Invalid density value"},
        {"a location without its sinister page", "demo_loc_crypt.zip",
         editJson(".lwasset", [](Json& d) { d["local"]["situations"].erase(3); }), "asset descriptors",
         "Missing for one or more situation"},
        {"an alias descriptor of another document type", "demo_skin_default.zip",
         editJson(".lwalias", [](Json& d) { d["meta"]["documentType"] = "asset"; }), "alias descriptors",
         "meta.documentType must be"},
        {"a universe without its id", "demo_universe_demo.zip",
         editJson(".lwuniverse", [](Json& d) { d["universe"].erase("id"); }), "universe", ""},
        {"a music map naming missing music", "demo_map_demo_music_map.zip",
         [](std::vector<ZipEntry>& entries) {
             for (ZipEntry& entry : entries) {
                 if (fs::path(entry.name).extension() != ".csv") continue;
                 std::string text = textOf(entry.bytes);
                 const size_t at = text.find("DMUS02-A1");
                 ASSERT_NE(at, std::string::npos);
                 // Both codes are 9 characters long, so only this one cell changes and the row
                 // keeps its six columns.
                 text.replace(at, 9, "DMUS99-A1");
                 entry.bytes = LwContent::bytesOf(text);
             }
         },
         "music map", "names DMUS99-A1, which no alias has"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path copy = freshFolder("broken");
        // Each case damages its own full copy, so faults cannot add up from row to row and the
        // shared universe stays intact for other tests.
        fs::copy(*s_folder, copy, fs::copy_options::recursive);
        const fs::path zip = copy / LwContent::kImportFolder / c.package;
        std::vector<ZipEntry> entries = LwContent::readPackage(zip);
        c.breakIt(entries);
        LwContent::writePackage(zip, entries);

        // Restricting the check to the named step proves that this step finds the fault, not
        // another that happens to notice it too.
        const LwContent::CheckReport report = LwContent::selfCheck(copy, {c.step});
        const std::string expected = std::string(c.step) + ": " + c.package;
        const bool found = std::any_of(report.problems.begin(), report.problems.end(), [&](const std::string& p) {
            // rfind with position 0 tests for a prefix, so the message must start with step and
            // package, as in "containers: demo_skin_night.zip", and hold the expected text
            // somewhere. Further problems in the report are allowed.
            return p.rfind(expected, 0) == 0 && p.find(c.problem) != std::string::npos;
        });
        EXPECT_TRUE(found) << ::testing::PrintToString(report.problems);
    }
}

}  // namespace

// What a stand-in backend lists must hold together the way the App links it: alias to
// variant, variant to asset, and each variant's package with the hash and size it states.
TEST_F(LwContentTest, TheBackendCatalogueLinksAliasesVariantsAssetsAndPackages) {
    const Json backend = Json::parse(textOf(LwContent::readFile(*s_folder / LwContent::kBackendCatalogueFile)));
    std::map<std::int64_t, Json> variants;
    // Indexed by id first, because assets, aliases and packages all refer to variants by that
    // number.
    for (const Json& variant : backend["assetVariants"]) variants[variant["id"]] = variant;
    std::set<std::int64_t> assets;
    for (const Json& asset : backend["assets"]) {
        assets.insert(asset["id"].get<std::int64_t>());
        for (const Json& id : asset["assetVariantIds"]) EXPECT_TRUE(variants.count(id)) << asset.dump();
    }
    std::set<std::int64_t> aliasIds;
    for (const Json& alias : backend["aliases"]) {
        EXPECT_TRUE(aliasIds.insert(alias["id"].get<std::int64_t>()).second) << "duplicate id " << alias.dump();
        // Must come before the lookup below: operator[] on the map would quietly add an empty
        // variant for an unknown id.
        ASSERT_TRUE(variants.count(alias["assetVariantId"])) << alias.dump();
        const Json& variant = variants[alias["assetVariantId"]];
        EXPECT_EQ(alias["assetVariantProductionCode"], variant["productionCode"]);
        const Json& listed = variant["aliasIds"];
        // The link is checked in both directions: the alias names its variant, and that variant
        // lists the alias.
        EXPECT_NE(std::find(listed.begin(), listed.end(), alias["id"]), listed.end()) << alias.dump();
    }
    for (const auto& [id, variant] : variants) EXPECT_TRUE(assets.count(variant["assetId"])) << variant.dump();

    ASSERT_EQ(backend["packages"].size(), s_result->packages.size());
    for (const Json& package : backend["packages"]) {
        const Json& variant = variants.at(package["assetVariantId"]);
        const Bytes bytes = LwContent::readFile(*s_folder / package["file"].get<std::string>());
        // The hash is computed anew from the zip on disk, so the file, the package record and the
        // variant must all agree. The size is compared with the same bytes.
        EXPECT_EQ(LwContent::sha256Hex(bytes), package["hash"]) << package.dump();
        EXPECT_EQ(variant["fileHash"], package["hash"]);
        EXPECT_EQ(variant["variantVersions"][0]["fileSize"], bytes.size()) << package.dump();
    }

    // The accounts own every alias but the referenced music's, which the music map names.
    std::set<std::int64_t> unowned = aliasIds;
    // Starts from all alias ids and strikes out the owned ones, which leaves those that no account
    // has. Exactly one must remain, since its id is read through begin() below.
    for (const Json& id : backend["owned"]["*"]) unowned.erase(id.get<std::int64_t>());
    ASSERT_EQ(unowned.size(), 1u);
    std::string referenced;
    const LwContent::PackageEntry* map = nullptr;
    for (const auto& entry : s_result->packages) {
        if (entry.kind == "LWMap") map = &entry;
        for (const auto& alias : entry.aliases) {
            // Leads from the bare id in the backend catalogue back to the generated package, which
            // supplies the production code to look for in the map.
            if (alias.aliasId == *unowned.begin()) {
                EXPECT_EQ(entry.kind, "Music");
                EXPECT_EQ(alias.name, LwContent::kReferencedMusicName);
                referenced = alias.aliasProductionCode;
            }
        }
    }
    ASSERT_NE(map, nullptr);
    const std::string csv = textOf(entryEndingIn(LwContent::readPackage(*s_folder / map->file), ".csv").bytes);
    // The music code is an inner column, so it has a comma on both sides. Searching with both
    // commas matches a whole cell and not part of a longer code.
    EXPECT_NE(csv.find("," + referenced + ","), std::string::npos) << referenced;
}
