/*
 * Writes small JSON documents, banks and scripts into a test folder, reads them with
 * VyxDataFileReaderJson and checks the outcome. A load is judged by its status, its error text,
 * its trace messages and the model tree it leaves, with references linked across elements and
 * across documents. A listing is judged by the pairs of id and identifier it returns, and it is
 * held to the same shape and depth rules as a load. Banks, scripts and further documents have to
 * be on disk before the read that names them, because the reader opens them while it works.
 */
#include "serialization/vyx_data_file_json.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <thread>

#include "document_test_support.h"
#include "model/vyx_bank.h"
#include "resources/vyx_resource_provider_file.h"
#include "trace_capture.h"

using namespace Vyx::Cre;
using nlohmann::json;
using Status = VyxDataFileReader::DocumentStatus;
using Root = VyxDataFileReader::ModelRootType;
using Vyx::Cre::testing::elementData;
using Vyx::Cre::testing::OwningReader;
using Vyx::Cre::testing::smallProjectDocument;
using Vyx::Cre::testing::TraceCapture;

namespace {

// Gives the tests a folder with one known bank and helpers that turn JSON into a file and read it.
// The read helpers share m_error, so a test has to look at the error text before it reads again.
class VyxDataFileReaderJsonTest : public Vyx::Cre::testing::DocumentFolderTest {
protected:
    void SetUp() override {
        DocumentFolderTest::SetUp();
        // The tests count on these clip lengths. A pattern on clip "c" without loop bounds gets a
        // loop of 0 to 96000, and the regions test sets its loop on "short" to the full 500.
        // Changing either number changes the expected loop, region and zone ends.
        writeBank("b.vyxb", {{"c", 96000}, {"short", 500}});
    }

    // Reads a document given as JSON text, without verification.
    Status readText(VyxDataFileReaderJson& reader, const std::string& text, Root root = Root::Objects) {
        // Reset before the read so that a test can tell an error text left alone from one written
        // as empty. A status such as ParseError comes with "untouched" still in place, while
        // UnresolvedReferences overwrites it.
        m_error = "untouched";
        return reader.read(writeFile("doc.vyxmodel", text), root, m_error);
    }
    // The document passes through a json value here, and nlohmann keeps object members sorted by
    // key and holds one value for a key. Documents that are malformed, or that give a member
    // twice, therefore have to go in as text.
    Status readJson(VyxDataFileReaderJson& reader, const json& document, Root root = Root::Objects) {
        return readText(reader, document.dump(), root);
    }

    // Finds the first object of the given type with this id. The cast is static, so T has to be
    // the class that belongs to the type. A null result means the id was not read, and the tests
    // dereference the result directly.
    template <typename T>
    static std::shared_ptr<T> only(const VyxDataFileReaderJson& reader, VyxBase::Type type, const std::string& id) {
        for (const auto& object : reader.getModelObjects(type)) {
            if (object->getId() == id) return std::static_pointer_cast<T>(object);
        }
        return nullptr;
    }

    std::string m_error;
};

// Wraps content in a version 1 document by joining text, so content may be any JSON value and not
// just a list. Text that doesn't parse throws here, before a reader is involved.
json contentDocument(const std::string& content) {
    return json::parse(R"({"document": {"version": 1}, "content": )" + content + "}");
}

}  // namespace

// Pins the status, error text and description for each way a document can be turned down, along
// with the accepted borderline forms. An empty content list, for example, is Ok when objects are
// asked for and NoProjects when a project is expected.
TEST_F(VyxDataFileReaderJsonTest, DocumentStatusTable) {
    const std::string page = R"({"type": "page", "data": {"id": "pg"}})";
    const struct {
        const char* name;
        std::string document;
        Root root;
        Status status;
        // A null pointer stands for a text that can't be written down in advance because it holds
        // a random identifier. Those cases are checked by shape instead of by value.
        const char* error;        // the error text after the read; "untouched" when not written
        const char* description;  // what a provider shows for the status
    } cases[] = {
        {"readable objects", R"({"document": {}, "content": [)" + page + "]}", Root::Objects, Status::Ok, "untouched",
         ""},
        {"empty file", "", Root::Objects, Status::ParseError, "untouched",
         "The JSON file couldn't be parsed because it is missing or malformed."},
        {"not JSON", "{\"document\": ", Root::Objects, Status::ParseError, "untouched",
         "The JSON file couldn't be parsed because it is missing or malformed."},
        {"comments are not JSON", "// project\n{\"document\": {}, \"content\": []}", Root::Objects, Status::ParseError,
         "untouched", "The JSON file couldn't be parsed because it is missing or malformed."},
        {"a member of the wrong kind", R"({"document": {}, "content": [{"type": "page", "data": {"id": 5}}]})",
         Root::Objects, Status::ParseError, "untouched",
         "The JSON file couldn't be parsed because it is missing or malformed."},
        {"a list element that is not an object",
         R"({"document": {}, "content": [{"type": "page", "data": {"id": "pg", "modules": [3]}}]})", Root::Objects,
         Status::ParseError, "untouched", "The JSON file couldn't be parsed because it is missing or malformed."},
        {"version 2", R"({"document": {"version": 2}, "content": [)" + page + "]}", Root::Objects,
         Status::VersionNotSupported, "untouched", "The document version is not supported."},
        {"no header", R"({"content": []})", Root::Objects, Status::NoHeaderBlock, "untouched",
         "The document has no header block."},
        {"header not an object", R"({"document": 1, "content": []})", Root::Objects, Status::InvalidHeaderBlock,
         "untouched", "The header block is invalid."},
        {"header version a text", R"({"document": {"version": "1"}, "content": []})", Root::Objects,
         Status::InvalidHeaderBlock, "untouched", "The header block is invalid."},
        {"no content", R"({"document": {}})", Root::Objects, Status::NoContentBlock, "untouched",
         "The document has no content block."},
        {"content not an array", R"({"document": {}, "content": {}})", Root::Objects, Status::ContentBlockNotArray,
         "untouched", "The content block is not an array."},
        {"element without type", R"({"document": {}, "content": [{"data": {}}]})", Root::Objects,
         Status::ContentBlockNotArray, "untouched", "The content block is not an array."},
        {"element whose data is a number", R"({"document": {}, "content": [{"type": "page", "data": 3}]})",
         Root::Objects, Status::ContentBlockNotArray, "untouched", "The content block is not an array."},
        {"element not an object", R"({"document": {}, "content": [7]})", Root::Objects, Status::ContentBlockNotArray,
         "untouched", "The content block is not an array."},
        {"no project where one is expected", R"({"document": {}, "content": []})", Root::Project, Status::NoProjects,
         "untouched", "There are no projects defined."},
        {"empty content for objects", R"({"document": {}, "content": []})", Root::Objects, Status::Ok, "untouched", ""},
        {"reference never defined",
         R"({"document": {}, "content": [{"type": "page", "data": {"id": "pg", "modules": [
             {"uuref": "22222222-2222-4222-8222-222222222222"},
             {"ref": "m1", "uuid": "33333333-3333-4333-8333-333333333333"}]}}]})",
         Root::Objects, Status::UnresolvedReferences, "22222222-2222-4222-8222-222222222222",
         "References have not been resolved."},
        {"id reference never defined",
         R"({"document": {}, "content": [{"type": "project", "data": {"id": "p", "pages": [{"ref": "x"},
             {"uuref": "22222222-2222-4222-8222-222222222222"}]}}]})",
         Root::Objects, Status::UnresolvedReferences, nullptr, "References have not been resolved."},
        {"two definitions of one id",
         R"({"document": {}, "content": [)" + page + "," + page +
             R"(, {"type": "module", "data": {"id": "m"}}, {"type": "module", "data": {"id": "m"}}]})",
         Root::Objects, Status::BrokenConstraints,
         "ID collision for type 'Page': The ID 'pg' is already in use.\n"
         "ID collision for type 'Module': The ID 'm' is already in use.",
         "Broken Constraints."},
    };
    // A new reader for each row keeps objects and open references of one document from reaching
    // the next. The row's name is added to each check, since the rows share the same lines.
    for (const auto& c : cases) {
        OwningReader reader(false);
        const Status status = readText(reader, c.document, c.root);
        EXPECT_EQ(int(status.status), int(c.status.status)) << c.name;
        // Comparing the whole word as well shows that it carries nothing beyond the status value
        // in these cases.
        EXPECT_EQ(status.word(), uint64_t{c.status.status}) << c.name;
        EXPECT_EQ(VyxResourceProviderFile::toDescription(status), c.description) << c.name;
        // An object referred to by identifier alone is reported as that bare identifier. Both
        // unresolved rows hold two open references, and the text names just the first of them.
        if (c.error) {
            EXPECT_EQ(m_error, c.error) << c.name;
        } else {
            // The first unresolved object has an id: "x (its random identifier)".
            EXPECT_EQ(m_error.substr(0, 3), "x (") << c.name;
            // Three characters for "x (", 36 for an identifier in its usual hyphenated form and
            // one for the closing bracket make 40.
            EXPECT_EQ(m_error.size(), 3u + 36u + 1u) << c.name;
            EXPECT_EQ(m_error.back(), ')') << c.name;
        }
        // A failed read has to leave nothing behind, even when it fails late. In the unresolved
        // and collision rows the elements are well formed and the failure concerns how they
        // relate, yet the reader must still come out empty.
        if (c.status.status != Status::Ok) {
            EXPECT_TRUE(reader.getModelObjects().empty()) << c.name;
            EXPECT_TRUE(reader.getProjects().empty()) << c.name;
        }
    }
}

