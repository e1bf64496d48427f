/*
 * Checks how user presets are kept as document files: the exact bytes written, replacement as a
 * whole, deletion, and recovery after a save that was cut off. The fixture puts a file manager and
 * a store on a folder below the test's home, and tests compare what the store does with the raw
 * files, read and written past it. The store's work is asynchronous, so a task is pumped until it
 * is done before its result is taken. The last test lays out the folder as a killed save would
 * leave it and lets the store bring it in line with a small record source in memory.
 */
#include "presets/document_preset_data_data_provider.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <stdexcept>

#include "presets/atomic_text_file.h"
#include "test_support.h"

namespace lw::test {
namespace {

const std::string kId = "0c6f1e2a-1f0b-11ef-9a3c-0242ac120002";

// A whole user preset document as the store must write it: compact, keys in this order,
// reals with a decimal point (1.0, 0.0), absent values as null.
const std::string kDocument =
    R"({"meta":{"type":"preset","version":2},"preset":{"id":"0c6f1e2a-1f0b-11ef-9a3c-0242ac120002",)"
    R"("aliasProductionCode":null,"vornAssetVariantHash":null,"vornAssetVariantProductionCode":null,)"
    R"("defaultLocal":3,"soundPanelName":"Effects","locsitPanelName":"Places","defaultSituation":"mystical",)"
    R"("defaultDisplayName":"Café Night","skinAliasProductionCode":"SKIN-2","tags":["category=User","universe=Forest"],)"
    R"("locals":[{"aliasProductionCode":"LOC-1","buttonIndex":0,"displayName":"Inn"}],)"
    R"("globals":[{"aliasProductionCode":"GLO-1","displayName":null}],)"
    R"("sounds":[{"aliasProductionCode":"SND-1","buttonIndex":11,"displayName":"Bell"}],)"
    R"("scenes":[{"id":"5d1c4b3a-1f0b-11ef-9a3c-0242ac120002","name":"Ambush","listPosition":1,)"
    R"("parameters":{"buttonIndex":3,"situation":"combat","mood":"dark","intensity":1.0,"globalsProductionCodes":["GLO-1"],)"
    R"("globalsIntensity":1.0,"trianglePosition":[0.25,0.5,0.0],"musicAliasProductionCode":null},)"
    R"("updatedTime":"2025-03-04T05:06:07.089123Z"}],)"
    R"("special":[{"aliasProductionCode":"OTQU06-A1","type":"winCombat"},{"aliasProductionCode":"DPFP07-A1","type":"loseCombat"}],)"
    R"("situationMapping":[{"relaxed":"Calm","mystical":"Eerie","combat":"Fight"}]}})";

class DocumentPresetStoreTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        folder = std::filesystem::path(home) / "Documents" / "Lorewell" / "presets";
        fileManager = std::make_shared<UserPresetFileManager>(folder);
        store = std::make_unique<DocumentPresetDataDataProvider>(fileManager);
    }
    void TearDown() override {
        // The interruption is set on the class, not on an object, so one left in place would also
        // break the writes of later tests.
        AtomicTextFile::setWriteInterruptionForTesting({});
        AppTest::TearDown();
    }

