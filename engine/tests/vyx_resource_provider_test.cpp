/*
 * Tests reading projects and single objects from documents below a resources folder, and the
 * composite that puts several providers behind one interface. The file tests write documents into
 * the fixture's folder, load them through the provider, and then compare the result, the last
 * error and the captured warnings. Loaded trees link parents and children both ways, so a test
 * ends a tree with destroy instead of just dropping the pointer. The remaining tests check how
 * status codes become user texts and, with fake members, which member of a composite answers and
 * who deletes it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include <nlohmann/json.hpp>

#include "heap_peak.h"
#include "resources/vyx_resource_provider.h"
#include "resources/vyx_resource_provider_file.h"
#include "resources_test_support.h"
#include "serialization/vyx_data_file_json.h"

using namespace Vyx::Cre;
using Vyx::Cre::testing::ResourcesFolderTest;
using ProviderStatus = VyxResourceProviderStatus;

namespace {

// One text covers a missing file, broken JSON and an id that leads out of the resources directory,
// so the user text alone can't tell these apart.
const std::string kProviderMissingText = "The JSON file couldn't be parsed because it is missing or malformed.";

// Each test gets a fresh provider, so no last error carries over from another test. The base class
// is built first and destroyed last, which keeps its folder around for as long as the provider
// lives.
class VyxResourceProviderFileTest : public ResourcesFolderTest {
protected:
    VyxResourceProviderFile m_provider;
};

// Keeps order and duplicates as listed, since several tests compare exactly these.
std::vector<std::string> projectIds(const VyxAvailableProjectList& list) {
    std::vector<std::string> result;
    for (const auto& entry : list) result.push_back(entry.first);
    return result;
}

TEST_F(VyxResourceProviderFileTest, ListsProjectsOfImmediateSubFoldersOnly) {
    std::filesystem::create_directories(resource("a"));
    const std::string b = generateProject("b", 1);
    // Two childless projects in one document, listed in document order.
    writeProjectDocument("c", {makeProject("c2", {}), makeProject("c1", {})});
    // Two levels down, so the scan must not reach it. The next line puts a valid copy of b's
    // document directly into the resources directory; scanning that level as well would list "b"
    // twice.
    writeProjectDocument("deep/er", {makeProject("nested", {})});
    writeText("project.vyxmodel", readFileText(b));
    writeText("notafolder", "x");

    const auto list = m_provider.getAvailableProjectList();
    EXPECT_EQ(projectIds(list), (std::vector<std::string>{"b", "c2", "c1"}));
    for (const auto& entry : list) EXPECT_TRUE(entry.second.isValid()) << entry.first;

    std::vector<std::string> paths;
    EXPECT_TRUE(m_provider.findDataFilePaths("project.vyxmodel", paths));
    // The folder "a" exists but holds no document, so it adds no path.
    EXPECT_EQ(paths, (std::vector<std::string>{resource("b/project.vyxmodel"), resource("c/project.vyxmodel")}));
}

// A document is read whole before it is parsed: one past the size bound is left out of the
// listing and refused by a load, however well formed, before any of it is read.
TEST_F(VyxResourceProviderFileTest, ADocumentPastTheSizeBoundIsNeitherListedNorLoaded) {
    // The old capture has to end first: make_unique builds the new one before the assignment lets
    // go of the old, and two would otherwise exist at the same time. The new one also follows the
    // JSON client, which reports the size.
    m_capture.reset();
    m_capture = std::make_unique<Vyx::Cre::testing::TraceCapture>(
        std::initializer_list<VyxTraceClient*>{VYX_RESOURCEclient, VYX_SERIALIZATION_JSONclient});
    // Spaces after the closing brace are valid JSON, so padding changes the size and nothing else.
    // A refusal can then only come from the bound.
    const auto padTo = [](const std::string& path, uint64_t bytes) {
        const uint64_t size = std::filesystem::file_size(path);
        // The sizes are unsigned; without this check a file already larger than the target would
        // make bytes - size wrap round to a huge count.
        ASSERT_LE(size, bytes);
        // The stream is a temporary that closes at the end of the statement, so the size read next
        // includes all the padding.
        std::ofstream(path, std::ios::binary | std::ios::app) << std::string(bytes - size, ' ');
        ASSERT_EQ(std::filesystem::file_size(path), bytes);
    };
    padTo(writeProject("at", {"page0"}).path, VyxDataFileReaderJson::kMaxDocumentBytes);
    const std::string past = writeProject("past", {"page0"}).path;
    padTo(past, VyxDataFileReaderJson::kMaxDocumentBytes + 1);

    // The bound is inclusive: 33554432 bytes are accepted and one more is not. The refused
    // document costs only its own entry, not the rest of the listing.
    EXPECT_EQ(projectIds(m_provider.getAvailableProjectList()), (std::vector<std::string>{"at"}));
    EXPECT_EQ(warnings(VYX_SERIALIZATION_JSONclient), (std::vector<std::string>{"Failed to parse JSON at " + past}));
    const auto messages = m_capture->messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Document larger than 33554432 bytes: " + past),
              messages.end());

    EXPECT_EQ(m_provider.loadProject("past"), nullptr);
    EXPECT_EQ(m_provider.getLastError().status, ProviderStatus::ModelInvalid);
    // The same bound holds for a load, and the document of exactly that size still has to parse
    // with its padding.
    auto kept = m_provider.loadProject("at");
    ASSERT_TRUE(kept);
    kept->destroy();
}

// A listing runs over every installed document at each look at the library, loadable or
// not: a document just under the size bound made of empty elements once took seconds and
// a gigabyte to list, its tree. The tree is no longer built; what is left is the parser's
// copy of the text since its last string or number, kept for its error messages, which
// such a document lets grow to its own size.
TEST_F(VyxResourceProviderFileTest, ListingADocumentOfManyElementsHoldsLittleOfIt) {
    if (!Vyx::Cre::testing::HeapPeak::available()) GTEST_SKIP() << "the heap is counted in the sanitizer build";
    const std::string head = R"({"document": {"version": 1}, "content": [)";
    const std::string tail =
        R"({"type": "project", "data": {"id": "last", "uuid": "55555555-5555-4555-8555-555555555555"}}]})";
    std::filesystem::create_directories(resource("many"));
    {
        std::string text = head;
        // Each "{}," takes three bytes, which makes about eleven million elements. The division
        // leaves at most two bytes unused, hence the lower check of the bound minus 3. The project
        // comes last, so it is listed only if the reader gets past all of them.
        const size_t items = (VyxDataFileReaderJson::kMaxDocumentBytes - head.size() - tail.size()) / 3;
        // Reserving once avoids regrowing a string of 32 MiB. The string belongs to the inner
        // block, so it is gone before the heap is measured.
        text.reserve(VyxDataFileReaderJson::kMaxDocumentBytes);
        for (size_t i = 0; i < items; ++i) text += "{},";
        text += tail;
        ASSERT_LE(text.size(), VyxDataFileReaderJson::kMaxDocumentBytes);
        ASSERT_GT(text.size(), VyxDataFileReaderJson::kMaxDocumentBytes - 3);
        std::ofstream(resource("many/project.vyxmodel"), std::ios::binary) << text;
    }
    generateProject("demo", 1);

    VyxAvailableProjectList list;
    std::ptrdiff_t held = 0;
    {
        // Lives only around the listing, so writing the documents is not measured; its count has
        // to be fetched before the block ends.
        Vyx::Cre::testing::HeapPeak peak;
        list = m_provider.getAvailableProjectList();
        held = peak.bytes();
    }
    // The folder "many" was made before "demo" but is listed after it, so the order doesn't follow
    // creation.
    EXPECT_EQ(projectIds(list), (std::vector<std::string>{"demo", "last"}));
    // Twice the bound is 64 MiB: room for the parser's one copy of the text and as much again, but
    // not for a tree of all the elements.
    EXPECT_LT(held, std::ptrdiff_t{2} * static_cast<std::ptrdiff_t>(VyxDataFileReaderJson::kMaxDocumentBytes));
}

TEST_F(VyxResourceProviderFileTest, NothingToListInAnEmptyFolder) {
    std::vector<std::string> paths;
    // Finding nothing is reported by the return value, and the listing is simply empty.
    EXPECT_FALSE(m_provider.findDataFilePaths("project.vyxmodel", paths));
    EXPECT_TRUE(paths.empty());
    EXPECT_TRUE(m_provider.getAvailableProjectList().empty());
}

TEST_F(VyxResourceProviderFileTest, LoadsAProjectWithItsPages) {
    generateProject("demo", 2);
    const auto listed = m_provider.getAvailableProjectList();
    ASSERT_EQ(listed.size(), 1u);
    auto project = m_provider.loadProject("demo");
    ASSERT_TRUE(project);
    EXPECT_EQ(project->getId(), "demo");
    // The identifier in the listing has to be the one the loaded project carries, as callers may
    // match one against the other.
    EXPECT_EQ(project->getUuid(), listed[0].second);
    ASSERT_EQ(project->count(), 2u);
    EXPECT_EQ(project->getAt(0)->getId(), "page0");
    EXPECT_EQ(project->getAt(1)->getId(), "page1");
    EXPECT_EQ(project->getAt(1)->getAt(0)->getType(), VyxBase::Type::Module);
    EXPECT_EQ(m_provider.getLastError().status, ProviderStatus::Success);
    EXPECT_EQ(m_provider.getLastError().text, "Project loaded and verified!");
    EXPECT_TRUE(warnings(VYX_RESOURCEclient).empty());
    project->destroy();
}

// The project read from the other document has pages linked both ways; the leak check of the
// sanitizer build fails the run if the load keeps them.
TEST_F(VyxResourceProviderFileTest, AFolderWhoseDocumentHoldsAnotherProjectFails) {
    // The document lies in folder "x" but its project is called "y". A load by id needs both to
    // match: the folder to find the document and the project inside it.
    auto other = makeProject("y", {"page0", "page1"});
    writeProjectDocument("x", {other});
    other->destroy();
    EXPECT_FALSE(m_provider.loadProject("x"));
    EXPECT_EQ(m_provider.getLastError().status, ProviderStatus::ModelInvalid);
    EXPECT_EQ(m_provider.getLastError().text, "The document holds no project with the id 'x'.");
    // A failed load leaves two warnings, first what was asked for and then the reason, which is
    // the same text as the last error.
    EXPECT_EQ(warnings(VYX_RESOURCEclient),
              (std::vector<std::string>{"Failed to load 'x' of type Project",
                                        "The document holds no project with the id 'x'."}));
    // The next read lets go of the last one's shared reading state: only then would a tree
    // the failed load kept be lost for good.
    generateProject("next", 1);
    m_provider.loadProject("next")->destroy();
}

// Parents and children hold each other: whatever a load read but does not hand out (another
// project, a page no project lists) must be unlinked, or it is never released. The leak check of the sanitizer build
// fails the run if a load keeps any of it. What is handed out stays whole, a page two projects share included.
TEST_F(VyxResourceProviderFileTest, ObjectsOutsideWhatALoadHandsOutAreReleased) {
    // Writes a project into its own folder and hands back only the content array, so that parts of
    // several documents can be put together as JSON. The tree is no longer needed once it is
    // written.
    const auto contentOf = [&](const std::string& folder, const std::shared_ptr<VyxProject>& project) {
        const std::string path = writeProjectDocument(folder, {project});
        project->destroy();
        return nlohmann::json::parse(readFileText(path))["content"];
    };
    // "x" with two pages; "z" with a page of its own and x's second page; a page of a project
    // left out of the document, which nothing lists.
    nlohmann::json x = contentOf("x", makeProject("x", {"page0", "page1"}));
    nlohmann::json z = contentOf("z", makeProject("z", {"zpage"}));
    nlohmann::json lone = contentOf("lone", makeProject("lone", {"stray"}));
    // Content is a flat array with the project first and its pages after it; the project's "pages"
    // entry only refers to them. Copying one reference is therefore enough to make z share page1
    // with x.
    z[0]["data"]["pages"].push_back(x[0]["data"]["pages"][1]);
    const auto write = [&](const std::string& folder, const std::vector<const nlohmann::json*>& parts) {
        // Only the header is kept from x's document, because content is replaced at once. That is
        // why it doesn't matter that the first call overwrites this very file before the second
        // call reads it.
        nlohmann::json json = nlohmann::json::parse(readFileText(resource("x/project.vyxmodel")));
        json["content"] = nlohmann::json::array();
        for (const nlohmann::json* part : parts) {
            for (const nlohmann::json& element : *part) json["content"].push_back(element);
        }
        writeBank(folder);
        writeText(folder + "/project.vyxmodel", json.dump());
    };
    // Drops the project element and leaves its page behind, the stray one that no project lists.
    lone.erase(lone.begin());
    write("x", {&x, &z, &lone});
    write("y", {&x, &lone});

    // Checks the links in both directions from the page down to the module's child. An object
    // released too eagerly would show up as a missing child or a wrong parent.
    const auto expectWholePage = [](const VyxBasePtr& page, const VyxBasePtr& parent) {
        EXPECT_EQ(page->getParent(), parent) << page->getId();
        ASSERT_EQ(page->count(), 1u) << page->getId();
        const VyxBasePtr module = page->getAt(0);
        EXPECT_EQ(module->getParent(), page) << page->getId();
        ASSERT_EQ(module->count(), 1u) << page->getId();
        EXPECT_EQ(module->getAt(0)->getParent(), module) << page->getId();
    };
    for (const char* folder : {"x", "y"}) {
        SCOPED_TRACE(folder);
        std::shared_ptr<VyxProject> project = m_provider.loadProject(folder == std::string("x") ? "x" : "y");
        if (folder == std::string("y")) {
            EXPECT_FALSE(project) << "the document of y holds no project y";
            // The same document loads when no id is asked for, since x is the one project in it;
            // the stray page doesn't count. This second read also replaces the error of the failed
            // load, which the Success check below depends on.
            VyxBasePtr only = m_provider.loadObjects("y/project.vyxmodel");
            ASSERT_TRUE(only);
            project = std::static_pointer_cast<VyxProject>(only);
        }
        ASSERT_TRUE(project);
        EXPECT_EQ(m_provider.getLastError().status, ProviderStatus::Success);
        ASSERT_EQ(project->count(), 2u);
        for (size_t i = 0; i < project->count(); ++i) {
            EXPECT_EQ(project->getAt(i)->getId(), "page" + std::to_string(i));
            // In folder x the project z lists page1 too, yet the page's parent must be the project
            // handed out.
            expectWholePage(project->getAt(i), project);
        }
        project->destroy();
    }

    // The reference in the project's page list carries the page's identifier, so it can be used to
    // ask for that page.
    const VyxUuid page0 = VyxUuid::create(x[0]["data"]["pages"][0]["uuref"].get<std::string>());
    VyxBasePtr page = m_provider.loadObject("x/project.vyxmodel", page0);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->getId(), "page0");
    // The page comes with its project, whose root whoever lets it go destroys.
    const VyxBasePtr parent = page->getParent();
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->getId(), "x");
    EXPECT_EQ(parent->count(), 2u);
    expectWholePage(page, parent);
    parent->destroy();

    // The next read lets go of the last one's shared reading state: only then would a tree
    // a load kept be lost for good.
    generateProject("next", 1);
    m_provider.loadProject("next")->destroy();
}

// The id names a folder below the resources directory; each of these must read as a
// missing project, whatever lies where they point.
TEST_F(VyxResourceProviderFileTest, MissingBrokenAndForeignProjectsFailWithTheirUserText) {
    writeText("malformed/project.vyxmodel", "{\"document\": {\"version\": 1}, \"content\": [");
    writeText("future/project.vyxmodel", R"({"document": {"version": 2}, "content": []})");
    writeText("headless/project.vyxmodel", R"({"content": []})");
    // An empty header without a version passes as a header, so the load gets as far as finding no
    // project.
    writeText("empty/project.vyxmodel", R"({"document": {}, "content": []})");
    // A valid project just outside the resources directory.
    writeProjectDocument("../outside", {makeProject("outside", {})});

    struct Case {
        std::string id;
        std::string text;
    };
    // The last id starts in a folder that exists and then climbs out, so checking only its
    // beginning would not stop it. The ids "." and "" stand for the resources directory itself.
    const Case cases[] = {
        {"x", kProviderMissingText},
        {"malformed", kProviderMissingText},
        {"future", "The document version is not supported."},
        {"headless", "The document has no header block."},
        {"empty", "There are no projects defined."},
        {"../outside", kProviderMissingText},
        {"..", kProviderMissingText},
        {".", kProviderMissingText},
        {"", kProviderMissingText},
        {"malformed/../../outside", kProviderMissingText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("id '" + c.id + "'");
        // Clears the warnings of the previous case, as the comparison below expects exactly two.
        restartCapture();
        EXPECT_FALSE(m_provider.loadProject(c.id));
        EXPECT_EQ(m_provider.getLastError().status, ProviderStatus::ModelInvalid);
        EXPECT_EQ(m_provider.getLastError().text, c.text);
        EXPECT_EQ(warnings(VYX_RESOURCEclient),
                  (std::vector<std::string>{"Failed to load '" + c.id + "' of type Project", c.text}));
    }
}

// A script file that is no regular file reads as an empty one: the project still loads,
// with the inline source text when it has one and an empty script otherwise.
TEST_F(VyxResourceProviderFileTest, AScriptFileThatIsAFolderOrAPipeLeavesTheScriptEmpty) {
    std::filesystem::create_directories(resource("folder/scripts"));
    std::filesystem::create_directories(resource("pipe"));
    // Nothing ever writes to this pipe, and opening one to read normally waits for a writer. A
    // provider that opened it that way would hang the test rather than fail it.
    ASSERT_EQ(mkfifo(resource("pipe/scripts").c_str(), 0600), 0);
    std::filesystem::create_directories(resource("inline/scripts"));
    const struct {
        const char* id;
        const char* scripts;
        const char* source;
    } cases[] = {
        {"folder", R"({"sourceFilename": "scripts"})", ""},
        {"pipe", R"({"sourceFilename": "scripts"})", ""},
        {"inline", R"({"sourceCode": "x = 1", "sourceFilename": "scripts"})", "x = 1"},
    };
    // "inline" has both a text and an unusable file. The file must not replace the text with
    // nothing, so "x = 1" stays.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        writeText(std::string(c.id) + "/project.vyxmodel",
                  std::string(R"({"document": {"version": 1}, "content": [{"type": "project", "data": {"id": ")") +
                      c.id + R"(", "scripts": )" + c.scripts + "}}]}");
        auto project = m_provider.loadProject(c.id);
        ASSERT_TRUE(project);
        EXPECT_EQ(m_provider.getLastError().status, ProviderStatus::Success);
        ASSERT_TRUE(project->getLuaScripts());
        EXPECT_EQ(project->getLuaScripts()->getSource(), c.source);
        project->destroy();
    }
}

TEST_F(VyxResourceProviderFileTest, LoadsOneObjectOfADocumentByIdentifier) {
    // This document holds a page and no project around it, so the page is the root and is
    // destroyed directly.
    const auto uuids = writePagesDocument("content/pages.vyxmodel", {"alone"});
    // Relative paths are taken from the resources directory, absolute ones as they are.
    for (const std::string& path : {std::string("content/pages.vyxmodel"), resource("content/pages.vyxmodel")}) {
        auto page = m_provider.loadObject(path, uuids[0]);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->getType(), VyxBase::Type::Page);
        EXPECT_EQ(page->getId(), "alone");
        EXPECT_EQ(m_provider.getLastError().text, "Model loaded and verified!");
        page->destroy();
    }
}

TEST_F(VyxResourceProviderFileTest, AnIdentifierNotInTheDocumentGivesNothingButSuccess) {
    writeText("content/lone.vyxmodel", R"({"document": {}, "content": [{"type": "page", "data": {"id": "lone"}}]})");
    // A null result goes with Success here: the document was read without trouble and just lacks
    // the identifier. Callers have to look at the pointer, not only at the status.
    EXPECT_FALSE(m_provider.loadObject("content/lone.vyxmodel", VyxUuid::create()));
    EXPECT_EQ(m_provider.getLastError().status, ProviderStatus::Success);
    EXPECT_EQ(m_provider.getLastError().text, "Model loaded and verified!");

    // A project document read for a page it does not hold: its tree is released.
    generateProject("other", 2);
    EXPECT_FALSE(m_provider.loadObject("other/project.vyxmodel", VyxUuid::create()));
    EXPECT_EQ(m_provider.getLastError().status, ProviderStatus::Success);
    generateProject("next", 1);
    m_provider.loadProject("next")->destroy();
}

TEST_F(VyxResourceProviderFileTest, AnObjectOfAMissingDocumentFails) {
    // A fixed identifier, because the warning repeats it word for word. The path in the warning is
    // the one passed in, not the full path.
    const VyxUuid uuid = VyxUuid::create("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
    EXPECT_FALSE(m_provider.loadObject("nowhere/pages.vyxmodel", uuid));
    EXPECT_EQ(m_provider.getLastError().status, ProviderStatus::ModelInvalid);
    EXPECT_EQ(warnings(VYX_RESOURCEclient),
              (std::vector<std::string>{
                  "Failed to load object with UUID 'aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee' from nowhere/pages.vyxmodel",
                  kProviderMissingText}));
}

TEST_F(VyxResourceProviderFileTest, LoadsTheOneProjectOfADocument) {
    generateProject("solo", 2);
    const auto listed = m_provider.getAvailableProjectList();
    ASSERT_EQ(listed.size(), 1u);
    // No id is given, so the project doesn't have to match the folder name; what counts is that
    // the document holds exactly one.
    auto object = m_provider.loadObjects("solo/project.vyxmodel");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->getType(), VyxBase::Type::Project);
    EXPECT_EQ(object->getUuid(), listed[0].second);
    EXPECT_EQ(object->count(), 2u);
    EXPECT_EQ(m_provider.getLastError().status, ProviderStatus::Success);
    EXPECT_EQ(m_provider.getLastError().text, "Model loaded and verified!");
    object->destroy();
}

TEST_F(VyxResourceProviderFileTest, ADocumentWithTwoProjectsOrNoneIsNotOneProject) {
    const auto first = makeProject("first", {"page0"});
    const auto second = makeProject("second", {"page1"});
    writeProjectDocument("two", {first, second});
    first->destroy();
    second->destroy();
    writeText("none/project.vyxmodel", R"({"document": {}, "content": [{"type": "page", "data": {"id": "p"}}]})");
    for (const std::string path : {"two/project.vyxmodel", "none/project.vyxmodel"}) {
        SCOPED_TRACE(path);
        restartCapture();
        EXPECT_FALSE(m_provider.loadObjects(path));
        EXPECT_EQ(m_provider.getLastError().status, ProviderStatus::ModelInvalid);
        // Both documents parse, so there is no document error to put into words. The status alone
        // tells of the failure, and the second warning is the same empty text.
        EXPECT_EQ(m_provider.getLastError().text, "");
        EXPECT_EQ(warnings(VYX_RESOURCEclient),
                  (std::vector<std::string>{"Failed to load object with locashion:" + path, ""}));
    }
}

TEST_F(VyxResourceProviderFileTest, AMissingDocumentIsNotOneProject) {
    EXPECT_FALSE(m_provider.loadObjects("gone/project.vyxmodel"));
    EXPECT_EQ(m_provider.getLastError().status, ProviderStatus::ModelInvalid);
    // Here the document itself can't be read, so unlike with two projects or none a reason
    // follows. The message is compared letter by letter, spelling included.
    EXPECT_EQ(
        warnings(VYX_RESOURCEclient),
        (std::vector<std::string>{"Failed to load object with locashion:gone/project.vyxmodel", kProviderMissingText}));
}

TEST(VyxResourceProviderFileTexts, DescribesEveryDocumentStatus) {
    const std::map<uint8_t, std::string> expected = {
        {0, ""},
        {1, kProviderMissingText},
        {2, "The document version is not supported."},
        {3, "The document has no header block."},
        {4, "The header block is invalid."},
        {5, "The document has no content block."},
        {6, "The content block is invalid."},
        {7, "The content block is not an array."},
        {8, "There are no projects defined."},
        {9, "References have not been resolved."},
        {10, "Broken Constraints."},
        {11, ""},
        {255, ""},
    };
    // Codes outside 1 to 10 give an empty text. The status is a byte and would print as a
    // character, so it is turned into an int for the failure message.
    for (const auto& [status, text] : expected)
        EXPECT_EQ(VyxResourceProviderFile::toDescription(VyxDataFileReader::DocumentStatus(status)), text)
            << int(status);
    // Only the status byte counts.
    EXPECT_EQ(VyxResourceProviderFile::toDescription(VyxDataFileReader::DocumentStatus(6, 12, 2)),
              "The content block is invalid.");
}

TEST(VyxResourceProviderFileTexts, PutsFailedChecksIntoWords) {
    struct Case {
        uint64_t constraint;
        uint64_t detail;
        std::string expected;
    };
    // An unknown constraint adds nothing, while a known one with an unknown detail keeps its first
    // half, up to the colon and space. Detail numbers belong to their constraint: 5 means the fade
    // shape for an out-region but a missing length for an allow-zone. Constraints 1, 7 and 16 have
    // no second half, so the 3 passed with 7 leaves no trace.
    const Case cases[] = {
        {12, 2, "Pattern 'p1' has an invalid loop definition: The loop positions are set beyond the samples range."},
        {1, 0, "Project 'p1' doesn't have any pages."},
        {2, 6,
         "Project 'p1' has invalid parameters: There is at least one reference parameter with a destination "
         "that has no plugin parameter ID specified."},
        {5, 4, "Page 'p1' has invalid parameters: "},
        {6, 1, "Page 'p1' has invalid plugins: There is at least one plugin without ID."},
        {7, 3, "Module 'p1' doesn't have any main patterns."},
        {9, 4, "Module 'p1' has invalid plugins: There is at least one plugin with a parameter that has no value."},
        {11, 3, "Pattern 'p1' has invalid audio content: The bank file entry doesn't exist."},
        {13, 8,
         "Pattern 'p1' has an invalid in-region: The enumerator of the region is not within the allowed range "
         "of numbers."},
        {14, 5, "Pattern 'p1' has an invalid out-region: The fade shape of the region is invalid."},
        {15, 5, "Pattern 'p1' has an invalid allow-zone: The region has no length defined."},
        {15, 9, "Pattern 'p1' has an invalid allow-zone: "},
        {16, 0, "The enumerator of the pattern is not within the allowed range of numbers."},
        {17, 2, "Pattern 'p1' has invalid parameters: There is at least one parameter without default value."},
        {18, 0, "Pattern 'p1' has invalid plugins: "},
        {0, 1, ""},
        {19, 1, ""},
    };
    for (const Case& c : cases) {
        std::string text = "> ";
        // The constraint sits in the lowest byte and the detail in the next: 12 with detail 2
        // becomes 12 + 512 = 524. The handler appends, so the "> " already in the string has to
        // survive.
        VyxResourceProviderFile::handleDocumentContentInvalidError(c.constraint | (c.detail << 8), "p1", text);
        EXPECT_EQ(text, "> " + c.expected) << c.constraint << "/" << c.detail;
    }
    // The detail lists alone.
    std::string text;
    VyxResourceProviderFile::handlePatternRegionInvalidError(7, "x", text);
    EXPECT_EQ(text, "The fade percentage of the region is not within the allowed range.");
    // Needed because the handlers append; without it the next comparison would see both sentences.
    text.clear();
    VyxResourceProviderFile::handlePatternAllowZoneInvalidError(7, "x", text);
    EXPECT_EQ(text, "The fade percentage of the region is not set.");
    text.clear();
    VyxResourceProviderFile::handlePatternAudioContentInvalidError(5, "x", text);
    // No clearing between these two calls, as neither number has a text and the string has to stay
    // empty through both.
    VyxResourceProviderFile::handleContentParameterInvalidError(0, "x", text);
    EXPECT_EQ(text, "");
}

TEST(VyxResourceProviderStatusTest, NamesAndUserErrors) {
    struct Case {
        int32_t status;
        const char* name;
        int userError;
    };
    // The two bank errors give user error 0, the same as Success, so 0 doesn't prove that a load
    // worked. Values that are no status, on either side of the range, get the fallback name and 0
    // as well.
    const Case cases[] = {
        {0, "Success", 0},
        {1, "NotFound", 1},
        {2, "LoadedTwice", 2},
        {3, "UnloadNotExisting", 3},
        {100, "UnknownModelInvalid", 300},
        {101, "ModelInvalid", 300},
        {102, "BankNotFound", 0},
        {103, "BankInvalid", 0},
        {4, "UNKOWN", 0},
        {-1, "UNKOWN", 0},
    };
    for (const Case& c : cases) {
        const auto status = static_cast<ProviderStatus::Status>(c.status);
        EXPECT_EQ(ProviderStatus::toString(status), c.name) << c.status;
        EXPECT_EQ(convertToUserError(status), c.userError) << c.status;
    }
}

// ---- composite --------------------------------------------------------------

class FakeProvider : public VyxResourceProvider {
public:
    FakeProvider(std::string id, VyxAvailableProjectList list, int* deletions)
        : m_id(std::move(id)), m_list(std::move(list)), m_deletions(deletions) {}
    // The counter belongs to the test and has to outlive the provider, which writes to it here.
    ~FakeProvider() override { ++*m_deletions; }

    const std::string& getId() const override { return m_id; }
    VyxAvailableProjectList getAvailableProjectList() override { return m_list; }
    std::shared_ptr<VyxProject> loadProject(const std::string& id) override {
        ++loads;
        // Reports an error together with a valid project. No real load would do that, so finding
        // it in the composite proves that the status was taken from the member and not made up.
        m_status = {ProviderStatus::ModelInvalid, m_id + " loaded " + id};
        auto project = std::make_shared<VyxProject>();
        project->setId(m_id);
        return project;
    }
    VyxBasePtr loadObject(const std::string&, const VyxUuid& uuid) override {
        // Set before the identifier is compared, so a member that misses has a new status too. The
        // composite must not take that one over.
        m_status = {ProviderStatus::Success, m_id + " object"};
        if (uuid != objectUuid) return nullptr;
        auto page = std::make_shared<VyxPage>(uuid);
        page->setId(m_id);
        return page;
    }
    VyxBasePtr loadObjects(const std::string&) override { return nullptr; }
    const ProviderStatus& getLastError() const override { return m_status; }

    int loads = 0;
    // Which object this member has. A test that leaves it alone gets a member that finds nothing
    // for a newly created identifier.
    VyxUuid objectUuid;

private:
    std::string m_id;
    VyxAvailableProjectList m_list;
    int* m_deletions;
    ProviderStatus m_status;
};

// The composite leaves how a document is split among members open; the tests need
// only the rest.
class TestComposite : public VyxResourceProviderComposite {
public:
    VyxBasePtr loadObjects(const std::string&) override { return nullptr; }
};

TEST(VyxResourceProviderCompositeTest, TheLastMemberListingTheIdLoadsIt) {
    int deletions = 0;
    {
        TestComposite composite;
        auto* first = new FakeProvider("first", {{"x", VyxUuid::create()}, {"y", VyxUuid::create()}}, &deletions);
        auto* second = new FakeProvider("second", {{"x", VyxUuid::create()}}, &deletions);
        auto* third = new FakeProvider("third", {{"X", VyxUuid::create()}}, &deletions);
        // From here on the composite owns the pointers. They stay usable for checks such as
        // first->loads only as long as it lives.
        composite.add(first);
        composite.add(second);
        composite.add(third);
        EXPECT_EQ(composite.getId(), "Provider Composite");
        // The lists are joined in the order the members were added, and an id listed twice stays
        // in twice.
        EXPECT_EQ(projectIds(composite.getAvailableProjectList()), (std::vector<std::string>{"x", "y", "x", "X"}));

        auto project = composite.loadProject("x");
        ASSERT_TRUE(project);
        // Of the two members listing "x" the later one wins, so a later provider can replace a
        // project of an earlier one. "X" in the third doesn't match, as case counts.
        EXPECT_EQ(project->getId(), "second");
        EXPECT_EQ(first->loads, 0);
        EXPECT_EQ(composite.getLastError().status, ProviderStatus::ModelInvalid);
        EXPECT_EQ(composite.getLastError().text, "second loaded x");

        // Nobody lists it: nothing loaded, the status stays.
        EXPECT_FALSE(composite.loadProject("z"));
        EXPECT_EQ(composite.getLastError().text, "second loaded x");
    }
    EXPECT_EQ(deletions, 3);
}

TEST(VyxResourceProviderCompositeTest, TheFirstMemberThatHasTheObjectWins) {
    // Declared before the composite and therefore destroyed after it, since the members still
    // count their deletion when the composite goes.
    int deletions = 0;
    TestComposite composite;
    auto* first = new FakeProvider("first", {}, &deletions);
    auto* second = new FakeProvider("second", {}, &deletions);
    auto* third = new FakeProvider("third", {}, &deletions);
    const VyxUuid uuid = VyxUuid::create();
    second->objectUuid = uuid;
    third->objectUuid = uuid;
    composite.add(first);
    composite.add(second);
    composite.add(third);

    auto object = composite.loadObject("any", uuid);
    ASSERT_TRUE(object);
    // The opposite of projects: members are asked in the order they were added and the search ends
    // at the first hit, although the third has the object too.
    EXPECT_EQ(object->getId(), "second");
    EXPECT_EQ(composite.getLastError().text, "second object");

    EXPECT_FALSE(composite.loadObject("any", VyxUuid::create()));
    // All three members missed and set a status of their own, yet the composite keeps that of the
    // last hit. After a null result its last error says nothing about that call.
    EXPECT_EQ(composite.getLastError().text, "second object");
}

TEST(VyxResourceProviderCompositeTest, NullAndRepeatedMembersAreNotTakenTwice) {
    int deletions = 0;
    {
        TestComposite composite;
        auto* provider = new FakeProvider("only", {{"x", VyxUuid::create()}}, &deletions);
        composite.add(nullptr);
        composite.add(provider);
        // Taking the same pointer twice would list its projects twice and delete it twice at the
        // end; the single entry and the single deletion rule out both.
        composite.add(provider);
        EXPECT_EQ(composite.getAvailableProjectList().size(), 1u);
    }
    EXPECT_EQ(deletions, 1);
}

}  // namespace
