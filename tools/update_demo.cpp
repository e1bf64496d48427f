// update-demo: renders the pages of a content update run offscreen to PNG files at
// 1280×720, 1920×1080 and 375×667: the welcome page of a first installation, the download
// confirmation and progress, the tutorial card over the progress of a first installation, the
// developer cache overview of the confirmation, the install confirmation and progress, the
// summary with a failed package, the developer update log, and the developer's overlay switch
// turned on over a later run's progress. Developer pictures carry the overlay switch in the
// app bar. The rows take their kind and size from the catalogue metadata service in the
// service locator, as the program's rows do. With --check it probes each picture where the
// geometry of its widgets says.
//
//   update-demo --shot DIR [--check]

#include <QApplication>
#include <QLabel>
#include <QPainter>

#include <memory>
#include <string>
#include <vector>

#include "backend/vorn_asset_metadata_service.h"
#include "content/asset_rows.h"
#include "demo_shots.h"
#include "devtools/dev_widgets.h"
#include "services/global_data.h"
#include "services/service_locator.h"
#include "services/util.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/indicators.h"
#include "uikit/kit_fonts.h"
#include "update/dev_content_text_area.h"
#include "update/update_pages.h"
#include "update_plan_test_support.h"

namespace {

using namespace lw;
using lw::demo::Probe;

// The route screen's frame around one body page, as UpdateOrchestratorPage lays it out, with
// the developer's overlay switch in developer mode.
class Frame : public QWidget {
public:
    // Takes over `body` as a child, so the page goes away with the frame. Developer mode is asked
    // for once, here: without it m_switch stays null, and changing the mode later neither adds nor
    // removes the switch. The switch gets its fixed place in the app bar now, since resizeEvent
    // does not move it.
    Frame(QWidget* body, bool overlayOn) : m_body(body) {
        body->setParent(this);
        if (Util::isDeveloper()) {
            m_switch = new OverlaySwitchButton({}, this);
            m_switch->setOverlayVisible(overlayOn);
            m_switch->setGeometry(updateAppBarLeadingSlot());
        }
    }
    // Null when the frame was built outside developer mode, so callers test it first.
    OverlaySwitchButton* overlaySwitch() const { return m_switch; }
    // Something over the body, as the tutorial card lies over it.
    void setOverlay(QWidget* overlay) {
        // Qt hides a widget when its parent changes and shows it again along with the new parent,
        // so this has to be called before the frame is shown. The overlay gets its geometry only
        // at the next resize.
        overlay->setParent(this);
        m_overlay = overlay;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintUpdatePageFrame(painter, rect());
    }
    void resizeEvent(QResizeEvent*) override {
        // The body takes the full width and whatever height the app bar leaves, starting right
        // under it.
        m_body->setGeometry(0, kUpdateAppBarHeight, width(), height() - kUpdateAppBarHeight);
        if (m_overlay) {
            m_overlay->setGeometry(m_body->geometry());
            // Lifts the overlay above its siblings. It has the body's geometry, so the app bar and
            // the switch in it stay uncovered.
            m_overlay->raise();
        }
    }

private:
    QWidget* m_body;
    QWidget* m_overlay = nullptr;
    OverlaySwitchButton* m_switch = nullptr;
};

// The packages of the run as the backend lists them: the aliases carry no kind of their own,
// the catalogue knows it and the package's size.
struct DemoPackage {
    // Holds both what the catalogue is fed (alias, kind, bytes) and the texts the rows are then
    // expected to show (kindText, sizeText), so a change to one side needs the matching change on
    // the other.
    test::PlanAlias alias;
    AssetVariantType kind;
    // sizeText is this number in steps of 1024 with one decimal: 13107200 / 1048576 gives "12.5
    // MB", and 358400 / 1024 gives "350.0 KB".
    std::int64_t bytes;
    const char* kindText;
    const char* sizeText;
};

// The list lives until the program ends and never changes, so the pointers packageOfRow returns
// stay valid. Its order counts: demoCandidates, downloadState and installState pick a package's
// reason, fraction or outcome by its position. The arrays of the first two hold five entries, so a
// further package needs an entry in each.
const std::vector<DemoPackage>& demoPackages() {
    static const std::vector<DemoPackage> packages = {
        {{1, 10, "FOREST", "Whispering Forest"}, AssetVariantType::local, 50331648, "Location", "48.0 MB"},
        {{2, 20, "TAVERN", "Busy Tavern"}, AssetVariantType::local, 125829120, "Location", "120.0 MB"},
        {{3, 30, "RAIN", "Heavy Rain"}, AssetVariantType::global, 13107200, "Global", "12.5 MB"},
        {{4, 40, "BATTLE", "Battle Drums"}, AssetVariantType::music, 220200960, "Music", "210.0 MB"},
        {{5, 50, "DOOR", "Creaking Door"}, AssetVariantType::sound, 358400, "Sound", "350.0 KB"},
    };
    return packages;
}

// Keeps the order of demoPackages, on which the states built from it rely.
std::vector<test::PlanAlias> demoAliases() {
    std::vector<test::PlanAlias> aliases;
    for (const DemoPackage& package : demoPackages()) aliases.push_back(package.alias);
    return aliases;
}

// The catalogue metadata service over those packages, registered the way the root registers
// it: under its interface.
void registerDemoCatalogue() {
    auto service = std::make_shared<VornAssetMetadataService>(nullptr);
    std::vector<AliasModel> aliases;
    std::vector<VornAssetVariantReceived> variants;
    std::vector<VornAssetReceived> assets;
    for (const DemoPackage& package : demoPackages()) {
        const test::PlanAlias& alias = package.alias;
        aliases.push_back(alias.model());
        VornAssetVariantReceived variant;
        variant.id = alias.variantId;
        // Keeps the asset ids apart from the variant ids: variant 10 belongs to asset 110, variant
        // 50 to asset 150. The asset pushed below lists the variant in turn, so the two records
        // point at each other.
        variant.assetId = 100 + alias.variantId;
        variant.name = alias.name;
        variant.productionCode = "AV-" + std::to_string(alias.variantId);
        // The same spelling, "hash" plus the alias code, goes into the links of demoCandidates and
        // is what the cache overview picture compares with. All three have to change together.
        variant.hash = "hash" + alias.code;
        // The size travels on the variant while the kind travels on the asset, so a row needs both
        // records to show its full text.
        variant.size = package.bytes;
        variant.aliasIds = {alias.aliasId};
        variants.push_back(variant);
        assets.push_back({variant.assetId, alias.name, package.kind, {alias.variantId}});
    }
    // The lists are moved out and must not be used after this. Processing comes second because it
    // works on what was just handed over.
    service->setReceived(std::move(aliases), std::move(variants), std::move(assets));
    service->processReceived();
    ServiceLocator::instance().registerSingleton<IVornAssetMetadataService>(service);
}

// The package shown by a row, found by the row's name line.
const DemoPackage* packageOfRow(const AliasModelWidget& row) {
    // Compares the first line of the row exactly with each name and takes the first match, so the
    // names in demoPackages have to differ. A row without lines or with an unknown name gives
    // null.
    for (const DemoPackage& package : demoPackages()) {
        if (!row.lines().empty() && row.lines()[0].text == QString::fromStdString(package.alias.name)) return &package;
    }
    return nullptr;
}

// Builds new candidates on each call, so two states never share a candidate object.
std::vector<DownloadCandidatePtr> demoCandidates() {
    std::vector<DownloadCandidatePtr> candidates;
    // Matched to the packages by position: the tavern is an update, the drums a repair, the other
    // three are installs.
    const DownloadReason reasons[] = {DownloadReason::install, DownloadReason::update, DownloadReason::install,
                                      DownloadReason::repair, DownloadReason::install};
    int i = 0;
    for (const test::PlanAlias& alias : demoAliases()) {
        candidates.push_back(
            std::make_shared<DownloadCandidate>(alias.model(), test::planLink(alias.variantId, "hash" + alias.code),
                                                reasons[i++], 0, std::make_shared<VornAlias>(alias.model())));
    }
    return candidates;
}

// Before confirmation every task is queued. After it the forest is completed, the tavern stands at
// 62%, the rain at 18%, and the last two still wait.
DownloadStatePtr downloadState(bool confirmed) {
    DownloadState::Fields fields;
    const std::vector<DownloadCandidatePtr> candidates = demoCandidates();
    // -1 stands for a package that has not begun: it meets neither condition below, so its task
    // keeps the queued kind it started with.
    const double fractions[] = {1.0, 0.62, 0.18, -1, -1};
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        DownloadTask task{candidates[i], DownloadQueued{}};
        if (confirmed && fractions[i] >= 1.0) task.kind = DownloadCompleted{"/tmp/done"};
        if (confirmed && fractions[i] >= 0 && fractions[i] < 1.0) task.kind = DownloadInProgress{fractions[i]};
        fields.tasks.emplace_back(candidates[i], task);
    }
    // Set independently of the packages: this is 1536 × 1048576 bytes, while the five sizes in
    // demoPackages add up to 409827328.
    fields.totalSize = 1610612736;
    fields.confirmed = confirmed;
    return std::make_shared<const DownloadState>(fields);
}

