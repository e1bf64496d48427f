/*
 * Checks the line that names the playing music or the preset, from its bloc up to its pixels. The
 * bloc turns change and stop events into states, and the widget combines these with the edit mode
 * state to choose text, colour, font and padding. The widget also scrolls its band in one-second
 * steps while it is visible and the application is active. Time moves only through the fixture's
 * clock, so positions can be checked exactly after each advance.
 */
#include "screens/music_info_display.h"

#include <gtest/gtest.h>

#include <QImage>

#include <chrono>

#include "selection_fakes.h"
#include "test_support.h"
#include "uikit/colors.h"

namespace lw::test {
namespace {

using namespace std::chrono_literals;

// The name serves both the alias and the asset, and the id is the same in every call. Two results
// with different comments therefore differ in what the line shows, not in their id.
std::shared_ptr<const Music> musicNamed(const std::string& name, std::optional<std::string> comment) {
    MusicAssetFields fields;
    fields.id = UuidValue(testUuid(700));
    fields.assetName = name;
    AliasModel::Named named;
    named.comment = std::move(comment);
    Alias alias(AliasModel("AV-M1", name, std::nullopt, {"aliasProductionCode=M1"}, named),
                std::make_shared<const MusicAsset>(std::move(fields)));
    return std::make_shared<const Music>(MusicAlias::fromAlias(alias));
}

Preset presetNamed(const std::string& name) {
    PresetData::Fields fields;
    fields.id = UuidValue(testUuid(1));
    fields.defaultDisplayName = name;
    fields.tags = {"category=User", "universe=fantasy"};
    return Preset(PresetData(std::move(fields)));
}

// The edit mode state as the display reads it, set directly.
struct InfoSetEditState {
    EditModeState state;
};
class InfoStubEditMode : public Bloc<EditModeState> {
public:
    InfoStubEditMode() : Bloc(EditModeState{}) {
        // The given state replaces the old one whole; nothing is merged.
        on<InfoSetEditState>([](const InfoSetEditState& event, Emit& emit) -> Task<void> {
            emit(event.state);
            co_return;
        });
    }
};

class MusicInfoDisplayTest : public AppTest {};

TEST_F(MusicInfoDisplayTest, TheLineNamesTheMusicByCommentElseByAliasName) {
    MusicInfoDisplayBloc bloc;
    std::vector<std::string> seen;
    Subscription watch = bloc.stream().listen([&](const MusicInfoDisplayStatePtr& s) {
        seen.push_back(MusicInfoDisplayBloc::playingText(s).value_or("<empty>"));
    });
    // An empty comment counts as none, so the line falls back to the alias name "Jig".
    bloc.add(MusicInfoDisplayChanged(presetNamed("Tavern"), musicNamed("Jig", "")));
    bloc.add(MusicInfoDisplayChanged(presetNamed("Tavern"), musicNamed("Jig", "A merry jig")));
    // The same contents in newly built objects. No second entry may follow, so repeats have to be
    // recognised by value and not by pointer.
    bloc.add(MusicInfoDisplayChanged(presetNamed("Tavern"), musicNamed("Jig", "A merry jig")));
    bloc.add(MusicInfoDisplayStopped());
    bloc.add(MusicInfoDisplayStopped());
    time.flush();
    // Five events leave three entries: the repeated change and the repeated stop add none.
    EXPECT_EQ(seen, (std::vector<std::string>{"Now Playing: Jig - Preset: Tavern",
                                              "Now Playing: A merry jig - Preset: Tavern", "<empty>"}));
}

class MusicInfoDisplayWidgetTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        window.resize(1280, 720);
        display = new MusicInfoDisplay(bloc, editMode, &window);
        display->setGeometry(340, 0, 600, 54);
        // The band steps only while visible, so the time of the scrolling tests counts from here.
        window.show();
    }
    void setEdit(bool on, std::optional<std::string> preset) {
        EditModeState state;
        state.isEditMode = on;
        // Without a preset both fields stay unset. With one, old and new are the same, as when
        // nothing has been edited yet.
        if (preset) {
            state.oldPreset = presetNamed(*preset);
            state.newPreset = state.oldPreset;
        }
        editMode.add(InfoSetEditState{state});
        time.flush();
    }

    // The display listens to both blocs and belongs to the window. Members are destroyed in
    // reverse order, so the window takes the display with it before either bloc goes.
    MusicInfoDisplayBloc bloc;
    InfoStubEditMode editMode;
    QWidget window;
    MusicInfoDisplay* display = nullptr;
};

TEST_F(MusicInfoDisplayWidgetTest, TheItemFollowsPlayingAndEditMode) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString text;
        QRgb color;
        std::optional<QFont::Style> style;
        std::optional<double> size;
        double padding;
    };
    // The cases run in this order on one display and build on each other. An unset style or size
    // means the item asks for none of its own.
    const std::vector<Case> cases = {
        {"nothing at all", [&] { setEdit(false, std::nullopt); }, "", MainColors::light1, std::nullopt, std::nullopt,
         150},
        {"the selected preset", [&] { setEdit(false, "Tavern"); }, "Tavern", MainColors::light1, std::nullopt,
         std::nullopt, 150},
        {"edit mode", [&] { setEdit(true, "Tavern"); }, "You are in edit mode of preset: Tavern",
         MainColors::ultraLight, QFont::StyleItalic, 12.0, 150},
        {"edit mode without a preset", [&] { setEdit(true, std::nullopt); },
         "You are in edit mode of preset: ", MainColors::ultraLight, QFont::StyleItalic, 12.0, 150},
        {"music plays, in edit mode too",
         [&] {
             // Edit mode is still on from the case before. A playing title must nevertheless win:
             // its text replaces the edit mode line, the italics and the size of 12 go, and the
             // padding shrinks from 150 to 16.
             bloc.add(MusicInfoDisplayChanged(presetNamed("Tavern"), musicNamed("Jig", std::nullopt)));
             time.flush();
         },
         "Now Playing: Jig - Preset: Tavern", MainColors::ultraLight, std::nullopt, std::nullopt, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const MusicInfoDisplay::Item item = display->item();
        EXPECT_EQ(item.text, c.text);
        EXPECT_EQ(item.color, c.color);
        EXPECT_EQ(item.style, c.style);
        EXPECT_EQ(item.size, c.size);
        EXPECT_DOUBLE_EQ(item.sidePadding, c.padding);
    }
}

