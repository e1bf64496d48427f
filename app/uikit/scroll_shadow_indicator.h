#pragma once

// Two 20-high shadows over a scrolling child that tell it can scroll further: the top one
// while it is not at its start, the bottom one while it is not at its end. They follow the
// end of a scroll only; before the first one ends, the bottom shadow shows even when all
// of the list fits.

#include <QPointer>
#include <QWidget>

#include "runtime/time_source.h"

class QAbstractScrollArea;

namespace lw {

class ScrollShadowIndicator : public QWidget {
public:
    explicit ScrollShadowIndicator(QAbstractScrollArea* child, QWidget* parent = nullptr);

    bool atTop() const { return m_atTop; }
    bool atBottom() const { return m_atBottom; }
    // A scroll counts as ended when the position has rested this long; Qt reports no end.
    static constexpr int kScrollEndMs = 100;

    // The end of a scroll at `position` of `maxExtent`.
    void scrollEnded(int position, int maxExtent);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    class Overlay;
    QPointer<QAbstractScrollArea> m_child;
    Overlay* m_overlay;
    bool m_atTop = true;
    bool m_atBottom = false;
    Timer m_settle;
};

}  // namespace lw
