/*
 * Drives a shared preset page from a file path to an installed preset, with fakes for the store,
 * the repository and the installation holder. open() builds the page and waits until the file has
 * been dealt with; install() then hands the page's own copy to FakeInstallHolder, which puts a
 * record into the store, and the page looks for that record through LateRepository before it shows
 * completion. Both fakes share one store, so storeRecord and foundAt decide how the lookup ends.
 * Delays run on the test clock and are stepped with time.advance(), while pumpUntil() waits for a
 * condition. Two smaller groups check file names and name suggestions.
 */
#include "shell/shared_preset_page.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTest>

#include <algorithm>
#include <fstream>

#include "screens/name_field.h"
#include "selection_fakes.h"
#include "test_support.h"
#include "uikit/buttons.h"
#include "uikit/dialogs.h"
#include "uikit/navigator.h"
#include "uikit/popup.h"

namespace lw::test {
namespace {

namespace fs = std::filesystem;

// Installs a handed preset copy after a short while: remembers what it was given, puts a
// record of the new preset into the store unless told to fail, and reports the result as
// the installation holder's local-install record.
class FakeInstallHolder : public Bloc<InstallStatePtr> {
public:
    // The store is the one the test's repository reads, so a record added here is what the page's
    // later exists() call finds.
    explicit FakeInstallHolder(std::shared_ptr<FakePresetStore> store)
        : Bloc<InstallStatePtr>(std::make_shared<InstallState>()), m_store(std::move(store)) {
        // The file is read and noted in handed before the 50 ms delay, and the result is emitted
        // after it. A test can therefore wait for handed to fill and still find the page in its
        // loading view. The event is a reference that is used again after the co_await, so it has
        // to stay alive until the handler ends.
        on<SharedPresetInstallationEvent>([this](const SharedPresetInstallationEvent& event, Emit& emit) -> Task<void> {
            std::ifstream in(event.filePath, std::ios::binary);
            // The content is taken now, because the page's copy is removed with the page and could
            // not be compared later.
            handed.push_back({event.filePath, event.presetName,
                              std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())});
            co_await delay(std::chrono::milliseconds(50));
            // A failure leaves before the store is touched, so a retry under the same name meets
            // no record of the first try.
            if (fail) {
                emit(state()->copyWith(std::nullopt, std::nullopt,
                                       state()->localInstall.copyWith(false, event.presetName, true)));
                co_return;
            }
            // The entry has already been pushed, so the first id is built from 700 + 1 = 701 and
            // the second from 702. Clearing handed starts the numbers again, which would repeat
            // ids if records were stored as well.
            const std::string id = testUuid(700 + static_cast<int>(handed.size()));
            // Without a record the state below still reports success and an id; this is how a test
            // makes the page's verification fail.
            if (storeRecord) {
                PresetData::Fields fields;
                fields.id = UuidValue(id);
                fields.defaultDisplayName = event.presetName;
                m_store->records.push_back(PresetData(fields));
            }
            emit(state()->copyWith(std::nullopt, std::nullopt,
                                   state()->localInstall.copyWith(true, event.presetName, false, id, "fantasy")));
        });
    }
    struct Handed {
        std::string path, name, content;
    };
    // Holds the installations in order of arrival, failed ones included.
    std::vector<Handed> handed;
    bool fail = false;
    bool storeRecord = true;

private:
    std::shared_ptr<FakePresetStore> m_store;
};

// Finds the preset only from a given attempt on.
class LateRepository : public FakePresetRepository {
public:
    using FakePresetRepository::FakePresetRepository;
    // The attempt is noted before the count is compared. With foundAt = 1 the first call already
    // asks the store; with foundAt = 3 calls 1 and 2 answer false and the third asks the store.
    // The noted times let a test measure how far apart the attempts are.
    Task<bool> exists(std::string id) override {
        attempts.push_back(timeSource().now());
        if (static_cast<int>(attempts.size()) < foundAt) co_return false;
        co_return co_await FakePresetRepository::exists(std::move(id));
    }
    int foundAt = 1;
    std::vector<SteadyTime> attempts;
};

// A channel that fails on each request. getFileName() notes the address before it throws, so a
// test can tell which locations were put to the channel at all.
class FailingChannel : public ISharedDataChannel {
public:
    Task<QString> getFileName(QString uri) override {
        asked.push_back(uri);
        throw std::runtime_error("no answer");
        // Not reached, but a co_return in the body is what makes this function a coroutine;
        // without it the exception would leave the call itself instead of arising inside the task.
        co_return QString();
    }
    Task<QByteArray> getFileData(QString) override {
        throw std::runtime_error("no answer");
        co_return QByteArray();
    }
    std::vector<QString> asked;
};

// Searches the whole tree below the dialog, which must not be null, and compares the text exactly,
// case included. The result is null when no button matches, so callers check it before they click.
GradientElevatedButton* dialogButton(QWidget* dialog, const QString& text) {
    for (auto* w : dialog->findChildren<QWidget*>()) {
        if (auto* b = dynamic_cast<GradientElevatedButton*>(w); b != nullptr && b->text() == text) return b;
    }
    return nullptr;
}

// Percent codes are decoded in plain paths as well as in file addresses, and a closing slash is
// ignored, so "/home/gm/folder/" gives "folder". A path of slashes alone has no name. A content
// address is put to the channel, whose exception ends as "no name" instead of reaching the caller.
TEST(PresetFileHelperTest, FileNamesComeFromTheLastPieceOfThePath) {
    FailingChannel channel;
    struct Case {
        QString location;
        std::optional<QString> name;
    };
    const std::vector<Case> cases = {
        {"/home/gm/My Presets/Forest.lwpreset", "Forest.lwpreset"},
        {"file:///home/gm/My%20Presets/Forest.LWPRESET", "Forest.LWPRESET"},
        {"/home/gm/Cave%20Deep.lwpreset", "Cave Deep.lwpreset"},
        {"/home/gm/folder/", "folder"},
        {"///", std::nullopt},
        {"content://media/42", std::nullopt},
    };
    for (const Case& c : cases) {
        Task<std::optional<QString>> task = PresetFileHelper::resolveFileName(c.location, channel);
        // Nothing is pumped between the call and this check, so the task must have finished on its
        // own, even when the channel throws.
        ASSERT_TRUE(task.isDone()) << c.location.toStdString();
        EXPECT_EQ(task.result(), c.name) << c.location.toStdString();
    }
    // One request in total shows that paths and file addresses are settled without the channel,
    // even "///", which yields no name.
    EXPECT_EQ(channel.asked, (std::vector<QString>{"content://media/42"}));
}

// The extension may be in any mix of case but has to stand at the very end of the name.
TEST(PresetFileHelperTest, NamesThatAreAccepted) {
    EXPECT_TRUE(PresetFileHelper::isAcceptableName("Forest.LWPRESET"));
    EXPECT_TRUE(PresetFileHelper::isAcceptableName("a.lwPreset"));
    EXPECT_FALSE(PresetFileHelper::isAcceptableName("Forest.lwpreset.txt"));
}

// For "Forest" both the plain name and #1 are taken, the latter in lower case, so the next free
// number is 2. In the second call the leading blank and the old "#4" are stripped; "Hall" is free,
// so no number is added.
TEST(PresetNameDialogNames, SuggestionsCountTheSameBaseIgnoringCase) {
    EXPECT_EQ(PresetNameDialog::generateUniqueName("Forest", {"Forest", "forest #1"}), "Forest #2");
    EXPECT_EQ(PresetNameDialog::generateUniqueName(" Hall #4", {"Forest"}), "Hall");
}

// The store starts with "Forest" and "forest #1", so a preset called "Forest" clashes with a
// record while "Glade" does not.
class SharedPresetPageWidgetTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        initLogger();
        window.resize(1280, 720);
        window.show();
        PresetData::Fields fields;
        fields.id = UuidValue(testUuid(1));
        fields.defaultDisplayName = "Forest";
        store->records.push_back(PresetData(fields));
        fields.id = UuidValue(testUuid(2));
        fields.defaultDisplayName = "forest #1";
        store->records.push_back(PresetData(fields));
    }
    // The order matters: open routes are closed and the clock is flushed while the page still
    // exists, and the page goes before the bloc it was given.
    void TearDown() override {
        while (OverlayNavigator::of(&window).top()) OverlayNavigator::of(&window).pop();
        time.flush();
        delete page;
        // Objects released with deleteLater() wait for an event loop to come round, so their
        // deletion is forced here, while the window still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        installBloc.reset();
        AppTest::TearDown();
    }

    fs::path writeFile(const std::string& relative, const std::string& text) {
        const fs::path path = fs::path(home) / relative;
        fs::create_directories(path.parent_path());
        // Binary mode keeps the bytes as given, so they can be compared with what the installer
        // received. The stream is a temporary that closes at the end of this statement, so the
        // file is complete before its path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // The name goes into the JSON text unescaped, so it must not contain quotes or backslashes.
    static std::string presetDocument(const std::string& name) {
        return R"({"preset": {"defaultDisplayName": ")" + name +
               R"(", "tags": ["universe=fantasy"], "locals": [], "globals": [], "scenes": [], "special": []}})";
    }

    // Returns once the page is prepared or has asked to go home; the second condition ends the
    // wait for a page without a path. A failed assertion in here leaves open() only, and the
    // calling test runs on.
    void open(std::optional<QString> filePath) {
        SharedPresetPage::Context context;
        context.filePath = std::move(filePath);
        context.presets = repository;
        context.installBloc = installBloc;
        context.goHome = [this] { ++wentHome; };
        context.resetOrchestrationPhase = [this] {
            ++resets;
            return true;
        };
        context.temporaryFolder = fs::path(home) / "cache" / "shared";
        // The old pointer is overwritten, so a test that opens several pages has to delete the
        // previous one first.
        page = new SharedPresetPage(context, &window);
        page->resize(window.size());
        page->show();
        time.flush();
        ASSERT_TRUE(pumpUntil([&] { return page->isPrepared() || wentHome > 0; }));
    }
    // Gives null both when nothing is open and when the topmost content is of another type, so it
    // can show that a dialog is there as well as that it is gone.
    template <class D>
    D* top() {
        auto* route = dynamic_cast<DialogRoute*>(OverlayNavigator::of(&window).top());
        return route ? dynamic_cast<D*>(route->content()) : nullptr;
    }
    // The text may stand anywhere in a line, so whatever the logger writes before it does not
    // matter.
    bool logged(const std::string& text) const {
        for (const std::string& line : logLines()) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }

    QWidget window;
    // Has to stay declared before the repository and the bloc: members are initialised in this
    // order, and both are built from the store.
    std::shared_ptr<FakePresetStore> store = std::make_shared<FakePresetStore>();
    std::shared_ptr<LateRepository> repository = std::make_shared<LateRepository>(store);
    std::shared_ptr<FakeInstallHolder> installBloc = std::make_shared<FakeInstallHolder>(store);
    // Deleted in TearDown(), so a test that deletes the page itself must also set this to null, or
    // it would be deleted twice.
    SharedPresetPage* page = nullptr;
    int wentHome = 0;
    int resets = 0;
};