TEST_F(MusicInfoDisplayWidgetTest, TheBandStepsThirtyFivePixelsASecondAndPausesWithTheApplication) {
    using L = MusicInfoDisplay::Lifecycle;
    // The first step comes after a full second, so half a second in nothing has moved.
    time.advance(500ms);
    EXPECT_DOUBLE_EQ(display->scrollOffset(), 0);
    time.advance(500ms);
    // A step moves the target at once, and the offset then takes the next second to reach it. At
    // 1.5 s the target is 35 and the offset halfway there, at 17.5.
    EXPECT_DOUBLE_EQ(display->scrollTarget(), 35);
    time.advance(500ms);
    EXPECT_DOUBLE_EQ(display->scrollOffset(), 17.5) << "linear over the step";
    // This brings the clock to 10 s in all, so ten steps of 35 make 350.
    time.advance(8500ms);
    EXPECT_DOUBLE_EQ(display->scrollTarget(), 350) << "ten steps";

    display->didChangeAppLifecycleState(L::inactive);
    EXPECT_EQ(display->elapsedSteps(), 10);
    EXPECT_FALSE(display->isTimerRunning());
    // A second pause in a row must not count the ten steps again.
    display->didChangeAppLifecycleState(L::paused);
    EXPECT_EQ(display->elapsedSteps(), 10) << "no timer ran, nothing to add";
    time.advance(5s);
    EXPECT_DOUBLE_EQ(display->scrollOffset(), 350) << "the last step ends, then the band stands";
    EXPECT_DOUBLE_EQ(display->scrollTarget(), 350);

    // The timer starts afresh, so the next step comes a full second later and goes on from the ten
    // already counted: 11 times 35 is 385. One more second brings the offset there and the target
    // to 420.
    display->didChangeAppLifecycleState(L::resumed);
    time.advance(1s);
    EXPECT_DOUBLE_EQ(display->scrollTarget(), 385);
    time.advance(1s);
    EXPECT_DOUBLE_EQ(display->scrollOffset(), 385);
    EXPECT_DOUBLE_EQ(display->scrollTarget(), 420);

    display->didChangeAppLifecycleState(L::hidden);
    time.advance(1s);
    EXPECT_DOUBLE_EQ(display->scrollTarget(), 455) << "a hidden application keeps scrolling";
}

TEST_F(MusicInfoDisplayWidgetTest, TheBandStandsWhileItCannotBeSeen) {
    time.advance(2s);
    ASSERT_DOUBLE_EQ(display->scrollTarget(), 70);
    // Hidden (the drawer or a screen over the soundboard), it steps no more once the step
    // under way has ended; seen again, it goes on from there.
    display->hide();
    // The timer stops at once, while the movement towards 70 may still finish.
    EXPECT_FALSE(display->isTimerRunning());
    time.advance(5s);
    EXPECT_DOUBLE_EQ(display->scrollOffset(), 70);
    display->show();
    EXPECT_TRUE(display->isTimerRunning());
    // The five seconds spent hidden do not count: one step from 70 gives 105.
    time.advance(1s);
    EXPECT_DOUBLE_EQ(display->scrollTarget(), 105);
    // Resumed by the application while still hidden, it waits to be seen.
    display->hide();
    // Two conditions must hold for the timer to run, a resumed application and a visible display.
    // Here only the first does.
    display->didChangeAppLifecycleState(MusicInfoDisplay::Lifecycle::resumed);
    EXPECT_FALSE(display->isTimerRunning());
}

TEST_F(MusicInfoDisplayWidgetTest, TheBandFadesItsTextTowardsBothEnds) {
    // A long run of wide letters, so that bright strokes are found in the middle strip wherever
    // the text happens to stand.
    bloc.add(MusicInfoDisplayChanged(presetNamed("Tavern"), musicNamed(std::string(40, 'W'), std::nullopt)));
    time.flush();
    display->setGeometry(0, 0, 600, 54);
    QImage image(display->size(), QImage::Format_ARGB32);
    // On a black ground the grey value of a pixel tells how strongly the text was drawn there.
    image.fill(Qt::black);
    display->render(&image);
    // The brightest text pixel of a strip across the text line, away from the box's rim:
    // full white in the middle, about a third of that at the ends. The fade rises over the
    // first and last tenth of the band, so the end strips stay within its first 12 pixels
    // (a wider strip reaches where the fade is half up, and the test then hangs on where
    // a glyph happens to fall).
    auto brightest = [&](int x0, int x1) {
        int best = 0;
        for (int x = x0; x < x1; ++x) {
            for (int y = 20; y < 35; ++y) {
                best = std::max(best, qGray(image.pixel(x, y)));
            }
        }
        return best;
    };
    EXPECT_GT(brightest(250, 350), 200);
    EXPECT_LT(brightest(4, 12), 140);
    // The mirror image of the left strip: 588 to 596 lies 4 to 12 pixels from the right end of a
    // band 600 wide.
    EXPECT_LT(brightest(588, 596), 140);
}

}  // namespace
}  // namespace lw::test
