#include "menus/tutorial.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <cstdlib>

#include "menus_test_support.h"
#include "pointer_gestures.h"
#include "uikit/buttons.h"
#include "uikit/easing.h"
#include "uikit/navigator.h"
#include "uikit/responsive.h"
#include "uikit/tutorial_pager.h"
#include "update/update_pages.h"
#include "widget_queries.h"

namespace lw::test {
namespace {

TEST(TutorialDocument, PagesSplitAtEveryDashMarkAndTakeTheirFirstHeading) {
    using P = MarkdownPage;
    EXPECT_EQ(TutorialDocument::split("## One\nFirst body\n---\n## Two\nSecond body"),
              (std::vector<P>{{"One", "First body"}, {"Two", "Second body"}}));
    // A trailing mark gives an empty last page.
    EXPECT_EQ(TutorialDocument::split("## One\nBody\n---\n"), (std::vector<P>{{"One", "Body"}, {"", ""}}));
    // Also inside a line; a heading further down still titles the page.
    EXPECT_EQ(TutorialDocument::split("intro---text\n##   Late title\nrest"),
              (std::vector<P>{{"", "intro"}, {"Late title", "text\nrest"}}));
    EXPECT_EQ(TutorialDocument::split("### Three"), (std::vector<P>{{"# Three", ""}}));
    // Marks alone on their line title nothing: the next line stays body text.
    EXPECT_EQ(TutorialDocument::split("##\nBody").front().title, "");
}

TEST(TutorialDocument, BodiesAreCutAtPictureReferencesShortestFirst) {
    const auto blocks = TutorialDocument::blocks("Before ![a](x.png) middle ![b](y.png)");
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_TRUE(blocks[1].picture);
    EXPECT_EQ(blocks[1].text, "x.png");
    EXPECT_EQ(blocks[2].text, " middle ");
    EXPECT_EQ(blocks[3].text, "y.png");
    const auto only = TutorialDocument::blocks("![only](z.png)");
    ASSERT_EQ(only.size(), 1u);
    EXPECT_TRUE(only[0].picture);
}

class TutorialWidgetTest : public MenuWidgetTest {};

TEST_F(TutorialWidgetTest, TheCheckMarkClosesFromTheMenuAndLeadsToTheClosingMessageInTheOverlay) {
    assets.assets["assets/docs/Tutorial2.md"] = "## One\nFirst\n---\n## Two\nSecond";
    int closed = 0;
    TutorialWidget menu(
        TutorialType::manual, [&] { ++closed; }, 600, false, &window);
    EXPECT_EQ(menu.counterText(), "1/2");
    EXPECT_FALSE(menu.backEnabled());
    EXPECT_EQ(menu.forwardIcon(), "arrow_forward");
    menu.forward();
    EXPECT_EQ(menu.counterText(), "2/2");
    EXPECT_EQ(menu.forwardIcon(), "check");
    menu.forward();
    EXPECT_EQ(closed, 1);

    TutorialWidget overlay(TutorialType::manual, {}, 600, true, &window);
    overlay.forward();
    overlay.forward();
    EXPECT_TRUE(overlay.onClosingPage());
    EXPECT_FALSE(overlay.forwardShown());
    EXPECT_TRUE(overlay.backEnabled());
    EXPECT_EQ(overlay.counterText(), "");
}

TEST_F(TutorialWidgetTest, AMissingDocumentShowsTheLoadingErrorWithoutABackArrow) {
    TutorialWidget pager(TutorialType::demo, {}, 600, false, &window);
    EXPECT_EQ(pager.errorText(), "Error loading tutorial");
    EXPECT_EQ(pager.pageCount(), 0);
    QWidget* back = pager.findChild<QWidget*>(QStringLiteral("tutorial_back_button"));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isHidden());
}

// The page counter reads as the title does: bold, at the title's size.
TEST_F(TutorialWidgetTest, ThePageCounterIsBoldAtTheTitlesSize) {
    assets.assets["assets/docs/Tutorial2.md"] = "## One\nFirst\n---\n## Two\nSecond";
    TutorialWidget pager(TutorialType::manual, {}, 600, false, &window);
    auto* counter = pager.findChild<QLabel*>(QStringLiteral("tutorial_counter"));
    ASSERT_NE(counter, nullptr);
    auto* title = pager.findChild<QLabel*>(QStringLiteral("tutorial_title"));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(counter->font().bold());
    EXPECT_EQ(counter->font().pixelSize(), title->font().pixelSize());
    EXPECT_EQ(counter->font().pointSizeF(), title->font().pointSizeF());
    EXPECT_FALSE(pager.findChild<QWidget*>(QStringLiteral("tutorial_back_button"))->isHidden());
}

// On a wide window a paragraph ran in one line across the whole screen.
TEST_F(TutorialWidgetTest, TheBodyKeepsAReadableMeasureCentredOnWideWindows) {
    assets.assets["assets/docs/Tutorial2.md"] =
        "## One\n" + std::string(30, 'x') + " " + QString(" word").repeated(120).toStdString();
    for (const QSize size : {QSize(1920, 1080), QSize(375, 667)}) {
        window.resize(size);
        TutorialWidget pager(TutorialType::manual, {}, size.height(), false, &window);
        pager.setGeometry(QRect(QPoint(), size));
        pager.show();
        settle();
        const std::vector<QWidget*> texts = pager.bodyTexts();
        ASSERT_EQ(texts.size(), 1u);
        const double base = Responsive::calculateFontSize(QSizeF(size));
        const QRect shown(texts[0]->mapTo(&pager, QPoint()), texts[0]->size());
        EXPECT_LE(shown.width(), base * TutorialWidget::kBodyMeasure) << size.width();
        // It takes its measure, or the pager's width where that is narrower, centred.
        EXPECT_GE(shown.width(), std::min(base * TutorialWidget::kBodyMeasure, size.width() - 60.0)) << size.width();
        EXPECT_LE(std::abs(shown.center().x() - pager.width() / 2), 2) << size.width();
    }
}

// A press of a pager button moves the row of pages over 300 ms through the ease-in-out
// curve, back as forward; counter and title follow at once.
TEST_F(TutorialWidgetTest, AButtonMovesThePagesOverThreeHundredMillisecondsEaseInOut) {
    assets.assets["assets/docs/Tutorial2.md"] = "## One\nFirst\n---\n## Two\nSecond\n---\n## Three\nThird";
    window.resize(375, 667);
    TutorialWidget pager(TutorialType::manual, {}, 667, false, &window);
    pager.setGeometry(0, 0, 375, 667);
    pager.show();
    settle();
    const int page = pager.pageWidth();
    ASSERT_GT(page, 300);
    struct Case {
        const char* button;
        int fromPage;
        int toPage;
    };
    for (const Case c : {Case{"tutorial_forward_button", 0, 1}, Case{"tutorial_forward_button", 1, 2},
                         Case{"tutorial_back_button", 2, 1}}) {
        ASSERT_EQ(pager.pageOffset(), c.fromPage * page) << c.button;
        QTest::mouseClick(pager.findChild<CircleButton*>(QString::fromLatin1(c.button)), Qt::LeftButton);
        EXPECT_EQ(pager.currentIndex(), c.toPage) << c.button;
        EXPECT_EQ(pager.counterText(), QStringLiteral("%1/3").arg(c.toPage + 1)) << c.button;
        EXPECT_EQ(pager.findChild<QLabel*>(QStringLiteral("tutorial_title"))->text(),
                  (std::vector<QString>{"One", "Two", "Three"}[static_cast<std::size_t>(c.toPage)]))
            << c.button;
        int elapsed = 0;
        // At the pager's 16 ms frames.
        for (const int ms : {0, 48, 144, 240, 288}) {
            time.advance(std::chrono::milliseconds(ms - elapsed));
            elapsed = ms;
            EXPECT_TRUE(pager.isPageMoving()) << c.button << " " << ms;
            const double along = Curves::easeInOut.transform(ms / 300.0);
            EXPECT_NEAR(pager.pageOffset(), (c.fromPage + (c.toPage - c.fromPage) * along) * page, 2.0)
                << c.button << " " << ms;
        }
        time.advance(std::chrono::milliseconds(16));
        EXPECT_FALSE(pager.isPageMoving()) << c.button;
        EXPECT_EQ(pager.pageOffset(), c.toPage * page) << c.button;
    }
}

// A swipe from anywhere on the pages, a page's text included, moves them with the pointer
// and settles on a page: the counter, the title and the buttons follow the page it settles on.
TEST_F(TutorialWidgetTest, ASwipeOnThePagesSettlesOnAPage) {
    assets.assets["assets/docs/Tutorial2.md"] = "## One\nFirst\n---\n## Two\nSecond\n---\n## Three\nThird";
    struct Case {
        const char* name;
        int fromPage;
        double along;  // the swipe's length, in page widths (negative: to the left)
        bool fling;
        int page;
    };
    const Case cases[] = {
        {"past halfway, slowly", 0, -0.6, false, 1},   {"short of halfway, slowly", 0, -0.3, false, 0},
        {"a short fling", 0, -0.2, true, 1},           {"back from the second page", 1, 0.6, false, 0},
        {"on beyond the last page", 2, -0.6, true, 2},
    };
    for (const QSize size : {QSize(375, 667), QSize(800, 600), QSize(1280, 720)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << size.width());
            window.resize(size);
            TutorialWidget pager(TutorialType::manual, {}, size.height(), false, &window);
            pager.setGeometry(QRect(QPoint(), size));
            pager.show();
            settle();
            for (int i = 0; i < c.fromPage; ++i) {
                QTest::mouseClick(pager.findChild<CircleButton*>(QStringLiteral("tutorial_forward_button")),
                                  Qt::LeftButton);
                time.advance(std::chrono::milliseconds(TutorialWidget::kPageChangeMs + 16));
                settle();
            }
            ASSERT_EQ(pager.currentIndex(), c.fromPage);
            const int width = pager.pageWidth();
            const QRect pages = pager.pagesView()->geometry();
            const std::vector<QWidget*> texts = pager.bodyTexts();
            ASSERT_EQ(texts.size(), 1u);
            // From the middle of the page's text.
            const QPoint from = texts[0]->mapTo(&pager, texts[0]->rect().center());
            ASSERT_TRUE(pages.contains(from));
            const QPoint to = from + QPoint(static_cast<int>(c.along * width), 0);
            dragOn(&pager, c.fling ? fling(from, to) : slowDrag(from, to));
            ASSERT_TRUE(settleScrollers());
            settle();
            EXPECT_EQ(pager.currentIndex(), c.page);
            EXPECT_EQ(pager.pageOffset(), c.page * width);
            EXPECT_EQ(pager.counterText(), QStringLiteral("%1/3").arg(c.page + 1));
            EXPECT_EQ(pager.findChild<QLabel*>(QStringLiteral("tutorial_title"))->text(),
                      (std::vector<QString>{"One", "Two", "Three"}[static_cast<std::size_t>(c.page)]));
            EXPECT_EQ(pager.backEnabled(), c.page > 0);
        }
    }
}