TEST_F(SharedPresetPageWidgetTest, InstallsAFileAddressWithAnEncodedBlankAndACapitalExtension) {
    const std::string document = presetDocument("Moonlit Glade");
    const fs::path file = writeFile("My Presets/Glade.LWPRESET", document);
    // The address spells the blank as %20 while the folder on disk has a real one, so the page
    // finds the file only if it decodes the address.
    open("file://" + QString::fromStdString(home) + "/My%20Presets/Glade.LWPRESET");
    EXPECT_EQ(page->view(), SharedPresetPage::View::question);
    EXPECT_EQ(page->shownName(), "Moonlit Glade");
    // The page installs from a copy of its own in the temporary folder, with the extension
    // .preset, and not from the file it was handed.
    ASSERT_TRUE(page->localCopyPath());
    EXPECT_EQ(page->localCopyPath()->parent_path(), fs::path(home) / "cache" / "shared");
    EXPECT_EQ(page->localCopyPath()->extension(), ".preset");
    spawn(installBloc->lifetime(), [this] { return page->install(); });
    ASSERT_TRUE(pumpUntil([&] { return !installBloc->handed.empty(); }));
    EXPECT_EQ(page->view(), SharedPresetPage::View::loading);
    EXPECT_EQ(installBloc->handed[0].name, "Moonlit Glade");
    EXPECT_EQ(installBloc->handed[0].path, page->localCopyPath()->string());
    EXPECT_EQ(installBloc->handed[0].content, document);
    // The fake's 50 ms are the whole wait: the record is stored by then and foundAt is 1, so the
    // first lookup succeeds and completion follows at the same moment.
    time.advance(std::chrono::milliseconds(50));
    EXPECT_EQ(page->view(), SharedPresetPage::View::completion);
    EXPECT_EQ(page->universeText(), "fantasy");
    EXPECT_TRUE(logged("Installed preset 'Moonlit Glade' in universe 'fantasy' (verified)"));
    page->leave();
    EXPECT_EQ(wentHome, 1);
    EXPECT_EQ(resets, 1);
    EXPECT_TRUE(logged("UpdateOrchestrationPhase reset to idle"));
}