// The open failure is traced first as an error, and the parse failure follows as a warning. The
// caller's error text is not written, so the path of the missing file is found in the traces
// alone.
TEST_F(VyxDataFileReaderJsonTest, MissingFileIsAParseErrorWithBothTraces) {
    TraceCapture capture({VYX_SERIALIZATION_JSONclient});
    OwningReader reader(true);
    std::string error = "untouched";
    const std::string missing = path("none.vyxmodel");
    EXPECT_EQ(reader.read(missing, Root::Project, error), Status(Status::ParseError));
    EXPECT_EQ(error, "untouched");
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].severity, VyxSeverity::Error);
    EXPECT_EQ(lines[0].message, "File open error for " + missing);
    EXPECT_EQ(lines[1].severity, VyxSeverity::Warning);
    EXPECT_EQ(lines[1].message, "Failed to parse JSON at " + missing);
}

TEST_F(VyxDataFileReaderJsonTest, NestingBeyondTheLimitIsRefusedBeforeParsing) {
    // The page's unknown member carries the nesting below the four levels above it; brackets
    // inside texts do not nest.
    const auto document = [](size_t depth) {
        // The root object, the content list, the element and its data are the four levels, so a
        // depth of 512 leaves 508 brackets for "extra". The depth has to be at least 4, because
        // the subtraction is unsigned and would wrap.
        const size_t inner = depth - 4;
        // The note holds 2000 opening brackets, far over the limit if they were counted. The
        // escaped quote followed by one more bracket checks that the depth count doesn't take that
        // quote for the end of the text.
        return R"({"document": {"version": 1}, "content": [{"type": "page", "data": {"id": "pg", "note": ")" +
               std::string(2000, '[') + R"(\"[", "extra": )" + std::string(inner, '[') + std::string(inner, ']') +
               "}}]}";
    };
    const size_t limit = 512;
    {
        // Exactly 512 levels still read, which puts the limit on the accepted side.
        OwningReader reader(false);
        EXPECT_EQ(readText(reader, document(limit)), Status(Status::Ok));
    }
    // 513 is the first depth to be refused and pins the boundary. 100000 shows that a document far
    // past it ends in the same status and message.
    for (const size_t depth : {limit + 1, size_t{100000}}) {
        SCOPED_TRACE(depth);
        TraceCapture capture({VYX_SERIALIZATION_JSONclient});
        OwningReader reader(false);
        EXPECT_EQ(readText(reader, document(depth)), Status(Status::ParseError));
        const auto lines = capture.lines();
        // Stops the test here when nothing was traced, since the next checks index the first line.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].severity, VyxSeverity::Error);
        EXPECT_EQ(lines[0].message, "Document nests deeper than 512 levels: " + path("doc.vyxmodel"));
    }
}

// Expects exactly one message. The text is valid JSON, so the parse warning must not appear next
// to the content one.
TEST_F(VyxDataFileReaderJsonTest, ContentBlockFailureIsTraced) {
    TraceCapture capture({VYX_SERIALIZATION_JSONclient});
    OwningReader reader(false);
    EXPECT_EQ(readText(reader, R"({"document": {}, "content": 1})"), Status(Status::ContentBlockNotArray));
    EXPECT_EQ(capture.messages(),
              std::vector<std::string>{"Failed to process content block of JSON at " + path("doc.vyxmodel")});
}

