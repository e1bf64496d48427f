// soundboard-demo: renders the soundboard screen offscreen to PNG files at 1280×720,
// 1920×1080 and 375×667 with the demo universe loaded: the content generator writes the
// universe into a scratch folder, its locations fill the location slots, its sound effects
// the sound slots and its ambiences the ambience sheet. The screen's own holders run over
// in-memory preset and alias stores; nothing plays, so no engine is started. Besides the
// plain screen it draws the scene list open beside the wheels and the slot editor opened
// from the wheel in edit mode, landscape and portrait. With --check it also probes the
// pictures at points computed from the layout.
//
//   soundboard-demo --shot DIR [--check]

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

#include "catalogue/alias_order.h"
#include "catalogue/alias_repository.h"
#include "catalogue/universe_bloc.h"
#include "content/lw_content.h"
#include "demo_shots.h"
#include "demo_soundboard.h"
#include "presets/scene_bloc.h"
#include "runtime/dispatcher.h"
#include "runtime/time_source.h"
#include "screens/control_wheel_view.h"
#include "screens/panel_buttons.h"
#include "screens/playback_controls.h"
#include "screens/slot_edit_screen.h"
#include "screens/soundboard_control_panel.h"
#include "screens/soundboard_screen.h"
#include "screens/soundboard_side_panels.h"
#include "selection_fakes.h"
#include "storage/persistent_storage.h"
#include "uikit/colors.h"
#include "uikit/kit_fonts.h"
#include "uikit/navigator.h"
#include "uikit/responsive.h"
#include "uikit/side_panel.h"

namespace {

using namespace lw;
using namespace lw::test;
using demo::Demo;
using demo::DemoUniverse;
using demo::distance;
using demo::loadDemoUniverse;
using demo::Probe;
using demo::settle;

// A point of a wheel at a fraction of its side from the centre, along a sector's middle,
// in the screen's coordinates.
QPointF onWheel(const SoundboardControlWheelView& wheel, const QWidget& screen, const SectorDirectionInfo& info,
                double fraction) {
    const QRectF r = wheel.wheelRect();
    const double angle = info.midAngle - std::numbers::pi / 2;
    const QPointF local =
        r.center() + QPointF(fraction * r.width() * std::cos(angle), fraction * r.width() * std::sin(angle));
    return QPointF(wheel.mapTo(&screen, local.toPoint()));
}

QPoint centreOf(const QWidget* widget, const QWidget& root) {
    return widget->mapTo(&root, QPoint(widget->width() / 2, widget->height() / 2));
}

// What every picture of the screen shows.
std::vector<Probe> probeScreen(Demo& demo, const QImage& image) {
    std::vector<Probe> probes;
    SoundboardBody* body = demo.screen->body();
    probes.push_back({"the body is shown", body != nullptr, QColor()});
    if (!body) return probes;
    const QWidget& screen = *demo.screen;
    const std::vector<SoundboardControlWheelView*> wheels = demo.wheels();
    probes.push_back({"a wheel is shown", !wheels.empty(), QColor()});
    const QColor face = QColor::fromRgba(MainColors::middle1);
    for (SoundboardControlWheelView* wheel : wheels) {
        if (wheel->visibleRegion().isEmpty() || wheel->mapTo(&screen, QPoint(0, 0)).x() >= screen.width()) continue;
        // A resting ring sector (south) shows its face colour.
        const QColor rest =
            image.pixelColor(onWheel(*wheel, screen, WheelSectorDirection::outerSouth(), 0.33).toPoint());
        probes.push_back({"a resting ring sector shows its face colour", distance(rest, face) < 40, rest});
    }
    // The play button's face differs from what lies around the button.
    if (auto* play = demo.find<PlaybackControlsPlayButton>()) {
        const QPoint centre = centreOf(play, screen);
        const QColor inside = image.pixelColor(centre);
        // The screen's left edge on the button's row shows the background.
        const QColor around = image.pixelColor(QPoint(1, centre.y()));
        probes.push_back({"the play button is drawn", distance(inside, around) > 30, inside});
    } else {
        probes.push_back({"the play button is shown", false, QColor()});
    }
    // The ambience sheet's bar lies at the foot of the window, its handle lit.
    SoundboardControlPanelContainerView* panel = body->controlPanelContainer();
    const QWidget* handle = panel && panel->bottomSheet() ? panel->bottomSheet()->handle() : nullptr;
    probes.push_back({"the ambience sheet's handle is shown", handle && handle->isVisible(), QColor()});
    if (handle) {
        const QPoint at = centreOf(handle, screen);
        probes.push_back({"the sheet's handle sits in the lowest fifth", at.y() > screen.height() * 4 / 5, QColor()});
        // The bar itself is painted in the drawer colour, beside the handle's chevron and text.
        // (Faint in edit mode.)
        const QColor bar = image.pixelColor(QPoint(4, at.y()));
        if (!demo.screen->editMode().state().isEditMode) {
            probes.push_back({"the ambience bar is drawn",
                              distance(bar, QColor::fromRgba(MainColors::bottomDrawerColor)) < 12, bar});
        }
    }
    if (body->showsLandscape()) {
        auto* layout = dynamic_cast<SoundboardLandscapeLayout*>(body->controlPanel());
        probes.push_back({"the landscape layout is used", layout != nullptr, QColor()});
        if (layout) {
            // The left wheel's centre lies at a quarter of the wheel area's width.
            const LandscapeWheelGeometry& g = layout->geometry();
            const QPointF centre = QPointF(layout->wheelArea()->mapTo(&screen, QPoint(0, 0))) +
                                   QPointF(layout->wheelArea()->width() / 4.0, g.top + g.diameter / 2);
            const QColor inside = image.pixelColor(centre.toPoint());
            const QColor outside = image.pixelColor(QPointF(centre.x(), centre.y() - g.diameter / 2 - 2).toPoint());
            probes.push_back({"the left wheel's centre is not the background", distance(inside, outside) > 10, inside});
        }
    } else {
        probes.push_back({"the paged panel is used",
                          dynamic_cast<SoundboardPagedPanel*>(body->controlPanel()) != nullptr, QColor()});
        // The intensity slider sits under the wheel of the first page.
        if (panel && !panel->pages().empty()) {
            const SoundboardControlPanelView* page = panel->pages().front();
            probes.push_back({"the sliders lie below the wheel",
                              page->sliderArea()->y() >= page->wheel()->y() + page->wheel()->height() - 1, QColor()});
        }
    }
    return probes;
}

}  // namespace