// With a .json name the content decides: the top level must be an object whose "preset" is an
// object too. A missing display name is accepted and shown as "Unknown", while a rejected file
// keeps the lower-case "unknown" that the page starts with. The last case is well-formed JSON and
// is refused for its 600 nested arrays.
TEST_F(SharedPresetPageWidgetTest, OtherExtensionsAreJudgedByTheirContent) {
    struct Case {
        const char* name;
        std::string text;
        SharedPresetPage::View view;
        QString shown;
    };
    const std::vector<Case> cases = {
        {"preset object", R"({"preset":{"defaultDisplayName":"Cave"}})", SharedPresetPage::View::question, "Cave"},
        {"no display name", R"({"preset": {"locals": "anything"}})", SharedPresetPage::View::question, "Unknown"},
        {"preset list", R"({"preset": []})", SharedPresetPage::View::invalid, "unknown"},
        {"no preset", R"({"meta": {}})", SharedPresetPage::View::invalid, "unknown"},
        {"top-level list", R"([{"preset": {}}])", SharedPresetPage::View::invalid, "unknown"},
        {"not json", R"({"preset": {"defaultDisplayName": "Cut)", SharedPresetPage::View::invalid, "unknown"},
        {"nested too deep",
         R"({"preset": {"defaultDisplayName": "Deep", "x": )" + std::string(600, '[') + std::string(600, ']') + "}}",
         SharedPresetPage::View::invalid, "unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = writeFile(std::string("in/") + c.name + ".json", c.text);
        open(QString::fromStdString(file.string()));
        EXPECT_EQ(page->view(), c.view);
        EXPECT_EQ(page->shownName(), c.shown);
        const bool rejected = c.view == SharedPresetPage::View::invalid;
        const std::string warning = std::string("Rejected file: \"") + c.name + ".json\" — not a valid .lwpreset";
        const std::vector<std::string> lines = logLines();
        // The check works both ways: the warning must be there for a rejected file and absent for
        // an accepted one. It contains the case's own file name, so a line left by an earlier case
        // cannot match.
        EXPECT_EQ(std::any_of(lines.begin(), lines.end(),
                              [&](const std::string& line) {
                                  // The length is compared first because the subtraction that
                                  // follows is unsigned: for a shorter line it would wrap round
                                  // and compare() would throw.
                                  return line.size() >= warning.size() &&
                                         line.compare(line.size() - warning.size(), warning.size(), warning) == 0;
                              }),
                  rejected)
            << "the warning ends with the Part's words";
        delete page;
        page = nullptr;
    }
    EXPECT_TRUE(installBloc->handed.empty());
}

// A file named as a preset (in any case of the extension) is taken by its name: what the
// installation makes of its content is the installation's to say.
TEST_F(SharedPresetPageWidgetTest, APresetFileIsAcceptedByItsNameWithoutAContentTest) {
    struct Case {
        const char* file;
        std::string text;
        QString shown;
    };
    const std::vector<Case> cases = {
        {"cut.lwpreset", R"({"preset": {"defaultDisplayName": "Cut)", "Unknown"},
        {"no preset.LwPreset", R"({"meta": {}})", "Unknown"},
        {"odd locals.LWPRESET", R"({"preset": {"defaultDisplayName": "Odd", "locals": "x"}})", "Odd"},
    };
    // Each file is installed under the name it shows; none of them may clash with the one before.
    installBloc->storeRecord = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        writeFile(std::string("in/") + c.file, c.text);
        open(QString::fromStdString(home + "/in/" + c.file));
        EXPECT_EQ(page->view(), SharedPresetPage::View::question);
        EXPECT_EQ(page->shownName(), c.shown);
        ASSERT_TRUE(page->localCopyPath());
        spawn(installBloc->lifetime(), [this] { return page->install(); });
        ASSERT_TRUE(pumpUntil([&] { return !installBloc->handed.empty(); }));
        EXPECT_EQ(installBloc->handed.back().content, c.text);
        // This covers the fake's delay only. With no record stored the verification is still
        // retrying, and the page is deleted in the middle of it.
        time.advance(std::chrono::milliseconds(50));
        delete page;
        page = nullptr;
        // Emptied so that the wait in the next round sees the next installation and not this one.
        installBloc->handed.clear();
    }
    EXPECT_FALSE(logged("Rejected file"));
}

