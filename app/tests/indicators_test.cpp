/*
 * Exercises small display widgets by showing them, sending real Qt input and reading back text,
 * state or rendered pixels. Widgets drawn on a plain black or dark ground make it possible to tell
 * their own pixels from what lies behind. Tests based on AppTest move a virtual clock, so that
 * dots and breathing advance by exact steps without waiting, while the others set the animation
 * value directly. The colour palette is global to the process, so the test that switches it also
 * puts it back.
 */
#include "uikit/indicators.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>

#include <cstdlib>

#include "test_support.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"

namespace lw::test {
namespace {

// Stands behind the widget under test and counts the presses that reach it.
class Target : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;

protected:
    // The base handler is not called: QWidget's own would ignore the event and pass it on to the
    // parent.
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

TEST(IndicatorsWidgetTest, IgnoreMockLetsTapsThroughToWhatLiesBehind) {
    for (bool ignore : {false, true}) {
        SCOPED_TRACE(ignore ? "ignored" : "shown");
        QWidget window;
        window.resize(200, 200);
        auto* behind = new Target(&window);
        behind->setGeometry(0, 0, 200, 200);
        int taps = 0;
        auto* button = new RoundTextButton("Go", [&taps] { ++taps; });
        auto* mock = new IgnoreMock(button, ignore, &window);
        // The mock covers x 50 to 149 and y 50 to 109, so the point (100, 80) used below lies at
        // its middle, with Target behind it.
        mock->setGeometry(50, 50, 100, 60);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QWidget* hit = window.childAt(100, 80);
        // mouseClick takes positions local to the widget it is given, so the window point is
        // mapped into whichever child was hit.
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(&window, QPoint(100, 80)));
        // Exactly one of the two counters moves: the button's when the mock is live, the one
        // behind when it is ignored.
        EXPECT_EQ(taps, ignore ? 0 : 1);
        EXPECT_EQ(behind->presses, ignore ? 1 : 0);
    }
}

TEST(IndicatorsWidgetTest, IgnoreMockDrawsTheChildAtATenth) {
    QWidget window;
    window.resize(40, 40);
    class White : public QWidget {
    protected:
        void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::white); }
    };
    // Passing true draws the child faintly; it is opaque white, so the resulting grey shows the
    // opacity directly.
    auto* mock = new IgnoreMock(new White, true, &window);
    mock->setGeometry(0, 0, 40, 40);
    window.show();
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    // DrawChildren without the window background leaves the black fill of the image in place under
    // the mock.
    window.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // White at a tenth over black gives 255 * 0.1 = 25.5, about 26; the margin of 3 allows for
    // rounding.
    EXPECT_NEAR(qGray(image.pixel(20, 20)), 26, 3);
}

