/*
 * Drives the kit's dialogs in a shown window and checks what they answer, where they sit and how
 * they close. A test opens a dialog on the window's navigator, takes its content from the top
 * route, looks up buttons by type and text and clicks them. Closings and answers are queued, so a
 * drain has to run between an action and the check of its task. Links go to a fake opener that the
 * fixture installs for as long as a test lasts. Tests that loop over cases pop and drain at the
 * end of a pass, so that the next one starts with an empty navigator.
 */
#include "uikit/dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QTest>
#include <QTextBrowser>
#include <QWheelEvent>

#include <vector>

#include "pointer_gestures.h"
#include "runtime/dispatcher.h"
#include "services/lw_exceptions.h"
#include "uikit/buttons.h"
#include "uikit/navigator.h"
#include "uikit/popup.h"
#include "uikit/url_opener.h"

namespace lw::test {
namespace {

// Stands in for the system's opener. The two answers are separate, so a test can refuse a link
// before the attempt (canOpen) or during it (open). A refused open is still recorded, because the
// entry is added before the answer is returned.
class DialogsFakeUrlOpener : public IUrlOpener {
public:
    bool canOpenAnswer = true;
    bool openAnswer = true;
    std::vector<std::pair<QUrl, bool>> opened;
    bool canOpen(const QUrl&) override { return canOpenAnswer; }
    bool open(const QUrl& url, bool external) override {
        opened.emplace_back(url, external);
        return openAnswer;
    }
};

// Deferred deletes have to be sent by hand, since no event loop runs here to deliver them. The
// dispatcher comes second, so work that a widget's destruction queues there still runs in the same
// call.
void dialogsDrain() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Dispatcher::instance().runPending();
}

// The kit's widgets carry no meta-object, so they are told apart by dynamic_cast.
template <class T>
std::vector<T*> dialogsAll(QWidget* root) {
    // Searches all descendants but not the root itself, in findChildren's order, which follows the
    // widget tree and not the screen.
    std::vector<T*> found;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (auto* t = dynamic_cast<T*>(w)) found.push_back(t);
    }
    return found;
}

// Gives the first button of exactly this type and text, or null if there is none. The result must
// not be null when it is passed to dialogsTap, which reads the widget's rect.
template <class T>
T* dialogsFind(QWidget* root, const QString& text) {
    for (T* button : dialogsAll<T>(root)) {
        if (button->text() == text) return button;
    }
    return nullptr;
}

void dialogsTap(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

// The order of the members matters: scopedOpener is given a reference to opener, so opener is
// declared first and is destroyed after it.
class DialogsWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(800, 900);
        window.show();
    }
    // Every dialog a test leaves open is closed, so its push ends inside the test.
    void TearDown() override {
        while (navigator().top()) navigator().pop();
        // Runs here because window and opener are still alive; the members are destroyed only
        // after TearDown.
        dialogsDrain();
    }
    OverlayNavigator& navigator() { return OverlayNavigator::of(&window); }
    // Null both when nothing is open and when the top route is not a dialog, as dynamic_cast
    // passes a null pointer through.
    QWidget* topContent() {
        auto* route = dynamic_cast<DialogRoute*>(navigator().top());
        return route ? route->content() : nullptr;
    }

    QWidget window;
    DialogsFakeUrlOpener opener;
    ScopedUrlOpener scopedOpener{opener};
};