// Follows one document from the project down to the bank and checks the links in both directions:
// children by index, parents by getParent, and lookups by id and by identifier.
TEST_F(VyxDataFileReaderJsonTest, SmallProjectReadsIntoATree) {
    OwningReader reader(true);
    ASSERT_EQ(readJson(reader, smallProjectDocument(), Root::Project), Status(Status::Ok)) << m_error;
    EXPECT_EQ(reader.getCreatedBy(), "tests");
    EXPECT_EQ(reader.getVersion(), 1);
    auto project = reader.getProject("pr");
    ASSERT_TRUE(project);
    EXPECT_EQ(reader.getProject(VyxUuid::create("11111111-1111-4111-8111-111111111111")), project);
    ASSERT_EQ(project->count(), 1u);
    auto page = project->getAt(0);
    EXPECT_EQ(page->getId(), "pg");
    EXPECT_EQ(page->getParent(), project);
    // The static cast trusts the shape of the small project, whose pattern sits two levels below
    // the page. The bank further down is cast dynamically because its class is part of what is
    // tested.
    auto pattern = std::static_pointer_cast<VyxPattern>(page->getAt(0)->getAt(0));
    EXPECT_EQ(pattern->getId(), "pa");
    EXPECT_EQ(pattern->getPatternType(), VyxPattern::Main);
    auto bank = std::dynamic_pointer_cast<VyxBankFile>(pattern->getBank());
    ASSERT_TRUE(bank);
    EXPECT_EQ(bank->getBankName(), "b.vyxb");
    EXPECT_EQ(bank->getClipName(), "c");
    // The document names the bank by "b.vyxb" alone. The full path shows that the name was
    // resolved against the document's own folder.
    EXPECT_EQ(bank->getBankFilePath(), path("b.vyxb"));
    EXPECT_EQ(bank->getParent(), pattern);
    // Without a "loop" the loop spans the clip, disabled.
    EXPECT_FALSE(pattern->getLoop().enabled);
    EXPECT_EQ(pattern->getLoop().begin, 0u);
    EXPECT_EQ(pattern->getLoop().end, 96000u);
    // The project, the page, the element between them and the pattern make four. The bank object
    // hangs on the pattern and is not counted as a model object.
    EXPECT_EQ(reader.getModelObjects().size(), 4u);
    EXPECT_EQ(reader.getModelObjects(VyxBase::Type::Pattern).size(), 1u);
    // Lookup by identifier has to return the very object in the tree, not an equal one, as the
    // comparison is between pointers.
    EXPECT_EQ(reader.getModelObject(pattern->getUuid()), pattern);
    project->destroy();
}

// A lookup that finds nothing returns an empty pointer and doesn't fail. The identifiers are
// freshly created, so they can't match one in the document.
TEST_F(VyxDataFileReaderJsonTest, LookupsOfUnknownProjectsAndObjectsAreEmpty) {
    OwningReader reader(false);
    ASSERT_EQ(readJson(reader, smallProjectDocument()), Status(Status::Ok));
    EXPECT_FALSE(reader.getProject("nope"));
    EXPECT_FALSE(reader.getProject(VyxUuid::create()));
    EXPECT_FALSE(reader.getModelObject(VyxUuid::create()));
    reader.getProjects().front()->destroy();
}

// A repeated id breaks constraints for pages and modules, but two projects may share one. Both
// stay in the list, and lookup by id gives the later one. The bank element with empty data shows
// that such an element doesn't disturb the read.
TEST_F(VyxDataFileReaderJsonTest, TwoProjectsWithOneIdAreBothListed) {
    OwningReader reader(false);
    ASSERT_EQ(readJson(reader, contentDocument(R"([{"type": "project", "data": {"id": "p"}},
        {"type": "project", "data": {"id": "p"}}, {"type": "bank", "data": {}}])"),
                       Root::Project),
              Status(Status::Ok));
    ASSERT_EQ(reader.getProjects().size(), 2u);
    EXPECT_EQ(reader.getProject("p"), reader.getProjects()[1]);
}

TEST_F(VyxDataFileReaderJsonTest, ReferencesResolveInEitherOrder) {
    // With the project first, "pg" is referred to before it is defined, and the later definition
    // has to complete that same object. With the page first, the reference finds an object that
    // already exists.
    for (const bool pageFirst : {false, true}) {
        const std::string project = R"({"type": "project", "data": {"id": "p", "pages": [{"ref": "pg"}]}})";
        const std::string page =
            R"({"type": "page", "data": {"id": "pg", "uuid": "44444444-4444-4444-8444-444444444444"}})";
        OwningReader reader(false);
        ASSERT_EQ(
            readJson(reader, contentDocument("[" + (pageFirst ? page + "," + project : project + "," + page) + "]")),
            Status(Status::Ok));
        auto p = reader.getProject("p");
        ASSERT_EQ(p->count(), 1u) << pageFirst;
        EXPECT_EQ(p->getAt(0)->getId(), "pg");
        // Defined before the id reference: the document's identifier; referenced first by
        // id: the identifier made for the reference.
        EXPECT_EQ(p->getAt(0)->getUuid() == VyxUuid::create("44444444-4444-4444-8444-444444444444"), pageFirst);
        p->destroy();
    }
}

// The project comes first here as well, but the reference itself carries the identifier. The
// object made for it and the later definition agree, so nothing has to be generated.
TEST_F(VyxDataFileReaderJsonTest, UuidReferencesKeepTheDocumentIdentifier) {
    OwningReader reader(false);
    ASSERT_EQ(readJson(reader, contentDocument(R"([
        {"type": "project", "data": {"id": "p", "pages": [{"uuref": "44444444-4444-4444-8444-444444444444"}]}},
        {"type": "page", "data": {"id": "pg", "uuid": "44444444-4444-4444-8444-444444444444"}}])")),
              Status(Status::Ok));
    auto p = reader.getProject("p");
    EXPECT_EQ(p->getAt(0)->getUuid(), VyxUuid::create("44444444-4444-4444-8444-444444444444"));
    p->destroy();

    // A definition without "uuid" is found by neither map: the reference stays open.
    OwningReader second(false);
    // The page is read and has an id, but the reference knows nothing except an identifier the
    // page doesn't state. The read fails and reports that identifier.
    EXPECT_EQ(readJson(second, contentDocument(R"([
        {"type": "project", "data": {"id": "p", "pages": [{"uuref": "44444444-4444-4444-8444-444444444444"}]}},
        {"type": "page", "data": {"id": "pg"}}])")),
              Status(Status::UnresolvedReferences));
    EXPECT_EQ(m_error, "44444444-4444-4444-8444-444444444444");
}

// Covers a reference given both ways at once, a list with one entry where a document and an id are
// needed, an empty object and an empty id. The Ok status matters as much as the empty project,
// because it shows that none of them was recorded as an open reference.
TEST_F(VyxDataFileReaderJsonTest, ElementsThatNameNothingLinkNothing) {
    OwningReader reader(false);
    ASSERT_EQ(readJson(reader, contentDocument(R"([{"type": "project", "data": {"id": "p", "pages": [
        {"ref": "pg", "uuref": "44444444-4444-4444-8444-444444444444"},
        {"ref": ["only-one"]},
        {},
        {"id": ""}]}}])")),
              Status(Status::Ok));
    EXPECT_TRUE(reader.getProject("p")->empty());
}

