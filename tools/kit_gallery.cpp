// kit-gallery: renders every piece of the UI kit at rest, hovered, pressed and disabled, in
// both palettes, at 1x and 2x, to PNG files, offscreen. With --check it also verifies that
// each image has content and that states which must look different do.
//
//   kit-gallery --shot DIR [--check]
//   kit-gallery --dialog attention|terms|storage --shot DIR
//
// Overlays (side panel, bottom sheet, dialogs) are shown over a window of the soundboard's
// size in virtual time, so their transitions end in a known state.

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFutureInterface>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "runtime/dispatcher.h"
#include "runtime/event_wait.h"
#include "runtime/time_source.h"
#include "uikit/box_decoration.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/dialogs.h"
#include "uikit/indicators.h"
#include "uikit/kit_fonts.h"
#include "uikit/raised_buttons.h"
#include "uikit/shrink_to_fit.h"
#include "uikit/side_panel.h"
#include "uikit/slider_shapes.h"
#include "uikit/small_painters.h"
#include "uikit/tabs.h"
#include "uikit/transitions.h"

namespace {

using namespace lw;

// The order is relied on in main: its states array lists the same order, images are stored per
// piece in that order, and the value is then used as an index, so rest must stay 0. A new state
// also needs a name in stateName, an entry in that array and a fifth column in the contact sheet.
enum class State { rest, hovered, pressed, disabled };
// The text becomes the last part of an image's file name, as in round_text_button_hovered.png, so
// changing one renames the output files.
const char* stateName(State s) {
    switch (s) {
        case State::rest: return "rest";
        case State::hovered: return "hovered";
        case State::pressed: return "pressed";
        case State::disabled: return "disabled";
    }
    // Reached only for a value outside the enum; the switch has no default.
    return "";
}

// A piece builds a fresh widget for a state; `differs` lists the states that must not look
// like rest.
struct Piece {
    // Serves as the stem of the image file names, so it has to be unique in the list: a second
    // piece with the same name would overwrite the images of the first.
    const char* name;
    // Returns a new widget without a parent. The caller must put it under one, which main does by
    // handing it to a Stage. It runs once per image, so nothing done to a widget in one state
    // carries over to the next.
    std::function<QWidget*(State)> build;
    // Read only with --check. It must not contain State::rest, since that image would be compared
    // with itself and reported as a failure.
    std::vector<State> differs;
};

// Reads the colour at each call instead of keeping it in a constant, so icons built after
// MainColors::applyPalette use what the palette holds then.
QColor light() { return QColor::fromRgba(MainColors::ultraLight); }

// A host whose background is the soundboard's, so faces are seen where they live.
class Stage : public QWidget {
public:
    // Adding the piece to the layout makes it a child of the stage, which deletes it on
    // destruction. The alignment keeps the piece at its own preferred or fixed size in the middle
    // instead of stretching it.
    explicit Stage(QWidget* piece) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->addWidget(piece, 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), GradientColors::background(rect()));
    }
};

// Sends the enter event straight to the widget, as the offscreen run has no pointer to move.
// sendEvent returns after the handler has run, so an event on the stack is enough. No leave event
// follows, so the widget stays hovered until it is destroyed.
void hover(QWidget* w) {
    QEnterEvent enter(QPointF(w->width() / 2.0, w->height() / 2.0), w->mapToGlobal(QPointF(w->width() / 2.0, 4)),
                      w->mapToGlobal(QPointF(w->width() / 2.0, 4)));
    QApplication::sendEvent(w, &enter);
}

// Sends only the button-down half, which leaves the widget held for the picture. The point is in
// the widget's own coordinates and is mapped to global ones for the event.
void press(QWidget* w, QPointF at) {
    QMouseEvent down(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &down);
}

// A full press and release, for pieces that act on a completed click. The release carries NoButton
// as its held buttons, because Qt reports the buttons still down after the event.
void click(QWidget* w, QPointF at) {
    press(w, at);
    QMouseEvent up(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &up);
}

// Depends on the current size, so call it only once the layout has placed the widget.
QPointF centre(QWidget* w) { return QPointF(w->width() / 2.0, w->height() / 2.0); }

