#include "storage/vault.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <QTemporaryDir>

#include <openssl/evp.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "unprivileged_run.h"

namespace lw::test {
namespace {

// A small catalogue of its own: a keyed top-level class with an embedded list and a link.
struct NoteItem {
    std::string text;
    std::vector<std::int64_t> marks;

    static const RecordSchema& schema() {
        static const RecordSchema schema{"NoteItem",
                                         RecordKind::embedded,
                                         {{"text", PropertyType::text}, {"marks", PropertyType::integer, false, true}}};
        return schema;
    }
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("text", self.text);
        visit("marks", self.marks);
    }
    bool operator==(const NoteItem&) const = default;
};

struct Folder {
    std::string name;
    std::optional<std::int64_t> size;

    static const RecordSchema& schema() {
        static const RecordSchema schema{
            "Folder",
            RecordKind::topLevel,
            {{"name", PropertyType::text, false, false, {}, true}, {"size", PropertyType::integer, true}}};
        return schema;
    }
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("name", self.name);
        visit("size", self.size);
    }
    bool operator==(const Folder&) const = default;
};

struct Note {
    std::string id;
    std::string title;
    bool pinned = false;
    double weight = 0.0;
    DateTime changed;
    std::vector<std::string> tags;
    std::vector<NoteItem> items;
    std::optional<NoteItem> cover;
    VaultLink<Folder> folder;

    static const RecordSchema& schema() {
        static const RecordSchema schema{"Note",
                                         RecordKind::topLevel,
                                         {{"id", PropertyType::text, false, false, {}, true},
                                          {"title", PropertyType::text},
                                          {"pinned", PropertyType::boolean},
                                          {"weight", PropertyType::real},
                                          {"changed", PropertyType::timestamp},
                                          {"tags", PropertyType::text, false, true},
                                          {"items", PropertyType::embeddedObject, false, true, "NoteItem"},
                                          {"cover", PropertyType::embeddedObject, true, false, "NoteItem"},
                                          {"folder", PropertyType::link, true, false, "Folder"}}};
        return schema;
    }
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("id", self.id);
        visit("title", self.title);
        visit("pinned", self.pinned);
        visit("weight", self.weight);
        visit("changed", self.changed);
        visit("tags", self.tags);
        visit("items", self.items);
        visit("cover", self.cover);
        visit("folder", self.folder);
    }
    bool operator==(const Note&) const = default;
};

const std::vector<int> kKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

class VaultTest : public ::testing::Test {
protected:
    VaultConfiguration config(std::int64_t version = 1, std::vector<const RecordSchema*> schemas = {}) {
        VaultConfiguration configuration;
        configuration.schemas =
            schemas.empty() ? std::vector<const RecordSchema*>{&Note::schema(), &NoteItem::schema(), &Folder::schema()}
                            : schemas;
        configuration.path = path;
        configuration.schemaVersion = version;
        configuration.encryptionKey = kKey;
        return configuration;
    }