TEST(IndicatorsWidgetTest, EditableTitleRefusesASixteenthCharacter) {
    std::vector<QString> changes;
    EditableExtendedText title("Tavern", true, true, [&changes](const QString& t) { changes.push_back(t); });
    title.resize(260, 40);
    title.show();
    ASSERT_TRUE(title.editButton()->isVisible());
    QTest::mouseClick(title.editButton(), Qt::LeftButton, {}, title.editButton()->rect().center());
    ASSERT_TRUE(title.isEditing());
    // With the old title selected, the first key replaces it; otherwise "Tavern" would take up six
    // of the places.
    title.field()->selectAll();
    QTest::keyClicks(title.field(), "ABCDEFGHIJKLMNOP");  // sixteen
    // The letters A to O make fifteen and the sixteenth, P, is dropped. The callback has to report
    // the same cut text.
    EXPECT_EQ(title.text(), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(changes.back(), "ABCDEFGHIJKLMNO");
    // The font may shrink for a long title, but stays between 12 and 18 pixels.
    EXPECT_GE(title.field()->font().pixelSize(), 12);
    EXPECT_LE(title.field()->font().pixelSize(), 18);
    QTest::keyClick(title.field(), Qt::Key_Return);
    EXPECT_FALSE(title.isEditing());
}

// The field's cursor is 2 wide in the palette's lightest colour, in either palette.
TEST(IndicatorsWidgetTest, EditableTitlesCursorIsTwoWideInTheLightestColour) {
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "new");
        MainColors::applyPalette(legacy);
        QWidget window;
        window.resize(300, 60);
        // The window is filled with the dark colour so that pixels in the lightest colour can be
        // told from the background.
        QPalette dark = window.palette();
        dark.setColor(QPalette::Window, QColor::fromRgba(MainColors::dark));
        window.setPalette(dark);
        window.setAutoFillBackground(true);
        auto* title = new EditableExtendedText("Tavern", true, true, {}, &window);
        title->setGeometry(20, 10, 260, 40);
        window.show();
        window.activateWindow();
        // The cursor needs keyboard focus, and a widget has that just while its window is active,
        // so activation is awaited before the click.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QTest::mouseClick(title->editButton(), Qt::LeftButton, {}, title->editButton()->rect().center());
        ASSERT_TRUE(title->isEditing());
        ASSERT_TRUE(title->field()->hasFocus());
        // Emptied, the field holds the cursor alone, in its middle.
        title->field()->selectAll();
        QTest::keyClick(title->field(), Qt::Key_Backspace);
        ASSERT_TRUE(title->text().isEmpty());
        const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // The field is nested inside the title, so its rectangle is mapped to window coordinates,
        // in which the grabbed image is laid out.
        const QRect field(title->field()->mapTo(&window, QPoint()), title->field()->size());
        // rgb() makes the colour opaque, which is what the pixels of the grabbed window are
        // compared as.
        const QRgb lightest = QColor::fromRgba(MainColors::ultraLight).rgb();
        std::vector<int> columns;
        // Scans the middle row of the field. With no text there, the matching columns are the
        // cursor's, so their number is its width.
        for (int x = field.left(); x <= field.right(); ++x) {
            if (shot.pixel(x, field.center().y()) == lightest) columns.push_back(x);
        }
        ASSERT_EQ(columns.size(), 2u);
        EXPECT_EQ(columns[1], columns[0] + 1);
        EXPECT_NEAR(columns[0], field.center().x(), 4) << "centred";
        int tall = 0;
        // Counts matching pixels down the first cursor column, which gives its height.
        for (int y = field.top(); y <= field.bottom(); ++y) tall += shot.pixel(columns[0], y) == lightest;
        EXPECT_GE(tall, 12) << "the cursor spans the line";
    }
    // The palette outlives this test, so the new one is restored for those that follow.
    MainColors::applyPalette(false);
}

TEST(IndicatorsWidgetTest, EditableTitleShowsPlainTextUnlessEditableAndActive) {
    struct Case {
        bool editable, active, button;
    };
    // The button needs both flags. The cases cover both set and each one missing.
    for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
        EditableExtendedText title("Tavern", c.editable, c.active, {});
        title.resize(260, 40);
        title.show();
        EXPECT_EQ(title.editButton()->isVisible(), c.button) << c.editable << c.active;
    }
    // A new text alone does not replace what the field holds; with a new flag it does.
    EditableExtendedText title("Tavern", true, true, {});
    title.rebuild("Harbour", true, true);
    EXPECT_EQ(title.text(), "Tavern");
    title.rebuild("Harbour", false, true);
    EXPECT_EQ(title.text(), "Harbour");
}

// The title's own replacement of its text is no change of it: only what the user types is.
TEST(IndicatorsWidgetTest, EditableTitleTellsOnlyTheUsersTyping) {
    std::vector<QString> changes;
    EditableExtendedText title("Sounds", false, true, [&changes](const QString& t) { changes.push_back(t); });
    title.resize(260, 40);
    title.show();
    // Each rebuild here flips the editable flag, because a new text alone would be ignored and the
    // callback would have nothing to stay silent about.
    title.rebuild("Effects", true, true);
    ASSERT_EQ(title.text(), "Effects");
    title.rebuild("Sounds", false, true);
    title.rebuild("Effects", true, true);
    // The message after << is evaluated just when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(changes.empty()) << changes.front().toStdString();

    QTest::mouseClick(title.editButton(), Qt::LeftButton, {}, title.editButton()->rect().center());
    ASSERT_TRUE(title.isEditing());
    QTest::keyClick(title.field(), Qt::Key_Backspace);
    QTest::keyClicks(title.field(), "x");
    // Backspace takes the last letter of "Effects" and the x is appended, giving one report for
    // each key.
    EXPECT_EQ(changes, (std::vector<QString>{"Effect", "Effectx"}));
}