// Applies a state to a built piece after it has its size: hover and press are events.
struct Staged {
    QWidget* widget;
    std::function<void(QWidget*)> after;
};

// One promise shared by all popup buttons in the gallery. Nothing here ever reports it finished,
// so a popup button clicked for its pressed image is still waiting for its popup when the image is
// taken.
QFutureInterface<void>& pendingPopup() {
    static QFutureInterface<void> popup;
    return popup;
}

// Builds the list anew on each call. The builders capture by value, so they stay valid after this
// function returns. The order of the entries is the order of the rows in the contact sheet. A
// piece gets its state in one of two ways: its builder sets it up from the State argument, or main
// sends events to the finished widget.
std::vector<Piece> pieces() {
    // For pieces that have no disabled setting of their own, or whose setting isn't used here. The
    // wrapper, not the piece, is then what main receives, so casts to the piece's class fail on
    // it; that does no harm, as main sends no events in the disabled state.
    auto disabledOr = [](State s, QWidget* w) -> QWidget* {
        return s == State::disabled ? new IgnoreMock(w, true) : w;
    };
    std::vector<Piece> list;
    list.push_back({"round_text_button",
                    [=](State s) { return disabledOr(s, new RoundTextButton(QStringLiteral("Cancel"), [] {})); },
                    {State::hovered, State::disabled}});
    list.push_back({"round_text_button_v2",
                    [](State s) {
                        // This button takes its disabled state as a constructor argument, so it
                        // needs no wrapper.
                        auto* w = new RoundTextButtonV2(
                            QStringLiteral("Preset"), [] {}, s == State::disabled, QStringLiteral("Forest Camp"));
                        w->setMinimumWidth(340);
                        return w;
                    },
                    {State::hovered, State::disabled}});
    list.push_back({"gradient_elevated_button",
                    [](State s) {
                        return new GradientElevatedButton(
                            QStringLiteral("Save"), [] {}, s == State::disabled);
                    },
                    {State::hovered, State::disabled}});
    list.push_back(
        {"custom_round_button",
         [=](State s) { return disabledOr(s, new CustomRoundButton(KitContent::icon("add", 22, light()), [] {})); },
         {State::hovered, State::disabled}});
    list.push_back({"circle_button",
                    [=](State s) {
                        return disabledOr(s, new CircleButton(
                                                 KitContent::icon("close", 24, light()), [] {}, 40));
                    },
                    {State::hovered, State::disabled}});
    list.push_back({"gradient_circle_button",
                    [=](State s) {
                        return disabledOr(s,
                                          new GradientCircleButton(KitContent::icon("play_arrow", 30, light()), [] {}));
                    },
                    {State::hovered, State::disabled}});
    list.push_back(
        {"my_icon_button",
         [=](State s) { return disabledOr(s, new MyIconButton(KitContent::icon("edit", 24, light()), [] {})); },
         {State::hovered, State::disabled}});
    list.push_back({"popup_button",
                    [=](State s) {
                        return disabledOr(s, new PopupButton(KitContent::icon("tune", 26, light()),
                                                             [] { return pendingPopup().future(); }));
                    },
                    {State::hovered, State::pressed, State::disabled}});
    // Three pieces that differ only in direction. The names are string literals, so the pointer
    // kept in Piece stays valid after the loop.
    for (auto [name, direction] : {std::pair{"round_pressed_button_left", RoundDirect::left},
                                   std::pair{"round_pressed_button_right", RoundDirect::right},
                                   std::pair{"round_pressed_button_all", RoundDirect::all}}) {
        list.push_back({name,
                        [=](State s) {
                            // The held look is requested through the constructor here. The width
                            // is set on the button before it may be wrapped, so the button has the
                            // same width in the disabled image as in the others.
                            auto* w = new RoundPressedButton(KitContent::icon("shuffle", 24, light()),
                                                             s == State::pressed, {}, {}, {}, direction);
                            w->setFixedWidth(90);
                            return disabledOr(s, w);
                        },
                        {State::hovered, State::pressed, State::disabled}});
    }
    list.push_back({"round_raised_button",
                    [=](State s) {
                        // Has no argument for the pressed look: hover and press reach it as
                        // events, sent to its inner face, which target() looks up.
                        auto* w = new RoundRaisedButton(
                            KitContent::icon("skip_next", 30, light()), KitContent::icon("skip_next", 24, light()),
                            [] {}, std::nullopt, RoundDirect::right);
                        w->setFixedWidth(90);
                        return disabledOr(s, w);
                    },
                    {State::hovered, State::pressed, State::disabled}});
    list.push_back({"round_raised_button2",
                    [=](State s) {
                        auto* w = new RoundRaisedButton2(KitContent::icon("menu_open", 26, light()),
                                                         KitContent::icon("menu", 26, light()), [] {});
                        w->setFixedWidth(80);
                        return disabledOr(s, w);
                    },
                    {State::hovered, State::pressed, State::disabled}});
    list.push_back({"tween_button",
                    [=](State s) {
                        // Static, so they outlive every button built with them; buttons are
                        // created and destroyed for each image. The pressed image comes from
                        // handing over the cubit with 1 selected, while the other states share the
                        // untouched one. Selecting again on each build repeats the same value.
                        static SwitchCubit idle;
                        static SwitchCubit lower;
                        lower.select(1);
                        auto* w = new TweenButton(s == State::pressed ? lower : idle, {}, {});
                        w->setFixedSize(30, 63);
                        return disabledOr(s, w);
                    },
                    {State::pressed, State::disabled}});
    list.push_back({"store_button_shadows",
                    [=](State s) {
                        // A bare surface that shows the two shadow sets. It takes no input, so the
                        // choice between them is made once, when it is built.
                        class Plate : public QWidget {
                        public:
                            explicit Plate(bool pressed) {
                                m_d.color = QColor::fromRgba(MainColors::dark);
                                m_d.borderRadius = BorderRadius::circular(20);
                                m_d.boxShadow = pressed ? SubscribeButtonShadows::getPressedBoxShadow()
                                                        : SubscribeButtonShadows::getUnpressedBoxShadow();
                                // A plain QWidget without a layout has no size hint, so without a
                                // fixed size the centred layout of the stage would give it no
                                // room.
                                setFixedSize(120, 40);
                            }

                        protected:
                            void paintEvent(QPaintEvent*) override {
                                QPainter p(this);
                                InsetBoxDecorationPainter(&m_d).paint(p, QPointF(0, 0), size());
                            }

                        private:
                            // The painter gets a pointer to this, so it is a member that lives as
                            // long as the widget rather than a value built during painting.
                            BoxDecoration m_d;
                        };
                        return disabledOr(s, new Plate(s == State::pressed));
                    },
                    {State::pressed, State::disabled}});
    list.push_back({"sector_position_indicator_small",
                    [=](State s) { return disabledOr(s, SectorPositionIndicator::small(1, false)); },
                    {State::disabled}});
    list.push_back({"sector_position_indicator_big",
                    [=](State s) { return disabledOr(s, SectorPositionIndicator::big(5, true)); },
                    {State::disabled}});
    list.push_back({"editable_extended_text",
                    [=](State s) {
                        // The pressed image is made in main, which clicks the widget's edit button
                        // instead of the widget itself.
                        auto* w = new EditableExtendedText(QStringLiteral("Tavern Night"), true, true, {});
                        w->setFixedSize(240, 40);
                        return disabledOr(s, w);
                    },
                    {State::pressed, State::disabled}});
    list.push_back({"gradient_linear",
                    [=](State s) {
                        auto* w = new GradientLinear();
                        w->setFixedWidth(200);
                        return disabledOr(s, w);
                    },
                    {State::disabled}});
    list.push_back({"union_line",
                    [=](State s) {
                        auto* w = new UnionLine(180);
                        w->setFixedSize(180, 20);
                        return disabledOr(s, w);
                    },
                    {State::disabled}});
    list.push_back({"gradient_mask",
                    [=](State s) {
                        class Warning : public QWidget {
                        public:
                            Warning() { setFixedSize(240, 28); }

                        protected:
                            void paintEvent(QPaintEvent*) override {
                                QPainter p(this);
                                // The callback must draw with the painter it receives, not with p.
                                // Icon and text share a 28 high strip: the icon is 22 high at y =
                                // 3, leaving 3 below it, and the text begins at x = 30, which is 8
                                // past the icon's right edge.
                                paintGradientMask(
                                    p, size(), GradientColors::gradientAccent(rect()), [this](QPainter& q) {
                                        KitContent::icon("warning", 22, Qt::white).paint(q, QRectF(0, 3, 22, 22));
                                        q.setFont(kitFont(14));
                                        q.setPen(Qt::white);
                                        q.drawText(QRectF(30, 0, width() - 30, height()), Qt::AlignVCenter,
                                                   QStringLiteral("Unsaved changes"));
                                    });
                            }
                        };
                        return disabledOr(s, new Warning());
                    },
                    {State::disabled}});
    list.push_back({"loading_indicator",
                    [=](State s) {
                        auto* w = new StatefulLWLogo(StatefulLWLogo::GlowState::none, true);
                        w->setControllerValue(1.0);
                        return disabledOr(s, w);
                    },
                    {State::disabled}});
    list.push_back({"dots_animated_text",
                    [=](State s) {
                        return disabledOr(s,
                                          new DotsAnimatedText(QStringLiteral("Loading"), kitFont(16, 400), Qt::white));
                    },
                    {State::disabled}});
    list.push_back({"slide_visibility",
                    [=](State s) {
                        auto* row = new RoundTextButton(QStringLiteral("Panel part"), [] {});
                        auto* w = new SlideVisibilityTransistor(row, true);
                        // Takes the size from the inner button after the wrapper has received it,
                        // so the wrapper is exactly as large as its content.
                        w->setFixedSize(row->sizeHint());
                        return disabledOr(s, w);
                    },
                    {State::disabled}});
    list.push_back({"select_component",
                    [=](State s) {
                        auto* label = new QLabel(QStringLiteral("Dungeon Crawl"));
                        label->setFont(kitFont(16, 400));
                        QPalette pal = label->palette();
                        // WindowText is the palette role QLabel draws its text with.
                        pal.setColor(QPalette::WindowText, light());
                        label->setPalette(pal);
                        // The first argument is true for both pressed and disabled. The pressed
                        // image thus differs from rest through this flag, and the disabled one
                        // shows the same setting inside the wrapper. Hovered is built just like
                        // rest and so is not listed as having to differ.
                        auto* w = new LWSelectComponent(s != State::rest && s != State::hovered, {}, label);
                        w->setFixedWidth(260);
                        return disabledOr(s, w);
                    },
                    {State::pressed, State::disabled}});
    list.push_back({"gradient_button_shrunk_label",
                    [](State s) {
                        auto* w = new GradientElevatedButton(
                            QStringLiteral("ACCEPT & CONTINUE"), [] {}, s == State::disabled);
                        // Fixes the button's size whatever its label needs, so the long text has
                        // to fit into 150 by 32.
                        w->setFixedSize(150, 32);
                        return w;
                    },
                    {State::hovered, State::disabled}});
    list.push_back({"kit_slider",
                    [](State s) {
                        auto* w = new KitSlider(0.6, {});
                        w->setFixedSize(220, 40);
                        // Uses the widget's own enabled flag, not the wrapper, so main still gets
                        // the slider itself in every state.
                        w->setEnabled(s != State::disabled);
                        return w;
                    },
                    {State::pressed, State::disabled}});
    list.push_back({"kit_slider_ticks",
                    [](State s) {
                        KitSlider::Options options;
                        // A stepped slider: two divisions, tick marks, and a starting value of 1
                        // where the maximum is 2.
                        options.max = 2;
                        options.divisions = 2;
                        options.tickMarks = true;
                        options.useGradient = false;
                        options.wideEnds = true;
                        auto* w = new KitSlider(1, options);
                        w->setFixedSize(220, 40);
                        w->setEnabled(s != State::disabled);
                        return w;
                    },
                    {State::pressed, State::disabled}});
    list.push_back({"slider_thumb_box",
                    [=](State s) {
                        return disabledOr(s, new RoundSliderThumpRederBox(RoundSliderThumpShape(10, 0xFF373584),
                                                                          QColor(0xFF, 0xFF, 0xFF)));
                    },
                    {State::disabled}});
    list.push_back({"tab_bar",
                    [=](State s) {
                        // The bar gets a pointer to the controller, so the controller is static
                        // and outlives each bar. All bars share it, and a page change made through
                        // one would show in later images. The controller and the bar are both
                        // started at 1 so that they agree.
                        static PageController pages(1);
                        auto* w = new MyTabBar(&pages, {"Locations", "Sounds", "Scenes"}, 1, 360.0);
                        w->setFixedSize(360, w->sizeHint().height());
                        return disabledOr(s, w);
                    },
                    {State::disabled}});
    list.push_back({"side_panel_close_button",
                    [=](State s) { return disabledOr(s, new SidePanelCloseButton(SidePanelSide::left)); },
                    {State::disabled}});
    list.push_back({"bottom_sheet_bar",
                    [=](State s) {
                        // The sheet is never opened in this piece, so an empty widget will do as
                        // its content and only the closed bar is shown. The bottom_sheet scene
                        // shows it opened.
                        auto* w = new CustomBottomSheet({[] { return new QWidget; }}, QMarginsF(25, 0, 25, 10), true);
                        w->setFixedWidth(360);
                        return disabledOr(s, w);
                    },
                    {State::disabled}});
    return list;
}