int main(int argc, char** argv) {
    demo::preferOffscreen();
    QApplication app(argc, argv);
    std::optional<demo::ShotWriter> writer = demo::ShotWriter::fromArguments(argc, argv, "soundboard-demo");
    if (!writer) {
        return 2;
    }
    loadKitFonts();
    QTemporaryDir scratch;
    DemoUniverse universe;
    try {
        universe = loadDemoUniverse(scratch.path().toStdString());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "could not generate the demo universe: %s\n", error.what());
        return 1;
    }

    const QSize sizes[] = {QSize(1280, 720), QSize(1920, 1080), QSize(375, 667)};
    for (const QSize size : sizes) {
        const QString prefix = QStringLiteral("soundboard_%1x%2").arg(size.width()).arg(size.height());
        {
            Demo demo(universe, size);
            const QImage image = demo.render();
            writer->write(prefix, image, [&] { return probeScreen(demo, image); });
        }
        if (size == QSize(1920, 1080)) continue;
        {
            // The scene list, opened by its button beside the wheels.
            Demo demo(universe, size);
            auto* button = demo.find<SoundboardSceneListButton>();
            if (button) button->openScenes().detach();
            settle(demo.time);
            const QImage image = demo.render();
            writer->write(prefix + QStringLiteral("_scene_list"), image, [&] {
                std::vector<Probe> probes = probeScreen(demo, image);
                probes.push_back({"the scene list button is shown", button != nullptr, QColor()});
                const std::vector<SidePanelRoute*> open = SoundboardSidePanels::openPanels();
                probes.push_back({"one side panel is open", open.size() == 1, QColor()});
                if (open.size() == 1) {
                    const QRect panel = open.front()->panel()->geometry();
                    const double width = SoundboardLayout::sidePanelWidth(QSizeF(size));
                    probes.push_back({"the panel lies at the right edge",
                                      std::abs(panel.right() + 1 - size.width()) <= 1, QColor()});
                    if (Responsive::isLandscape(QSizeF(size))) {
                        probes.push_back({"the panel is as wide as the side panel rule",
                                          std::abs(panel.width() - width) <= 1, QColor()});
                    }
                }
                return probes;
            });
        }
        {
            // Edit mode, and the slot editor opened by a tap on the east location.
            Demo demo(universe, size);
            demo.screen->editMode().add(EditModeSet());
            settle(demo.time);
            QWidget* east = nullptr;
            for (QWidget* child :
                 demo.screen->findChildren<QWidget*>(QStringLiteral("local_ambience_button_east_key"))) {
                if (child->isVisible()) east = child;
            }
            SoundboardControlWheelView* wheel =
                east ? dynamic_cast<SoundboardControlWheelView*>(east->parentWidget()) : nullptr;
            if (wheel) {
                const QPoint at = onWheel(*wheel, *wheel, WheelSectorDirection::outerEast(), 0.33).toPoint();
                // A plain press and release, as a click of the mouse delivers them.
                for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                    QMouseEvent event(type, QPointF(at), wheel->mapToGlobal(QPointF(at)), Qt::LeftButton,
                                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
                    QApplication::sendEvent(wheel, &event);
                }
            }
            settle(demo.time);
            const QImage image = demo.render();
            const bool landscape = Responsive::isLandscape(QSizeF(size));
            writer->write(prefix + QStringLiteral("_edit_mode"), image, [&] {
                // Outside landscape the editor covers the screen.
                std::vector<Probe> probes = landscape ? probeScreen(demo, image) : std::vector<Probe>{};
                probes.push_back({"edit mode is on", demo.screen->editMode().state().isEditMode, QColor()});
                probes.push_back({"the east location is shown", wheel != nullptr, QColor()});
                if (landscape) {
                    const std::optional<WheelSlot> edited = SlotEditPanel::editedSlot().state();
                    probes.push_back({"the slot editor edits location slot 2",
                                      edited && *edited == WheelSlot{PanelType::main, 2}, QColor()});
                    probes.push_back(
                        {"the slot editor is shown", SlotEditPanel::currentContent() != nullptr, QColor()});
                } else {
                    const SlotEditScreen* editor = demo.find<SlotEditScreen>();
                    probes.push_back({"the slot editor is shown as a dialog filling the window",
                                      editor && editor->size() == size, QColor()});
                }
                return probes;
            });
        }
    }
    return writer->finish();
}