// The count of dots runs 0, 1, 2, 3 and back to 0, one step per 500 ms. The loop advances after
// each check, so it leaves at 2500 ms with one dot, and 499 ms more is still short of the next
// step.
TEST_F(AppTest, DotsAdvanceEveryIntervalAndWrap) {
    DotsAnimatedText dots("Loading", kitFont(16, 400), Qt::white);
    dots.show();
    const char* expected[] = {"Loading ", "Loading .", "Loading ..", "Loading ...", "Loading "};
    for (const char* text : expected) {
        EXPECT_EQ(dots.shownText(), text);
        time.advance(std::chrono::milliseconds(500));
    }
    time.advance(std::chrono::milliseconds(499));
    EXPECT_EQ(dots.shownText(), "Loading .");
}

TEST_F(AppTest, TheLoadingIndicatorHoldsStillWhileItCannotBeSeen) {
    QWidget window;
    window.resize(300, 300);
    auto* loading = new LoadingIndicator(&window);
    loading->setGeometry(window.rect());
    // Neither declares a meta-object of its own: found by their C++ types.
    DotsAnimatedText* dots = nullptr;
    StatefulLWLogo* logo = nullptr;
    for (QWidget* child : loading->findChildren<QWidget*>()) {
        if (auto* d = dynamic_cast<DotsAnimatedText*>(child)) dots = d;
        if (auto* l = dynamic_cast<StatefulLWLogo*>(child)) logo = l;
    }
    // Without these checks a renamed or restructured child would end in a null dereference instead
    // of a readable failure.
    ASSERT_NE(dots, nullptr);
    ASSERT_NE(logo, nullptr);
    EXPECT_FALSE(dots->isTicking()) << "not shown yet";
    EXPECT_FALSE(logo->isBreathing());

    // Showing the window shows the indicator with it, and that is what starts both animations.
    window.show();
    EXPECT_TRUE(dots->isTicking());
    EXPECT_TRUE(logo->isBreathing());
    time.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(dots->dotCount(), 1);

    // Hidden (a screen that has moved on keeps it), it neither ticks nor breathes; shown
    // again, it goes on from where it stood.
    loading->hide();
    EXPECT_FALSE(dots->isTicking());
    EXPECT_FALSE(logo->isBreathing());
    time.advance(std::chrono::milliseconds(2000));
    EXPECT_EQ(dots->dotCount(), 1);
    loading->show();
    EXPECT_TRUE(dots->isTicking());
    EXPECT_TRUE(logo->isBreathing());
    time.advance(std::chrono::milliseconds(500));
    // One interval after being shown again, the count goes from 1 to 2; a restart from zero would
    // give 1.
    EXPECT_EQ(dots->dotCount(), 2);
}