// Finds the innermost kit face to drive with events (IgnoreMock wraps for disabled).
QWidget* target(QWidget* piece) {
    // The one piece whose events must go to an inner widget. Everything else, a wrapper for the
    // disabled state included, is returned as it is. The result belongs to the piece and dies with
    // its stage.
    if (auto* raised = dynamic_cast<RoundRaisedButton*>(piece)) {
        return raised->face();
    }
    return piece;
}

// Paints the widget into an image of scale times its size: a 100 by 50 widget at 2 gives 200 by
// 100 pixels. Setting the device pixel ratio lets the painting keep its logical coordinates and
// fill the larger image.
QImage render(QWidget* stage, double scale) {
    QImage image((QSizeF(stage->size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    // A new QImage holds undefined pixels, and comparisons between images would then depend on
    // them wherever the widget paints nothing.
    image.fill(Qt::transparent);
    stage->render(&image);
    return image;
}

// Compares every pixel with the top left one and stops at the first that differs. An image of one
// single colour, fully transparent or not, counts as empty, and so does a null one.
bool hasContent(const QImage& image) {
    if (image.isNull() || image.width() == 0) {
        return false;
    }
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first) {
                return true;
            }
        }
    }
    return false;
}

// A window of the soundboard's size with its background and a few controls, so overlays
// are seen over something they blur or cover.
class SceneWindow : public QWidget {
public:
    SceneWindow() {
        // The size is fixed here rather than by the layout, and the scenes depend on it: the
        // bottom sheet computes its place from the host's height and width.
        resize(1280, 720);
        auto* row = new QHBoxLayout(this);
        row->addWidget(new RoundTextButton(QStringLiteral("Forest Camp"), [] {}), 0, Qt::AlignCenter);
        row->addWidget(new GradientElevatedButton(QStringLiteral("Play"), [] {}), 0, Qt::AlignCenter);
        auto* slider = new KitSlider(0.4, {});
        slider->setFixedSize(260, 40);
        row->addWidget(slider, 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), GradientColors::background(rect()));
    }
};