    // Pumps until the task is done and then hands on its result, so a failure inside the task is
    // thrown here and fails the test. Where the failure itself is expected, the tests pump by hand
    // and call result() themselves.
    template <class T>
    T finish(Task<T> task) {
        EXPECT_TRUE(pumpUntil([&] { return task.isDone(); }));
        return task.result();
    }
    // Binary mode keeps the bytes as they are for exact comparison. A missing file reads as an
    // empty string, not as an error.
    std::string readFile(const std::string& name) const {
        std::ifstream in(folder / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Writes straight to the disk, past the store, to set up what a test should find there; an
    // existing file is overwritten.
    void writeFile(const std::string& name, const std::string& text) const {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / name, std::ios::binary) << text;
    }
    // Sorted because a directory is listed in no fixed order. Names that begin with a dot are
    // included, so temporary files left behind show up; subfolders are not entered.
    std::vector<std::string> filesInFolder() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    static PresetData renamed(const PresetData& preset, std::string name) {
        PresetData::Changes changes;
        changes.defaultDisplayName = std::move(name);
        return preset.copyWith(std::move(changes));
    }

    std::filesystem::path folder;
    std::shared_ptr<UserPresetFileManager> fileManager;
    std::unique_ptr<DocumentPresetDataDataProvider> store;
    // Read from the same text that the tests expect on disk, so writing it unchanged must give
    // back kDocument byte for byte.
    PresetData preset = PresetDocument::read(kDocument);
};

TEST_F(DocumentPresetStoreTest, CreatingWritesTheDocumentBytesIntoANewFolderAndReadsBackEqual) {
    // The fixture only names the folder; the first write has to create it.
    ASSERT_FALSE(std::filesystem::exists(folder));
    finish(store->create(kId, preset));

    EXPECT_EQ(filesInFolder(), std::vector<std::string>{kId + ".lwpreset"});
    EXPECT_EQ(readFile(kId + ".lwpreset"), kDocument);
    EXPECT_EQ(PresetDocument::write(PresetDocument::read(readFile(kId + ".lwpreset"))), kDocument);
}

TEST_F(DocumentPresetStoreTest, CreatingReplacesAnExistingDocumentWhole) {
    // Longer than the new document on purpose: overwriting in place without cutting the file off
    // would leave some of the x's at the end.
    writeFile(kId + ".lwpreset", std::string(4 * kDocument.size(), 'x'));
    finish(store->create(kId, preset));
    EXPECT_EQ(readFile(kId + ".lwpreset"), kDocument);
}

TEST_F(DocumentPresetStoreTest, UpdatingRewritesOnlyAnExistingDocument) {
    finish(store->create(kId, preset));
    finish(store->update(kId, renamed(preset, "Dawn")));
    std::string expected = kDocument;
    // The length is taken from the string itself because it counts bytes: in UTF-8 the é takes
    // two, so the name is 11 bytes long.
    expected.replace(expected.find("Café Night"), std::string("Café Night").size(), "Dawn");
    EXPECT_EQ(readFile(kId + ".lwpreset"), expected);

    // A factory preset has no document and never gets one.
    const std::string factoryId = "9a9a9a9a-1f0b-11ef-9a3c-0242ac120002";
    // The update must also end without an error, since finish would throw it.
    finish(store->update(factoryId, preset));
    EXPECT_EQ(filesInFolder(), std::vector<std::string>{kId + ".lwpreset"});
}

TEST_F(DocumentPresetStoreTest, DeletingRemovesTheDocumentAndIgnoresAMissingOne) {
    finish(store->create(kId, preset));
    // A neighbour that has to survive, which shows that only the named document is removed.
    writeFile("other.lwpreset", "{}");
    finish(store->remove(kId));
    EXPECT_EQ(filesInFolder(), std::vector<std::string>{"other.lwpreset"});
    finish(store->remove(kId));
    EXPECT_EQ(filesInFolder(), std::vector<std::string>{"other.lwpreset"});
}

TEST_F(DocumentPresetStoreTest, AWriteCutOffHalfWayLeavesThePreviousDocumentReadable) {
    finish(store->create(kId, preset));
    // Makes every write fail from here on, for both passes of the loop; TearDown takes it away
    // again.
    AtomicTextFile::setWriteInterruptionForTesting([] { throw std::runtime_error("disk full"); });

    for (bool viaUpdate : {false, true}) {
        SCOPED_TRACE(viaUpdate ? "update" : "create");
        // The two names differ from each other and from the stored one, so a document that did get
        // through would show which call wrote it.
        Task<void> write =
            viaUpdate ? store->update(kId, renamed(preset, "Dawn")) : store->create(kId, renamed(preset, "Dusk"));
        ASSERT_TRUE(pumpUntil([&] { return write.isDone(); }));
        try {
            write.result();
            // Unlike FAIL(), this does not leave the test, so the state of the folder is still
            // checked.
            ADD_FAILURE() << "the failed write is reported to the caller";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "disk full");
        }
        EXPECT_EQ(readFile(kId + ".lwpreset"), kDocument);
        EXPECT_EQ(PresetDocument::read(readFile(kId + ".lwpreset")).defaultDisplayName(), "Café Night");
        EXPECT_EQ(filesInFolder(), std::vector<std::string>{kId + ".lwpreset"}) << "no temporary file is left";
    }
}

TEST_F(DocumentPresetStoreTest, TheFileManagerCreatesReusesAndDeletesByName) {
    // The missing subfolder is created along with the file, and the full path is returned.
    const std::filesystem::path created = finish(fileManager->createFile("sub/new.lwpreset"));
    EXPECT_EQ(created, folder / "sub" / "new.lwpreset");
    EXPECT_TRUE(finish(fileManager->existsFile("sub/new.lwpreset")));
    // A folder counts as existing too, not only a file.
    EXPECT_TRUE(finish(fileManager->existsFile("sub")));

    writeFile("kept.lwpreset", "content");
    // Creating a file that is already there must neither fail nor empty it.
    finish(fileManager->createFile("kept.lwpreset"));
    EXPECT_EQ(readFile("kept.lwpreset"), "content");
    // A document that is also linked under another name stays as it is.
    std::filesystem::create_hard_link(folder / "kept.lwpreset", folder / "sub" / "backup.lwpreset");
    finish(fileManager->createFile("kept.lwpreset"));
    EXPECT_EQ(readFile("kept.lwpreset"), "content");
    // The text alone would not reveal a file replaced by an equal copy. Renaming a new file over
    // the old name would cut the link and bring the count down to 1.
    EXPECT_EQ(std::filesystem::hard_link_count(folder / "kept.lwpreset"), 2u);

    finish(fileManager->deleteFile("kept.lwpreset"));
    EXPECT_FALSE(finish(fileManager->existsFile("kept.lwpreset")));
    // The file manager reports a missing file as an error, whereas the store's remove accepts it
    // silently.
    Task<void> missing = fileManager->deleteFile("kept.lwpreset");
    ASSERT_TRUE(pumpUntil([&] { return missing.isDone(); }));
    EXPECT_THROW(missing.result(), std::filesystem::filesystem_error);
}