    std::string fileBytes() const {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static Note note(std::string id, std::string title) {
        Note note;
        note.id = std::move(id);
        note.title = std::move(title);
        note.weight = 0.25;
        note.changed = DateTime(1'700'000'000'123'456, true);
        note.tags = {"category=User", "universe=Lore"};
        note.items = {NoteItem{"first", {1, 2}}, NoteItem{"second", {}}};
        return note;
    }

    QTemporaryDir dir;
    std::string path = dir.filePath("notes.vault").toStdString();
};

TEST_F(VaultTest, RecordsRoundTripWithTheirEmbeddedListsAndLinks) {
    auto vault = Vault::open(config());
    Note written = note("a", "Ravenhold");
    written.cover = NoteItem{"cover", {7}};
    written.folder = Folder{"Campaign", 3};
    vault->write([&] { vault->add(written); });

    auto read = vault->find<Note>(std::string("a"));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, written);
    EXPECT_TRUE(read->changed.isUtc());
    ASSERT_TRUE(read->folder);
    EXPECT_NE(read->folder.rowId(), 0);
    EXPECT_EQ(vault->count<Folder>(), 1);
    EXPECT_FALSE(vault->find<Note>(std::string("b")).has_value());
}

// A write the folder or the file refuses names the file and the system's reason, not only the
// library's own words, and loses nothing. A read-only folder: the journal cannot be made
// beside the file. A read-only file: the database opens to read only.
TEST_F(VaultTest, AWriteTheFolderOrTheFileRefusesNamesTheFileAndTheReason) {
    if (ranAsAnUnprivilegedUser()) return;
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        bool fileReadOnly;
        std::string said;
    };
    const Case cases[] = {
        {"read-only folder", false, "unable to open database file (" + path + "-journal: Permission denied)"},
        {"read-only file", true, "attempt to write a readonly database (" + path + ": Permission denied)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(path);
        {
            auto vault = Vault::open(config());
            vault->write([&] { vault->add(note("a", "Ravenhold")); });
        }
        const fs::path refusing = c.fileReadOnly ? fs::path(path) : fs::path(dir.path().toStdString());
        fs::permissions(refusing, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        auto vault = Vault::open(config());
        std::string message;
        try {
            vault->write([&] { vault->add(note("b", "Harbour")); });
        } catch (const VaultException& refused) {
            message = refused.message();
        }
        EXPECT_NE(message.find(c.said), std::string::npos) << message;
        EXPECT_EQ(vault->count<Note>(), 1);
        EXPECT_TRUE(vault->find<Note>(std::string("a")).has_value());
        vault.reset();
        fs::permissions(refusing, fs::perms::owner_write, fs::perm_options::add);
    }
}

// A full disk: the write fails naming the file and the reason, and what was stored stays.
TEST_F(VaultTest, AWriteOnAFullDiskNamesTheFileAndTheReason) {
    namespace fs = std::filesystem;
    const fs::path folder = dir.path().toStdString();
    ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k,mode=0700"), 0) << std::strerror(errno);
    struct Unmount {
        fs::path folder;
        ~Unmount() { ::umount2(folder.c_str(), MNT_DETACH); }
    } unmount{folder};
    auto vault = Vault::open(config());
    vault->write([&] { vault->add(note("a", "Ravenhold")); });
    {
        // Blocks until the file system has none left.
        std::ofstream filler(folder / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        for (int i = 0; i < 128 && filler; ++i) filler.write(block.data(), block.size()).flush();
    }
    std::string message;
    try {
        vault->write([&] {
            for (int i = 0; i < 64; ++i) vault->add(note("b" + std::to_string(i), std::string(4096, 'x')));
        });
    } catch (const VaultException& refused) {
        message = refused.message();
    }
    EXPECT_NE(message.find(" (" + path + ": No space left on device)"), std::string::npos) << message;
    vault.reset();
    fs::remove(folder / "filler");
    auto reopened = Vault::open(config());
    EXPECT_EQ(reopened->count<Note>(), 1);
}

TEST_F(VaultTest, TheFileIsEncryptedAndOnlyTheRightKeyReadsIt) {
    {
        auto vault = Vault::open(config());
        vault->write([&] { vault->add(note("a", "Secret Ravenhold Chronicle")); });
    }
    const std::string bytes = fileBytes();
    ASSERT_FALSE(bytes.empty());
    for (const char* text : {"Secret Ravenhold Chronicle", "universe=Lore", "Note", "SQLite format 3", "_vault_meta"}) {
        EXPECT_EQ(bytes.find(text), std::string::npos) << text;
    }

    VaultConfiguration wrong = config();
    wrong.encryptionKey = {1, 2, 3};
    try {
        Vault::open(wrong);
        FAIL() << "a wrong key opens nothing";
    } catch (const VaultException& error) {
        EXPECT_NE(error.message().find("file is encrypted or is not a database"), std::string::npos) << error.message();
    }
    EXPECT_EQ(fileBytes(), bytes);

    auto vault = Vault::open(config());
    EXPECT_EQ(vault->find<Note>(std::string("a"))->title, "Secret Ravenhold Chronicle");
}

// Runs SQL on the file with the right key, past the Vault: what a tampering hand could do.
void tamperWithVaultFile(const std::string& path, const std::vector<int>& key, const std::string& sql) {
    const std::vector<unsigned char> bytes(key.begin(), key.end());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    ASSERT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &digestSize, EVP_sha256(), nullptr), 1);
    std::string pragma = "PRAGMA key = \"x'";
    for (unsigned int i = 0; i < digestSize; ++i) {
        const char hex[] = "0123456789abcdef";
        pragma += hex[digest[i] >> 4];
        pragma += hex[digest[i] & 15];
    }
    pragma += "'\"; PRAGMA cipher_page_size = 4096; ";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    char* error = nullptr;
    const int result = sqlite3_exec(db, (pragma + sql).c_str(), nullptr, nullptr, &error);
    const std::string text = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close_v2(db);
    ASSERT_EQ(result, SQLITE_OK) << text;
}

// The layout table again, without the constraints a damaged or tampered file lacks.
const std::string kLooseLayouts =
    "CREATE TABLE loose (class TEXT, layout TEXT); INSERT INTO loose SELECT * FROM _vault_meta; "
    "DROP TABLE _vault_meta; ALTER TABLE loose RENAME TO _vault_meta; ";

// A damaged or tampered file fails the open with the database exception and stays as it
// was; the open that may discard the file replaces it with an empty one.
TEST_F(VaultTest, ADamagedFileFailsTheOpenAndTheDiscardingOpenReplacesIt) {
    struct Case {
        const char* name;
        std::function<void()> damage;
        const char* message;
    };
    const Case cases[] = {
        {"random bytes",
         [&] {
             std::mt19937 random(51);
             std::string bytes(8192, '\0');
             for (char& byte : bytes) byte = static_cast<char>(random());
             std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
         },
         "file is encrypted or is not a database"},
        {"damaged header",
         [&] {
             std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
             file.write("0123456789abcdef", 16);
         },
         "file is encrypted or is not a database"},
        {"NULL layout",
         [&] { tamperWithVaultFile(path, kKey, kLooseLayouts + "UPDATE _vault_meta SET layout = NULL"); },
         "The database file is damaged: the layout of '"},
        {"NULL class", [&] { tamperWithVaultFile(path, kKey, kLooseLayouts + "UPDATE _vault_meta SET class = NULL"); },
         "The database file is damaged: a class name is not a text"},
        {"layout of bytes", [&] { tamperWithVaultFile(path, kKey, "UPDATE _vault_meta SET layout = X'7B7D'"); },
         "is not a text"},
        {"layout that is no JSON", [&] { tamperWithVaultFile(path, kKey, "UPDATE _vault_meta SET layout = '{'"); },
         "parse error"},
        {"layout nested too deep",
         [&] { tamperWithVaultFile(path, kKey, "UPDATE _vault_meta SET layout = '" + std::string(100000, '[') + "'"); },
         "nest deeper than 512 levels"},
        {"layout of another shape",
         [&] { tamperWithVaultFile(path, kKey, R"(UPDATE _vault_meta SET layout = '{"kind": 3}')"); },
         "type must be string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vault::deleteFiles(path);
        {
            auto vault = Vault::open(config());
            vault->write([&] { vault->add(note("a", "kept")); });
        }
        c.damage();
        const std::string damaged = fileBytes();
        try {
            Vault::open(config());
            ADD_FAILURE() << "a damaged file opens";
        } catch (const VaultException& error) {
            EXPECT_NE(error.message().find(c.message), std::string::npos) << error.message();
        }
        EXPECT_EQ(fileBytes(), damaged);

        VaultConfiguration discarding = config();
        discarding.shouldDeleteIfMigrationNeeded = true;
        auto replaced = Vault::open(discarding);
        EXPECT_TRUE(replaced->discardedExistingFile());
        EXPECT_EQ(replaced->count<Note>(), 0);
        replaced.reset();
        EXPECT_NO_THROW(Vault::open(config()));
    }
}

// A key that cannot be one is refused before the file is touched, by every open.
TEST_F(VaultTest, KeysThatAreNoBytesAreRefused) {
    {
        auto vault = Vault::open(config());
        vault->write([&] { vault->add(note("a", "kept")); });
    }
    const std::string bytes = fileBytes();
    for (std::vector<int> key : {std::vector<int>{}, std::vector<int>{256}, std::vector<int>{-1}}) {
        for (const bool discard : {false, true}) {
            VaultConfiguration configuration = config();
            configuration.encryptionKey = key;
            configuration.shouldDeleteIfMigrationNeeded = discard;
            EXPECT_THROW(Vault::open(configuration), VaultException);
        }
    }
    EXPECT_EQ(fileBytes(), bytes);
}

TEST_F(VaultTest, AddWithReplacementUpdatesInPlaceKeepingOrderAndLinks) {
    auto vault = Vault::open(config());
    vault->write([&] {
        Note first = note("a", "first");
        first.folder = Folder{"Campaign", 1};
        vault->add(first);
        vault->add(note("b", "second"));
    });
    const std::int64_t folderRow = vault->find<Note>(std::string("a"))->folder.rowId();

    vault->write([&] {
        Folder replaced{"Campaign", 9};
        vault->add(replaced, true);
        vault->add(note("a", "first again"), true);
    });
    const std::vector<Note> notes = vault->all<Note>();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].title, "first again");
    EXPECT_EQ(notes[1].title, "second");
    EXPECT_EQ(vault->findRow<Folder>(std::string("Campaign"))->rowId, folderRow);