// The menu's tutorial has no back button of its own in its bar: only the circular close
// button, and a press on it closes the tutorial.
TEST_F(TutorialWidgetTest, TheMenuTutorialClosesByItsOnlyCloseButton) {
    assets.assets["assets/docs/Tutorial2.md"] = "## One\nFirst\n---\n## Two\nSecond";
    window.resize(1280, 720);
    settle();
    Task<RouteResult> shown = TutorialScreen::show(&window);
    settle();
    auto* screen = dynamic_cast<TutorialScreen*>(window.findChild<QWidget*>(QStringLiteral("tutorial_screen")));
    ASSERT_NE(screen, nullptr);
    std::vector<CircleButton*> inTheBar;
    for (QWidget* child : screen->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (auto* button = dynamic_cast<CircleButton*>(child)) inTheBar.push_back(button);
    ASSERT_EQ(inTheBar.size(), 1u);
    EXPECT_EQ(inTheBar.front()->objectName(), "tutorial_close_button");
    QTest::mouseClick(inTheBar.front(), Qt::LeftButton, {}, inTheBar.front()->rect().center());
    settle();
    EXPECT_TRUE(shown.isDone());
    EXPECT_EQ(OverlayNavigator::of(&window).top(), nullptr);
}

// The content update's card at 375×667: the forward button leads through every page to
// the closing page, which shows the bundle's second logo and a message that scrolls to
// its end where it does not fit.
// The menu makes its tutorial before the tutorial is in a window: the pictures still take
// 0.6 of the window's height, fitted into the page's width, and follow the window when it
// changes; the text around a
// picture stands at 1.5 times the base font size of the window's size class.
TEST_F(TutorialWidgetTest, TheMenuTutorialSizesItsPicturesFromItsWindow) {
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    assets.assets["assets/docs/Tutorial2.md"] = "## One\nBefore\n![a](assets/images/tutorial_picture.png)\nAfter";
    assets.assets["assets/images/tutorial_picture.png"] = png.toStdString();
    window.resize(375, 667);
    settle();
    TutorialScreen::show(&window).detach();
    settle();
    for (const QSize size : {QSize(375, 667), QSize(1280, 720)}) {
        SCOPED_TRACE(size.width());
        window.resize(size);
        settle();
        auto* screen = dynamic_cast<TutorialScreen*>(window.findChild<QWidget*>(QStringLiteral("tutorial_screen")));
        ASSERT_NE(screen, nullptr);
        auto* shown = childOf<TutorialPicture>(screen->pager());
        ASSERT_NE(shown, nullptr);
        const int tall = static_cast<int>(size.height() * 0.6);
        EXPECT_EQ(shown->height(), tall);
        // Fitted without cropping: the 2:1 picture keeps its shape inside the page's width and
        // the box's height, centred, and the page does not grow to hold it.
        EXPECT_LE(shown->width(), screen->pager()->pageWidth());
        const QRectF drawn = shown->pictureRect();
        EXPECT_NEAR(drawn.width(), std::min<double>(shown->width(), 2.0 * tall), 1.0);
        EXPECT_NEAR(drawn.width(), 2 * drawn.height(), 1.0);
        EXPECT_NEAR(drawn.center().x(), shown->width() / 2.0, 0.5);
        EXPECT_NEAR(drawn.center().y(), tall / 2.0, 0.5);
        const QImage painted = shown->grab().toImage();
        const double ratio = painted.width() / static_cast<double>(shown->width());
        const auto at = [&](QPointF p) { return QColor(painted.pixel((p * ratio).toPoint())); };
        EXPECT_EQ(at(drawn.center()), QColor(Qt::red));
        EXPECT_EQ(at(drawn.topLeft() + QPointF(2, 2)), QColor(Qt::red));
        EXPECT_EQ(at(drawn.bottomRight() - QPointF(2, 2)), QColor(Qt::red));
        if (drawn.top() > 4) {
            EXPECT_NE(at(QPointF(drawn.center().x(), drawn.top() - 3)), QColor(Qt::red));
        }
        const std::vector<QWidget*> texts = screen->pager()->bodyTexts();
        ASSERT_EQ(texts.size(), 2u);
        const double base = Responsive::calculateFontSize(QSizeF(size));
        for (const QWidget* text : texts) EXPECT_EQ(text->font().pixelSize(), std::lround(base * 1.5));
    }
}

TEST_F(TutorialWidgetTest, TheUpdateCardReachesItsClosingPageWithTheSecondLogo) {
    assets.assets["assets/docs/Tutorial2.md"] = "## One\nFirst\n---\n## Two\nSecond";
    window.resize(375, 667);
    TutorialOverlay overlay(TutorialType::manual, &window);
    overlay.setGeometry(0, 0, 375, 667);
    overlay.show();
    settle();
    TutorialWidget* pager = overlay.pager();
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(pager->findChild<CircleButton*>(QStringLiteral("tutorial_forward_button")), Qt::LeftButton);
        time.advance(std::chrono::milliseconds(TutorialWidget::kPageChangeMs + 16));
        settle();
    }
    ASSERT_TRUE(pager->onClosingPage());
    EXPECT_EQ(pager->pageOffset(), 2 * pager->pageWidth());
    EXPECT_EQ(pager->findChild<CircleButton*>(QStringLiteral("tutorial_forward_button")), nullptr);
    auto* logo = pager->findChild<QLabel*>(QStringLiteral("tutorial_closing_logo"));
    ASSERT_NE(logo, nullptr);
    const QImage bundled(QStringLiteral(":/assets/images/logo2.png"));
    ASSERT_FALSE(bundled.isNull());
    EXPECT_EQ(
        logo->pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
        bundled.scaled(100, 100, Qt::KeepAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_ARGB32));
    // The message's last line can be brought into the page.
    auto* text = pager->findChild<QLabel*>(QStringLiteral("tutorial_closing_text"));
    ASSERT_NE(text, nullptr);
    QScrollArea* page = nullptr;
    for (QWidget* w = text; w != nullptr && page == nullptr; w = w->parentWidget()) {
        page = qobject_cast<QScrollArea*>(w);
    }
    ASSERT_NE(page, nullptr);
    page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum());
    const QRect shown(text->mapTo(page->viewport(), QPoint()), text->size());
    EXPECT_LE(shown.bottom(), page->viewport()->height()) << "the message's end is in sight";
}

}  // namespace
}  // namespace lw::test
