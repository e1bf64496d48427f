#include "uikit/buttons.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <QFutureWatcher>

#include <QFutureInterface>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <functional>
#include <stdexcept>

#include "runtime/task.h"
#include "uikit/colors.h"
#include "uikit/raised_buttons.h"

namespace lw::test {
namespace {

QImage grab(QWidget& w) {
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    w.render(&image);
    return image;
}

void enter(QWidget& w) {
    QEnterEvent e(QPointF(5, 5), w.mapToGlobal(QPointF(5, 5)), w.mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(&w, &e);
}

void leave(QWidget& w) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(&w, &e);
}

// The sequence of pointer events a tap case drives.
enum class Gesture { tap, dragOffAndRelease, pressOnly };

void drive(QWidget& w, Gesture g) {
    const QPoint centre = w.rect().center();
    QTest::mousePress(&w, Qt::LeftButton, {}, centre);
    if (g == Gesture::pressOnly) {
        return;
    }
    if (g == Gesture::dragOffAndRelease) {
        QTest::mouseMove(&w, QPoint(w.width() + 20, centre.y()));
        QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(w.width() + 20, centre.y()));
        return;
    }
    QTest::mouseRelease(&w, Qt::LeftButton, {}, centre);
}

TEST(ButtonsWidgetTest, TapDownUpCancel) {
    struct Case {
        const char* name;
        std::function<KitButton*(std::function<void()>)> make;
        Gesture gesture;
        int calls;
        bool pressedAfter;
    };
    auto text = [](std::function<void()> cb) { return new RoundTextButton("Cancel", std::move(cb)); };
    auto v2 = [](std::function<void()> cb) { return new RoundTextButtonV2("Row", std::move(cb)); };
    auto v2Disabled = [](std::function<void()> cb) { return new RoundTextButtonV2("Row", std::move(cb), true); };
    auto gradient = [](std::function<void()> cb) { return new GradientElevatedButton("Save", std::move(cb)); };
    auto gradientDisabled = [](std::function<void()> cb) {
        return new GradientElevatedButton("Save", std::move(cb), true);
    };
    auto circle = [](std::function<void()> cb) {
        return new CircleButton(KitContent::icon("close", 24, Qt::white), std::move(cb), 40);
    };
    auto icon = [](std::function<void()> cb) {
        return new MyIconButton(KitContent::icon("edit", 24, Qt::white), std::move(cb));
    };
    const Case cases[] = {
        {"text tap", text, Gesture::tap, 1, false},
        {"text drag off", text, Gesture::dragOffAndRelease, 0, true},  // its face never changes
        {"text held", text, Gesture::pressOnly, 0, true},
        {"v2 tap", v2, Gesture::tap, 1, false},
        {"v2 drag off cancels", v2, Gesture::dragOffAndRelease, 0, false},
        {"v2 held", v2, Gesture::pressOnly, 0, true},
        {"v2 disabled ignores taps", v2Disabled, Gesture::tap, 0, false},
        {"gradient tap", gradient, Gesture::tap, 1, false},
        {"gradient disabled tracks the press, calls nothing", gradientDisabled, Gesture::pressOnly, 0, true},
        {"gradient disabled tap", gradientDisabled, Gesture::tap, 0, false},
        {"circle tap", circle, Gesture::tap, 1, false},
        {"circle drag off", circle, Gesture::dragOffAndRelease, 0, false},
        {"icon tap", icon, Gesture::tap, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        std::unique_ptr<KitButton> button(c.make([&calls] { ++calls; }));
        button->resize(button->sizeHint().expandedTo(QSize(60, 48)));
        button->show();
        drive(*button, c.gesture);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(button->buttonCubit().state(), c.pressedAfter);
    }
    // A button without a callback still takes the tap and does nothing.
    MyIconButton bare(KitContent::icon("edit", 24, Qt::white));
    bare.resize(40, 40);
    drive(bare, Gesture::tap);
}

TEST(ButtonsWidgetTest, HoverDimsTheContentOnly) {
    MainColors::applyPalette(false);
    RoundTextButton button("Cancel", [] {});
    button.resize(button.sizeHint());
    button.show();
    const QImage rest = grab(button);
    const QImage held = [&] {
        QTest::mousePress(&button, Qt::LeftButton, {}, button.rect().center());
        QImage image = grab(button);
        QTest::mouseRelease(&button, Qt::LeftButton, {}, button.rect().center());
        return image;
    }();
    EXPECT_EQ(held, rest);  // a press does not change a text button's face
    enter(button);
    EXPECT_TRUE(button.hoverCubit().state());
    const QImage hovered = grab(button);
    EXPECT_NE(hovered, rest);
    // The face corner is untouched; the brightest label pixel drops to about 80 %.
    EXPECT_EQ(hovered.pixel(3, button.height() / 2), rest.pixel(3, button.height() / 2));
    auto brightest = [](const QImage& image) {
        int best = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) best = std::max(best, qGray(image.pixel(x, y)));
        }
        return best;
    };
    // Text blending is gamma-corrected, so the 80 % shows as a range.
    EXPECT_LT(brightest(hovered), 248);
    EXPECT_GT(brightest(hovered), 190);
    EXPECT_EQ(brightest(rest), 255);
    leave(button);
    EXPECT_FALSE(button.hoverCubit().state());
    EXPECT_EQ(grab(button), rest);
}

