// soundboard-demo: renders the soundboard screen offscreen to PNG files at 1280×720,
// 1920×1080 and 375×667 with the demo universe loaded: the content generator writes the
// universe into a scratch folder, its locations fill the location slots, its sound effects
// the sound slots and its ambiences the ambience sheet. The screen's own holders run over
// in-memory preset and alias stores; nothing plays, so no engine is started. Besides the
// plain screen it draws the screen in demo mode with the quit-demo button in the app bar,
// the global ambience sheet opened, the scene list open beside the wheels and the slot
// editor opened from the wheel in edit mode (its sector tinted, the sounds title renamed),
// landscape and portrait. With --check it also probes the pictures at points computed from
// the layout.
//
//   soundboard-demo --shot DIR [--check]

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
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
#include "screens/app_bar_buttons.h"
#include "screens/catalogue_lists.h"
#include "screens/control_wheel_view.h"
#include "screens/list_views.h"
#include "screens/panel_buttons.h"
#include "screens/playback_controls.h"
#include "screens/scene_list_editor.h"
#include "screens/slot_edit_screen.h"
#include "screens/soundboard_control_panel.h"
#include "screens/soundboard_screen.h"
#include "screens/soundboard_side_panels.h"
#include "screens/track.h"
#include "selection_fakes.h"
#include "storage/persistent_storage.h"
#include "uikit/colors.h"
#include "uikit/indicators.h"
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

// The sum of the squared steps between neighbouring pixels' lightness in `area`: sharp
// edges count fully, blurred ones little.
double edgeEnergy(const QImage& image, QRect area) {
    area = area.intersected(image.rect().adjusted(0, 0, -1, -1));
    double sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const int here = image.pixelColor(x, y).lightness();
            const int right = image.pixelColor(x + 1, y).lightness() - here;
            const int below = image.pixelColor(x, y + 1).lightness() - here;
            sum += right * right + below * below;
        }
    }
    return sum;
}

// The highest lightness in `area`.
int brightestIn(const QImage& image, QRect area) {
    area = area.intersected(image.rect());
    int best = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) best = std::max(best, image.pixelColor(x, y).lightness());
    }
    return best;
}

