#include "uikit/kinetic_scroll.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

#include "pointer_gestures.h"
#include "uikit/tabs.h"

namespace lw::test {
namespace {

// A row that takes the press, as the lists' rows do, and counts a tap when the release
// comes inside it.
class TapRow : public QWidget {
public:
    explicit TapRow(int* taps) : m_taps(taps) { setFixedHeight(50); }

protected:
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (m_taps && rect().contains(event->position().toPoint())) ++*m_taps;
    }

private:
    int* m_taps;
};

// A row that also counts the moves of a held press that reach it.
class MoveRow : public TapRow {
public:
    MoveRow(int* taps, int* moves) : TapRow(taps), m_moves(moves) {}

protected:
    void mouseMoveEvent(QMouseEvent* event) override {
        if (event->buttons() & Qt::LeftButton) ++*m_moves;
    }

private:
    int* m_moves;
};

// Forty rows of 50 in a 300 × 400 list; `seventh`, when given, makes the row at 300 to 350.
struct RowList {
    explicit RowList(const std::function<QWidget*(int* taps)>& seventh = {}) {
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        for (int i = 0; i < 40; ++i) layout->addWidget(i == 6 && seventh ? seventh(&taps) : new TapRow(&taps));
        showKineticList(area, column);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&area));
    }
    int offset() const { return area.verticalScrollBar()->value(); }
    QScrollArea area;
    int taps = 0;
};

struct ListCase {
    const char* name;
    Drag drag;
    int minOffset;
    int maxOffset;
    int taps;
};

// A press that stays within the drag threshold is the row's tap; one that moves past it drags
// the list by as much as the pointer moved and taps nothing; a fling carries the list on.
TEST(KineticScrollWidgetTest, ADragOnARowScrollsTheListAndATapStaysTheRows) {
    const int threshold = KineticScroll::dragThreshold();
    const ListCase cases[] = {
        {"a tap", Drag{{150, 325}, {150, 325}, 1, 20, 0}, 0, 0, 1},
        {"a move within the threshold", Drag{{150, 325}, {150, 325 - threshold + 2}, 2, 20, 0}, 0, 0, 1},
        {"a slow drag up", slowDrag({150, 350}, {150, 150}), 190, 210, 0},
        {"a drag down at the top", slowDrag({150, 150}, {150, 350}), 0, 0, 0},
        {"a fling up", fling({150, 350}, {150, 250}), 200, 2000, 0},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        RowList list;
        dragOn(list.area.viewport(), c.drag);
        ASSERT_TRUE(settleScrollers());
        EXPECT_GE(list.offset(), c.minOffset);
        EXPECT_LE(list.offset(), c.maxOffset);
        EXPECT_EQ(list.taps, c.taps);
    }
}

// A press moved past the threshold where no container follows it (sideways in a list that
// scrolls only up and down, down at its top) is no tap either, and the next tap is the row's.
TEST(KineticScrollWidgetTest, ADragNoContainerTakesIsNoTap) {
    const int threshold = KineticScroll::dragThreshold();
    const ListCase cases[] = {
        {"sideways, slowly", slowDrag({60, 325}, {240, 325}), 0, 0, 0},
        {"sideways, quickly", fling({60, 325}, {230, 325}), 0, 0, 0},
        {"sideways, just past the threshold", Drag{{150, 325}, {150 + threshold, 325}, 2, 20, 0}, 0, 0, 0},
        {"slanting, mostly sideways", slowDrag({60, 340}, {200, 310}), 0, 0, 0},
        {"down at the top, within the row", Drag{{150, 305}, {150, 305 + threshold + 2}, 3, 20, 0}, 0, 0, 0},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        int moves = 0;
        RowList list([&](int* taps) { return new MoveRow(taps, &moves); });
        dragOn(list.area.viewport(), c.drag);
        ASSERT_TRUE(settleScrollers());
        EXPECT_EQ(list.offset(), 0);
        EXPECT_EQ(list.taps, 0);
        // The moves before the threshold reached the row, none after it.
        EXPECT_LT(moves, c.drag.steps);
        QWidget* row = pressTarget(list.area.viewport(), {150, 325});
        QTest::mouseClick(row, Qt::LeftButton, {}, row->mapFrom(list.area.viewport(), QPoint(150, 325)));
        EXPECT_EQ(list.taps, 1);
    }
}