// `view` picks the stage: 0 is the unconfirmed list with everything queued, 1 is a confirmed run
// with two packages installed, the third started and two queued, 2 is a finished run in which the
// fourth package failed and the others completed.
InstallStatePtr installState(int view) {
    InstallTasks tasks;
    int i = 0;
    for (const DownloadCandidatePtr& candidate : demoCandidates()) {
        auto install = std::make_shared<DownloadedInstallCandidate>();
        install->aliasModel = candidate->aliasModel();
        InstallTask task = InstallQueued{};
        // The outcomes are different types, so each is wrapped in InstallTask to give the
        // conditional one common type. The last branch hands back the queued task unchanged.
        if (view == 1) task = i < 2 ? InstallTask(InstallCompleted{}) : i == 2 ? InstallTask(InstallStarted{}) : task;
        if (view == 2) task = i == 3 ? InstallTask(InstallFailed{Error("damaged package")}) : InstallCompleted{};
        tasks.emplace_back(install, task);
        ++i;
    }
    // Only view 0 counts as not yet confirmed.
    return std::make_shared<const InstallState>(tasks, view != 0);
}

// Kit widgets carry no meta-object of their own: found by type.
template <class T>
T* findChild(QWidget* root) {
    // Returns the first match in Qt's child order, or null. isVisibleTo leaves out widgets that
    // are hidden, but not those scrolled out of sight, so a caller that reads pixels must still
    // check that the widget lies inside the picture.
    for (QWidget* child : root->findChildren<QWidget*>()) {
        if (auto* typed = dynamic_cast<T*>(child); typed && typed->isVisibleTo(root)) return typed;
    }
    return nullptr;
}

