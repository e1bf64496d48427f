/*
 * Checks the texts of the audio device rules, then drives the real device screen with mouse
 * clicks. The widget tests share one path: a fake service feeds a bloc, the screen shows the
 * bloc's devices as radio rows, and a click stores the choice in the service and brings up a
 * restart prompt. The bloc outlives each opening of the screen, so state left by one opening is
 * present at the next.
 */
#include "menus/audio_device_screen.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "audio_device_test_support.h"
#include "menus/menu_parts.h"
#include "menus_test_support.h"
#include "uikit/buttons.h"

namespace lw::test {
namespace {

// A missing device counts as a selection of its own, so the system default is not selected then.
// With no saved name, or an empty one, a general phrase takes the name's place, which is why
// "Previously selected" appears twice in the text.
TEST(AudioDeviceRules, TheMissingNoticeNamesTheStoredDevice) {
    SelectedAudioDevice selected;
    EXPECT_TRUE(AudioDeviceRules::systemDefaultSelected(selected));
    EXPECT_EQ(AudioDeviceRules::missingNotice(selected), "");
    selected.missing = true;
    EXPECT_FALSE(AudioDeviceRules::systemDefaultSelected(selected));
    EXPECT_EQ(AudioDeviceRules::missingNotice(selected),
              "Previously selected: Previously selected device (unavailable)");
    selected.savedName = "";
    EXPECT_EQ(AudioDeviceRules::missingNotice(selected),
              "Previously selected: Previously selected device (unavailable)");
    selected.savedName = "USB DAC";
    EXPECT_EQ(AudioDeviceRules::missingNotice(selected), "Previously selected: USB DAC (unavailable)");
    EXPECT_EQ(AudioDeviceRules::restartText(std::nullopt),
              "Audio output is set to the system default. Lorewell needs to restart for the change to take effect. "
              "Please press \"Close\" and restart the app");
}

class AudioDeviceScreenWidgetTest : public MenuWidgetTest {
protected:
    // Settles before returning so that the rows are already filled when a test reads them. The
    // callback only counts shutdown requests, so pressing "Close" does not end the test program.
    AudioDeviceScreen* open() {
        auto* screen = new AudioDeviceScreen({&bloc, [this] { ++shutdowns; }});
        showKitDialog(&window, screen, true).detach();
        settle();
        return screen;
    }
    // Turns the rows into plain text, with " *" after a selected one, so one comparison covers
    // order, wording and selection.
    std::vector<std::string> labels(AudioDeviceScreen* screen) {
        std::vector<std::string> out;
        for (RadioRow* row : screen->rows())
            out.push_back(row->label().toStdString() + (row->isSelected() ? " *" : ""));
        return out;
    }

    // Must stay above bloc: members are initialised in order of declaration, and bloc is built
    // from service.
    std::shared_ptr<ListedDeviceService> service = std::make_shared<ListedDeviceService>();
    AudioDeviceBloc bloc{service};
    int shutdowns = 0;
};

TEST_F(AudioDeviceScreenWidgetTest, ChoosingTheSecondDeviceStoresItPromptsAndShowsItOnTheNextOpening) {
    AudioDeviceScreen* screen = open();
    EXPECT_EQ(labels(screen), (std::vector<std::string>{"System default *", "disk (default)", "dummy"}));
    // Row 0 is the system default and the devices follow in list order, so index 2 is the second
    // device, "dummy".
    QTest::mouseClick(screen->rows()[2], Qt::LeftButton);
    settle();
    EXPECT_EQ(service->stored, (std::vector<std::string>{"dummy"}));
    ASSERT_TRUE(screen->restartPromptShown());
    PopupDialogLayout* prompt = screen->restartPrompt();
    EXPECT_NE(prompt->findChild<QLabel*>()->text().indexOf("Audio output is set to dummy."), -1);
    // A tap outside does not close the prompt.
    EXPECT_FALSE(OverlayNavigator::routeOf(prompt)->options().barrierDismissible);
    QTest::mouseClick(prompt->findChild<QWidget*>("audio_restart_later_button"), Qt::LeftButton);
    settle();
    // "Later" closes the prompt and the device screen beneath it, leaving no dialog open, and asks
    // for no shutdown.
    EXPECT_EQ(top(), nullptr);
    EXPECT_EQ(shutdowns, 0);

    AudioDeviceScreen* again = open();
    EXPECT_EQ(labels(again), (std::vector<std::string>{"System default", "disk (default)", "dummy *"}));
    // The earlier choice left the holder pending: the new opening asks nothing of it.
    EXPECT_FALSE(again->restartPromptShown());
    // Choosing the device already selected still stores it and prompts; "Close" ends the app.
    QTest::mouseClick(again->rows()[2], Qt::LeftButton);
    settle();
    QTest::mouseClick(again->restartPrompt()->findChild<QWidget*>("audio_restart_close_button"), Qt::LeftButton);
    settle();
    // The fake service adds an entry for each store, so two equal entries prove that the repeated
    // choice was written again.
    EXPECT_EQ(service->stored, (std::vector<std::string>{"dummy", "dummy"}));
    EXPECT_EQ(shutdowns, 1);
}

TEST_F(AudioDeviceScreenWidgetTest, AStoredDeviceThatIsGoneLeavesNoRowSelectedAndIsNamed) {
    // This id belongs to none of the listed devices, so no row gets the mark, not even the system
    // default; the saved name goes into the body text instead.
    service->storedId = std::vector<std::uint8_t>{7, 7};
    service->storedName = "USB DAC";
    AudioDeviceScreen* screen = open();
    EXPECT_EQ(labels(screen), (std::vector<std::string>{"System default", "disk (default)", "dummy"}));
    EXPECT_EQ(screen->bodyText(), "Previously selected: USB DAC (unavailable)");
    QTest::mouseClick(screen->rows()[0], Qt::LeftButton);
    settle();
    EXPECT_EQ(service->stored, (std::vector<std::string>{"system default"}));
    EXPECT_NE(screen->restartPrompt()->findChild<QLabel*>()->text().indexOf("set to the system default."), -1);
}

TEST_F(AudioDeviceScreenWidgetTest, WithoutDevicesTheScreenSaysSelectionIsNotSupported) {
    // Has to come before open(), which loads the list. With no devices even the system default row
    // is left out.
    service->devices.clear();
    AudioDeviceScreen* screen = open();
    EXPECT_TRUE(screen->rows().empty());
    EXPECT_EQ(screen->bodyText(),
              "Device selection is not supported on this platform.\nThe system default output will be used.");
}

}  // namespace
}  // namespace lw::test