    // A link by row id finds the target as it is now.
    vault->write([&] {
        Note linked = note("c", "linked");
        linked.folder = VaultLink<Folder>::stored(folderRow, Folder{});
        vault->add(linked);
    });
    EXPECT_EQ(vault->find<Note>(std::string("c"))->folder->size, 9);
}

TEST_F(VaultTest, DuplicateKeysWithoutReplacementFailAndLeaveTheRecord) {
    auto vault = Vault::open(config());
    vault->write([&] { vault->add(note("a", "kept")); });
    try {
        vault->write([&] {
            vault->add(note("z", "written first"));
            vault->add(note("a", "duplicate"));
        });
        FAIL() << "the duplicate key is refused";
    } catch (const VaultException& error) {
        EXPECT_EQ(error.message(),
                  "Attempting to create an object of type 'Note' with an existing primary key value 'a'.");
    }
    EXPECT_EQ(vault->find<Note>(std::string("a"))->title, "kept");
    EXPECT_FALSE(vault->find<Note>(std::string("z")).has_value()) << "the whole transaction rolled back";
}

TEST_F(VaultTest, WritesNeedATransactionAndTransactionsDoNotNest) {
    auto vault = Vault::open(config());
    EXPECT_THROW(vault->add(note("a", "outside")), VaultException);
    vault->write([&] { EXPECT_THROW(vault->write([] {}), VaultException); });
    EXPECT_EQ(vault->count<Note>(), 0);
}