TEST(ButtonsWidgetTest, DisabledGradientButtonShowsTheDarkGradient) {
    MainColors::applyPalette(true);  // legacy: the dark gradient is not flat
    GradientElevatedButton button(
        "Save", [] {}, true);
    button.resize(160, 40);
    button.show();
    grab(button);
    ASSERT_NE(button.faceDecoration(), nullptr);
    EXPECT_EQ(button.faceDecoration()->gradient->stops.front().second.rgba(), MainColors::middle1);
    EXPECT_EQ(button.faceDecoration()->gradient->stops.back().second.rgba(), MainColors::dark);
    enter(button);
    EXPECT_DOUBLE_EQ(button.fade().target(), 0.8);  // still fades on hover
    button.setDisabled(false);
    grab(button);
    EXPECT_EQ(button.faceDecoration()->gradient->stops.front().second.rgba(), GradientColors::gradientAccentStart());
    MainColors::applyPalette(false);
}

TEST(ButtonsWidgetTest, GradientButtonGivenAWidthTakesItsLabelHeightPlusThree) {
    GradientElevatedButton button("ACCEPT & CONTINUE", [] {});
    const QSize natural = button.sizeHint();
    ASSERT_TRUE(button.hasHeightForWidth());
    EXPECT_EQ(button.heightForWidth(natural.width() + 100), natural.height() + 3);
    // Too narrow: the whole face shrinks uniformly instead of wrapping.
    const int half = natural.width() / 2;
    EXPECT_EQ(button.heightForWidth(half),
              static_cast<int>(std::ceil((natural.height() + 3) * static_cast<double>(half) / natural.width())));
}

TEST(ButtonsWidgetTest, DisabledRowButtonAbsorbsTheTap) {
    class Behind : public QWidget {
    public:
        int presses = 0;

    protected:
        void mousePressEvent(QMouseEvent*) override { ++presses; }
    };
    Behind window;
    window.resize(300, 100);
    int calls = 0;
    auto* button = new RoundTextButtonV2(
        "Row", [&calls] { ++calls; }, true, QString("Value"), &window);
    button->setGeometry(0, 0, 300, 50);
    window.show();
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(150, 25));
    enter(*button);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(window.presses, 0);
    EXPECT_FALSE(button->hoverCubit().state());  // no dimming on hover either
}