// With an object in place of a list, the values are taken in key order and the keys are not used
// as ids. "a" defines "first", "b" refers to "second" and "c" names "first" again, so the children
// are first and second. The repeat is dropped with one trace message.
TEST_F(VyxDataFileReaderJsonTest, ChildListsMayBeObjectsAndRepeatsLinkOnce) {
    TraceCapture capture({VYX_MODELclient});
    OwningReader reader(false);
    ASSERT_EQ(readJson(reader, contentDocument(R"([{"type": "project", "data": {"id": "p",
        "pages": {"b": {"ref": "second"}, "a": {"id": "first"}, "c": {"ref": "first"}}}},
        {"type": "page", "data": {"id": "second"}}])")),
              Status(Status::Ok));
    auto p = reader.getProject("p");
    ASSERT_EQ(p->count(), 2u);
    EXPECT_EQ(p->getAt(0)->getId(), "first");
    EXPECT_EQ(p->getAt(1)->getId(), "second");
    EXPECT_EQ(capture.messages(),
              std::vector<std::string>{"Element added twice and gets ignored! Added:{Page:first}Parent"});
    p->destroy();
}

TEST_F(VyxDataFileReaderJsonTest, ModuleListsSetPatternTypesAndLayersFallBack) {
    const auto readModule = [&](const std::string& moduleData) {
        // This reader ends with the lambda, so the returned shared pointer is what carries the
        // module to the checks. The caller destroys the module when it is done.
        auto reader = std::make_unique<VyxDataFileReaderJson>(false);
        EXPECT_EQ(readJson(*reader, contentDocument(R"([{"type": "module", "data": )" + moduleData + "}]")),
                  Status(Status::Ok));
        return std::static_pointer_cast<VyxModule>(reader->getModelObjects().at(0));
    };
    // The lists stand here in a different order from the one expected below, and the children
    // still come out as intro, main, outro, layers. The order is the reader's own and doesn't
    // depend on the document.
    auto module = readModule(R"({"id": "m", "layers": [{"id": "l"}], "outroPatterns": [{"id": "o"}],
        "introPatterns": [{"id": "i"}, {"id": "both"}], "mainPatterns": [{"id": "a"}, {"ref": "both"}]})");
    std::vector<std::pair<std::string, int>> seen;
    for (const auto& child : *module) {
        seen.emplace_back(child->getId(), std::static_pointer_cast<VyxPattern>(child)->getPatternType());
    }
    // A pattern named in two lists is linked once and keeps the type of the last list.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{{"i", 0}, {"both", 1}, {"a", 1}, {"o", 3}, {"l", 2}}));
    module->destroy();

    // When both names are given, "layerPatterns" is used and "layers" is ignored, so "y" never
    // becomes a child. The module above had just "layers", and that was read.
    auto both = readModule(R"({"id": "m", "layerPatterns": [{"id": "x"}], "layers": [{"id": "y"}]})");
    ASSERT_EQ(both->count(), 1u);
    EXPECT_EQ(both->getAt(0)->getId(), "x");
    both->destroy();
}

// Checks how bounds that are not given are filled in. The loop takes its missing bounds from the
// clip, and regions and zones take theirs from the loop, though the two treat a lone end
// differently.
TEST_F(VyxDataFileReaderJsonTest, PatternLoopRegionsAndZones) {
    TraceCapture capture({VYX_MODELclient});
    OwningReader reader(false);
    ASSERT_EQ(readJson(reader, contentDocument(R"([
        {"type": "pattern", "data": {"id": "only-enabled", "group": 258, "loop": {"enabled": true},
            "audioContent": {"bankName": "b.vyxb", "clipName": "c"}}},
        {"type": "pattern", "data": {"id": "regions", "loop": {"begin": 0, "end": 500, "xfade": 64, "xoffset": -3},
            "audioContent": {"bankName": "b.vyxb", "clipName": "short"},
            "inRegions": [{"begin": 100}, {"end": 300, "group": 3, "fadeShape": 4.0, "fadePercentage": 1.5}],
            "outRegions": [{"begin": 50, "end": 60}],
            "allowZones": [{"end": 300}, {"begin": 10, "length": 20, "group": -2, "fadeShape": 2.0}, {}]}}])")),
              Status(Status::Ok));

    auto enabled = only<VyxPattern>(reader, VyxBase::Type::Pattern, "only-enabled");
    // Setting "enabled" alone doesn't disturb the default bounds, so the loop covers the clip from
    // 0 to 96000.
    EXPECT_TRUE(enabled->getLoop().enabled);
    EXPECT_EQ(enabled->getLoop().begin, 0u);
    EXPECT_EQ(enabled->getLoop().end, 96000u);
    // The document gives 258, which comes back as 2. That is the remainder after 256, as when a
    // number is kept in eight bits.
    EXPECT_EQ(enabled->getGroup(), 2);

    auto regions = only<VyxPattern>(reader, VyxBase::Type::Pattern, "regions");
    EXPECT_EQ(regions->getLoop().xfade, 64);
    EXPECT_EQ(regions->getLoop().xoffset, -3);
    ASSERT_EQ(regions->getInRegions().size(), 2u);
    // A missing end becomes the loop's end, 500, and the length follows from the two bounds: 500 -
    // 100 = 400.
    const VyxRegion& first = regions->getInRegions().front();
    EXPECT_EQ(first.begin, 100u);
    EXPECT_EQ(first.end, 500u);
    EXPECT_EQ(first.length, 400);
    const VyxRegion& second = regions->getInRegions().back();
    // Only an end: corrected to begin = end = not given, then the whole loop.
    EXPECT_EQ(second.begin, 0u);
    EXPECT_EQ(second.end, 500u);
    EXPECT_EQ(second.group, 3);
    // The 4.0 in the document is not kept and reads back as 1.0, while the 2.0 on the second zone
    // below survives. The fade percentage of 1.5 is taken over as it stands.
    EXPECT_EQ(second.fadeShape, 1.0f);
    EXPECT_EQ(second.fadePercentage, 1.5f);
    // With both bounds given the length is their difference, 60 - 50 = 10, and nothing is taken
    // from the loop.
    EXPECT_EQ(regions->getOutRegions().front().length, 10);

    ASSERT_EQ(regions->getAllowZones().size(), 3u);
    // A zone with just an end collapses to that point, 300 to 300, and its length stays undefined.
    // A region with the same input grew to the whole loop instead, so the two can't share one
    // correction.
    auto zone = regions->getAllowZones().begin();
    EXPECT_EQ(zone->begin, 300u);
    EXPECT_EQ(zone->end, 300u);
    EXPECT_EQ(zone->length, VyxModelPositions::kVyxUndefinedPosition);
    ++zone;
    // The given length is stored beside the bounds and doesn't produce an end. Begin 10 and length
    // 20 do not give 30; the end is still the loop's 500.
    EXPECT_EQ(zone->begin, 10u);
    EXPECT_EQ(zone->end, 500u);
    EXPECT_EQ(zone->length, 20u);
    EXPECT_EQ(zone->group, -2);
    EXPECT_EQ(zone->fadeShape, 2.0f);
    ++zone;
    // An empty zone covers the whole loop.
    EXPECT_EQ(zone->begin, 0u);
    EXPECT_EQ(zone->end, 500u);

    const auto messages = capture.messages();
    // One region and one zone have an end without a begin, so each message is expected exactly
    // once. Entries that lack an end, or both bounds, must not trigger it.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Region end < begin detected. corrected to begin = end!"),
              1);
    EXPECT_EQ(
        std::count(messages.begin(), messages.end(), "Allow Zone end < begin detected. corrected to begin = end!"), 1);
}

