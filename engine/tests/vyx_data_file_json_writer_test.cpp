/*
 * Tests a JSON document writer by building model trees in memory, writing them to a test folder
 * and checking the text or the parsed result. Helper functions build projects, pages, modules and
 * patterns, and the fixture supplies a real bank file for the patterns to point at. The main test
 * writes a full project, reads it back, writes it again and expects identical bytes. The others
 * parse a single output and check header, element order, duplicates, references to other
 * documents, default values and failed writes. Trees are built by the tests, which mostly end by
 * calling destroy() on the root.
 */
#include <gtest/gtest.h>

#include <regex>

#include "document_test_support.h"
#include "model/vyx_bank.h"
#include "model_test_support.h"
#include "serialization/vyx_data_file_json.h"

using namespace Vyx::Cre;
using nlohmann::json;
using Status = VyxDataFileReader::DocumentStatus;

namespace {

// Fixes the header time so that two writes can be compared byte for byte.
class FixedTimeWriter : public VyxDataFileWriterJson {
protected:
    // Without a constant here, two writes that straddle a second would differ in createdAt and the
    // byte comparison would fail now and then. The round trip also expects the reader to return
    // exactly this text.
    std::string currentTimeText() const override { return "2024-05-01T13:45:12+0200"; }
};

using Vyx::Cre::testing::makeModel;

// Gives a list with one plugin that has defaults for parameter ids 0 and 3. The gap between the
// ids matters: a writer that stored defaults by position instead of by id would not survive the
// round trip.
std::shared_ptr<VyxPlugins> plugins(const std::string& id, int32_t kind) {
    auto list = std::make_shared<VyxPlugins>();
    auto plugin = std::make_shared<VyxPlugin>(id, kind);
    plugin->setDefault(0, 0.25f);
    plugin->setDefault(3, 0.8f);
    list->add(plugin);
    return list;
}

// The order of the two parameters is relied on: the round trip fetches the reference parameter by
// index 1. Its destination carries a converter and a plugin path so that there is something to
// lose, since the read copy must come back with no destinations.
std::shared_ptr<VyxParameters> parameters(const std::string& prefix) {
    auto list = std::make_shared<VyxParameters>();
    auto value = std::make_shared<VyxValueParameter>();
    value->setId(prefix + "-volume");
    value->setPublic(true);
    value->setDefault(0.7f);
    list->add(value);
    auto reference = std::make_shared<VyxReferenceParameter>();
    reference->setId(prefix + "-cutoff");
    reference->setDefault(0.1f);
    auto destination = std::make_shared<VyxParameterDestinationPluginParameterPath>();
    destination->setPluginPath("fx");
    destination->setPluginParameterId(3);
    destination->setConverter(std::make_shared<VyxValueConverterInverter>());
    reference->addDestination(destination);
    list->add(reference);
    return list;
}

// Builds a pattern whose fields vary with its type: layers get group 2 and the rest group 0, and
// only main patterns have an enabled loop. Both branches of each field therefore appear in one
// document.
std::shared_ptr<VyxPattern> writtenPattern(const std::string& id, VyxPattern::PatternType type,
                                           const std::string& bankPath, const std::string& clip) {
    auto p = makeModel<VyxPattern>(id);
    p->setPatternType(type);
    p->setGroup(type == VyxPattern::Layer ? 2 : 0);
    p->setLoop(VyxLoop(type == VyxPattern::Main, 4800, 40000, 256, -16));
    VyxRegion in(4800, 9600, 1);
    in.fadeShape = 0.3f;
    p->getInRegions().push_back(in);
    VyxRegion out(30000, 40000, 0);
    out.fadePercentage = 0.5f;
    p->getOutRegions().push_back(out);
    VyxAllowZone zone(10000, 20000);
    // A negative group next to the unsigned positions checks that the sign survives writing and
    // reading.
    zone.group = -1;
    zone.length = 2400;
    p->getAllowZones().push_back(zone);
    p->getAllowZones().push_back(VyxAllowZone(20000, 30000));
    // An undefined length must be written as a number and come back as the same constant. The
    // round trip looks at the last zone for this, so this zone has to stay at the back of the
    // list.
    p->getAllowZones().back().length = VyxModelPositions::kVyxUndefinedPosition;
    p->setPlugins(plugins("fx", 4));
    p->setParameters(parameters(id));
    // None of these values equals a default that the writer gives a module without a strip (pan
    // 0.5, volume 1.0, width 1.0), so a strip lost on reading changes the second document.
    p->setChannelStrip(std::make_shared<VyxChannelStrip>(VyxChannelStrip{0.9f, 0.4f, 0.75f}));
    auto bank = std::make_shared<VyxBankFile>(bankPath, clip, 16, 92);
    // The id is the bank name relative to the test folder, while bankPath is the path returned by
    // writeBank. After a read, the bank is expected to have that full path again.
    bank->setId("banks/demo.vyxb");
    add(p, bank);
    return p;
}

// A project with every kind of object the document holds.
std::shared_ptr<VyxProject> everyKindOfObject(const std::string& bankPath) {
    auto project = makeModel<VyxProject>("demo");
    project->setPlugins(plugins("master", 1));
    project->setParameters(parameters("project"));
    project->setLuaScripts(std::make_shared<VyxLuaScripts>("function init()\n    setVolume(\"a\", 0.5)\nend\n"));
    for (int g = 0; g < 2; ++g) {
        auto page = makeModel<VyxPage>("page" + std::to_string(g));
        // Gives -1 for the first page and 2 for the second, so a negative priority is covered and
        // the two pages can be told apart.
        page->setPriority(g * 3 - 1);
        page->setLuaScripts(std::make_shared<VyxLuaScripts>("-- page " + std::to_string(g)));
        add(project, page);
        auto module = makeModel<VyxModule>("module" + std::to_string(g));
        module->setPlugins(plugins("fx", 2));
        module->setParameters(parameters("module"));
        add(page, module);
        add(module, writtenPattern("intro", VyxPattern::Intro, bankPath, "intro"));
        add(module, writtenPattern("main1", VyxPattern::Main, bankPath, "main"));
        add(module, writtenPattern("main2", VyxPattern::Main, bankPath, "main"));
        add(module, writtenPattern("outro", VyxPattern::Outro, bankPath, "outro"));
        // A pattern without bank, plugins or regions, so optional members are also absent
        // somewhere in the document. It must come back with no child at index 0.
        auto silent = makeModel<VyxPattern>("silent");
        silent->setPatternType(VyxPattern::Outro);
        add(module, silent);
        // Children in the order the reader links them (intro, main, outro, layer), so
        // a document read back lists its patterns in the same order.
        add(module, writtenPattern("layer1", VyxPattern::Layer, bankPath, "layer"));
        add(module, writtenPattern("layer2", VyxPattern::Layer, bankPath, "layer"));
        // One mapping names no pattern and the other is for main1. Both list layer2, yet main1 is
        // expected to have two layers in all, so a layer named twice must not be counted twice.
        auto mappings = std::make_shared<VyxLayerMappings>();
        auto own = std::make_shared<VyxLayerMapping>();
        own->addLayer("layer2");
        auto forMain = std::make_shared<VyxLayerMapping>("main1");
        forMain->addLayer("layer1");
        forMain->addLayer("layer2");
        mappings->add(own);
        mappings->add(forMain);
        module->setLayerMappings(mappings);
    }
    return project;
}

class VyxDataFileWriterJsonTest : public Vyx::Cre::testing::DocumentFolderTest {
protected:
    void SetUp() override {
        DocumentFolderTest::SetUp();
        m_bankPath =
            writeBank("banks/demo.vyxb", {{"intro", 48000}, {"main", 96000}, {"layer", 96000}, {"outro", 48000}});
    }