// The database side of a start's check: records by id, nothing else.
class RecordsById : public IPresetDataDataProvider {
public:
    // Files the preset under its own id and ignores the one passed in.
    Task<void> create(std::string, PresetData preset) override {
        records.insert_or_assign(preset.id().text(), preset);
        co_return;
    }
    Task<std::optional<PresetData>> read(std::string id) override {
        const auto found = records.find(id);
        co_return found == records.end() ? std::nullopt : std::optional<PresetData>(found->second);
    }
    Task<void> update(std::string, PresetData) override { co_return; }
    Task<void> remove(std::string) override { co_return; }
    // Empty even when records holds presets, so a check that relied on listing them would find
    // nothing to do here; read by id is the only way to a record.
    Task<std::vector<PresetData>> getAllPresets() override { co_return std::vector<PresetData>{}; }
    Task<std::optional<PresetData>> getByVornAssetVariantId(std::int64_t) override { co_return std::nullopt; }
    Task<std::optional<PresetData>> getByVornAssetVariantProductionCode(std::string) override {
        co_return std::nullopt;
    }
    std::map<std::string, PresetData> records;
};

// What a save cut off by a kill leaves (the record is always stored before the document is
// written), and what the next start makes of it.
TEST_F(DocumentPresetStoreTest, AStartFinishesSavesCutOffBetweenTheDatabaseAndTheDocument) {
    const std::string name = kId + ".lwpreset";
    const std::string otherId = "7e7e7e7e-1f0b-11ef-9a3c-0242ac120002";
    const std::string newer = PresetDocument::write(renamed(preset, "Dawn"));
    // document and part are what lies on the disk before the start, with nullopt for no such file.
    // written says whether the start has to write the document, and documentAfter is its text
    // afterwards in either case.
    struct Case {
        const char* what;
        bool recordIsNewer;
        std::optional<std::string> document;
        std::optional<std::string> part;
        bool written;
        std::string documentAfter;
    };
    // The record decides in every case. With the part cut at 40 bytes the full newer text can only
    // come from the record, and in the last case document and record agree, so nothing is written.
    const std::vector<Case> cases = {
        {"killed before the new document was begun", true, kDocument, std::nullopt, true, newer},
        {"killed before the rename: the complete part beside the old document", true, kDocument, newer, true, newer},
        {"killed half-way into the part", true, kDocument, newer.substr(0, 40), true, newer},
        {"a new preset killed before its first document was renamed", false, std::nullopt, kDocument, true, kDocument},
        {"nothing cut off", false, kDocument, std::nullopt, false, kDocument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty folder, as files of the case before would change the
        // outcome.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        RecordsById records;
        records.records.insert_or_assign(kId, c.recordIsNewer ? renamed(preset, "Dawn") : preset);
        if (c.document) writeFile(name, *c.document);
        // The part under the temporary name the write gave it, letters of its own choice.
        if (c.part) writeFile("." + name + ".k3Xq9Z.tmp", *c.part);
        // A document without record (a shared preset not installed yet) and a stale part
        // without record are none of the database's business; the part goes.
        writeFile(otherId + ".lwpreset", "{}");
        writeFile("." + otherId + ".lwpreset.Pq7Rt2.tmp", "{");
        // Names that are no temporary name of the program's: another's files, which stay.
        writeFile(name + ".tmp", "a file of someone else's");
        // Has the leading dot and the ending but no letters between them, so it must not be taken
        // for a part.
        writeFile("." + name + ".tmp", "another");

        // The answer lists the file names of the documents written, not the preset ids.
        const std::vector<std::string> written = finish(store->bringInLineWith(records));

        EXPECT_EQ(written, c.written ? std::vector<std::string>{name} : std::vector<std::string>{});
        // The same four files remain in every case: both parts are gone, and the document is there
        // even where it was missing before. The list is sorted because filesInFolder returns
        // sorted names.
        std::vector<std::string> left = {"." + name + ".tmp", name, otherId + ".lwpreset", name + ".tmp"};
        std::sort(left.begin(), left.end());
        EXPECT_EQ(filesInFolder(), left);
        EXPECT_EQ(readFile(name), c.documentAfter);
        // Its content is no complete preset, yet without a record it must be left exactly as it
        // was.
        EXPECT_EQ(readFile(otherId + ".lwpreset"), "{}");
        // In line now: a second start writes nothing.
        EXPECT_TRUE(finish(store->bringInLineWith(records)).empty());
    }
}

}  // namespace
}  // namespace lw::test