TEST(IndicatorsWidgetTest, SectorIndicatorForms) {
    // The factories return plain pointers without a parent, so the test takes ownership.
    std::unique_ptr<SectorPositionIndicator> small(SectorPositionIndicator::small(-1, false));
    std::unique_ptr<SectorPositionIndicator> big(SectorPositionIndicator::big(2, true));
    EXPECT_EQ(small->sizeHint(), QSize(42, 42));
    EXPECT_EQ(small->sectorCount(), 4);
    EXPECT_EQ(big->sizeHint(), QSize(50, 50));
    EXPECT_EQ(big->sectorCount(), 8);
    // Negative index: outline and spokes only; the empty sector fill is light1.
    small->resize(42, 42);
    QImage image(42, 42, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    small->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // With index -1 no sector is selected, so a point above the centre keeps the black of the
    // image.
    EXPECT_EQ(image.pixel(21, 10), qRgb(0, 0, 0));
    big->resize(50, 50);
    QImage filled(50, 50, QImage::Format_ARGB32_Premultiplied);
    filled.fill(Qt::black);
    big->render(&filled, QPoint(), QRegion(), QWidget::DrawChildren);
    // Eight sectors span 45 degrees each, so index 2 lies 90 degrees round from the top. The
    // sampled pixel is 12 to the right of the centre at 25.
    EXPECT_EQ(filled.pixel(37, 25), QColor::fromRgba(MainColors::light1).rgb());  // sector 2 points east
}

// The logo is the bundle's launcher icon, 8 inside its glowing circle.
TEST(IndicatorsWidgetTest, TheLogoShowsTheLaunchersIcon) {
    const QImage launcher(QStringLiteral(":/assets/images/ic_launcher.png"));
    ASSERT_FALSE(launcher.isNull());
    // QImage compares unequal when formats differ, so the icon is converted to the logo's format
    // first.
    EXPECT_EQ(launcherLogo(), launcher.convertToFormat(launcherLogo().format()));
    StatefulLWLogo logo(StatefulLWLogo::GlowState::none, false);
    logo.resize(116, 116);
    QImage shown(116, 116, QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    logo.render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
    // 116 less 16 for the circle's margin and 50 for the glow's room: a logo of 50 at 33.
    const QImage expected = launcher.scaled(50, 50, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int differing = 0;
    // Compares the 50 by 50 area pixel by pixel and allows 2 per channel, since scaling and
    // painting may round differently.
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 50; ++x) {
            const QColor a = QColor::fromRgba(shown.pixel(33 + x, 33 + y));
            const QColor b = QColor::fromRgba(expected.pixel(x, y));
            if (std::abs(a.red() - b.red()) > 2 || std::abs(a.green() - b.green()) > 2 ||
                std::abs(a.blue() - b.blue()) > 2 || std::abs(a.alpha() - b.alpha()) > 2) {
                ++differing;
            }
        }
    }
    EXPECT_EQ(differing, 0);
    // x = 20 is left of the logo, which starts at 33, in the room kept for the glow.
    EXPECT_EQ(qAlpha(shown.pixel(20, 58)), 0) << "no glow while still";
}

TEST(IndicatorsWidgetTest, LogoGlowFollowsTheEaseInOutCurve) {
    StatefulLWLogo logo(StatefulLWLogo::GlowState::none, false);
    logo.setControllerValue(0.25);
    // A linear glow would read 0.25 here; the curve starts slowly and has reached about half of
    // that. At 1 the two agree.
    EXPECT_NEAR(logo.glowValue(), 0.1291, 1e-3);
    logo.setControllerValue(1);
    EXPECT_DOUBLE_EQ(logo.glowValue(), 1);
}

// The breathing glow reaches past the logo's own box and fades out there smoothly, on every
// side: lit just outside the box, no step between the last pixel inside and the first outside
// (no faint square at each breath), and nothing far away.
TEST(IndicatorsWidgetTest, TheLogosGlowIsNotCutToItsBox) {
    QWidget window;
    window.resize(400, 400);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::black);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    auto* logo = new StatefulLWLogo(StatefulLWLogo::GlowState::none, true, &window);
    // 116 wide at 142 puts the logo in the middle of the 400 window, leaving room on all sides for
    // the sampled points.
    logo->setGeometry(142, 142, 116, 116);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    logo->setControllerValue(1.0);  // the brightest breath
    const QImage image = window.grab().toImage();
    const QRect box = logo->geometry();
    const QPoint c = box.center();
    struct Edge {
        const char* name;
        QPoint inside;
        QPoint outside;
        QPoint far;
    };
    // For the left side the box starts at x = 142, so the samples lie at 142, 141 and 72. QRect's
    // right and bottom are the last pixels inside, so one more is already outside.
    const Edge edges[] = {
        {"left", {box.left(), c.y()}, {box.left() - 1, c.y()}, {box.left() - 70, c.y()}},
        {"right", {box.right(), c.y()}, {box.right() + 1, c.y()}, {box.right() + 70, c.y()}},
        {"top", {c.x(), box.top()}, {c.x(), box.top() - 1}, {c.x(), box.top() - 70}},
        {"bottom", {c.x(), box.bottom()}, {c.x(), box.bottom() + 1}, {c.x(), box.bottom() + 70}},
    };
    for (const Edge& e : edges) {
        SCOPED_TRACE(e.name);
        // The window is black, so the grey value of a pixel is the brightness of the glow alone.
        const int inside = qGray(image.pixel(e.inside));
        const int outside = qGray(image.pixel(e.outside));
        EXPECT_GT(outside, 2) << "the glow goes on past the box";
        EXPECT_LE(std::abs(inside - outside), 2) << "and fades without a step";
        EXPECT_EQ(qGray(image.pixel(e.far)), 0);
    }
    // Stopping the animation has to take the glow away at once: the next grab follows without any
    // waiting.
    logo->setAnimate(false);
    const QImage resting = window.grab().toImage();
    EXPECT_EQ(qGray(resting.pixel(edges[0].outside)), 0) << "no glow at rest";
}

}  // namespace
}  // namespace lw::test