TEST(ButtonsWidgetTest, FacesFollowThePaletteAtTheirNextPaint) {
    MainColors::applyPalette(false);
    CircleButton button(
        KitContent::icon("close", 24, Qt::white), [] {}, 66);
    button.resize(48, 48);
    // A diameter larger than the tap area is drawn at the tap area's size.
    EXPECT_EQ(button.circleRect(), QRectF(0, 0, 48, 48));
    grab(button);
    EXPECT_EQ((*button.faceDecoration()->boxShadow)[0].color.rgb(), QColor(0x0C, 0x0C, 0x0C).rgb());
    const BoxDecoration* before = button.faceDecoration();
    grab(button);
    EXPECT_EQ(button.faceDecoration(), before);  // an equal face keeps its object and raster
    MainColors::applyPalette(true);
    grab(button);
    EXPECT_EQ((*button.faceDecoration()->boxShadow)[0].color.rgb(), QColor(0x15, 0x15, 0x17).rgb());
    MainColors::applyPalette(false);
}

// The messages of what reaches the uncaught-error handler while it lives.
struct UncaughtErrors {
    UncaughtErrors() {
        setUncaughtErrorHandler([this](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& ex) {
                messages.push_back(ex.what());
            }
        });
    }
    ~UncaughtErrors() { setUncaughtErrorHandler({}); }
    UncaughtErrors(const UncaughtErrors&) = delete;
    UncaughtErrors& operator=(const UncaughtErrors&) = delete;
    std::vector<std::string> messages;
};

TEST(ButtonsWidgetTest, PopupButtonStaysSunkUntilThePopupCloses) {
    struct Case {
        const char* name;
        bool fails;
    };
    for (const Case c : {Case{"closes", false}, Case{"fails", true}}) {
        SCOPED_TRACE(c.name);
        UncaughtErrors uncaught;
        QFutureInterface<void> popup;
        popup.reportStarted();
        PopupButton button(KitContent::icon("tune", 24, Qt::white), [&popup] { return popup.future(); });
        button.resize(60, 60);
        button.show();
        const QImage rest = grab(button);
        drive(button, Gesture::tap);
        EXPECT_TRUE(button.buttonCubit().state());
        EXPECT_NE(grab(button), rest);  // sunken
        QCoreApplication::processEvents();
        EXPECT_TRUE(button.buttonCubit().state());
        if (c.fails) {
            popup.reportException(QUnhandledException(std::make_exception_ptr(std::runtime_error("popup broke"))));
        }
        popup.reportFinished();
        QCoreApplication::processEvents();
        // Released either way; a failure is still reported.
        EXPECT_FALSE(button.buttonCubit().state());
        leave(button);
        EXPECT_EQ(grab(button), rest);
        EXPECT_EQ(uncaught.messages.size(), c.fails ? 1u : 0u);
    }
}

// A button removed while its popup is open lets go of it: the popup's end, even a failed
// one, reaches nothing of the button and raises nothing.
TEST(ButtonsWidgetTest, PopupButtonRemovedBeforeThePopupCloses) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the popup fails" : "the popup closes");
        UncaughtErrors uncaught;
        QFutureInterface<void> popup;
        popup.reportStarted();
        int opened = 0;
        auto* button = new PopupButton(KitContent::icon("tune", 24, Qt::white), [&popup, &opened] {
            ++opened;
            return popup.future();
        });
        button->resize(60, 60);
        drive(*button, Gesture::tap);
        ASSERT_EQ(opened, 1);
        EXPECT_TRUE(button->buttonCubit().state()) << "sunk while the popup is open";
        const QList<QFutureWatcher<void>*> watchers = button->findChildren<QFutureWatcher<void>*>();
        ASSERT_EQ(watchers.size(), 1);
        const QPointer<QFutureWatcher<void>> watcher(watchers.front());
        delete button;
        EXPECT_TRUE(watcher.isNull()) << "the popup's watch ends with the button";
        if (fails) {
            popup.reportException(QUnhandledException(std::make_exception_ptr(std::runtime_error("popup broke"))));
        }
        popup.reportFinished();
        QCoreApplication::processEvents();
        EXPECT_TRUE(uncaught.messages.empty());
    }
}