// Three ways to miss the audio: no such bank file, no such clip in a bank that exists, and no clip
// name. They leave the same result, so code using a pattern can't take a bank object as proof that
// there is audio.
TEST_F(VyxDataFileReaderJsonTest, MissingBanksAndClipsLeaveAnEmptyBankObject) {
    OwningReader reader(false);
    ASSERT_EQ(readJson(reader, contentDocument(R"([
        {"type": "pattern", "data": {"id": "a", "audioContent": {"bankName": "gone.vyxb", "clipName": "c"}}},
        {"type": "pattern", "data": {"id": "b", "audioContent": {"bankName": "b.vyxb", "clipName": "nope"}}},
        {"type": "pattern", "data": {"id": "c", "audioContent": {"bankName": "b.vyxb"}}}])")),
              Status(Status::Ok));
    for (const char* id : {"a", "b", "c"}) {
        auto pattern = only<VyxPattern>(reader, VyxBase::Type::Pattern, id);
        auto bank = std::dynamic_pointer_cast<VyxBankFile>(pattern->getBank());
        ASSERT_TRUE(bank) << id;
        EXPECT_TRUE(bank->getBankFilePath().empty()) << id;
        // The clip name is emptied too, even where the document gave one. With no clip to measure,
        // the loop's end stays at 0.
        EXPECT_TRUE(bank->getClipName().empty()) << id;
        EXPECT_EQ(pattern->getLoop().end, 0u) << id;
        pattern->destroy();
    }
}

// A pipe at a bank's name once held the document's reader for ever; neither it nor a folder
// there is a bank, and the pattern keeps an empty bank object as for a missing one.
TEST_F(VyxDataFileReaderJsonTest, AFolderOrAPipeAtABanksNameLeavesAnEmptyBankObject) {
    std::filesystem::create_directories(path("folder.vyxb"));
    // Nothing writes to this pipe, and opening a pipe for reading normally waits until a writer
    // appears. A reader that opened it without first checking the kind of file would hang this
    // test, not fail it.
    ASSERT_EQ(mkfifo(path("pipe.vyxb").c_str(), 0600), 0);
    OwningReader reader(false);
    ASSERT_EQ(readJson(reader, contentDocument(R"([
        {"type": "pattern", "data": {"id": "a", "audioContent": {"bankName": "folder.vyxb", "clipName": "c"}}},
        {"type": "pattern", "data": {"id": "b", "audioContent": {"bankName": "pipe.vyxb", "clipName": "c"}}}])")),
              Status(Status::Ok));
    for (const char* id : {"a", "b"}) {
        auto pattern = only<VyxPattern>(reader, VyxBase::Type::Pattern, id);
        auto bank = std::dynamic_pointer_cast<VyxBankFile>(pattern->getBank());
        ASSERT_TRUE(bank) << id;
        EXPECT_TRUE(bank->getBankFilePath().empty()) << id;
        pattern->destroy();
    }
}