// The catalogue rows the slot editor shows in full: each at least as high as it asks, and
// the description line of the first one drawn below its title.
std::vector<Probe> probeCatalogueRows(const SlotEditScreen& editor, const QWidget& root, const QImage& image) {
    std::vector<Probe> probes;
    const std::vector<CatalogueRow*> rows = editor.catalogueRows();
    probes.push_back({"the catalogue lists entries", !rows.empty(), QColor()});
    if (rows.empty()) return probes;
    bool full = true;
    for (const CatalogueRow* row : rows) full = full && row->height() >= row->sizeHint().height();
    probes.push_back({"no catalogue row is squeezed below its height", full, QColor()});
    const KitLabel* description = rows.front()->track()->descriptionLabel();
    if (description) {
        const QRect area(description->mapTo(&root, QPoint(0, 0)), description->size());
        const QColor text = QColor::fromRgba(MainColors::light1);
        bool drawn = false;
        for (int y = area.top(); y <= area.bottom() && !drawn; ++y) {
            for (int x = area.left(); x <= area.right() && !drawn; ++x)
                drawn = distance(image.pixelColor(x, y), text) < 60;
        }
        probes.push_back({"the first row's description line is drawn",
                          drawn && area.height() >= description->sizeHint().height(), QColor()});
    }
    return probes;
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
    // The like and repeat buttons lie wholly inside the window, docked to its edges (their
    // faces are square on the window's side), and their icons are drawn.
    for (const char* key : {"favorite_button_key", "shuffle_button_key"}) {
        QWidget* button = nullptr;
        for (QWidget* child : screen.findChildren<QWidget*>(QString::fromLatin1(key))) {
            if (child->isVisible()) button = child;
        }
        if (!button) continue;
        const QRect area(button->mapTo(&screen, QPoint(0, 0)), button->size());
        probes.push_back({std::string(key) + " lies inside the window", screen.rect().contains(area), QColor()});
        // (Faint in edit mode.)
        if (!demo.screen->editMode().state().isEditMode) {
            probes.push_back({std::string(key) + " shows its icon",
                              brightestIn(image, area.intersected(screen.rect())) > 120, QColor()});
        }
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
        {
            // Demo mode: the quit-demo button takes the middle of the app bar.
            Demo demo(universe, size, false);
            demo.env.appBarMiddle.current = [] { return AppBarMiddle::quitDemoButton; };
            demo.env.appBarMiddle.quitDemoButton = [] {
                return static_cast<QWidget*>(new QuitDemoModeButton(DemoModeHolders{}, nullptr));
            };
            demo.screen = std::make_unique<SoundboardScreen>(demo.env);
            demo.screen->resize(size);
            demo.screen->show();
            settle(demo.time);
            const QImage image = demo.render();
            writer->write(prefix + QStringLiteral("_demo_mode"), image, [&] {
                std::vector<Probe> probes;
                const QWidget* middle = demo.screen->scaffold()->appBarMiddle();
                const auto* quit = dynamic_cast<const QuitDemoModeButton*>(middle);
                probes.push_back({"the quit-demo button is in the app bar", quit && quit->isVisible(), QColor()});
                if (quit) {
                    const QPoint centre = centreOf(quit, *demo.screen);
                    probes.push_back({"it is centred", std::abs(centre.x() - size.width() / 2) <= 2, QColor()});
                    probes.push_back(
                        {"its face is drawn",
                         brightestIn(image, QRect(quit->mapTo(demo.screen.get(), QPoint(0, 0)), quit->size())) > 120,
                         QColor()});
                }
                return probes;
            });
        }
        {
            // The global ambience sheet, opened by a press on its bar: the ambiences as icon
            // buttons on the blurred see-through background over the soundboard. The picture
            // is taken once the sheet has slid all the way in.
            Demo demo(universe, size);
            const QImage plain = demo.render();
            SoundboardControlPanelContainerView* panel = demo.screen->body()->controlPanelContainer();
            CustomBottomSheet* bar = panel ? panel->bottomSheet() : nullptr;
            if (bar) {
                const QPoint at = bar->handle()->geometry().center();
                for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                    QMouseEvent event(type, QPointF(at), bar->mapToGlobal(QPointF(at)), Qt::LeftButton,
                                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
                    QApplication::sendEvent(bar, &event);
                }
            }
            auto* route = dynamic_cast<BottomSheetRoute*>(OverlayNavigator::of(demo.screen.get()).top());
            QRect resting;
            for (int round = 0; round < 10 && route; ++round) {
                settle(demo.time);
                const QRect now = route->sheet()->geometry();
                if (now == resting && now.height() > 0) break;
                resting = now;
            }
            const QImage image = demo.render();
            writer->write(prefix + QStringLiteral("_ambience_sheet"), image, [&] {
                std::vector<Probe> probes;
                probes.push_back(
                    {"the bar's press opened the sheet", route != nullptr && bar && bar->isOpen(), QColor()});
                if (!route) return probes;
                const QRect sheet = route->sheet()->geometry();
                probes.push_back({"the sheet has slid in to the window's foot",
                                  sheet.height() > 100 && sheet.bottom() == size.height() - 1, QColor()});
                std::vector<GlobalAmbienceIconButton*> buttons;
                for (QWidget* child : demo.screen->findChildren<QWidget*>()) {
                    auto* button = dynamic_cast<GlobalAmbienceIconButton*>(child);
                    if (button && button->isVisible()) buttons.push_back(button);
                }
                probes.push_back({"the ambiences are shown as icon buttons", !buttons.empty(), QColor()});
                const double diameter = buttons.empty() ? 0 : buttons.front()->circleRect().width();
                for (GlobalAmbienceIconButton* button : buttons) {
                    const std::string name = button->objectName().toStdString();
                    // A name of four words gets the circle of a one-word name, a sound target
                    // even on the smallest window, with all its lines inside the sheet.
                    probes.push_back({name + "'s circle is as large as every other's",
                                      std::abs(button->circleRect().width() - diameter) < 0.5, QColor()});
                    probes.push_back({name + "'s circle is a sound size",
                                      button->circleRect().width() >= std::min(48.0, 0.6 * button->width()), QColor()});
                    const QRect lines = QRect(button->mapTo(demo.screen.get(), button->labelRect().topLeft().toPoint()),
                                              button->labelRect().size().toSize());
                    probes.push_back({name + "'s label lies under its circle inside the sheet",
                                      button->labelRect().bottom() <= button->height() && sheet.contains(lines) &&
                                          button->labelFont().pixelSize() >= 9,
                                      QColor()});
                    const QPoint centre = button->mapTo(demo.screen.get(), button->circleRect().center().toPoint());
                    const QColor inside = image.pixelColor(centre);
                    // The icon stands out from the plain face of an unselected button.
                    probes.push_back(
                        {button->objectName().toStdString() + " shows its icon",
                         button->hasIcon() && distance(inside, QColor::fromRgba(MainColors::buttonColor)) > 40,
                         inside});
                }
                const auto* backdrop = demo.find<SeeThroughListBackground>();
                probes.push_back({"the sheet lies on the see-through background",
                                  route->isSeeThrough() && backdrop && backdrop->blurSigma().has_value(), QColor()});
                // Under the close row the soundboard shows through blurred and dimmed: of the
                // edges it had there, far less is left than dimming alone would leave.
                const QRect under(sheet.left(), sheet.top(), sheet.width(), 40);
                const QRect beside = under.adjusted(0, 0, -(sheet.width() / 2 + 30), 0);
                const double before = edgeEnergy(plain, beside);
                const double after = edgeEnergy(image, beside);
                const double dimming = std::pow(1 - 138.0 / 255, 2);
                probes.push_back({"the soundboard shows blurred under the sheet",
                                  before > 0 && after < 0.5 * dimming * before, QColor()});
                return probes;
            });
        }
        if (size == QSize(1920, 1080)) continue;
        {
            // The scene list, opened by its button beside the wheels (a side panel in
            // landscape, a dialog filling the window otherwise).
            Demo demo(universe, size);
            const QImage plain = demo.render();
            auto* button = demo.find<SoundboardSceneListButton>();
            if (button) button->openScenes().detach();
            settle(demo.time);
            const QImage image = demo.render();
            const bool landscape = Responsive::isLandscape(QSizeF(size));
            writer->write(prefix + QStringLiteral("_scene_list"), image, [&] {
                std::vector<Probe> probes = landscape ? probeScreen(demo, image) : std::vector<Probe>{};
                probes.push_back({"the scene list button is shown", button != nullptr, QColor()});
                const std::vector<SidePanelRoute*> open = SoundboardSidePanels::openPanels();
                const SceneListEditor* editor = demo.find<SceneListEditor>();
                probes.push_back({"the scene list is shown", editor != nullptr, QColor()});
                if (landscape) {
                    probes.push_back({"one side panel is open", open.size() == 1, QColor()});
                    if (open.size() == 1) {
                        const QRect panel = open.front()->panel()->geometry();
                        const double width = SoundboardLayout::sidePanelWidth(QSizeF(size));
                        probes.push_back({"the panel lies at the right edge",
                                          std::abs(panel.right() + 1 - size.width()) <= 1, QColor()});
                        probes.push_back({"the panel is as wide as the side panel rule",
                                          std::abs(panel.width() - width) <= 1, QColor()});
                    }
                } else {
                    probes.push_back({"no side panel is open", open.empty(), QColor()});
                    probes.push_back({"the scene list fills the window", editor && editor->size() == size, QColor()});
                }
                if (!editor) return probes;
                probes.push_back({"the preset's three scenes are listed", editor->rows().size() == 3, QColor()});
                // The name of the first scene is drawn in its row.
                if (!editor->rows().empty()) {
                    const QWidget* row = editor->rows().front();
                    const QRect area(row->mapTo(demo.screen.get(), QPoint(0, 0)), row->size());
                    probes.push_back({"the first scene's name is drawn", brightestIn(image, area) > 150, QColor()});
                }
                // Below the rows the soundboard shows through blurred and dimmed: of the edges
                // it had there, far less is left than dimming alone would leave.
                const QRect lower(editor->mapTo(demo.screen.get(), QPoint(0, editor->height() * 3 / 4)),
                                  QSize(editor->width(), editor->height() / 4 - 30));
                const double before = edgeEnergy(plain, lower);
                const double after = edgeEnergy(image, lower);
                const double dimming = std::pow(1 - 138.0 / 255, 2);
                probes.push_back({"the soundboard shows blurred below the rows",
                                  before > 0 && after < 0.5 * dimming * before, QColor()});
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
            // The sound wheel renamed in place.
            auto* soundsTitle = demo.screen->findChild<EditableExtendedText*>(QStringLiteral("sound_tab_key"));
            // Typed, as only the user's typing renames it.
            if (soundsTitle) {
                soundsTitle->field()->selectAll();
                for (const QChar letter : QStringLiteral("Foley")) {
                    QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(letter));
                    QCoreApplication::sendEvent(soundsTitle->field(), &key);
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
                    // The edited sector carries the accent tint: near its rim it is no longer the
                    // resting face colour.
                    if (wheel) {
                        const QColor tinted = image.pixelColor(
                            onWheel(*wheel, *demo.screen, WheelSectorDirection::outerEast(), 0.42).toPoint());
                        probes.push_back({"the edited sector is tinted",
                                          distance(tinted, QColor::fromRgba(MainColors::middle1)) > 40, tinted});
                    }
                    probes.push_back({"the sounds title is renamed",
                                      soundsTitle && soundsTitle->text() == QStringLiteral("Foley") &&
                                          demo.screen->editMode().state().newPreset &&
                                          demo.screen->editMode().state().newPreset->data().soundPanelName() == "Foley",
                                      QColor()});
                    if (const SlotEditScreen* editor = demo.find<SlotEditScreen>()) {
                        std::vector<Probe> rows = probeCatalogueRows(*editor, *demo.screen, image);
                        probes.insert(probes.end(), rows.begin(), rows.end());
                    }
                } else {
                    const SlotEditScreen* editor = demo.find<SlotEditScreen>();
                    probes.push_back({"the slot editor is shown as a dialog filling the window",
                                      editor && editor->size() == size, QColor()});
                    if (editor) {
                        std::vector<Probe> rows = probeCatalogueRows(*editor, *demo.screen, image);
                        probes.insert(probes.end(), rows.begin(), rows.end());
                    }
                }
                return probes;
            });
        }
    }
    return writer->finish();
}