// A file that cannot be read leaves the question with "Unknown" (the preparation's failure);
// Install then ends in the failure dialog, and its Retry reads the file again.
TEST_F(SharedPresetPageWidgetTest, AFileThatCannotBeReadEndsInTheFailureDialogAndRetryReadsItAgain) {
    const fs::path folder = fs::path(home) / "nowhere";
    const fs::path missing = folder / "Gone.lwpreset";
    const fs::path oversized = writeFile("big/Big.lwpreset", "");
    // Grows the empty file to one byte over the limit, 16777216 + 1 = 16777217 bytes, without
    // writing that much content.
    fs::resize_file(oversized, static_cast<std::uintmax_t>(PresetFileHelper::kMaxPresetBytes) + 1);
    struct Case {
        const char* name;
        fs::path file;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"missing", missing, "Failed prepare SharedPreset: Preset file not found: " + missing.string()},
        {"oversized", oversized, "Failed prepare SharedPreset: The preset file is larger than 16777216 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(QString::fromStdString(c.file.string()));
        EXPECT_EQ(page->view(), SharedPresetPage::View::question);
        EXPECT_EQ(page->shownName(), "Unknown");
        EXPECT_FALSE(page->localCopyPath());
        EXPECT_TRUE(logged(c.reason));
        // The failed reading shows up only now. The page must stop before it hands anything to the
        // bloc, so handed stays empty and the view stays on the question.
        spawn(installBloc->lifetime(), [this] { return page->install(); });
        ASSERT_TRUE(pumpUntil([&] { return top<AttentionDialog>() != nullptr; }));
        auto* failure = top<AttentionDialog>();
        EXPECT_EQ(failure->dialogTitle()->text(), "Installation failed");
        EXPECT_TRUE(installBloc->handed.empty());
        EXPECT_EQ(page->view(), SharedPresetPage::View::question);
        while (OverlayNavigator::of(&window).top()) OverlayNavigator::of(&window).pop();
        delete page;
        page = nullptr;
    }

    // The file turns up: Retry reads it and asks about the preset it holds.
    open(QString::fromStdString(missing.string()));
    spawn(installBloc->lifetime(), [this] { return page->install(); });
    ASSERT_TRUE(pumpUntil([&] { return top<AttentionDialog>() != nullptr; }));
    // The file appears after the failed installation, so the name and the copy checked below can
    // only come from a second reading.
    writeFile("nowhere/Gone.lwpreset", presetDocument("Found Again"));
    auto* retry = dialogButton(top<AttentionDialog>(), "Retry");
    ASSERT_NE(retry, nullptr);
    QTest::mouseClick(retry, Qt::LeftButton, {}, retry->rect().center());
    // The page was already prepared before Retry was pressed, so isPrepared() alone could be true
    // too early; the copy's path exists only after a reading that succeeded.
    ASSERT_TRUE(pumpUntil([&] { return page->isPrepared() && page->localCopyPath().has_value(); }));
    EXPECT_EQ(page->view(), SharedPresetPage::View::question);
    EXPECT_EQ(page->shownName(), "Found Again");
    EXPECT_EQ(top<AttentionDialog>(), nullptr);
    // After a failed reading, Retry leads back to the question and does not install, so the
    // installation has to be started once more.
    spawn(installBloc->lifetime(), [this] { return page->install(); });
    ASSERT_TRUE(pumpUntil([&] { return !installBloc->handed.empty(); }));
    EXPECT_EQ(installBloc->handed[0].name, "Found Again");
}