TEST_F(DialogsWidgetTest, AttentionFormsShowTheirTitlesAndActions) {
    // The dialog is made by a function, so each one is built only when its turn comes and is
    // handed to showKitDialog at once.
    struct Case {
        const char* name;
        std::function<AttentionDialog*()> make;
        QString title;
        std::vector<QString> actions;  // left to right
    };
    const Case cases[] = {
        {"interrogative",
         [] { return AttentionDialog::interrogative(new QWidget, {}, {}); },
         "ATTENTION!",
         {"Yes", "No"}},
        {"shop", [] { return AttentionDialog::shop(new QWidget, {}, {}); }, "ATTENTION!", {"OK", "LATER"}},
        {"yes", [] { return AttentionDialog::yes({}); }, "ATTENTION!", {"Yes"}},
        {"save options",
         [] { return AttentionDialog::saveOptions(new QWidget, false, {}, {}); },
         "Save changes",
         {"Save", "Save as"}},
        {"save as only",
         [] { return AttentionDialog::saveOptions(new QWidget, true, {}, {}); },
         "Save changes",
         {"Save as"}},
        {"titled",
         [] { return new AttentionDialog(new QWidget, new QWidget, QStringLiteral("Careful")); },
         "Careful",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AttentionDialog* dialog = c.make();
        // Nobody waits for the answer, so the task is let go; the pop at the end of the pass
        // closes the dialog.
        showKitDialog(&window, dialog, true).detach();
        EXPECT_EQ(dialog->dialogTitle()->text(), c.title);
        // Buttons are gathered type by type, so their order says nothing about the screen. Each is
        // stored with its x in the dialog's coordinates, and sorting the pairs compares x first:
        // {200, "No"}, {40, "Yes"} becomes Yes, No.
        std::vector<std::pair<int, QString>> found;
        for (auto* b : dialogsAll<RoundTextButton>(dialog))
            found.emplace_back(b->mapTo(dialog, QPoint()).x(), b->text());
        for (auto* b : dialogsAll<GradientElevatedButton>(dialog))
            found.emplace_back(b->mapTo(dialog, QPoint()).x(), b->text());
        std::sort(found.begin(), found.end());
        std::vector<QString> labels;
        for (const auto& f : found) labels.push_back(f.second);
        EXPECT_EQ(labels, c.actions);
        if (found.size() == 1) {
            // A single action sits centred.
            QWidget* only = dialogsAll<KitButton>(dialog).back();
            // Both halvings round down, so the two centres can differ by a pixel even when the
            // button is centred; the tolerance of 2 allows for it.
            const int centre = only->mapTo(dialog, QPoint()).x() + only->width() / 2;
            EXPECT_NEAR(centre, dialog->width() / 2, 2);
        }
        navigator().pop();
        dialogsDrain();
    }
}

TEST_F(DialogsWidgetTest, RedirectAnswersAndOpensTheStoreOnlyOnYes) {
    // An empty result means closed without an answer, which is not the same as the QVariant(false)
    // that No gives.
    struct Case {
        const char* name;
        std::function<QWidget*(QWidget*)> control;
        RouteResult result;
        bool opens;
    };
    const Case cases[] = {
        {"yes", [](QWidget* d) { return dialogsFind<GradientElevatedButton>(d, "Yes"); }, QVariant(true), true},
        {"no", [](QWidget* d) { return dialogsFind<RoundTextButton>(d, "No"); }, QVariant(false), false},
        {"close button",
         [](QWidget* d) {
             return static_cast<QWidget*>(static_cast<AttentionDialog*>(d)->dialogTitle()->closeButton());
         },
         std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The opener lives as long as the test, so links from the case before would be counted
        // again.
        opener.opened.clear();
        Task<RouteResult> shown = RedirectDialog::show(&window);
        QWidget* dialog = topContent();
        ASSERT_NE(dialog, nullptr);
        QWidget* control = c.control(dialog);
        ASSERT_NE(control, nullptr);
        dialogsTap(control);
        dialogsDrain();
        // Asserted before result() is read, which needs a finished task.
        ASSERT_TRUE(shown.isDone());
        EXPECT_EQ(shown.result(), c.result);
        EXPECT_TRUE(navigator().routes().empty());
        ASSERT_EQ(opener.opened.size(), c.opens ? 1u : 0u);
        if (c.opens) {
            EXPECT_EQ(opener.opened[0].first, QUrl(RedirectDialog::shopUri));
            // The store is opened with the external flag off, whereas document links set it.
            EXPECT_FALSE(opener.opened[0].second);
        }
    }
}

TEST_F(DialogsWidgetTest, AStoreTheOpenerCannotHandleFailsWithItsAddress) {
    opener.canOpenAnswer = false;
    Task<void> task = RedirectDialog::redirectToShop();
    dialogsDrain();
    ASSERT_TRUE(task.hasError());
    try {
        task.result();
        // FAIL() returns from the test and does not throw, so the catch below cannot swallow it.
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Could not launch " + RedirectDialog::shopUri.toStdString());
    }
    // The refusal came from canOpen, so open must not have been tried.
    EXPECT_TRUE(opener.opened.empty());
}

TEST_F(DialogsWidgetTest, DocumentLinksOpenInTheBrowser) {
    Task<void> absent = TermsText::linkOnTapHandler(std::nullopt);
    EXPECT_TRUE(absent.isDone());
    EXPECT_TRUE(opener.opened.empty());
    Task<void> link = TermsText::linkOnTapHandler(QStringLiteral("https://lorewell.app/terms"));
    // Done without a drain, because the fake opener answers at once.
    ASSERT_TRUE(link.isDone());
    EXPECT_FALSE(link.hasError());
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_TRUE(opener.opened[0].second);
    // canOpen still says yes, so this failure comes from open itself.
    opener.openAnswer = false;
    Task<void> refused = TermsText::linkOnTapHandler(QStringLiteral("https://lorewell.app/x"));
    EXPECT_TRUE(refused.hasError());
    // Reading the error must not use it up: result() still throws afterwards.
    refused.error();
    EXPECT_THROW(refused.result(), std::runtime_error);
}

TEST_F(DialogsWidgetTest, DocumentBoxIsFiveHundredOrHalfTheWindowHigh) {
    struct Case {
        QSize window;
        int box;
    };
    // The height is the larger of 500 and half the window's: 600 gives 300 and so 500, 1000 is the
    // point where both are equal, and 1200 gives 600. The last case also changes the width, which
    // has no influence.
    const Case cases[] = {{{800, 600}, 500}, {{800, 1000}, 500}, {{800, 1200}, 600}, {{1280, 1400}, 700}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window.height());
        EXPECT_EQ(DocumentDialog::boxHeight(QSizeF(c.window)), c.box);
    }
    // At 1200 the box is 600 high, so the check at the end cannot pass on the 500 minimum.
    window.resize(800, 1200);
    Task<RouteResult> shown = DocumentDialog::show(&window, KitDocument::terms);
    QWidget* dialog = topContent();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QTextBrowser*>(), nullptr);  // still loading
    dialogsDrain();
    auto* view = dialog->findChild<QTextBrowser*>(QStringLiteral("terms"));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->toPlainText().startsWith(QStringLiteral("Terms and Conditions")));
    EXPECT_EQ(view->parentWidget()->height(), 600);
}