struct Scene {
    // Used in the file name scene_NAME.png. For dialogs it is also what --dialog is matched
    // against: main puts "dialog_" before the option's value, so "terms" finds dialog_terms.
    // Rename a dialog here and its option no longer finds it.
    const char* name;
    // Called once the host is visible. It must return without waiting for the overlay to close,
    // because renderScene moves the time on only afterwards.
    std::function<void(QWidget* host)> open;
};

// Returns a new parentless panel on each call, for the caller to place. The side panel and the
// bottom sheet scenes use the same content.
QWidget* panelRows() {
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    // The padding is worked out in floating point, while a layout takes whole margins, hence the
    // conversion.
    column->setContentsMargins(SidePanelCloseButton::headerPadding(panel, QMarginsF(16, 16, 16, 16)).toMargins());
    auto* header = new QHBoxLayout;
    header->addWidget(new SidePanelCloseButton(SidePanelSide::right));
    header->addStretch();
    column->addLayout(header);
    for (const char* name : {"Tavern", "Harbour", "Forest Camp", "Crypt"}) {
        column->addWidget(new RoundTextButtonV2(QString::fromLatin1(name), [] {}));
    }
    // Takes up the spare height, so the rows stay together at the top however tall the panel is.
    column->addStretch();
    return panel;
}