TEST_F(VaultTest, RowIdsAreNeverReusedAndDeletedLinkTargetsReadAsAbsent) {
    auto vault = Vault::open(config());
    vault->write([&] {
        Note linked = note("a", "linked");
        linked.folder = Folder{"Gone", std::nullopt};
        vault->add(linked);
        vault->add(note("b", "last"));
    });
    const std::int64_t lastRow = vault->findRow<Note>(std::string("b"))->rowId;
    vault->write([&] {
        vault->remove<Note>(std::string("b"));
        vault->remove<Folder>(std::string("Gone"));
    });
    vault->write([&] { vault->add(note("c", "new")); });
    EXPECT_GT(vault->findRow<Note>(std::string("c"))->rowId, lastRow);
    EXPECT_FALSE(vault->find<Note>(std::string("a"))->folder);
}

// A holder of links in each place a link can sit: its own column, a list, an embedded record.
struct ShelfLabel {
    std::string text;
    VaultLink<Folder> folder;
    static const RecordSchema& schema() {
        static const RecordSchema schema{
            "ShelfLabel",
            RecordKind::embedded,
            {{"text", PropertyType::text}, {"folder", PropertyType::link, true, false, "Folder"}}};
        return schema;
    }
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("text", self.text);
        visit("folder", self.folder);
    }
};
struct Shelf {
    std::string id;
    VaultLink<Folder> folder;
    std::vector<VaultLink<Folder>> folders;
    std::optional<ShelfLabel> label;
    static const RecordSchema& schema() {
        static const RecordSchema schema{"Shelf",
                                         RecordKind::topLevel,
                                         {{"id", PropertyType::text, false, false, {}, true},
                                          {"folder", PropertyType::link, true, false, "Folder"},
                                          {"folders", PropertyType::link, false, true, "Folder"},
                                          {"label", PropertyType::embeddedObject, true, false, "ShelfLabel"}}};
        return schema;
    }
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("id", self.id);
        visit("folder", self.folder);
        visit("folders", self.folders);
        visit("label", self.label);
    }
};