TEST_F(DialogsWidgetTest, TermsAreAcceptedWithTrue) {
    Task<RouteResult> shown = TermsDialog::show(&window);
    QWidget* dialog = topContent();
    ASSERT_NE(dialog, nullptr);
    // A tap outside does not dismiss it.
    QTest::mouseClick(navigator().top(), Qt::LeftButton, {}, QPoint(2, 2));
    // Drained before the check, so that a close which was only queued would show.
    dialogsDrain();
    EXPECT_FALSE(shown.isDone());
    dialogsTap(dialogsFind<GradientElevatedButton>(dialog, "ACCEPT & CONTINUE"));
    dialogsDrain();
    ASSERT_TRUE(shown.isDone());
    EXPECT_EQ(shown.result(), RouteResult(QVariant(true)));
}

// The terms stand 40 in from the window's left and right edges, however wide the window.
TEST_F(DialogsWidgetTest, TheTermsAreInset40FromTheWindowsSides) {
    for (const int width : {375, 800, 1280, 1920}) {
        SCOPED_TRACE(width);
        window.resize(width, 720);
        Task<RouteResult> shown = TermsDialog::show(&window);
        // Lets the layout settle, as the positions are measured next.
        QApplication::processEvents();
        QWidget* dialog = topContent();
        ASSERT_NE(dialog, nullptr);
        const QRect inWindow(dialog->mapTo(&window, QPoint(0, 0)), dialog->size());
        EXPECT_EQ(inWindow.left(), 40);
        // QRect::right() is left + width - 1, the last pixel inside. In a window 800 wide the
        // dialog covers 40 to 759, and 800 - 1 - 759 = 40.
        EXPECT_EQ(width - 1 - inWindow.right(), 40);
        navigator().pop();
        dialogsDrain();
    }
}