    // Uses EXPECT_TRUE because an ASSERT macro needs a function returning void. After a failed
    // write the helper therefore carries on, and json::parse throws if the text isn't valid JSON.
    // Each call within a test overwrites the same file.
    json written(const VyxDataFileWriter& writer) {
        const std::string file = path("written.vyxmodel");
        EXPECT_TRUE(writer.write(file));
        return json::parse(readFile(file));
    }

    std::string m_bankPath;
};

// Collects ids in document order. The document is const, so operator[] can't add a missing key:
// "content", "type", "data" and "id" must be present in the elements it visits.
std::vector<std::string> contentIds(const json& document, const std::string& type) {
    std::vector<std::string> ids;
    for (const auto& element : document["content"]) {
        if (element["type"] == type) ids.push_back(element["data"]["id"]);
    }
    return ids;
}

}  // namespace

TEST_F(VyxDataFileWriterJsonTest, WriteReadWriteGivesIdenticalBytes) {
    auto project = everyKindOfObject(m_bankPath);
    FixedTimeWriter first;
    first.setCreatedBy("round trip");
    first.addProject(project);
    const std::string firstPath = path("project.vyxmodel");
    ASSERT_TRUE(first.write(firstPath));

    // Verification stays off because the written document leaves out destinations, and a verifying
    // reader rejects a module's reference parameter that has none.
    VyxDataFileReaderJson reader(false);
    std::string error;
    ASSERT_EQ(reader.read(firstPath, VyxDataFileReader::ModelRootType::Project, error), Status(Status::Ok)) << error;
    auto read = reader.getProject("demo");
    ASSERT_TRUE(read);
    EXPECT_EQ(reader.getCreatedBy(), "round trip");
    EXPECT_EQ(reader.getCreatedAt(), "2024-05-01T13:45:12+0200");

    FixedTimeWriter second;
    second.setCreatedBy("round trip");
    second.addProject(read);
    const std::string secondPath = path("again.vyxmodel");
    ASSERT_TRUE(second.write(secondPath));
    const std::string firstBytes = readFile(firstPath);
    // Equal bytes cover every written member at once, but can't show something that both writes
    // leave out. The checks on the read objects below cover part of that gap.
    EXPECT_EQ(firstBytes, readFile(secondPath));

    // The document holds what was built: ids, identifiers, children and members.
    EXPECT_EQ(read->getUuid(), project->getUuid());
    auto page = read->getAt(1);
    EXPECT_EQ(page->getUuid(), project->getAt(1)->getUuid());
    EXPECT_EQ(std::static_pointer_cast<VyxPage>(page)->getPriority(), 2);
    auto module = std::static_pointer_cast<VyxModule>(page->getAt(0));
    // Seven children: one intro, two mains, two outros counting the silent one, and two layers.
    EXPECT_EQ(module->count(), 7u);
    EXPECT_EQ(module->getAllLayers(std::static_pointer_cast<VyxPattern>(module->find("main1"))).size(), 2u);
    auto main = std::static_pointer_cast<VyxPattern>(module->find("main1"));
    EXPECT_EQ(main->getBank()->getClipName(), "main");
    EXPECT_EQ(std::static_pointer_cast<VyxBankFile>(main->getBank())->getBankFilePath(), m_bankPath);
    EXPECT_EQ(main->getAllowZones().back().length, VyxModelPositions::kVyxUndefinedPosition);
    EXPECT_TRUE(main->getLoop().enabled);
    EXPECT_FALSE(module->find("silent")->getAt(0));
    // Destinations are not part of the document.
    auto cutoff = std::static_pointer_cast<VyxReferenceParameter>(read->getParameters()->getParameters()[1]);
    EXPECT_TRUE(cutoff->getDestinations().empty());
    EXPECT_EQ(read->getLuaScripts()->getSource(), project->getLuaScripts()->getSource());

    // Keys in byte order, four spaces per level, a line break at the end.
    EXPECT_EQ(firstBytes.substr(0, 29), "{\n    \"content\": [\n        {\n");
    EXPECT_EQ(firstBytes.back(), '\n');
    // This is 2^64 - 1, the undefined zone length as an unsigned 64-bit number. Writing it through
    // a signed or floating-point type would change the digits.
    EXPECT_NE(firstBytes.find("\"length\": 18446744073709551615"), std::string::npos);
    read->destroy();
    project->destroy();
}