TEST_F(VaultTest, DeletingALinkTargetClearsEveryLinkToItAndARecreatedTargetIsNotLinked) {
    auto vault = Vault::open(
        config(1, {&Shelf::schema(), &ShelfLabel::schema(), &Folder::schema(), &Note::schema(), &NoteItem::schema()}));
    vault->write([&] {
        const std::int64_t a = vault->add(Folder{"A", 1});
        const std::int64_t b = vault->add(Folder{"B", 2});
        const auto linkA = VaultLink<Folder>::stored(a, Folder{"A", 1});
        const auto linkB = VaultLink<Folder>::stored(b, Folder{"B", 2});
        vault->add(Shelf{"one", linkA, {linkA, linkB, linkA}, ShelfLabel{"tag", linkA}});
        vault->add(Shelf{"two", linkB, {linkB}, ShelfLabel{"tag", linkB}});
        Note note = VaultTest::note("n", "note");
        note.folder = linkA;
        vault->add(note);
    });
    const std::int64_t rowB = vault->findRow<Folder>(std::string("B"))->rowId;

    vault->write([&] { vault->remove<Folder>(std::string("A")); });
    const auto shelves = vault->objects("Shelf");
    ASSERT_EQ(shelves.size(), 2u);
    EXPECT_TRUE(shelves[0].values.at("folder").is_null());
    EXPECT_EQ(shelves[0].values.at("folders"), OrderedJson::array({rowB}));
    EXPECT_TRUE(shelves[0].values.at("label").at("folder").is_null());
    EXPECT_EQ(shelves[0].values.at("label").at("text"), "tag");
    EXPECT_EQ(shelves[1].values.at("folder"), rowB) << "a link to another record stays";
    EXPECT_EQ(vault->query<Shelf>({"\"folder\" IS NOT NULL", {}, {}}).size(), 1u);
    EXPECT_EQ(vault->query<Note>({"\"folder\" IS NOT NULL", {}, {}}).size(), 0u);

    vault->write([&] { vault->add(Folder{"A", 5}); });
    const Shelf one = *vault->find<Shelf>(std::string("one"));
    EXPECT_FALSE(one.folder) << "a new record under the old key is another record";
    ASSERT_EQ(one.folders.size(), 1u);
    EXPECT_EQ(one.folders[0]->name, "B");

    vault->write([&] { vault->removeAll<Folder>(); });
    for (const VaultObject& shelf : vault->objects("Shelf")) {
        EXPECT_TRUE(shelf.values.at("folder").is_null());
        EXPECT_EQ(shelf.values.at("folders"), OrderedJson::array());
        EXPECT_TRUE(shelf.values.at("label").at("folder").is_null());
    }
}

TEST_F(VaultTest, QueriesBindTheirArgumentsAndSortOnRequest) {
    auto vault = Vault::open(config());
    vault->write([&] {
        vault->add(note("a", "x' OR 1=1 --"));
        vault->add(note("b", "plain"));
        Note heavy = note("c", "plain");
        heavy.weight = 5.0;
        vault->add(heavy);
    });
    EXPECT_EQ(vault->query<Note>({"title = ?", {std::string("x' OR 1=1 --")}, {}}).size(), 1u);
    const auto sorted = vault->query<Note>({"title = ?", {std::string("plain")}, "weight DESC"});
    ASSERT_EQ(sorted.size(), 2u);
    EXPECT_EQ(sorted[0].id, "c");
}

TEST_F(VaultTest, ANewerFileOrAChangedLayoutAtTheSameVersionIsRefused) {
    Vault::open(config(3));
    try {
        Vault::open(config(2));
        FAIL();
    } catch (const VaultException& error) {
        EXPECT_EQ(error.message(), "Provided schema version 2 is less than last set version 3.");
    }
    try {
        Vault::open(config(3, {&Folder::schema()}));
    } catch (...) {
        FAIL() << "a subset of the stored classes opens";
    }
    static const RecordSchema changed{
        "Folder", RecordKind::topLevel, {{"name", PropertyType::text, false, false, {}, true}}};
    EXPECT_THROW(Vault::open(config(3, {&changed})), VaultException);
}