// Install pressed while the file is still being read waits for it, then installs the
// preset that was read; the page's copy goes with the page once nothing reads it.
TEST_F(SharedPresetPageWidgetTest, InstallPressedWhilePreparingWaitsAndThePagesCopyGoesWithThePage) {
    writeFile("p/Glade.lwpreset", presetDocument("Glade"));
    SharedPresetPage::Context context;
    context.filePath = QString::fromStdString(home + "/p/Glade.lwpreset");
    context.presets = repository;
    context.installBloc = installBloc;
    context.temporaryFolder = fs::path(home) / "cache" / "shared";
    // Built by hand because open() waits until the page is prepared, and here install() has to
    // start before that.
    page = new SharedPresetPage(context, &window);
    EXPECT_FALSE(page->isPrepared());
    EXPECT_EQ(page->shownName(), "unknown");
    spawn(installBloc->lifetime(), [this] { return page->install(); });
    ASSERT_TRUE(pumpUntil([&] { return !installBloc->handed.empty(); }));
    EXPECT_EQ(installBloc->handed[0].name, "Glade");
    time.advance(std::chrono::milliseconds(50));
    ASSERT_TRUE(pumpUntil([&] { return page->view() == SharedPresetPage::View::completion; }));
    // The path is taken while the page exists, since it is needed after the page has been deleted.
    const fs::path copy = *page->localCopyPath();
    EXPECT_TRUE(fs::exists(copy));
    delete page;
    page = nullptr;
    EXPECT_FALSE(fs::exists(copy));
}