TEST_F(VyxDataFileWriterJsonTest, HeaderAndElementOrder) {
    auto project = everyKindOfObject(m_bankPath);
    VyxDataFileWriterJson writer;
    writer.setCreatedBy("someone");
    writer.addProject(project);
    const json document = written(writer);
    const json& header = document["document"];
    EXPECT_EQ(header["createdBy"], "someone");
    EXPECT_EQ(header["version"], 1);
    EXPECT_TRUE(std::regex_match(header["createdAt"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}[+-]\d{4})")))
        << header["createdAt"];
    // Runs of the same type collapse to one entry, so the expected four names also prove the
    // grouping: a page written after a module would add a second "page" to the list.
    std::vector<std::string> types;
    for (const auto& element : document["content"]) {
        if (types.empty() || types.back() != element["type"]) types.push_back(element["type"]);
    }
    EXPECT_EQ(types, (std::vector<std::string>{"project", "page", "module", "pattern"}));
    // Patterns of both modules share ids but not identifiers: each is written.
    EXPECT_EQ(contentIds(document, "pattern").size(), 14u);
    project->destroy();
}

// The page is reachable three times, twice directly and once through its project, and must appear
// once. A null module is accepted and adds nothing.
TEST_F(VyxDataFileWriterJsonTest, ObjectsAreWrittenOnce) {
    auto project = makeModel<VyxProject>("p");
    auto page = makeModel<VyxPage>("pg");
    add(project, page);
    VyxDataFileWriterJson writer;
    writer.addPage(page);
    writer.addPage(page);
    writer.addProject(project);
    writer.addModule(nullptr);
    const json document = written(writer);
    EXPECT_EQ(contentIds(document, "page"), std::vector<std::string>{"pg"});
    EXPECT_EQ(contentIds(document, "project"), std::vector<std::string>{"p"});
    project->destroy();
}

TEST_F(VyxDataFileWriterJsonTest, CrossFileObjectsAreReferredToWithTheirDocument) {
    auto project = makeModel<VyxProject>("p");
    auto page = makeModel<VyxPage>("pg");
    auto module = makeModel<VyxModule>("m");
    add(project, page);
    add(page, module);
    VyxDataFileWriterJson writer;
    writer.addProject(project);
    // The reference is defined after the project was added and still takes effect in the output.
    // The page itself is left out, while its module is still written here.
    writer.defineCrossFileReference(page, "other.vyxmodel");
    writer.defineCrossFileReference(nullptr, "ignored");
    const json document = written(writer);
    EXPECT_TRUE(contentIds(document, "page").empty());
    EXPECT_EQ(contentIds(document, "module"), std::vector<std::string>{"m"});
    EXPECT_EQ(document["content"][0]["data"]["pages"],
              json::parse(R"([{"uuref": ["other.vyxmodel", ")" + page->getUuid().toString() + R"("]}])"));
    project->destroy();
}

TEST_F(VyxDataFileWriterJsonTest, ModuleListsFollowPatternTypesAndLoopsNeedALength) {
    auto module = makeModel<VyxModule>("m");
    const VyxPattern::PatternType types[] = {VyxPattern::Intro, VyxPattern::Main, VyxPattern::Main, VyxPattern::Outro};
    for (int i = 0; i < 4; ++i) {
        auto p = makeModel<VyxPattern>("p" + std::to_string(i));
        p->setPatternType(types[i]);
        // Every loop asks to be enabled, but the first runs from 100 to 100 and has no length, so
        // it must be written as disabled. The second runs from 100 to 200 and stays enabled.
        p->setLoop(VyxLoop(true, 100, i == 0 ? 100 : 200));
        add(module, p);
    }
    VyxDataFileWriterJson writer;
    writer.addModule(module);
    const json document = written(writer);
    const json& data = document["content"][0]["data"];
    EXPECT_EQ(data["introPatterns"].size(), 1u);
    EXPECT_EQ(data["mainPatterns"].size(), 2u);
    EXPECT_EQ(data["layerPatterns"].size(), 0u);
    EXPECT_EQ(data["outroPatterns"].size(), 1u);
    EXPECT_TRUE(data["layerMappings"].is_null());
    EXPECT_TRUE(data["scripts"].is_null());
    EXPECT_EQ(data["channelStrip"], json::parse(R"({"pan": 0.5, "volume": 1.0, "width": 1.0})"));
    // Index 0 is the module, so p0 is at 1 and p1 at 2. A pattern without a bank has no
    // audioContent key at all, unlike the module's mappings and scripts, which are written as
    // null.
    EXPECT_EQ(document["content"][1]["data"]["loop"]["enabled"], false);
    EXPECT_EQ(document["content"][2]["data"]["loop"]["enabled"], true);
    EXPECT_FALSE(document["content"][1]["data"].contains("audioContent"));
    module->destroy();
}

TEST_F(VyxDataFileWriterJsonTest, AFailedWriteIsReported) {
    VyxDataFileWriterJson writer;
    writer.addProject(makeModel<VyxProject>("p"));
    EXPECT_FALSE(writer.write(path("no/such/folder/project.vyxmodel")));
    // The same writer succeeds after the failure, so a failed write must leave the added objects
    // in place.
    EXPECT_TRUE(writer.write(path("project.vyxmodel")));
}