// A dialog whose column is taller than the window is given the window's height and
// scrolls its column; one that fits does not scroll.
TEST_F(DialogsWidgetTest, AColumnTallerThanTheWindowScrollsToItsLastChild) {
    struct Case {
        QSize window;
        int rows;
        bool scrolls;
        bool drag;  // dragged from a row instead of the wheel
    };
    // Rows of 60 make 14 x 60 = 840 against a window of 667, and 12 x 60 = 720 against 600, so
    // both must scroll; 3 x 60 = 180 fits.
    for (const Case c : {Case{{375, 667}, 14, true, false}, Case{{375, 667}, 14, true, true},
                         Case{{800, 600}, 12, true, true}, Case{{800, 600}, 3, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.rows << (c.drag ? " by dragging" : " by the wheel"));
        window.resize(c.window);
        std::vector<QWidget*> rows;
        for (int i = 0; i < c.rows; ++i) rows.push_back(dialogGap(60));
        auto* dialog = new PopupDialogLayout(kitText(QStringLiteral("Many rows"), 18, 700, 0xFFFFFFFF), rows);
        Task<RouteResult> shown = showKitDialog(&window, dialog, true);
        QApplication::processEvents();
        EXPECT_LE(dialog->height(), c.window.height());
        EXPECT_EQ(dialog->isScrollable(), c.scrolls);
        QWidget* viewport = dialog->scrollArea()->viewport();
        QWidget* last = rows.back();
        // True only when the whole last row lies inside the viewport. It is worked out anew on
        // each call, because scrolling moves the row.
        const auto lastInSight = [&] {
            return viewport->rect().contains(QRect(last->mapTo(viewport, QPoint()), last->size()));
        };
        // Makes sure that a scrolling case starts with the last row out of sight; otherwise the
        // loop would prove nothing.
        EXPECT_EQ(lastInSight(), !c.scrolls);
        // The limit of 40 turns a dialog that will not scroll into a failed check instead of an
        // endless loop. A dialog that fits never enters it.
        for (int i = 0; i < 40 && !lastInSight(); ++i) {
            const QPointF centre = QRectF(viewport->rect()).center();
            if (c.drag) {
                // Starts a quarter of the height below the centre and ends a quarter above: in a
                // viewport 400 high, from 300 up to 100. Both ends stay inside, and dragging
                // upwards brings later rows into view.
                const QPoint from = viewport->mapTo(&window, centre.toPoint() + QPoint(0, viewport->height() / 4));
                dragOn(&window, slowDrag(from, from - QPoint(0, viewport->height() / 2)));
                // The content may still be moving after the release, and the next look at the row
                // needs it at rest.
                ASSERT_TRUE(settleScrollers());
                continue;
            }
            // An angle delta of -120 is one notch of a common mouse wheel, turned towards the
            // user, which scrolls down.
            QWheelEvent wheel(centre, viewport->mapToGlobal(centre), QPoint(0, -120), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &wheel);
        }
        EXPECT_TRUE(lastInSight());
        navigator().pop();
        dialogsDrain();
    }
}

TEST(DialogsTest, StorageTextReadsExactly) {
    EXPECT_EQ(insufficientStorageText(DiskSpaceInfo{850, 120}),
              QStringLiteral("There is just 120 MB of free storage capacity available.\n\n"
                             "For downloading and installing the content, there must be at least 850 MB free space of "
                             "storage.\nFree up the storage and try again."));
    // The number must appear once and without separators between its digits, so not as 1,234,567.
    EXPECT_EQ(insufficientStorageText(DiskSpaceInfo{1234567, 1000}).count(QStringLiteral("1234567")), 1);
    EXPECT_EQ(networkErrorText(QStringLiteral("general")),
              QStringLiteral("A network error occurred. \nType: general\nWould you like to retry?"));
}

TEST_F(DialogsWidgetTest, RetryClosesBeforeItsCallbackAndCancelLeavesClosingToIts) {
    // Starts as true so that the check below also fails if the retry callback never runs.
    bool openDuringRetry = true;
    int cancels = 0;
    // The cancel callback only counts and does not pop, which is why the dialog must still be open
    // after Continue.
    Task<RouteResult> shown = showInternetErrorDialog(
        &window, [&cancels] { ++cancels; }, [&] { openDuringRetry = !navigator().routes().empty(); });
    QWidget* dialog = topContent();
    dialogsTap(dialogsFind<RoundTextButton>(dialog, "Continue"));
    dialogsDrain();
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(navigator().routes().size(), 1u);
    dialogsTap(dialogsFind<GradientElevatedButton>(dialog, "Retry"));
    dialogsDrain();
    EXPECT_FALSE(openDuringRetry);
    EXPECT_TRUE(shown.isDone());
}

// A back request on the retry questions is their left answer: the question never closes
// without one, which would leave its opener waiting for good.
TEST_F(DialogsWidgetTest, BackOnARetryQuestionAnswersItsLeftButton) {
    int lefts = 0;
    int retries = 0;
    for (const bool internet : {true, false}) {
        SCOPED_TRACE(internet ? "internet" : "network");
        // The left answer has to close the question itself, since the dialog does not do it.
        auto left = [&] {
            ++lefts;
            navigator().pop();
        };
        Task<RouteResult> shown =
            internet ? showInternetErrorDialog(&window, left, [&] { ++retries; })
                     : showNetworkErrorDialog(
                           &window, LWNetworkException(Error::of(std::runtime_error("offline")), StackTrace()), left,
                           [&] { ++retries; });
        navigator().top()->handleBackRequest();
        // The callbacks refer to locals of this pass, so the question has to be finished before
        // the pass ends.
        dialogsDrain();
        EXPECT_TRUE(shown.isDone());
        EXPECT_TRUE(navigator().routes().empty());
    }
    // One left answer from each of the two questions.
    EXPECT_EQ(lefts, 2);
    EXPECT_EQ(retries, 0);
}

}  // namespace
}  // namespace lw::test