// Each opener starts its overlay on the host and returns. Where a call hands back a running
// operation, detach() lets it go on without anyone waiting for its result.
std::vector<Scene> scenes() {
    return {
        {"side_panel",
         [](QWidget* host) {
             SidePanelRoute::open(
                 host, [] { return panelRows(); }, SidePanelSide::right, [](const QWidget*) { return 400.0; })
                 .detach();
         }},
        {"bottom_sheet",
         [](QWidget* host) {
             auto slider = [] {
                 auto* w = new KitSlider(0.5, {});
                 w->setMinimumHeight(40);
                 return static_cast<QWidget*>(w);
             };
             auto* bar =
                 new CustomBottomSheet({slider, [] { return panelRows(); }}, QMarginsF(25, 0, 25, 10), true, host);
             // The bar is a child of the host but not in its layout, so it is placed by hand: in
             // the 1280 by 720 window it gets y = 660 and the full width. A child created after
             // its parent was shown also stays hidden until show() is called. Both come before
             // open(), so the sheet opens from a bar that is already in place.
             bar->setGeometry(0, host->height() - 60, host->width(), 60);
             bar->show();
             bar->open();
         }},
        {"dialog_attention",
         [](QWidget* host) {
             showKitDialog(host,
                           AttentionDialog::interrogative(
                               AttentionDialog::contentText(QStringLiteral("Do you really want to close Lorewell?")),
                               [] {}, [] {}),
                           true)
                 .detach();
         }},
        {"dialog_terms", [](QWidget* host) { TermsDialog::show(host).detach(); }},
        {"dialog_storage",
         [](QWidget* host) {
             showInsufficientStorageDialog(host, DiskSpaceInfo{850, 120}, false).detach();
         }},
        {"dialog_document", [](QWidget* host) { DocumentDialog::show(host, KitDocument::terms).detach(); }},
    };
}

