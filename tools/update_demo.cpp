// update-demo: renders the pages of a content update run offscreen to PNG files at
// 1280×720, 1920×1080 and 375×667: the welcome page of a first installation, the download
// confirmation and progress, the tutorial card over the progress of a first installation, the
// developer cache overview of the confirmation, the install confirmation and progress, the
// summary with a failed package, the developer update log, and the developer's overlay switch
// turned on over a later run's progress. Developer pictures carry the overlay switch in the
// app bar. With --check it probes each picture where the geometry of its widgets says.
//
//   update-demo --shot DIR [--check]

#include <QApplication>
#include <QPainter>

#include <memory>
#include <string>
#include <vector>

#include "demo_shots.h"
#include "devtools/dev_widgets.h"
#include "services/global_data.h"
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
    Frame(QWidget* body, bool overlayOn) : m_body(body) {
        body->setParent(this);
        if (Util::isDeveloper()) {
            m_switch = new OverlaySwitchButton({}, this);
            m_switch->setOverlayVisible(overlayOn);
            m_switch->setGeometry(updateAppBarLeadingSlot());
        }
    }
    OverlaySwitchButton* overlaySwitch() const { return m_switch; }
    // Something over the body, as the tutorial card lies over it.
    void setOverlay(QWidget* overlay) {
        overlay->setParent(this);
        m_overlay = overlay;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintUpdatePageFrame(painter, rect());
    }
    void resizeEvent(QResizeEvent*) override {
        m_body->setGeometry(0, kUpdateAppBarHeight, width(), height() - kUpdateAppBarHeight);
        if (m_overlay) {
            m_overlay->setGeometry(m_body->geometry());
            m_overlay->raise();
        }
    }

private:
    QWidget* m_body;
    QWidget* m_overlay = nullptr;
    OverlaySwitchButton* m_switch = nullptr;
};

std::vector<test::PlanAlias> demoAliases() {
    return {
        {1, 10, "FOREST", "Whispering Forest", {}, std::nullopt, false, "Location"},
        {2, 20, "TAVERN", "Busy Tavern", {}, std::nullopt, false, "Location"},
        {3, 30, "RAIN", "Heavy Rain", {}, std::nullopt, false, "Global"},
        {4, 40, "BATTLE", "Battle Drums", {}, std::nullopt, false, "Music"},
        {5, 50, "DOOR", "Creaking Door", {}, std::nullopt, false, "Sound"},
    };
}

std::vector<DownloadCandidatePtr> demoCandidates() {
    std::vector<DownloadCandidatePtr> candidates;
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

DownloadStatePtr downloadState(bool confirmed) {
    DownloadState::Fields fields;
    const std::vector<DownloadCandidatePtr> candidates = demoCandidates();
    const double fractions[] = {1.0, 0.62, 0.18, -1, -1};
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        DownloadTask task{candidates[i], DownloadQueued{}};
        if (confirmed && fractions[i] >= 1.0) task.kind = DownloadCompleted{"/tmp/done"};
        if (confirmed && fractions[i] >= 0 && fractions[i] < 1.0) task.kind = DownloadInProgress{fractions[i]};
        fields.tasks.emplace_back(candidates[i], task);
    }
    fields.totalSize = 1610612736;
    fields.confirmed = confirmed;
    return std::make_shared<const DownloadState>(fields);
}

InstallStatePtr installState(int view) {
    InstallTasks tasks;
    int i = 0;
    for (const DownloadCandidatePtr& candidate : demoCandidates()) {
        auto install = std::make_shared<DownloadedInstallCandidate>();
        install->aliasModel = candidate->aliasModel();
        InstallTask task = InstallQueued{};
        if (view == 1) task = i < 2 ? InstallTask(InstallCompleted{}) : i == 2 ? InstallTask(InstallStarted{}) : task;
        if (view == 2) task = i == 3 ? InstallTask(InstallFailed{Error("damaged package")}) : InstallCompleted{};
        tasks.emplace_back(install, task);
        ++i;
    }
    return std::make_shared<const InstallState>(tasks, view != 0);
}

// Kit widgets carry no meta-object of their own: found by type.
template <class T>
T* findChild(QWidget* root) {
    for (QWidget* child : root->findChildren<QWidget*>()) {
        if (auto* typed = dynamic_cast<T*>(child); typed && typed->isVisibleTo(root)) return typed;
    }
    return nullptr;
}

// The centre of `widget` in the picture of `root`.
QPoint centreIn(QWidget* root, QWidget* widget) { return widget->mapTo(root, widget->rect().center()); }

}  // namespace