// The centre of `widget` in the picture of `root`.
QPoint centreIn(QWidget* root, QWidget* widget) { return widget->mapTo(root, widget->rect().center()); }

}  // namespace

// Renders each picture at each size: it sets the mode, builds a new page in a new frame, lays it
// out, grabs the image and hands it to the writer together with the probes for it. Exits with 2
// when the arguments give no shot writer, otherwise with the writer's result.
int main(int argc, char** argv) {
    // Has to precede QApplication, which settles on its platform plugin while it is being
    // constructed.
    demo::preferOffscreen();
    QApplication app(argc, argv);
    std::optional<demo::ShotWriter> shots = demo::ShotWriter::fromArguments(argc, argv, "update-demo");
    if (!shots) return 2;
    loadKitFonts();
    // Done before the loop, where fromServiceLocator sets up the row texts from the registered
    // services.
    registerDemoCatalogue();

    // The reference for most probes: a pixel far enough from this colour counts as drawn on.
    const QColor background = QColor::fromRgba(MainColors::dark);
    struct Shot {
        const char* name;
        // Called once per size, so each picture gets a new page. The hooks come by value, so a
        // picture can alter its copy without touching another's. The frame takes ownership of the
        // returned widget.
        std::function<QWidget*(UpdatePageHooks)> make;
        bool developer;
        // Puts the tutorial card over the page, which also switches the checks to the card's own
        // set of probes.
        bool tutorial = false;
        // The developer's overlay switch is on (its eye crossed out).
        bool overlayOn = false;
    };
    const std::vector<Shot> pictures = {
        {"welcome",
         [](UpdatePageHooks hooks) {
             // The one difference from the download confirmation below, which is given the same
             // unconfirmed state.
             hooks.isFirstInstallation = [] { return true; };
             auto* page = new DownloadPage(hooks, {});
             page->setState(downloadState(false));
             return page;
         },
         false},
        {"download-confirmation",
         [](UpdatePageHooks hooks) {
             auto* page = new DownloadPage(hooks, {});
             page->setState(downloadState(false));
             return page;
         },
         false},
        {"download-progress",
         [](UpdatePageHooks hooks) {
             auto* page = new DownloadPage(hooks, {});
             page->setState(downloadState(true));
             return page;
         },
         false},
        {"tutorial-card",
         [](UpdatePageHooks hooks) {
             // Marks the run as a first installation. The card itself does not come from this
             // hook: main lays it over the page because of the tutorial flag.
             hooks.isFirstInstallation = [] { return true; };
             auto* page = new DownloadPage(hooks, {});
             page->setState(downloadState(true));
             return page;
         },
         false, true},
        {"overlay-switch-on",
         [](UpdatePageHooks hooks) {
             // Unlike the tutorial card picture, this leaves the first installation hook alone.
             // The three flags after it ask for developer mode, the card and the switch turned on.
             auto* page = new DownloadPage(hooks, {});
             page->setState(downloadState(true));
             return page;
         },
         true, true, true},
        {"download-cache-overview",
         [](UpdatePageHooks hooks) {
             hooks.isFileDownloaded = [](const std::string& hash) {
                 // Two of the five hashes count as present, which yields the "2 cached / 3
                 // missing" the header is checked for.
                 return hash == "hashFOREST" || hash == "hashRAIN";
             };
             auto* page = new DownloadPage(hooks, {});
             page->setState(downloadState(false));
             // Opens each cache section the page holds at this point, so the picture shows its
             // content as well as its header.
             for (QWidget* child : page->findChildren<QWidget*>()) {
                 if (auto* section = dynamic_cast<DevExpandableSection*>(child)) section->setExpanded(true);
             }
             return page;
         },
         true},
        {"install-confirmation",
         [](UpdatePageHooks hooks) {
             auto* page = new InstallUpdatePage(hooks, {});
             // View 0: all five packages queued and the run not confirmed.
             page->setState(installState(0));
             return page;
         },
         false},
        {"install-progress",
         [](UpdatePageHooks hooks) {
             auto* page = new InstallUpdatePage(hooks, {});
             // View 1: completed, started and queued rows side by side in one picture.
             page->setState(installState(1));
             return page;
         },
         false},
        {"summary",
         [](UpdatePageHooks hooks) {
             auto* page = new InstallSummaryPage(hooks, {});
             // View 2: "Battle Drums" fails with "damaged package" and the other four are
             // completed.
             page->setState(installState(2));
             return page;
         },
         true},
        {"dev-update-log",
         [](UpdatePageHooks) -> QWidget* {
             auto log = std::make_shared<DevContentUpdateInfo>();
             // The log is started and filled before the text area is created, so the widget is
             // given the complete log at once.
             log->start();
             for (const char* line :
                  {"check plan for updates", "Health check (db integrity) started.", "Health check stats: passed",
                   "Download and install LWMaps ...", "   - Installed  : 0", "Find music assets to download ...",
                   "   - to Download : 2", "Show update information."}) {
                 log->updateSync(line);
             }
             return new DevContentTextArea(log);
         },
         true},
    };
    const QSize sizes[] = {QSize(1280, 720), QSize(1920, 1080), QSize(375, 667)};
    for (const Shot& shot : pictures) {
        // A program-wide setting, so every picture sets it anew and none depends on the one
        // before. It comes before the page and the frame are built, because the frame decides on
        // its switch in its constructor.
        GlobalData::instance().general.setDevMenuEnabled(shot.developer);
        for (const QSize& size : sizes) {
            UpdatePageHooks hooks;
            hooks.rows = AliasItemTextListBuilder::fromServiceLocator();
            // Lives for one size only. The page, the switch and the card are its children and are
            // destroyed with it at the end of the iteration.
            Frame frame(shot.make(hooks), shot.overlayOn);
            TutorialOverlay* card = nullptr;
            if (shot.tutorial) {
                // Created without a parent; setOverlay hands it to the frame, so `card` is only
                // good within this iteration.
                card = new TutorialOverlay(TutorialType::manual);
                frame.setOverlay(card);
                // The progress comes from the same confirmed download state the page shows, with
                // an empty install state. If there is none, the card is left as constructed.
                if (auto progress = tutorialProgress(*downloadState(true), InstallState()))
                    card->setProgress(*progress);
            }
            frame.resize(size);
            // Lets show() go through layout and visibility as usual without opening a window. The
            // probes need a shown frame, because visibleRegion is empty for a widget that is not
            // visible.
            frame.setAttribute(Qt::WA_DontShowOnScreen);
            frame.show();
            // Delivers the pending layout and show events, so that the children have their
            // geometry before the picture is taken.
            QApplication::processEvents();
            // Restores the wanted size in case showing the frame altered it; the events are then
            // run again so the layout follows.
            frame.resize(size);
            QApplication::processEvents();
            const QImage image = demo::renderWidget(frame);
            const QString name = QStringLiteral("update-%1-%2x%3")
                                     .arg(QString::fromUtf8(shot.name))
                                     .arg(size.width())
                                     .arg(size.height());
            // The probes refer to the image, the frame and the card by reference, so they can run
            // only while this iteration lasts.
            shots->write(name, image, [&] {
                std::vector<Probe> probes;
                const QColor title = image.pixelColor(size.width() / 2, kUpdateAppBarHeight / 2);
                bool titleDrawn = false;
                // Walks 240 pixels along the middle of the app bar and stops at the first one that
                // stands out clearly. A single fixed point could fall between two letters.
                for (int x = size.width() / 2 - 120; x < size.width() / 2 + 120 && !titleDrawn; ++x) {
                    titleDrawn = demo::distance(image.pixelColor(x, kUpdateAppBarHeight / 2), background) > 200;
                }
                if (OverlaySwitchButton* eye = frame.overlaySwitch()) {
                    // The eye's glyph is 24 points wide in the middle of the leading slot; the
                    // stroke of a crossed-out eye runs on to its lower right corner, below the
                    // outline of an open eye.
                    const QRect slot = updateAppBarLeadingSlot();
                    // QRect::center rounds down for an even width, hence 11 and not 12: in a slot
                    // 48 wide starting at 0 the centre is 23, the glyph starts at 12 and leaves 12
                    // on either side.
                    const QPoint glyph = slot.center() - QPoint(11, 11);
                    bool drawn = false;
                    // Goes down the glyph's middle column through its central rows, where both the
                    // open and the crossed-out eye have something drawn.
                    for (int y = glyph.y() + 8; y < glyph.y() + 16 && !drawn; ++y) {
                        drawn = demo::distance(image.pixelColor(glyph.x() + 12, y), background) > 150;
                    }
                    bool corner = false;
                    // Searches only the lower right corner. A hit there means the stroke is
                    // present, so the probe below expects one exactly when the overlay is on, and
                    // also that the widget reports the same state.
                    for (int y = glyph.y() + 20; y <= glyph.y() + 23 && !corner; ++y) {
                        for (int x = glyph.x() + 17; x <= glyph.x() + 24 && !corner; ++x) {
                            corner = demo::distance(image.pixelColor(x, y), background) > 150;
                        }
                    }
                    probes.push_back({"the overlay switch's eye is drawn in the leading slot", drawn,
                                      image.pixelColor(slot.center())});
                    probes.push_back({shot.overlayOn ? "the eye is crossed out" : "the eye is open",
                                      corner == shot.overlayOn && eye->showsCrossedOutEye() == shot.overlayOn,
                                      image.pixelColor(glyph + QPoint(21, 22))});
                }
                // These pictures return early: the rows and buttons lie under the barrier, where
                // their dimmed colours would not match the ones checked further down.
                if (card) {
                    // The barrier dims the body under the app bar; the card, its bar and its
                    // line are what shows.
                    probes.push_back({"the app bar title is drawn above the barrier", titleDrawn, title});
                    // cardRect is in the card widget's own coordinates. The card is a direct child
                    // of the frame, so adding its position gives picture coordinates.
                    const QRect box = card->cardRect().translated(card->pos());
                    const QColor face = image.pixelColor(box.left() + 4, box.center().y());
                    probes.push_back(
                        {"the card is painted in the dark colour", demo::distance(face, background) < 30, face});
                    const QRect bar = card->barRect().translated(card->pos());
                    // A tenth of the way along lies well inside the done share, as the card is
                    // expected to read 20.0%.
                    const QColor done = image.pixelColor(bar.left() + bar.width() / 10, bar.center().y());
                    probes.push_back(
                        {"the bar shows the done share in the accent", demo::distance(done, background) > 120, done});
                    // Taken 4 pixels before the right end, far beyond the done share, and compared
                    // with the done colour instead of the background.
                    const QColor rest = image.pixelColor(bar.right() - 4, bar.center().y());
                    probes.push_back({"the bar's rest is faint", demo::distance(rest, done) > 80, rest});
                    probes.push_back({"the card reads 20.0% downloaded",
                                      card->progressText() == QStringLiteral("20.0% downloaded"), done});
                    return probes;
                }
                probes.push_back({"the app bar title is drawn", titleDrawn, title});
                // Every row shows its kind in its kind's colour and, for developers, the
                // catalogue's size of its package.
                int rows = 0;
                // These flags start true and are only ever cleared, so one wrong row fails the
                // probe for the whole picture.
                bool kinds = true;
                // Hides the outer `sizes` array for the rest of this lambda.
                bool sizes = true;
                bool kindsPainted = true;
                QColor kindSeen;
                for (QWidget* child : frame.findChildren<QWidget*>()) {
                    auto* row = dynamic_cast<AliasModelWidget*>(child);
                    // Rows that are hidden or scrolled wholly out of view are passed over, so
                    // small windows are judged by fewer rows.
                    if (!row || !row->isVisibleTo(&frame) || row->visibleRegion().isEmpty()) continue;
                    const DemoPackage* package = packageOfRow(*row);
                    const std::vector<AliasTextLine>& lines = row->lines();
                    // A row with an unknown name or without a second line counts as a failure, not
                    // as something to skip.
                    if (!package || lines.size() < 2) {
                        kinds = false;
                        continue;
                    }
                    ++rows;
                    kinds &= lines[1].text == QString::fromUtf8(package->kindText);
                    if (shot.developer) {
                        // Developer rows have exactly three lines: name, kind, and one that
                        // contains, for the forest, "Size: 48.0 MB".
                        sizes &= lines.size() == 3 && lines[2].text.contains(QStringLiteral("Size: ") +
                                                                             QString::fromUtf8(package->sizeText));
                    }
                    // Direct children only, taken in order: the second label is the one that
                    // paints the second line, the kind.
                    const QList<QLabel*> labels = row->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
                    if (labels.size() < 2) {
                        kindsPainted = false;
                        continue;
                    }
                    // A row at the edge of its list may show its name only, or part of its kind.
                    const QRect shown = labels[1]->visibleRegion().boundingRect();
                    // Partly covered labels are left out without counting against the result,
                    // since their visible strip may hold no text at all.
                    if (shown.height() < labels[1]->height()) continue;
                    // Moves the label's visible part into the frame's coordinates and cuts it to
                    // the frame, so that every pixel read lies inside the picture.
                    const QRect seen =
                        shown.translated(labels[1]->mapTo(&frame, QPoint(0, 0))).intersected(frame.rect());
                    const QColor expected = assetKindColor(package->kind);
                    bool painted = false;
                    for (int y = seen.top(); y <= seen.bottom() && !painted; ++y) {
                        // Looks through at most the first 120 columns for one pixel near the
                        // kind's colour. The tolerance of 60 allows for the smoothed edges of the
                        // letters.
                        for (int x = seen.left(); x < seen.left() + 120 && x <= seen.right() && !painted; ++x) {
                            kindSeen = image.pixelColor(x, y);
                            painted = demo::distance(kindSeen, expected) < 60;
                        }
                    }
                    kindsPainted &= painted;
                }
                // Pictures without rows, such as the update log, get no row probes.
                if (rows > 0) {
                    probes.push_back({"the rows show their kind from the catalogue", kinds, kindSeen});
                    probes.push_back({"each kind is painted in its colour", kindsPainted, kindSeen});
                    if (shot.developer) {
                        probes.push_back({"the rows show their package's size from the catalogue", sizes, kindSeen});
                    }
                }
                // A page taller than the window scrolls: its main button may lie below the frame.
                auto* button = findChild<GradientElevatedButton>(&frame);
                // The sample lies a quarter of the button's height below its centre, to miss the
                // label: 12 pixels down for a button 48 high. The same point has to be inside the
                // image, otherwise the probe is dropped.
                if (button != nullptr &&
                    image.rect().contains(centreIn(&frame, button) + QPoint(0, button->height() / 4))) {
                    const QColor seen = image.pixelColor(centreIn(&frame, button) + QPoint(0, button->height() / 4));
                    probes.push_back(
                        {"the main button shows its gradient face", demo::distance(seen, background) > 60, seen});
                }
                // Runs only where a section is visible. It needs both a drawn header and the exact
                // counts in its title.
                if (auto* section = findChild<DevExpandableSection>(&frame)) {
                    const QRect header(section->header()->mapTo(&frame, QPoint(0, 0)), section->header()->size());
                    bool drawn = false;
                    // Every second line is enough to meet a letter, and the search keeps to the
                    // 200 columns from the header's left edge.
                    for (int y = header.top(); y < header.bottom() && !drawn; y += 2) {
                        for (int x = header.left(); x < header.left() + 200 && !drawn; ++x) {
                            drawn = demo::distance(image.pixelColor(x, y), background) > 200;
                        }
                    }
                    probes.push_back({"the cache overview counts 2 cached / 3 missing and is drawn",
                                      drawn && section->header()->title() ==
                                                   QStringLiteral("Developer Cache Overview (2 cached / 3 missing)"),
                                      image.pixelColor(header.center())});
                }
                // Checked only on pages that show the logo, by going down its middle column until
                // a pixel stands out from the background.
                if (auto* logo = findChild<StatefulLWLogo>(&frame)) {
                    const QRect box(logo->mapTo(&frame, QPoint(0, 0)), logo->size());
                    bool drawn = false;
                    for (int y = box.top(); y < box.bottom() && !drawn; y += 2) {
                        drawn = demo::distance(image.pixelColor(box.center().x(), y), background) > 150;
                    }
                    probes.push_back({"the logo is drawn", drawn, image.pixelColor(box.center())});
                }
                return probes;
            });
        }
    }
    // The writer's closing result becomes the exit code of the program.
    return shots->finish();
}