// Renders a scene over a fresh window; `failures` counts images without content or that
// look like the bare window.
QImage renderScene(const Scene& scene, double scale, bool check, int& failures) {
    // The virtual clock is installed before the window exists, so window and overlay both live
    // under it from the start. It is declared outside the inner block and thus still in force
    // while the host is destroyed and the leftovers are cleared.
    VirtualTimeSource time;
    ScopedTimeSource scoped(time);
    QImage shot;
    {
        SceneWindow host;
        host.show();
        QApplication::processEvents();
        // Taken before the overlay opens, as the reference for the check below: an overlay that
        // paints nothing gives an identical image.
        const QImage bare = render(&host, scale);
        scene.open(&host);
        // Moves the clock by 600 ms at once, without waiting. Work that became due then runs
        // through the dispatcher, and processEvents handles the Qt events it caused; only after
        // both does the image show the state at that time.
        time.advance(std::chrono::milliseconds(600));
        Dispatcher::instance().runPending();
        QApplication::processEvents();
        shot = render(&host, scale);
        // The image is returned even when this fails, so the caller still saves it for a look.
        if (check && (!hasContent(shot) || shot == bare)) {
            std::fprintf(stderr, "FAIL scene %s shows nothing over the window\n", scene.name);
            ++failures;
        }
    }
    // Runs once the host is gone, so that work left by this scene doesn't reach the next one.
    // Deferred deletions need the explicit call, because processEvents alone doesn't carry them
    // out when no event loop is running.
    Dispatcher::instance().runPending();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return shot;
}

}  // namespace

