// scenes-demo: renders the scene list, its details, the scene and preset dialogs and the
// shared preset page offscreen to PNG files at 1280×720, 1920×1080 and 375×667, from an
// in-memory preset store. With --check it also probes the pictures where the geometry
// says the selected row, the triangle's dot and the dialogs' main buttons are.
//
//   scenes-demo --shot DIR [--check]

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "demo_preset_holders.h"
#include "demo_shots.h"
#include "presets/scene_bloc.h"
#include "runtime/dispatcher.h"
#include "runtime/event_wait.h"
#include "runtime/time_source.h"
#include "screens/name_field.h"
#include "screens/save_new_preset_dialog.h"
#include "screens/scene_details_config.h"
#include "screens/scene_details_view.h"
#include "screens/scene_dialogs.h"
#include "screens/scene_list_editor.h"
#include "selection_fakes.h"
#include "shell/shared_preset_page.h"
#include "storage/persistent_storage.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/kit_fonts.h"
#include "uikit/navigator.h"
#include "uikit/popup.h"
#include "uikit/responsive.h"

using namespace lw;
using namespace lw::test;

namespace {

// Stands in for the soundboard's live state with constant answers, so pictures come out alike from
// run to run. The situation is the one value that varies, and it comes from Demo's repository.
class DemoSoundboard : public ISoundboardStateProvider {
public:
    std::int64_t locationButtonIndex() const override { return 2; }
    SituationRef currentSituation() const override { return situation; }
    std::int64_t moodIndex() const override { return 1; }
    double intensity() const override { return 0.6; }
    std::vector<std::string> globalAmbienceProductionCodes() const override { return {}; }
    bool isGlobalAmbienceSelected(const std::string&) const override { return false; }
    double globalAmbienceIntensity() const override { return 0.4; }
    TriangleVolumes triangleVolumes() const override { return {0.5, 0.25, 0.25}; }
    std::optional<SceneMusic> musicForSituation(const Situation&) const override { return std::nullopt; }
    // Null until Demo's constructor fills it in, which has to happen before an editor reads it
    // through the context.
    SituationRef situation;
};

// Builds scene n from its number. Ids start at testUuid(101), clear of the presets' testUuid(1)
// and testUuid(2). The 0.2 * n parameter gives 0.2 to 0.8 for scenes 1 to 4 and would pass 1 from
// the sixth scene on.
SceneConfigRef demoScene(int n, const std::string& name, const std::string& mood, std::vector<double> triangle) {
    return std::make_shared<const SceneConfig>(UuidValue(testUuid(100 + n)), name, n,
                                               Parameters(n % 8, "relaxed", mood, 0.2 * n, {}, 0.7, triangle),
                                               DateTime::parse("2025-03-04T17:06:07.000Z"));
}

// Runs three queues by hand, because no event loop is ever started here. Deferred deletes are sent
// explicitly since processEvents alone leaves them waiting outside a loop. One queue can feed
// another, hence several rounds; the count is fixed, so work that keeps requeueing itself cannot
// hang the program.
void drain() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Dispatcher::instance().runPending();
    }
}

// The soundboard's background behind the panels.
class Backdrop : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The gradient is laid over the whole widget and not the exposed part, so a partial repaint
    // gives the same colour at the same point.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), GradientColors::background(QRectF(rect())));
    }
};

using demo::Probe;

// Euclidean, unlike the shared helper's channel sum: the probes' tolerances are set for it.
double distance(const QColor& a, const QColor& b) {
    // Alpha is left out. Channel differences of 30, 40 and 0 give 50 here, where a channel sum
    // would give 70, so tolerances cannot be carried over between the two helpers.
    return std::sqrt(std::pow(a.red() - b.red(), 2) + std::pow(a.green() - b.green(), 2) +
                     std::pow(a.blue() - b.blue(), 2));
}