// Reads one document with nearly every kind of settings record, mixing complete entries with
// repeated, partial and mistyped ones. Most of the faulty entries are dropped or given a default
// on their own, and the read as a whole stays Ok.
TEST_F(VyxDataFileReaderJsonTest, SettingsRecords) {
    writeFile("scripts/on.lua", "function init() end");
    writeFile("scripts/empty.lua", "");
    OwningReader reader(false);
    ASSERT_EQ(readJson(reader, contentDocument(R"([
        {"type": "page", "data": {"id": "from-file", "priority": 7,
            "channelStrip": {"volume": 0.25, "pan": 0.0},
            "scripts": {"sourceCode": "inline", "sourceFilename": "scripts/on.lua"}}},
        {"type": "page", "data": {"id": "empty-file", "scripts": {"sourceCode": "inline", "sourceFilename": "scripts/empty.lua"}}},
        {"type": "page", "data": {"id": "null-script", "scripts": null}},
        {"type": "module", "data": {"id": "m",
            "layerMappings": [{"patternId": "main", "layers": [{"id": "l1"}, {"id": "l1"}, {}, {"id": "l2"}]}],
            "plugins": [{"id": "f", "pluginId": 12, "parameters": [{"id": 3, "value": 0.5}, {"id": 1, "value": 0.1},
                                                                  {"id": 3, "value": 0.75}, {"id": 4}]}],
            "parameters": [
                {"type": "value", "data": {"id": "lower-case"}},
                {"type": "Value", "data": {"id": "v", "public": true, "default": 1.5}},
                {"type": "Value", "data": {"id": "nan"}},
                {"type": "Value"},
                {"type": "Value", "data": {"id": "v", "default": 0.5}},
                {"type": "Reference", "data": {"id": "r", "default": 0.25, "destinations": [
                    {"type": "Anything", "data": {"pluginPath": "a.f", "pluginParameterId": 2,
                        "converter": {"type": "Mapping", "data": {"map": [{"from": 0, "to": 1}, {"from": 1, "to": 0},
                                                                            {"from": 0.5}, {"from": "x", "to": 1}]}}}},
                    {"data": {"converter": {"type": "Inverter"}}},
                    {"data": {"converter": {"type": "Mapping"}}},
                    {}]}}]}}])")),
              Status(Status::Ok));

    auto fromFile = only<VyxPage>(reader, VyxBase::Type::Page, "from-file");
    EXPECT_EQ(fromFile->getPriority(), 7);
    // When a script has both inline source and a file name, the text of the file wins.
    EXPECT_EQ(fromFile->getLuaScripts()->getSource(), "function init() end");
    EXPECT_EQ(fromFile->getChannelStrip()->volume, 0.25f);
    EXPECT_EQ(fromFile->getChannelStrip()->pan, 0.0f);
    // The document leaves out the width, which defaults to 1.0. The pan of 0.0 was given and has
    // to be told apart from a missing value.
    EXPECT_EQ(fromFile->getChannelStrip()->width, 1.0f);
    // An empty file counts as having no script, so the inline source is used.
    EXPECT_EQ(only<VyxPage>(reader, VyxBase::Type::Page, "empty-file")->getLuaScripts()->getSource(), "inline");
    // A null record gives no script object at all, so callers must check the pointer before they
    // ask for the source.
    EXPECT_FALSE(only<VyxPage>(reader, VyxBase::Type::Page, "null-script")->getLuaScripts());

    auto module = only<VyxModule>(reader, VyxBase::Type::Module, "m");
    const auto& mapping = module->getLayerMappings()->getMappings().at(0);
    EXPECT_EQ(mapping->getPatternId(), "main");
    // The second "l1" and the entry without an id are left out, and the order of the rest is kept.
    EXPECT_EQ(mapping->getLayers(), (std::vector<std::string>{"l1", "l2"}));

    const auto& plugin = module->getPlugins()->getPlugins().at(0);
    EXPECT_EQ(plugin->getId(), "f");
    EXPECT_EQ(plugin->getPluginId(), 12);
    // Four entries give three defaults because id 3 appears twice and its later value, 0.75,
    // replaces 0.5. Id 4 has no value but is still listed, with NaN to say so.
    ASSERT_EQ(plugin->getDefaults().size(), 3u);
    EXPECT_EQ(plugin->getDefaults().at(1), 0.1f);
    EXPECT_EQ(plugin->getDefaults().at(3), 0.75f);
    EXPECT_TRUE(std::isnan(plugin->getDefaults().at(4)));

    const auto& parameters = module->getParameters()->getParameters();
    // Six entries give four parameters. The type "value" doesn't match because case counts, and
    // the second "v" is dropped as a repeat.
    ASSERT_EQ(parameters.size(), 4u);
    EXPECT_EQ(parameters[0]->getId(), "v");
    EXPECT_TRUE(parameters[0]->isPublic());
    // The first "v" is the one kept, unlike the repeated plugin parameter above, where the last
    // value counts. Its default of 1.5 is limited to 1.0.
    EXPECT_EQ(parameters[0]->getDefault(), 1.0f);
    EXPECT_EQ(parameters[1]->getId(), "nan");
    // Two kinds of missing default have to be told apart. An entry whose data lacks the default
    // gets NaN, while an entry with no data at all keeps an empty id and -1.
    EXPECT_TRUE(std::isnan(parameters[1]->getDefault()));
    EXPECT_TRUE(parameters[2]->getId().empty());
    EXPECT_EQ(parameters[2]->getDefault(), -1.0f);
    auto reference = std::dynamic_pointer_cast<VyxReferenceParameter>(parameters[3]);
    ASSERT_TRUE(reference);
    const auto& destinations = reference->getDestinations();
    ASSERT_EQ(destinations.size(), 4u);
    // The type text "Anything" doesn't stop this from being read as a plugin parameter path. From
    // here on this local hides the fixture's path() function within the test.
    auto path = std::static_pointer_cast<VyxParameterDestinationPluginParameterPath>(destinations[0]);
    EXPECT_EQ(path->getPluginPath(), "a.f");
    EXPECT_EQ(path->getPluginParameterId(), 2);
    auto mappingConverter = std::dynamic_pointer_cast<VyxValueConverterMapping>(path->getConverter());
    ASSERT_TRUE(mappingConverter);
    // Of the four points, the one without "to" and the one whose "from" is a text are skipped. A
    // wrong kind of value costs that one point and doesn't fail the read.
    EXPECT_EQ(mappingConverter->getPoints(), (std::map<float, float>{{0.0f, 1.0f}, {1.0f, 0.0f}}));
    // An inverter works without data, but a mapping without data has no points to use, so the next
    // destination gets no converter.
    EXPECT_TRUE(std::dynamic_pointer_cast<VyxValueConverterInverter>(destinations[1]->getConverter()));
    EXPECT_FALSE(destinations[2]->getConverter());
    EXPECT_EQ(
        std::static_pointer_cast<VyxParameterDestinationPluginParameterPath>(destinations[3])->getPluginParameterId(),
        -1);
}

// A reference may be a pair of document and id, with the document's path relative to the one that
// names it. Documents named this way are queued and read as part of the same load.
TEST_F(VyxDataFileReaderJsonTest, CrossFileReferencesQueueEachDocumentOnce) {
    writeJson("pages/more.vyxmodel", contentDocument(R"([{"type": "page", "data": {"id": "p2"}},
        {"type": "page", "data": {"id": "p3"}}])"));
    OwningReader reader(false);
    ASSERT_EQ(readJson(reader, contentDocument(R"([{"type": "project", "data": {"id": "p", "pages": [
        {"ref": ["pages/more.vyxmodel", "p2"]}, {"ref": ["pages/../pages/more.vyxmodel", "p3"]}]}}])")),
              Status(Status::Ok))
        << m_error;
    auto p = reader.getProject("p");
    ASSERT_EQ(p->count(), 2u);
    EXPECT_EQ(p->getAt(1)->getId(), "p3");
    // The project and two pages make three. The two references spell the same file differently,
    // and reading it once per spelling would define p2 and p3 twice.
    EXPECT_EQ(reader.getModelObjects().size(), 3u);
    p->destroy();

    // A failure in the second document discards the first one's objects too.
    writeFile("pages/more.vyxmodel", "{ broken");
    OwningReader failing(false);
    EXPECT_EQ(readJson(failing, contentDocument(R"([{"type": "project", "data": {"id": "p", "pages": [
        {"ref": ["pages/more.vyxmodel", "p2"]}]}}])")),
              Status(Status::ParseError));
    EXPECT_TRUE(failing.getProjects().empty());
    // The failed load must not leave queued documents in the reader context, where a later read
    // could meet them.
    EXPECT_TRUE(GetReaderContext()->documentQueue.empty());
}

// A listing returns pairs of id and identifier in document order and skips what doesn't qualify.
// The page is of another type, one project lacks an identifier and one element is a plain text,
// which would fail a load.
TEST_F(VyxDataFileReaderJsonTest, ReadContentIdsListsOneType) {
    OwningReader reader(false);
    const std::string doc = writeJson("list.vyxmodel", contentDocument(R"([
        {"type": "project", "data": {"id": "a", "uuid": "55555555-5555-4555-8555-555555555555"}},
        {"type": "page", "data": {"id": "pg", "uuid": "66666666-6666-4666-8666-666666666666"}},
        {"type": "project", "data": {"id": "no-uuid"}},
        "not an element",
        {"type": "project", "data": {"id": "b", "uuid": "77777777-7777-4777-8777-777777777777"}}])"));
    const auto ids = reader.readContentIds(doc, VyxBase::Type::Project);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0].first, "a");
    EXPECT_EQ(ids[0].second, VyxUuid::create("55555555-5555-4555-8555-555555555555"));
    EXPECT_EQ(ids[1].first, "b");
    // A document without content and a file that doesn't exist both give an empty list, so the
    // result alone doesn't tell failure from nothing found.
    EXPECT_TRUE(
        reader.readContentIds(writeFile("nocontent.vyxmodel", R"({"document": {}})"), VyxBase::Type::Project).empty());
    EXPECT_TRUE(reader.readContentIds(path("missing.vyxmodel"), VyxBase::Type::Project).empty());
}