// The light halo and the dark shadow a raised face casts beyond its widget's edge, probed on a
// grey between the two: above the face (the light shadow, up and left) lighter than the
// ground, below it (the dark one, down and right) darker, and at a rounded end the shadows
// around the end. The face keeps the place and size the layout gave the widget, and the halo
// goes with the button when it is hidden.
TEST(ButtonsWidgetTest, ARaisedFaceCastsItsShadowsBeyondItsWidget) {
    const QColor ground(25, 25, 25);
    struct Case {
        const char* name;
        std::function<KitButton*(QWidget* parent)> make;
        // Probes outside the face, relative to the widget's edges: the point and whether the
        // shadow there is lighter (true) or darker (false) than the ground.
        std::vector<std::pair<std::function<QPoint(const QRect&)>, bool>> probes;
    };
    const auto above = [](const QRect& r) { return QPoint(r.center().x(), r.top() - 1); };
    const auto below = [](const QRect& r) { return QPoint(r.center().x(), r.bottom() + 2); };
    const std::vector<Case> cases = {
        {"a text button",
         [](QWidget* p) {
             return new RoundTextButton(QStringLiteral("Cancel"), {}, std::nullopt, {}, {}, QMarginsF(31, 6.5, 31, 6.5),
                                        p);
         },
         {{above, true}, {below, false}}},
        {"a menu row button",
         [](QWidget* p) { return new RoundTextButtonV2(QStringLiteral("Settings"), {}, false, std::nullopt, p); },
         {{above, true}, {below, false}}},
        {"the main action button",
         [](QWidget* p) { return new GradientElevatedButton(QStringLiteral("Yes"), {}, false, p); },
         {{above, true}, {below, false}}},
        {"the small round button",
         [](QWidget* p) {
             return new CustomRoundButton(KitContent::icon(QStringLiteral("close"), 20, Qt::white), {}, p);
         },
         {{above, true}, {below, false}}},
        {"the menu's close plate, at its rounded end",
         [](QWidget* p) { return new RoundRaisedButton2({}, {}, {}, p); },
         {{[](const QRect& r) { return QPoint(r.right() + 2, r.center().y() + 2); }, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(300, 160);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, ground);
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        KitButton* button = c.make(&window);
        const QSize hint = button->sizeHint();
        // The face where the layout puts it, at the size it asks for (the plate has no width of its own).
        const QRect placed(QPoint(100, 60), hint.width() > 0 ? hint : QSize(60, hint.height()));
        button->setGeometry(placed);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const auto shot = [&] {
            window.grab();  // the first picture builds the faces
            return window.grab().toImage();
        };
        const QImage image = shot();
        EXPECT_EQ(button->geometry(), placed) << "the layout's place is the face's";
        EXPECT_EQ(button->sizeHint(), hint);
        for (const auto& [probe, lighter] : c.probes) {
            const QPoint at = probe(placed);
            const int grey = qGray(image.pixel(at));
            if (lighter) {
                EXPECT_GT(grey, ground.red() + 2) << at.x() << "," << at.y();
            } else {
                EXPECT_LT(grey, ground.red() - 2) << at.x() << "," << at.y();
            }
        }
        // Far from the face the ground is untouched.
        EXPECT_EQ(qGray(image.pixel(placed.center().x(), placed.top() - 20)), ground.red());
        button->hide();
        const QImage hidden = shot();
        for (const auto& [probe, lighter] : c.probes) {
            EXPECT_EQ(qGray(hidden.pixel(probe(placed))), ground.red()) << "the halo goes with the button";
        }
    }
}

}  // namespace
}  // namespace lw::test