// A control that uses the drag itself keeps a drag no container takes, to its release: text
// that the pointer selects, a long press that has fired, a control with a drag of its own.
TEST(KineticScrollWidgetTest, AControlThatUsesTheDragKeepsIt) {
    struct Case {
        const char* name;
        std::function<void(QWidget*)> mark;
    };
    const Case cases[] = {
        {"text selected by a drag", [](QWidget* row) { KineticScroll::selectsTextByDrag(row); }},
        {"a long press", {}},
        {"its own drag", [](QWidget* row) { KineticScroll::keepOwnDrag(row); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int moves = 0;
        MoveRow* row = nullptr;
        RowList list([&](int* taps) {
            row = new MoveRow(taps, &moves);
            if (c.mark) c.mark(row);
            return row;
        });
        ASSERT_EQ(pressTarget(list.area.viewport(), {60, 325}), row);
        QTest::mousePress(row, Qt::LeftButton, {}, {60, 25}, 20);
        // A long press fires while the pointer rests.
        if (!c.mark) KineticScroll::keepPress(row);
        for (int x = 70; x <= 240; x += 10) QTest::mouseMove(row, {x, 25}, 20);
        QTest::mouseRelease(row, Qt::LeftButton, {}, {240, 25}, 20);
        ASSERT_TRUE(settleScrollers());
        EXPECT_EQ(moves, 18);
        EXPECT_EQ(list.taps, 1);
    }
    // The toolkit's selectable text is known as such.
    QLabel* label = nullptr;
    RowList list([&](int*) {
        label = new QLabel(QStringLiteral("a line of text that a drag selects"));
        label->setFixedHeight(50);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    });
    dragOn(list.area.viewport(), slowDrag({2, 325}, {200, 325}));
    ASSERT_TRUE(settleScrollers());
    EXPECT_FALSE(label->selectedText().isEmpty());
}

// A finger does what the mouse does: the toolkit makes mouse events of a touch no row takes.
TEST(KineticScrollWidgetTest, ATouchDragScrollsTheList) {
    RowList list;
    // The toolkit keeps a device for the whole run.
    static QPointingDevice* const screen = QTest::createTouchDevice();
    QWidget* viewport = list.area.viewport();
    QTest::touchEvent(viewport, screen).press(0, {150, 350});
    for (int y = 340; y >= 150; y -= 10) {
        QTest::touchEvent(viewport, screen).move(0, {150, y});
    }
    QTest::touchEvent(viewport, screen).release(0, {150, 150});
    ASSERT_TRUE(settleScrollers());
    EXPECT_GT(list.offset(), 150);
    EXPECT_EQ(list.taps, 0);
}

// A press while the list still moves after a fling stops it and taps nothing.
TEST(KineticScrollWidgetTest, APressOnAMovingListStopsItWithoutATap) {
    RowList list;
    dragOn(list.area.viewport(), fling({150, 390}, {150, 190}));
    ASSERT_TRUE(KineticScroll::isMoving(&list.area));
    QTest::mouseClick(list.area.viewport(), Qt::LeftButton, {}, {150, 200});
    ASSERT_TRUE(settleScrollers());
    const int stopped = list.offset();
    QCoreApplication::processEvents();
    EXPECT_EQ(list.offset(), stopped);
    EXPECT_EQ(list.taps, 0);
    EXPECT_LT(stopped, list.area.verticalScrollBar()->maximum());
}

// Two pages of 400 × 300: each gesture settles on a page and reports it once, after coming to
// rest.
TEST(KineticScrollWidgetTest, APageViewSettlesOnAPageAndReportsItAtRest) {
    struct Case {
        const char* name;
        Drag drag;
        int page;
    };
    const Case cases[] = {
        {"past halfway, slowly", slowDrag({350, 150}, {100, 150}), 1},
        {"short of halfway, slowly", slowDrag({350, 150}, {250, 150}), 0},
        {"a short fling", fling({300, 150}, {240, 150}), 1},
        {"the wrong way at the first page", fling({100, 150}, {300, 150}), 0},
        {"a vertical drag", slowDrag({200, 50}, {200, 250}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageController controller;
        std::vector<int> reports;
        KitPageView view(&controller, {new TapRow(nullptr), new TapRow(nullptr)},
                         [&](int page) { reports.push_back(page); });
        view.resize(400, 300);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        dragOn(&view, c.drag, false);
        EXPECT_TRUE(reports.empty()) << "reported while held";
        releaseAt(&view, c.drag.to, c.drag.stepMs);
        ASSERT_TRUE(settleScrollers());
        EXPECT_DOUBLE_EQ(controller.page(), c.page);
        EXPECT_EQ(reports, c.page == 0 ? std::vector<int>{} : std::vector<int>{c.page});
    }
}

}  // namespace
}  // namespace lw::test