// A listing reads the document as it streams by, without the tree a load builds; it
// must still list what the tree would hold: a member given twice counts with its last
// value, and only content elements shaped as the format says are listed.
TEST_F(VyxDataFileReaderJsonTest, ListingsTakeWhatTheDocumentsTreeHolds) {
    const std::string a = R"({"type": "project", "data": {"id": "a", "uuid": "55555555-5555-4555-8555-555555555555"}})";
    const std::string b = R"({"type": "project", "data": {"id": "b", "uuid": "77777777-7777-4777-8777-777777777777"}})";
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> ids;
    };
    // Built as raw text because a json value would already have merged the repeated members. The
    // identifier "x" is enough to be listed, so a listing asks for a text there and doesn't demand
    // a well-formed identifier.
    const std::vector<Case> cases = {
        {"plain", R"({"document": {"version": 1}, "content": [)" + a + "," + b + "]}", {"a", "b"}},
        {"content before the header", R"({"content": [)" + a + R"(], "document": {}})", {"a"}},
        {"content given twice, the last counts", R"({"content": [)" + a + R"(], "content": [)" + b + "]}", {"b"}},
        {"content given twice, the last not a list", R"({"content": [)" + a + R"(], "content": {"x": [1]}})", {}},
        {"a later type wins",
         R"({"content": [{"type": "page", "data": {"id": "p", "uuid": "x"}, "type": "project"}]})",
         {"p"}},
        {"a later type that is no text",
         R"({"content": [{"type": "project", "data": {"id": "p", "uuid": "x"}, "type": ["project"]}]})",
         {}},
        {"a later data without ids",
         R"({"content": [{"type": "project", "data": {"id": "p", "uuid": "x"}, "data": {"name": "n"}}]})",
         {}},
        {"a later id wins",
         R"({"content": [{"type": "project", "data": {"id": "p", "uuid": "x", "id": "q"}}]})",
         {"q"}},
        {"an id that is a number", R"({"content": [{"type": "project", "data": {"id": 4, "uuid": "x"}}]})", {}},
        {"ids nested deeper are not the element's",
         R"({"content": [{"type": "project", "data": {"more": {"id": "p", "uuid": "x"}}},
                         {"type": "project", "data": {"list": [{"id": "q", "uuid": "x"}]}}]})",
         {}},
        {"elements of other kinds and shapes",
         R"({"content": [1, "s", null, [)" + a + R"(], {"data": {"id": "p", "uuid": "x"}}, )" + b + "]}",
         {"b"}},
        {"content nested in an element is not the document's",
         R"({"other": {"content": [)" + a + R"(]}, "content": [{"type": "x", "data": {}, "content": [)" + a + "]}]}",
         {}},
        {"not an object at the root", "[" + a + "]", {}},
        {"broken after the elements", R"({"content": [)" + a + "]", {}},
        {"trailing text", R"({"content": [)" + a + "]} x", {}},
    };
    for (const Case& c : cases) {
        OwningReader reader(false);
        std::vector<std::string> ids;
        // In the last two rows a matching project has gone by before the text turns out to be
        // invalid. The list must still be empty, so a listing can't hand out what it found until
        // the whole document has been accepted.
        for (const auto& [id, uuid] :
             reader.readContentIds(writeFile("listed.vyxmodel", c.text), VyxBase::Type::Project))
            ids.push_back(id);
        EXPECT_EQ(ids, c.ids) << c.name;
    }
}

// Lists nest as deep as a load reads and no deeper, however the listing reads them.
TEST_F(VyxDataFileReaderJsonTest, AListingRefusesADocumentNestedPastTheLoadsDepth) {
    // Uses the same count as the load's test: four levels around the lists, so 512 asks for 508
    // brackets and 513 for 509. The project's id and identifier come before the deep part.
    const auto nested = [](int depth) {
        return R"({"content": [{"type": "project", "data": {"id": "p", "uuid": "x", "deep": )" +
               std::string(static_cast<size_t>(depth - 4), '[') + std::string(static_cast<size_t>(depth - 4), ']') +
               "}}]}";
    };
    TraceCapture capture({VYX_SERIALIZATION_JSONclient});
    OwningReader reader(false);
    EXPECT_EQ(reader.readContentIds(writeFile("at.vyxmodel", nested(512)), VyxBase::Type::Project).size(), 1u);
    const std::string past = writeFile("past.vyxmodel", nested(513));
    EXPECT_TRUE(reader.readContentIds(past, VyxBase::Type::Project).empty());
    // Both messages belong to the deeper file, and the one at the limit adds none. The order is
    // the depth error first, then the general parse message.
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"Document nests deeper than 512 levels: " + past,
                                                            "Failed to parse JSON at " + past}));
}

// A script file is held whole as a document is: one past the documents' bound counts as
// a file that cannot be read, and the page keeps its inline source.
TEST_F(VyxDataFileReaderJsonTest, AScriptFilePastTheDocumentBoundIsNotRead) {
    // Writes the start of a Lua comment and stretches the file to the wanted size, which fills the
    // rest with zero bytes. That gives an exact size without building the text in memory.
    const auto writeSized = [this](const std::string& name, uint64_t bytes) {
        const std::string full = writeFile(name, "-- ");
        std::filesystem::resize_file(full, bytes);
        return full;
    };
    // One file sits exactly on the bound and the other is one byte past it, so a comparison that
    // is off by one fails one of the two checks.
    const std::string at = writeSized("scripts/at.lua", VyxDataFileReaderJson::kMaxDocumentBytes);
    const std::string past = writeSized("scripts/past.lua", VyxDataFileReaderJson::kMaxDocumentBytes + 1);
    const std::string document = writeJson("scripts.vyxmodel", contentDocument(R"([
        {"type": "page", "data": {"id": "at", "scripts": {"sourceCode": "inline", "sourceFilename": "scripts/at.lua"}}},
        {"type": "page", "data": {"id": "past", "scripts": {"sourceCode": "inline", "sourceFilename": "scripts/past.lua"}}}])"));

    TraceCapture capture({VYX_SERIALIZATION_JSONclient});
    OwningReader reader(false);
    std::string error;
    ASSERT_EQ(reader.read(document, Root::Objects, error), Status(Status::Ok)) << error;
    // The full size comes back although the file is mostly zero bytes, so the source isn't cut at
    // the first of them.
    EXPECT_EQ(only<VyxPage>(reader, VyxBase::Type::Page, "at")->getLuaScripts()->getSource().size(),
              VyxDataFileReaderJson::kMaxDocumentBytes);
    EXPECT_EQ(only<VyxPage>(reader, VyxBase::Type::Page, "past")->getLuaScripts()->getSource(), "inline");
    std::vector<std::string> errors;
    // Keeps just the errors, so messages of lower severity in the same trace don't disturb the
    // comparison.
    for (const auto& line : capture.lines())
        if (line.severity == VyxSeverity::Error) errors.push_back(line.message);
    // 33554432 is 32 x 1024 x 1024. One error is expected, and it names the file past the bound.
    EXPECT_EQ(errors, (std::vector<std::string>{"Script larger than 33554432 bytes: " + past}));
}