TEST_F(VaultTest, TheDeletionSwitchDiscardsAFileThatWouldNeedAMigration) {
    {
        auto vault = Vault::open(config(1));
        vault->write([&] { vault->add(note("a", "old")); });
    }
    VaultConfiguration same = config(1);
    same.shouldDeleteIfMigrationNeeded = true;
    EXPECT_EQ(Vault::open(same)->count<Note>(), 1) << "nothing to migrate: the file opens unchanged";

    VaultConfiguration newer = config(2);
    newer.shouldDeleteIfMigrationNeeded = true;
    bool called = false;
    newer.migrationCallback = [&](VaultMigration&, std::int64_t) { called = true; };
    auto vault = Vault::open(newer);
    EXPECT_EQ(vault->count<Note>(), 0);
    EXPECT_FALSE(called);
    vault.reset();
    EXPECT_NO_THROW(Vault::open(config(2)));
}

// Version 2 of the notes: "title" renamed "name", "weight" now an integer, the folder's
// primary key re-keyed by the step.
struct NoteV2 {
    std::string id;
    std::string name;
    bool pinned = false;
    std::int64_t weight = 0;
    std::vector<std::string> tags;
    std::vector<NoteItem> items;
    VaultLink<Folder> folder;

    static const RecordSchema& schema() {
        static const RecordSchema schema{"Note",
                                         RecordKind::topLevel,
                                         {{"id", PropertyType::text, false, false, {}, true},
                                          {"name", PropertyType::text},
                                          {"pinned", PropertyType::boolean},
                                          {"weight", PropertyType::integer},
                                          {"tags", PropertyType::text, false, true},
                                          {"items", PropertyType::embeddedObject, false, true, "NoteItem"},
                                          {"folder", PropertyType::link, true, false, "Folder"}}};
        return schema;
    }
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("id", self.id);
        visit("name", self.name);
        visit("pinned", self.pinned);
        visit("weight", self.weight);
        visit("tags", self.tags);
        visit("items", self.items);
        visit("folder", self.folder);
    }
};

TEST_F(VaultTest, AMigrationCarriesUnchangedPropertiesByRowIdAndRunsTheStep) {
    {
        auto vault = Vault::open(config(1));
        vault->write([&] {
            Note linked = note("a", "Ravenhold");
            linked.pinned = true;
            linked.folder = Folder{"Campaign", 2};
            vault->add(linked);
            vault->add(note("b", "Deleted"));
            vault->add(note("c", "Last"));
            vault->remove<Note>(std::string("c"));
        });
    }
    VaultConfiguration next = config(2, {&NoteV2::schema(), &NoteItem::schema(), &Folder::schema()});
    std::int64_t seenVersion = 0;
    next.migrationCallback = [&](VaultMigration& migration, std::int64_t oldVersion) {
        seenVersion = oldVersion;
        for (const VaultDynamicObject& old : migration.oldRealm().all("Note")) {
            auto counterpart = migration.findInNewRealm<NoteV2>(old);
            ASSERT_TRUE(counterpart.has_value());
            counterpart->record.name = old.getText("title");
            migration.newRealm().put(counterpart->rowId, counterpart->record);
            EXPECT_THROW(old.getInt("title"), VaultException);
            EXPECT_THROW(old.getText("missing"), VaultException);
        }
        // Keys are checked only after the step, so a step may pass through a duplicate.
        const std::int64_t copy = migration.newRealm().insertObject("Folder", OrderedJson{{"name", "Campaign"}});
        migration.newRealm().put(copy, Folder{"Second", std::nullopt});
    };
    auto vault = Vault::open(next);
    EXPECT_EQ(seenVersion, 1);
    EXPECT_EQ(vault->schemaVersion(), 2);
    const auto notes = vault->rows<NoteV2>();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].record.name, "Ravenhold");
    EXPECT_TRUE(notes[0].record.pinned);
    EXPECT_EQ(notes[0].record.weight, 0) << "a property whose type changed starts empty";
    EXPECT_EQ(notes[0].record.items, (std::vector<NoteItem>{{"first", {1, 2}}, {"second", {}}}));
    ASSERT_TRUE(notes[0].record.folder);
    EXPECT_EQ(notes[0].record.folder->size, 2);
    EXPECT_EQ(vault->count<Folder>(), 2);

    vault->write([&] { vault->add(NoteV2{"d", "after", false, 0, {}, {}, {}}); });
    EXPECT_GT(vault->findRow<NoteV2>(std::string("d"))->rowId, 3) << "the deleted row's id stays used";
}