// One window with the soundboard's holders over an in-memory store.
struct Demo : demo::DemoPresetHolders {
    // Fills the store, opens the universe, selects a scene and only then shows the window. The
    // records have to be in the store before the universe is opened, and the size has to be set
    // before openEditor, which computes its geometry from it.
    explicit Demo(QSize size, bool factory) {
        PresetData::Fields fields;
        fields.id = UuidValue(testUuid(1));
        fields.defaultDisplayName = factory ? "Dragon's Lair" : "Moonlit Forest";
        // The three weights of each scene add up to 1. The first scene's 0.6, 0.3, 0.1 are the
        // ones probeEditor turns into the expected position of the dot, and they differ enough to
        // pull it away from the middle.
        fields.scenes = {demoScene(1, "Campfire at dusk", "neutral", {0.6, 0.3, 0.1}),
                         demoScene(2, "Ambush!", "dark", {0.2, 0.7, 0.1}),
                         demoScene(3, "Morning mist", "bright", {0.1, 0.2, 0.7}),
                         demoScene(4, "The old well", "dark", {0.34, 0.33, 0.33})};
        // The std::string is needed for the concatenation: without it two character pointers would
        // be added, which does not compile.
        fields.tags = {std::string("category=") + (factory ? "Factory" : "User"), "universe=fantasy"};
        store->records.push_back(PresetData(fields));
        // The same Fields object is reused, so the second preset keeps the four scenes of the
        // first and differs in id, name and tags. Its name is the one the save_new_preset shot
        // types in, to hit a preset that already exists.
        fields.id = UuidValue(testUuid(2));
        fields.defaultDisplayName = "Moonlit Forest #1";
        fields.tags = {"category=User", "universe=fantasy"};
        store->records.push_back(PresetData(fields));
        openUniverse(universe, [this] { time.flush(); });
        // Index 1 is "Ambush!". The probes count on this choice: probeEditor expects the highlight
        // on rows()[1], and the rename and delete dialogs speak of that scene. at(1) needs the
        // scenes loaded, so it follows openUniverse.
        sceneBloc->add(SceneSelected(sceneRepository->scenes().at(1), false));
        time.flush();
        soundboard->situation = situations->situation(SituationId::relaxed);
        window.resize(size);
        window.show();
    }
    // Closes the overlays while the window and the holders still exist, then runs what closing
    // queued, so that no deferred delete or timed step is left to run against destroyed members.
    ~Demo() {
        while (OverlayNavigator::of(&window).top()) OverlayNavigator::of(&window).pop();
        time.flush();
        drain();
    }

    // Opens the list at the right edge of the window. The one flag drives both the details setting
    // and the developer mode, so the two cannot be shown apart.
    SceneListEditor* openEditor(bool details) {
        config->setShowDetails(details);
        SceneListEditor::Context context;
        context.sceneBloc = sceneBloc;
        context.presetBloc = presetBloc;
        context.selectPreset = [](const Universe&, const Preset&) {};
        context.config = config;
        context.soundboard = soundboard;
        context.situations = situations;
        // One slot without a location, so that the list also meets that case; the fourth scene's
        // first parameter, 4 % 8, is this same number.
        context.hasLocationAt = [](std::int64_t slot) { return slot != 4; };
        context.developer = details;
        // The window owns the editor as its parent; the member is a plain pointer for the probes
        // and must not be deleted.
        editor = new SceneListEditor(context, &window);
        const bool landscape = Responsive::isLandscape(QSizeF(window.size()));
        // In landscape the list takes a third of the width, at most 480: 1280 gives 426 and a left
        // edge at 854, 1920 gives 480 instead of 640 and a left edge at 1440. In portrait it
        // covers the full 375.
        const int width = landscape ? std::min(480, window.width() / 3) : window.width();
        editor->setGeometry(window.width() - width, 0, width, window.height());
        editor->show();
        drain();
        return editor;
    }