// The page calls goHome by itself during opening, which is also what ends the wait in open().
TEST_F(SharedPresetPageWidgetTest, WithoutAPathThePageGoesHome) {
    open(std::nullopt);
    EXPECT_EQ(wentHome, 1);
    EXPECT_TRUE(logged("SharedPresetPage opened without filePath"));
}

TEST_F(SharedPresetPageWidgetTest, ATakenNameAsksForAnotherOneIgnoringCase) {
    writeFile("p/Forest.lwpreset", presetDocument("Forest"));
    open(QString::fromStdString(home + "/p/Forest.lwpreset"));
    spawn(installBloc->lifetime(), [this] { return page->install(); });
    ASSERT_TRUE(pumpUntil([&] { return top<PresetNameDialog>() != nullptr; }));
    auto* dialog = top<PresetNameDialog>();
    // "Forest" and "forest #1" are both in the store, so the dialog proposes number 2.
    EXPECT_EQ(dialog->nameField()->text(), "Forest #2");
    dialog->nameField()->setText("FOREST");
    EXPECT_TRUE(dialog->isInUse());
    EXPECT_FALSE(dialog->isSaveEnabled());
    // The blanks around the name must not reach the installer: " Forest #2 " is handed over as
    // "Forest #2".
    dialog->nameField()->setText(" Forest #2 ");
    dialog->save();
    time.flush();
    ASSERT_EQ(installBloc->handed.size(), 1u);
    EXPECT_EQ(installBloc->handed[0].name, "Forest #2");
}

// The store holds "Forest", yet "forest" goes through without a question. This differs from the
// dialog's own check, which treats "FOREST" as in use.
TEST_F(SharedPresetPageWidgetTest, ALowerCaseNameInstallsAtOnce) {
    writeFile("p/forest.lwpreset", presetDocument("forest"));
    open(QString::fromStdString(home + "/p/forest.lwpreset"));
    spawn(installBloc->lifetime(), [this] { return page->install(); });
    ASSERT_TRUE(pumpUntil([&] { return !installBloc->handed.empty(); }));
    EXPECT_EQ(top<PresetNameDialog>(), nullptr);
    EXPECT_EQ(installBloc->handed[0].name, "forest");
}