TEST_F(VaultTest, AFailingMigrationLeavesTheFileAsItWas) {
    {
        auto vault = Vault::open(config(1));
        vault->write([&] { vault->add(note("a", "kept")); });
    }
    const std::string before = fileBytes();
    struct Case {
        const char* name;
        VaultMigrationCallback step;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"the step throws", [](VaultMigration&, std::int64_t) { throw VaultException("step failed"); }, "step failed"},
        {"the step leaves a duplicate key",
         [](VaultMigration& migration, std::int64_t) {
             migration.newRealm().insertObject("Note", OrderedJson{{"id", "a"}});
         },
         "Primary key property 'Note.id' has duplicate values after migration."},
    };
    for (const Case& c : cases) {
        VaultConfiguration next = config(2, {&NoteV2::schema(), &NoteItem::schema(), &Folder::schema()});
        next.migrationCallback = c.step;
        try {
            Vault::open(next);
            ADD_FAILURE() << c.name;
        } catch (const VaultException& error) {
            EXPECT_EQ(error.message(), c.message) << c.name;
        }
        EXPECT_EQ(fileBytes(), before) << c.name;
        auto vault = Vault::open(config(1));
        EXPECT_EQ(vault->find<Note>(std::string("a"))->title, "kept") << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
}

// A class that turns from top-level into embedded brings its records into their owners.
struct Chapter {
    std::string name;
    static const RecordSchema& schema() {
        static const RecordSchema schema{"Chapter", RecordKind::topLevel, {{"name", PropertyType::text}}};
        return schema;
    }
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("name", self.name);
    }
    bool operator==(const Chapter&) const = default;
};
struct Book {
    std::string id;
    std::vector<VaultLink<Chapter>> chapters;
    static const RecordSchema& schema() {
        static const RecordSchema schema{"Book",
                                         RecordKind::topLevel,
                                         {{"id", PropertyType::text, false, false, {}, true},
                                          {"chapters", PropertyType::link, false, true, "Chapter"}}};
        return schema;
    }
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("id", self.id);
        visit("chapters", self.chapters);
    }
};
struct EmbeddedChapter {
    std::string name;
    std::string id;
    static const RecordSchema& schema() {
        static const RecordSchema schema{
            "Chapter", RecordKind::embedded, {{"name", PropertyType::text}, {"id", PropertyType::text}}};
        return schema;
    }
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("name", self.name);
        visit("id", self.id);
    }
};
struct BookV2 {
    std::string id;
    std::vector<EmbeddedChapter> chapters;
    static const RecordSchema& schema() {
        static const RecordSchema schema{"Book",
                                         RecordKind::topLevel,
                                         {{"id", PropertyType::text, false, false, {}, true},
                                          {"chapters", PropertyType::embeddedObject, false, true, "Chapter"}}};
        return schema;
    }
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("id", self.id);
        visit("chapters", self.chapters);
    }
};

TEST_F(VaultTest, LinkedRecordsBecomeEmbeddedOnlyWhenEachHasOneOwner) {
    {
        auto vault = Vault::open(config(1, {&Book::schema(), &Chapter::schema()}));
        vault->write([&] {
            vault->add(Book{"one", {Chapter{"Arrival"}, Chapter{"Siege"}}});
            vault->add(Chapter{"Orphan"});
        });
    }
    auto vault = Vault::open(config(2, {&BookV2::schema(), &EmbeddedChapter::schema()}));
    const auto books = vault->all<BookV2>();
    ASSERT_EQ(books.size(), 1u);
    ASSERT_EQ(books[0].chapters.size(), 2u);
    EXPECT_EQ(books[0].chapters[0].name, "Arrival");
    EXPECT_EQ(books[0].chapters[1].name, "Siege");
    EXPECT_EQ(books[0].chapters[0].id, "");
    vault.reset();

    std::filesystem::remove(path);
    {
        auto shared = Vault::open(config(1, {&Book::schema(), &Chapter::schema()}));
        shared->write([&] {
            const std::int64_t chapter = shared->add(Chapter{"Shared"});
            shared->add(Book{"one", {VaultLink<Chapter>::stored(chapter, Chapter{"Shared"})}});
            shared->add(Book{"two", {VaultLink<Chapter>::stored(chapter, Chapter{"Shared"})}});
        });
    }
    try {
        Vault::open(config(2, {&BookV2::schema(), &EmbeddedChapter::schema()}));
        FAIL();
    } catch (const VaultException& error) {
        EXPECT_EQ(error.message(),
                  "Cannot convert 'Chapter' to embedded: at least one object has more than one incoming link.");
    }
}