    // Shows the dialog without waiting for its answer, since nobody gives one here. Flushing the
    // virtual clock and draining afterwards lets the opening get done before the caller touches
    // the dialog. The concrete type is returned so that shots can reach its buttons and fields.
    template <class D>
    D* showDialog(D* dialog) {
        showKitDialog(&window, dialog, true).detach();
        time.flush();
        drain();
        return dialog;
    }

    QImage render() {
        drain();
        return demo::renderWidget(window);
    }

    // Declared first among the members and therefore destroyed last of them, yet still before the
    // inherited holders, so the child widgets go while the store and blocs exist.
    Backdrop window;
    Universe universe = testUniverse(1, "fantasy");
    std::shared_ptr<SceneDetailsConfig> config = std::make_shared<SceneDetailsConfig>(&storage);
    std::shared_ptr<DemoSoundboard> soundboard = std::make_shared<DemoSoundboard>();
    std::shared_ptr<SituationRepository> situations = std::make_shared<SituationRepository>();
    SceneListEditor* editor = nullptr;
};

// Despite the name it gives a point at the fractions fx and fy of the widget, the middle by
// default, in root's coordinates. Fractions of a pixel are cut off: half of 101 is 50.
QPoint centreIn(const QWidget* w, const QWidget* root, double fx = 0.5, double fy = 0.5) {
    return w->mapTo(root, QPoint(static_cast<int>(w->width() * fx), static_cast<int>(w->height() * fy)));
}

std::vector<Probe> probeEditor(Demo& demo, const QImage& image, bool details) {
    std::vector<Probe> probes;
    const auto rows = demo.editor->rows();
    if (rows.size() < 2) return {{"the list shows its rows", false, QColor()}};
    // The selected row's highlight fades from white on the left; the row below has none.
    const QColor lit = image.pixelColor(rows[1]->mapTo(&demo.window, QPoint(3, rows[1]->height() - 3)));
    const QColor plain = image.pixelColor(rows[2]->mapTo(&demo.window, QPoint(3, rows[2]->height() - 3)));
    // Lightness runs from 0 to 255 and the margin is strict: against a plain row of 20, a selected
    // one of 36 passes and 35 fails. Comparing two rows of the same picture avoids tying the probe
    // to an exact colour.
    probes.push_back({"the selected row is highlighted", lit.lightness() > plain.lightness() + 15, lit});
    const QColor header = image.pixelColor(demo.editor->mapTo(&demo.window, QPoint(demo.editor->width() / 2, 2)));
    probes.push_back({"the header starts from black", header.lightness() < 20, header});
    if (details) {
        // dynamic_cast finds the view by its C++ type, which works even for a class without Qt's
        // meta-object. The loop stops at the first visible view because the expected dot is
        // computed from the first scene.
        for (QWidget* w : demo.editor->findChildren<QWidget*>()) {
            auto* view = dynamic_cast<SceneDetailsView*>(w);
            if (view == nullptr || !view->isVisible()) continue;
            const SceneConfigRef scene = demo.sceneRepository->scenes().at(0);
            // The expected point comes from the same dotCenter the icon offers, for a 48 pixel
            // triangle, moved down by 15 to get from the triangle's coordinates to the view's.
            const QPointF dot = TriangleIcon::dotCenter(48, scene->parameters().trianglePosition()) + QPointF(0, 15);
            const QColor seen = image.pixelColor(view->mapTo(&demo.window, dot.toPoint()));
            probes.push_back({"the triangle's dot sits where the mixer weights put it",
                              distance(seen, QColor::fromRgba(0xFF7F7BFF)) < 60, seen});
            break;
        }
    }
    return probes;
}

// Samples at a tenth of the width, left of a centred label, and computes the accent gradient at
// that same fraction. On a button 200 wide this is x = 20, expected to be a tenth of the way from
// the start colour to the end colour.
Probe probeButton(Demo& demo, const QImage& image, QWidget* button, const char* what) {
    const double f = 0.1;
    const QColor seen = image.pixelColor(centreIn(button, &demo.window, f, 0.5));
    const QColor expected = lerpColor(GradientColors::gradientAccentStart(), GradientColors::gradientAccentEnd(), f);
    return {what, distance(seen, expected) < 90, seen};
}