// A listing reader that finishes while a load is reading must leave the load's
// context alone.
TEST_F(VyxDataFileReaderJsonTest, ListingReaderDoesNotClearAReadInProgress) {
    TraceCapture capture({VYX_MODELclient});
    std::string filler;
    // Twelve bank elements between the project and its page give the load more to do after the
    // first trace, which widens the time in which the listing can run.
    for (int i = 0; i < 12; ++i) filler += R"({"type": "bank", "data": {}},)";
    // The repeated reference makes the load trace once it has read the project, so the
    // listing below runs while the load waits between elements.
    const std::string doc = writeJson(
        "slow.vyxmodel",
        contentDocument(R"([{"type": "project", "data": {"id": "p", "pages": [{"ref": "pg"}, {"ref": "pg"}]}},)" +
                        filler + R"({"type": "page", "data": {"id": "pg", "modules": [{"id": "mo"}]}}])"));

    // The load thread writes both of these without a lock. They may be read here only after the
    // join, which orders those writes before the checks.
    std::shared_ptr<VyxProject> loaded;
    Status status;
    std::thread load([&] {
        VyxDataFileReaderJson reader(false);
        std::string error;
        status = reader.read(doc, Root::Project, error);
        // The reader ends with the thread, so the project is handed out through a shared pointer
        // that outlives it.
        loaded = reader.getProject("p");
    });
    bool projectRead = false;
    // Waits for the load's first trace, which shows that the project has been read. The bound on
    // the loop keeps a load that never traces from hanging the test, and projectRead then stays
    // false and is reported after the join.
    for (int spins = 0; !projectRead && spins < 5000000; ++spins) {
        projectRead = !capture.lines().empty();
        if (!projectRead) std::this_thread::yield();
    }
    {
        // The inner block makes the listing reader end before the join, so both clearAll and its
        // destructor can run while the load is still reading.
        VyxDataFileReaderJson listing(false);
        EXPECT_TRUE(listing.readContentIds(doc, VyxBase::Type::Project).empty());  // no "uuid": not listed
        listing.clearAll();
    }
    // Has to come before the first ASSERT. A fatal check returns from the test, and destroying a
    // thread that hasn't been joined ends the whole program.
    load.join();
    EXPECT_TRUE(projectRead);
    ASSERT_EQ(status, Status(Status::Ok));
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->count(), 1u);
    EXPECT_EQ(loaded->getAt(0)->getId(), "pg");
    // The project's page was created by the reference and is filled in by the last element. Had
    // the context been cleared in between, the definition would have made a second page and this
    // one would have no module.
    EXPECT_EQ(loaded->getAt(0)->count(), 1u) << "the page read is not the one the project refers to";
    loaded->destroy();
}

// Sets the content folder one level below the test folder and lets documents point inside and
// outside it. Paths are judged by where they end up, so leaving the document's own folder is
// allowed as long as the content folder is not left.
TEST_F(VyxDataFileReaderJsonTest, NamedPathsStayInsideTheContentFolder) {
    VyxFilesystemHandler* handler = VyxPlatform::getCurrent()->getFilesystemHandler();
    handler->setResourcesDirectory(path("content"));
    // Everything a document might reach for outside the content folder exists.
    writeFile("secret.lua", "function init() end");
    writeBank("secret.vyxb", {{"c", 96000}});
    writeJson("secret.vyxmodel", contentDocument(R"([{"type": "page", "data": {"id": "stolen"}}])"));
    // A sibling project inside the content folder may be referenced.
    writeJson("content/other/project.vyxmodel", contentDocument(R"([{"type": "page", "data": {"id": "shared"}}])"));

    TraceCapture capture({VYX_SERIALIZATION_JSONclient});
    OwningReader reader(false);
    std::string error;
    // The document lies two levels below the test folder, so "../../secret.lua" leads to the file
    // written there. "../other/project.vyxmodel" leads to content/other, which is still inside.
    const std::string document = writeJson("content/mine/project.vyxmodel", contentDocument(R"([
        {"type": "page", "data": {"id": "script", "scripts": {"sourceCode": "inline", "sourceFilename": "../../secret.lua"}}},
        {"type": "pattern", "data": {"id": "bank", "audioContent": {"bankName": "../../secret.vyxb", "clipName": "c"}}},
        {"type": "project", "data": {"id": "p", "pages": [{"ref": ["../other/project.vyxmodel", "shared"]}]}}])"));
    ASSERT_EQ(reader.read(document, Root::Objects, error), Status(Status::Ok)) << error;
    // A refused script is treated like one that can't be read, and the inline source stays. A
    // refused bank likewise leaves the empty bank object, so the read itself succeeds.
    EXPECT_EQ(only<VyxPage>(reader, VyxBase::Type::Page, "script")->getLuaScripts()->getSource(), "inline");
    auto bank =
        std::dynamic_pointer_cast<VyxBankFile>(only<VyxPattern>(reader, VyxBase::Type::Pattern, "bank")->getBank());
    EXPECT_TRUE(bank->getBankFilePath().empty());
    EXPECT_EQ(reader.getProject("p")->getAt(0)->getId(), "shared");
    const auto messages = capture.messages();
    // The results look the same as for missing files, so the trace is what shows that the path was
    // refused.
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Path leaves the content folder, refused: ../../secret.lua"),
              messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Path leaves the content folder, refused: ../../secret.vyxb"),
              messages.end());

    OwningReader escaping(false);
    const std::string escapingDocument = writeJson("content/mine/escape.vyxmodel", contentDocument(R"([
        {"type": "project", "data": {"id": "p", "pages": [{"ref": ["../../secret.vyxmodel", "stolen"]}]}}])"));
    // A refused document is harder on the load than a refused script or bank. The read ends in
    // ParseError, as it does for a referenced document that is broken.
    EXPECT_EQ(escaping.read(escapingDocument, Root::Objects, error), Status(Status::ParseError));
    // The handler belongs to the platform and not to this test, so the usual folder is set again
    // before the test ends.
    handler->setResourcesDirectory(VyxFilesystemHandler::ResourcesDirectoryApp);
}