// The first two lookups answer false and the third finds the record. The times fit a wait of 200
// ms after each failed attempt: 0, 200, 400. Stepping 399 ms and then 1 ms pins the moment of
// completion exactly.
TEST_F(SharedPresetPageWidgetTest, AVerificationThatSucceedsAtTheThirdAttemptEndsAbout400MsLater) {
    writeFile("p/Glade.lwpreset", presetDocument("Glade"));
    repository->foundAt = 3;
    open(QString::fromStdString(home + "/p/Glade.lwpreset"));
    spawn(installBloc->lifetime(), [this] { return page->install(); });
    ASSERT_TRUE(pumpUntil([&] { return !installBloc->handed.empty(); }));
    time.advance(std::chrono::milliseconds(50));
    const SteadyTime ended = time.now();
    EXPECT_EQ(page->view(), SharedPresetPage::View::loading);
    time.advance(std::chrono::milliseconds(399));
    EXPECT_NE(page->view(), SharedPresetPage::View::completion);
    time.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(page->view(), SharedPresetPage::View::completion);
    ASSERT_EQ(repository->attempts.size(), 3u);
    EXPECT_EQ(repository->attempts[2] - ended, std::chrono::milliseconds(400));
}

TEST_F(SharedPresetPageWidgetTest, AnUnverifiedPresetStillCompletesAfterFiveAttempts) {
    writeFile("p/Glade.lwpreset", presetDocument("Glade"));
    installBloc->storeRecord = false;
    open(QString::fromStdString(home + "/p/Glade.lwpreset"));
    spawn(installBloc->lifetime(), [this] { return page->install(); });
    ASSERT_TRUE(pumpUntil([&] { return !installBloc->handed.empty(); }));
    // The fake's 50 ms come first, then 999 of the 1000 ms that five failed attempts take, or 5 x
    // 200. The last millisecond brings completion, because a failed verification changes the log
    // line but does not hold the page back.
    time.advance(std::chrono::milliseconds(50 + 999));
    EXPECT_NE(page->view(), SharedPresetPage::View::completion);
    time.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(page->view(), SharedPresetPage::View::completion);
    EXPECT_EQ(repository->attempts.size(), 5u);
    EXPECT_TRUE(logged("Installed preset 'Glade' in universe 'fantasy' (verification FAILED)"));
}

// The failed installation returns the page to its question with the dialog on top. Here the file
// was read properly, so Retry installs again at once, unlike Retry after a failed reading, which
// only reads.
TEST_F(SharedPresetPageWidgetTest, AFailedInstallationOffersARetry) {
    writeFile("p/Glade.lwpreset", presetDocument("Glade"));
    installBloc->fail = true;
    open(QString::fromStdString(home + "/p/Glade.lwpreset"));
    spawn(installBloc->lifetime(), [this] { return page->install(); });
    ASSERT_TRUE(pumpUntil([&] { return !installBloc->handed.empty(); }));
    time.advance(std::chrono::milliseconds(50));
    EXPECT_EQ(page->view(), SharedPresetPage::View::question);
    auto* failure = top<AttentionDialog>();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->dialogTitle()->text(), "Installation failed");
    // Switched before the click, because the fake looks at this flag on each installation after
    // its delay.
    installBloc->fail = false;
    auto* retry = dialogButton(failure, "Retry");
    ASSERT_NE(retry, nullptr);
    QTest::mouseClick(retry, Qt::LeftButton, {}, retry->rect().center());
    time.advance(std::chrono::milliseconds(50));
    // Two entries show that the file was handed over a second time. No name dialog comes between,
    // since the failed try stored no record called "Glade".
    EXPECT_EQ(installBloc->handed.size(), 2u);
    EXPECT_EQ(page->view(), SharedPresetPage::View::completion);
}

}  // namespace
}  // namespace lw::test