struct Shot {
    const char* name;
    std::function<std::vector<Probe>(Demo&, const QImage*)> run;  // called twice: before and after render
};

}  // namespace

int main(int argc, char** argv) {
    // Comes before QApplication, which picks its platform plugin while it is being constructed.
    demo::preferOffscreen();
    QApplication app(argc, argv);
    std::optional<demo::ShotWriter> writer = demo::ShotWriter::fromArguments(argc, argv, "scenes-demo");
    if (!writer) {
        return 2;
    }
    loadKitFonts();
    // Fixes the locale so that dates and numbers formatted through the default one do not change
    // with the machine's settings.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The shared preset and the page's copy of it live outside the pictures' folder.
    QTemporaryDir scratch;
    const QString presetFile = scratch.filePath(QStringLiteral("shared/Moonlit Glade.LWPRESET"));
    QDir().mkpath(QFileInfo(presetFile).path());
    // The unnamed stream is closed at the end of this statement, so the file is complete on disk
    // before a shot opens it. The folder is made first because ofstream creates none.
    std::ofstream(presetFile.toStdString())
        << R"({"preset": {"defaultDisplayName": "Moonlit Glade", "tags": ["universe=fantasy"], "locals": [], )"
           R"("globals": [], "scenes": [], "special": []}})";

    // Each entry sets up its state on a fresh Demo and returns its probes. The picture that is
    // saved is rendered afterwards by the main loop, so the state a shot leaves behind is what
    // gets drawn.
    const std::vector<std::pair<const char*, std::function<std::vector<Probe>(Demo&)>>> shots = {
        {"editor",
         [](Demo& d) {
             d.openEditor(false);
             const QImage image = d.render();
             return probeEditor(d, image, false);
         }},
        {"editor_details",
         [](Demo& d) {
             d.openEditor(true);
             const QImage image = d.render();
             return probeEditor(d, image, true);
         }},
        {"dragged_row",
         [](Demo& d) {
             d.openEditor(false);
             // The selected row held and moved down by a pointer: it is lifted and follows.
             SceneRow* selected = nullptr;
             for (SceneRow* row : d.editor->rows()) {
                 if (row->isSelected()) selected = row;
             }
             if (selected == nullptr) return std::vector<Probe>{{"a row is selected", false, QColor()}};
             // Delivers the event synchronously to the row itself, past the window system.
             // Positions are local to the row and are mapped to global ones at the moment of
             // sending, so they stay right if the row has moved in between.
             const auto send = [selected](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
                 QMouseEvent event(type, QPointF(at), QPointF(selected->mapToGlobal(at)), Qt::LeftButton, buttons,
                                   Qt::NoModifier);
                 QApplication::sendEvent(selected, &event);
             };
             // There is no release on purpose: the row has to be still held when the picture is
             // taken. Five moves follow, from y = 18 to y = 50.
             send(QEvent::MouseButtonPress, QPoint(40, 10), Qt::LeftButton);
             for (int dy = 8; dy <= 40; dy += 8) send(QEvent::MouseMove, QPoint(40, 10 + dy), Qt::LeftButton);
             // The image is dropped; rendering drains the queues, so the drag has taken effect
             // before the probe asks for the proxy.
             d.render();
             return std::vector<Probe>{{"the row is lifted", d.editor->dragProxy() != nullptr, QColor()}};
         }},
        {"create_scene",
         [](Demo& d) {
             d.openEditor(false);
             auto* dialog = d.showDialog(
                 new CreateSceneDialog("CREATE SCENE", "Name of the new scene", {}, d.sceneRepository->scenes()));
             const QImage image = d.render();
             return std::vector<Probe>{probeButton(d, image, dialog->saveButton(), "Save is lit")};
         }},
        {"rename_clash",
         [](Demo& d) {
             d.openEditor(false);
             const auto scenes = d.sceneRepository->scenes();
             auto* dialog =
                 d.showDialog(new SceneRenameDialog("RENAME SCENE", "Rename “Ambush!”", {}, scenes, scenes[1]));
             // This is the third scene's name, while the dialog renames the second, so the two
             // collide.
             dialog->nameField()->setText("Morning mist");
             const QImage image = d.render();
             return std::vector<Probe>{{"the clash shows", dialog->isClash(), QColor()}};
         }},
        {"delete_scene",
         [](Demo& d) {
             d.openEditor(false);
             auto* dialog = d.showDialog(new SceneDeleteDialog("Do you want to delete the scene “Ambush!”?", {}));
             const QImage image = d.render();
             return std::vector<Probe>{probeButton(d, image, dialog->yesButton(), "Yes is lit")};
         }},
        {"save_new_preset",
         [](Demo& d) {
             auto* dialog = d.showDialog(new SaveNewPresetDialog("Moonlit Forest", d.presetBloc, {}));
             // Takes the name of the second stored preset, which turns the dialog's action into
             // overwriting.
             dialog->nameField()->setText("Moonlit Forest #1");
             const QImage image = d.render();
             return std::vector<Probe>{probeButton(d, image, dialog->actionButton(), "Overwrite is lit")};
         }},
        {"display_settings",
         [](Demo& d) {
             d.openEditor(true);
             d.showDialog(new SceneDetailsSettingsDialog(d.config));
             d.render();
             return std::vector<Probe>{};
         }},
        {"shared_preset",
         [presetFile](Demo& d) {
             SharedPresetPage::Context context;
             // Only spaces need encoding for this path: the file name becomes
             // "Moonlit%20Glade.LWPRESET". The captured string is const inside the lambda and
             // replace changes its object, hence the copy.
             context.filePath = QStringLiteral("file://") + QString(presetFile).replace(" ", "%20");
             context.presets = d.repository;
             context.temporaryFolder = std::filesystem::path(presetFile.toStdString()).parent_path() / "copies";
             auto* page = new SharedPresetPage(context, &d.window);
             page->setGeometry(d.window.rect());
             page->show();
             // The file is read and checked on a worker thread: wait for it, bounded only
             // against a hang, since a loaded machine may take a while.
             QElapsedTimer waited;
             waited.start();
             // Measured in real time because the worker does not follow the virtual clock. If the
             // bound is reached the loop just ends, and the name probe below reports the failure.
             while (!page->isPrepared() && waited.elapsed() < 30000) {
                 d.time.flush();
                 waitForEvents();
             }
             d.render();
             return std::vector<Probe>{{"the preset's name is read", page->shownName() == "Moonlit Glade", QColor()}};
         }},
    };

    const QSize sizes[] = {QSize(1280, 720), QSize(1920, 1080), QSize(375, 667)};
    for (const QSize size : sizes) {
        for (const auto& [name, run] : shots) {
            // Only the plain editor is also drawn for a factory preset, which makes ten pictures
            // per size from nine shots. The std::string is there to compare the text and not the
            // pointers.
            for (const bool factory :
                 std::string(name) == "editor" ? std::vector<bool>{false, true} : std::vector<bool>{false}) {
                // A new Demo for each picture keeps selections, open dialogs and settings of one
                // shot out of the next.
                Demo demo(size, factory);
                const std::vector<Probe> probes = run(demo);
                const QImage image = demo.render();
                // Gives names such as "scenes_1280x720_editor_factory"; without the suffix the
                // factory picture would share its name with the user one.
                writer->write(QStringLiteral("scenes_%1x%2_%3%4")
                                  .arg(size.width())
                                  .arg(size.height())
                                  .arg(QString::fromLatin1(name))
                                  .arg(factory ? QStringLiteral("_factory") : QString()),
                              image, [&] { return probes; });
            }
        }
    }
    return writer->finish();
}