TEST_F(VaultTest, DeletingTheFilesRemovesTheJournalsToo) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        std::ofstream(path + suffix) << "x";
    }
    Vault::deleteFiles(path);
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        EXPECT_FALSE(std::filesystem::exists(path + suffix)) << suffix;
    }
    EXPECT_NO_THROW(Vault::deleteFiles(path));
}

// A journal name taken by a link while the file is open: the engine never follows it (the
// write fails rather than reach the file behind it), and the next open sets the link aside.
TEST_F(VaultTest, ALinkAtTheJournalsNameIsNeverFollowedAndTheNextOpenSetsItAside) {
    const std::filesystem::path outside = std::filesystem::path(dir.path().toStdString()) / "outside";
    std::filesystem::create_directories(outside);
    const std::string journal = path + "-journal";
    {
        auto vault = Vault::open(config());
        vault->write([&] { vault->add(note("a", "Before")); });
        std::filesystem::create_symlink(outside / "not-yet", journal);
        EXPECT_THROW(vault->write([&] { vault->add(note("b", "Through the link")); }), VaultException);
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(outside / "not-yet")));

    auto vault = Vault::open(config());
    EXPECT_EQ(std::filesystem::read_symlink(journal + ".set-aside-1"), outside / "not-yet");
    vault->write([&] { vault->add(note("c", "After")); });
    EXPECT_EQ(vault->count<Note>(), 2);
    EXPECT_TRUE(std::filesystem::is_empty(outside));
}

// The folders above the database are the user's to lay out: a data folder on another disk
// is often reached through a link. The engine's file access answers what its path
// resolution asks of every folder (newer SQLite versions ask for each); only a link at the
// database's own names is refused, and those are set aside before any open.
TEST_F(VaultTest, ADatabaseBelowALinkedFolderOpensAndOnlyItsOwnNamesAreNeverResolved) {
    namespace fs = std::filesystem;
    const fs::path root = dir.path().toStdString();
    const fs::path real = root / "other disk" / "data";
    fs::create_directories(real);
    const fs::path linked = root / "data";
    fs::create_directory_symlink(real, linked);
    path = (linked / "notes.vault").string();
    {
        auto vault = Vault::open(config());
        vault->write([&] { vault->add(note("a", "Below a link")); });
    }
    auto vault = Vault::open(config());
    EXPECT_EQ(vault->count<Note>(), 1);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(real / "notes.vault")));

    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    ASSERT_NE(vfs, nullptr);
    ASSERT_GE(vfs->iVersion, 3);
    const auto readLink =
        reinterpret_cast<ssize_t (*)(const char*, char*, size_t)>(vfs->xGetSystemCall(vfs, "readlink"));
    ASSERT_NE(readLink, nullptr);
    char target[4096];
    const ssize_t length = readLink(linked.c_str(), target, sizeof target);
    ASSERT_GT(length, 0);
    EXPECT_EQ(std::string(target, static_cast<std::size_t>(length)), real.string());
    // A link that appeared at one of the database's names after the open set them aside.
    fs::create_symlink(root / "elsewhere", real / "notes.vault-wal");
    errno = 0;
    EXPECT_EQ(readLink((linked / "notes.vault-wal").c_str(), target, sizeof target), -1);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(readLink((real / "notes.vault-wal").c_str(), target, sizeof target), -1);
}

// A database file that shares its data with a name elsewhere (a backup made of hard links):
// its records stay, in a file of its own, and the other name's file is never written.
TEST_F(VaultTest, AHardLinkedFileKeepsItsRecordsInAFileOfItsOwn) {
    {
        auto vault = Vault::open(config());
        vault->write([&] { vault->add(note("a", "Kept")); });
    }
    const std::string backup = dir.filePath("backup.vault").toStdString();
    std::filesystem::create_hard_link(path, backup);
    const std::string before = fileBytes();

    auto vault = Vault::open(config());
    vault->write([&] { vault->add(note("b", "Added")); });
    EXPECT_EQ(vault->count<Note>(), 2);
    EXPECT_EQ(std::filesystem::hard_link_count(path), 1u);
    EXPECT_EQ(std::filesystem::hard_link_count(backup), 1u);
    std::ifstream in(backup, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), before);
}

}  // namespace
}  // namespace lw::test