int main(int argc, char** argv) {
    // The offscreen platform says this once per shown window; it tells nothing here.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (!message.contains(QLatin1String("propagateSizeHints"))) {
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
        }
    });
    QApplication app(argc, argv);
    QString dir;
    QString dialog;
    bool check = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        // An option that takes a value uses up the next argument. As the last argument it matches
        // no branch and is ignored, which leaves dir empty for a lone --shot and leads to the
        // usage text.
        if (args[i] == QLatin1String("--shot") && i + 1 < args.size()) {
            dir = args[++i];
        } else if (args[i] == QLatin1String("--check")) {
            check = true;
        } else if (args[i] == QLatin1String("--dialog") && i + 1 < args.size()) {
            dialog = args[++i];
        }
    }
    const QStringList dialogs{QStringLiteral("attention"), QStringLiteral("terms"), QStringLiteral("storage")};
    if (dir.isEmpty() || (!dialog.isEmpty() && !dialogs.contains(dialog))) {
        std::fprintf(stderr,
                     "usage: kit-gallery --shot DIR [--check]\n"
                     "       kit-gallery --dialog attention|terms|storage --shot DIR\n");
        // Wrong usage gives 2, so a script can tell it from failed checks, which give 1.
        return 2;
    }
    // Needs the QApplication above and comes before the first widget, so text is laid out with the
    // kit's fonts. A missing font is reported but doesn't change the exit code.
    const KitFontsReport fonts = loadKitFonts();
    for (const QString& f : fonts.missing) {
        std::fprintf(stderr, "font not loaded: %s\n", qPrintable(f));
    }
    std::printf("fonts: %s\n", qPrintable(fonts.loaded.join(QStringLiteral(", "))));

    if (!dialog.isEmpty()) {
        // One dialog over the soundboard-sized window, at 1x and 2x.
        QDir().mkpath(dir);
        int failures = 0;
        for (const Scene& scene : scenes()) {
            if (QString::fromLatin1(scene.name) != QStringLiteral("dialog_") + dialog) {
                continue;
            }
            for (double scale : {1.0, 2.0}) {
                // Set before the scene is drawn, so cached decorations are rasterised for the same
                // scale as the image.
                DecorationRasterCache::setPixelRatioOverride(scale);
                const QString file = QStringLiteral("%1/dialog_%2%3.png").arg(dir, dialog, scale > 1 ? "@2x" : "");
                // Passes true for check, so this mode tests its images and sets the exit code even
                // without --check.
                renderScene(scene, scale, true, failures).save(file);
                std::printf("kit-gallery: %s\n", qPrintable(file));
            }
        }
        DecorationRasterCache::setPixelRatioOverride(std::nullopt);
        return failures == 0 ? 0 : 1;
    }

    const State states[] = {State::rest, State::hovered, State::pressed, State::disabled};
    int failures = 0;
    int written = 0;
    // The palette is global, so it is switched in the outermost loop, before pieces() and scenes()
    // build any widget for it. A full run writes 32 pieces in 4 states, 2 palettes and 2 scales,
    // which is 512 images, plus 6 scenes per palette at 1x: 524 in the final count. Contact sheets
    // are not counted.
    for (bool legacy : {false, true}) {
        MainColors::applyPalette(legacy);
        for (double scale : {1.0, 2.0}) {
            DecorationRasterCache::setPixelRatioOverride(scale);
            const QString folder =
                QStringLiteral("%1/%2/%3x").arg(dir, legacy ? "legacy" : "default").arg(static_cast<int>(scale));
            // QImage::save doesn't create directories, so the folder has to exist first.
            QDir().mkpath(folder);
            std::vector<std::vector<QImage>> sheet;
            for (const Piece& piece : pieces()) {
                std::vector<QImage> row;
                for (State state : states) {
                    QWidget* built = piece.build(state);
                    // Takes over the built widget and deletes it at the end of this pass; only the
                    // rendered image is kept.
                    Stage stage(built);
                    stage.show();
                    // Lets the show and layout events through, so the face has its final size
                    // before event positions are computed from it.
                    QApplication::processEvents();
                    QWidget* face = target(built);
                    if (state == State::hovered) {
                        hover(face);
                        // Faces that fade their content on hover take 100 ms to get there.
                        runEventsFor(std::chrono::milliseconds(150));
                    } else if (state == State::pressed) {
                        // Popup buttons and editable texts need a full click, so they are tested
                        // before the general KitButton case, which only holds the button down. A
                        // piece that matches no branch gets no event, and its pressed look comes
                        // from its builder alone.
                        if (dynamic_cast<PopupButton*>(face)) {
                            click(face, centre(face));
                        } else if (dynamic_cast<EditableExtendedText*>(face)) {
                            auto* text = static_cast<EditableExtendedText*>(face);
                            click(text->editButton(), centre(text->editButton()));
                        } else if (dynamic_cast<KitButton*>(face)) {
                            press(face, centre(face));
                        } else if (dynamic_cast<KitSlider*>(face)) {
                            // Presses near the left end, at x = 22 on a slider 220 wide. At the
                            // centre the press could land on a thumb that is already there and
                            // move nothing.
                            press(face, QPointF(face->width() * 0.1, face->height() / 2.0));
                        }
                    }
                    QApplication::processEvents();
                    const QImage image = render(&stage, scale);
                    const QString file = QStringLiteral("%1/%2_%3.png").arg(folder, piece.name, stateName(state));
                    image.save(file);
                    ++written;
                    if (check && !hasContent(image)) {
                        std::fprintf(stderr, "FAIL empty image: %s\n", qPrintable(file));
                        ++failures;
                    }
                    row.push_back(image);
                }
                if (check) {
                    for (State state : piece.differs) {
                        // The enum value is the index into the row: pressed reads row[2] and
                        // compares it, pixel for pixel, with rest in row[0].
                        if (row[static_cast<size_t>(state)] == row[0]) {
                            std::fprintf(stderr, "FAIL %s/%s: %s looks like rest\n", qPrintable(folder), piece.name,
                                         stateName(state));
                            ++failures;
                        }
                    }
                }
                sheet.push_back(std::move(row));
            }
            // One contact sheet per palette and scale: a row per piece, a column per state.
            int cellW = 0, cellH = 0;
            // Every cell gets the largest width and the largest height found in any image, so no
            // image overlaps its neighbour; smaller ones sit at the top left of their cell.
            for (const auto& row : sheet) {
                for (const QImage& image : row) {
                    cellW = std::max(cellW, image.width());
                    cellH = std::max(cellH, image.height());
                }
            }
            // Four columns, one for each entry of the states array.
            QImage contact(cellW * 4, cellH * static_cast<int>(sheet.size()), QImage::Format_ARGB32_Premultiplied);
            contact.fill(QColor::fromRgba(MainColors::dark));
            QPainter p(&contact);
            for (size_t r = 0; r < sheet.size(); ++r) {
                for (size_t c = 0; c < sheet[r].size(); ++c) {
                    QImage image = sheet[r][c];
                    // With its ratio left at 2, an image 200 pixels wide would be drawn only 100
                    // wide on the sheet. The change is made on a copy, so the stored image keeps
                    // its ratio.
                    image.setDevicePixelRatio(1);
                    p.drawImage(static_cast<int>(c) * cellW, static_cast<int>(r) * cellH, image);
                }
            }
            // The painter must let go of the image before it is saved.
            p.end();
            contact.save(folder + QStringLiteral("/sheet.png"));
            // Overlays over a whole window are costly to render; 1x shows them, and --dialog
            // renders a dialog at 2x as well.
            for (const Scene& scene : scale == 1.0 ? scenes() : std::vector<Scene>{}) {
                renderScene(scene, scale, check, failures)
                    .save(QStringLiteral("%1/scene_%2.png").arg(folder, scene.name));
                ++written;
            }
        }
    }
    DecorationRasterCache::setPixelRatioOverride(std::nullopt);
    std::printf("kit-gallery: %d images written to %s\n", written, qPrintable(dir));
    if (check) {
        std::printf("kit-gallery check: %s (%d failures)\n", failures == 0 ? "passed" : "FAILED", failures);
    }
    // Without --check nothing in this part raises the failure count, so the result is then 0.
    return failures == 0 ? 0 : 1;
}
