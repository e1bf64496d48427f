#include "menus/tutorial.h"

#include <gtest/gtest.h>

#include "menus_test_support.h"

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

}  // namespace
}  // namespace lw::test
