#include "menus/tutorial.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "menus_test_support.h"
#include "uikit/responsive.h"
#include "uikit/tutorial_pager.h"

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

TEST_F(TutorialWidgetTest, AMissingDocumentShowsTheLoadingError) {
    TutorialWidget pager(TutorialType::demo, {}, 600, false, &window);
    EXPECT_EQ(pager.errorText(), "Error loading tutorial");
    EXPECT_EQ(pager.pageCount(), 0);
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

}  // namespace
}  // namespace lw::test