int main(int argc, char** argv) {
    demo::preferOffscreen();
    QApplication app(argc, argv);
    std::optional<demo::ShotWriter> shots = demo::ShotWriter::fromArguments(argc, argv, "update-demo");
    if (!shots) return 2;
    loadKitFonts();

    const QColor background = QColor::fromRgba(MainColors::dark);
    struct Shot {
        const char* name;
        std::function<QWidget*(UpdatePageHooks)> make;
        bool developer;
        bool tutorial = false;
        // The developer's overlay switch is on (its eye crossed out).
        bool overlayOn = false;
    };
    const std::vector<Shot> pictures = {
        {"welcome",
         [](UpdatePageHooks hooks) {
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
             hooks.isFirstInstallation = [] { return true; };
             auto* page = new DownloadPage(hooks, {});
             page->setState(downloadState(true));
             return page;
         },
         false, true},
        {"overlay-switch-on",
         [](UpdatePageHooks hooks) {
             auto* page = new DownloadPage(hooks, {});
             page->setState(downloadState(true));
             return page;
         },
         true, true, true},
        {"download-cache-overview",
         [](UpdatePageHooks hooks) {
             hooks.isFileDownloaded = [](const std::string& hash) {
                 return hash == "hashFOREST" || hash == "hashRAIN";
             };
             auto* page = new DownloadPage(hooks, {});
             page->setState(downloadState(false));
             for (QWidget* child : page->findChildren<QWidget*>()) {
                 if (auto* section = dynamic_cast<DevExpandableSection*>(child)) section->setExpanded(true);
             }
             return page;
         },
         true},
        {"install-confirmation",
         [](UpdatePageHooks hooks) {
             auto* page = new InstallUpdatePage(hooks, {});
             page->setState(installState(0));
             return page;
         },
         false},
        {"install-progress",
         [](UpdatePageHooks hooks) {
             auto* page = new InstallUpdatePage(hooks, {});
             page->setState(installState(1));
             return page;
         },
         false},
        {"summary",
         [](UpdatePageHooks hooks) {
             auto* page = new InstallSummaryPage(hooks, {});
             page->setState(installState(2));
             return page;
         },
         true},
        {"dev-update-log",
         [](UpdatePageHooks) -> QWidget* {
             auto log = std::make_shared<DevContentUpdateInfo>();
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
        GlobalData::instance().general.setDevMenuEnabled(shot.developer);
        for (const QSize& size : sizes) {
            UpdatePageHooks hooks;
            hooks.rows = AliasItemTextListBuilder([query = test::planQuery(demoAliases(), 52428800)] { return query; });
            Frame frame(shot.make(hooks), shot.overlayOn);
            TutorialOverlay* card = nullptr;
            if (shot.tutorial) {
                card = new TutorialOverlay(TutorialType::manual);
                frame.setOverlay(card);
                if (auto progress = tutorialProgress(*downloadState(true), InstallState()))
                    card->setProgress(*progress);
            }
            frame.resize(size);
            frame.setAttribute(Qt::WA_DontShowOnScreen);
            frame.show();
            QApplication::processEvents();
            frame.resize(size);
            QApplication::processEvents();
            const QImage image = demo::renderWidget(frame);
            const QString name = QStringLiteral("update-%1-%2x%3")
                                     .arg(QString::fromUtf8(shot.name))
                                     .arg(size.width())
                                     .arg(size.height());
            shots->write(name, image, [&] {
                std::vector<Probe> probes;
                const QColor title = image.pixelColor(size.width() / 2, kUpdateAppBarHeight / 2);
                bool titleDrawn = false;
                for (int x = size.width() / 2 - 120; x < size.width() / 2 + 120 && !titleDrawn; ++x) {
                    titleDrawn = demo::distance(image.pixelColor(x, kUpdateAppBarHeight / 2), background) > 200;
                }
                if (OverlaySwitchButton* eye = frame.overlaySwitch()) {
                    // The eye's glyph is 24 points wide in the middle of the leading slot; the
                    // stroke of a crossed-out eye runs on to its lower right corner, below the
                    // outline of an open eye.
                    const QRect slot = updateAppBarLeadingSlot();
                    const QPoint glyph = slot.center() - QPoint(11, 11);
                    bool drawn = false;
                    for (int y = glyph.y() + 8; y < glyph.y() + 16 && !drawn; ++y) {
                        drawn = demo::distance(image.pixelColor(glyph.x() + 12, y), background) > 150;
                    }
                    bool corner = false;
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
                if (card) {
                    // The barrier dims the body under the app bar; the card, its bar and its
                    // line are what shows.
                    probes.push_back({"the app bar title is drawn above the barrier", titleDrawn, title});
                    const QRect box = card->cardRect().translated(card->pos());
                    const QColor face = image.pixelColor(box.left() + 4, box.center().y());
                    probes.push_back(
                        {"the card is painted in the dark colour", demo::distance(face, background) < 30, face});
                    const QRect bar = card->barRect().translated(card->pos());
                    const QColor done = image.pixelColor(bar.left() + bar.width() / 10, bar.center().y());
                    probes.push_back(
                        {"the bar shows the done share in the accent", demo::distance(done, background) > 120, done});
                    const QColor rest = image.pixelColor(bar.right() - 4, bar.center().y());
                    probes.push_back({"the bar's rest is faint", demo::distance(rest, done) > 80, rest});
                    probes.push_back({"the card reads 20.0% downloaded",
                                      card->progressText() == QStringLiteral("20.0% downloaded"), done});
                    return probes;
                }
                probes.push_back({"the app bar title is drawn", titleDrawn, title});
                if (auto* button = findChild<GradientElevatedButton>(&frame)) {
                    const QColor seen = image.pixelColor(centreIn(&frame, button) + QPoint(0, button->height() / 4));
                    probes.push_back(
                        {"the main button shows its gradient face", demo::distance(seen, background) > 60, seen});
                }
                if (auto* section = findChild<DevExpandableSection>(&frame)) {
                    const QRect header(section->header()->mapTo(&frame, QPoint(0, 0)), section->header()->size());
                    bool drawn = false;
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
    return shots->finish();
}
