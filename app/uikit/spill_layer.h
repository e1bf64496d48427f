#pragma once

// What a widget draws past its own edges (a face's outer shadows, a glow): the toolkit clips a
// widget's painting to its rectangle, so a layer beneath it, in the nearest ancestor with room
// around it, paints that part. Layouts keep placing the widget itself; nothing moves.

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <vector>

class QPainter;

namespace lw {

class SpillLayer : public QWidget {
public:
    // How far past the owner's edges the painting reaches.
    using Reach = std::function<double()>;
    // Paints in the layer's coordinates; `owner` is the owner's rectangle there. The owner's own
    // rectangle is clipped away: the owner paints that part itself.
    using Paint = std::function<void(QPainter& painter, const QRectF& owner)>;

    SpillLayer(QWidget* owner, Reach reach, Paint paint);
    ~SpillLayer() override;

    QWidget* owner() const { return m_owner; }
    // Takes the owner's place, size, stacking and visibility again, and the reach anew.
    void follow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRect ownerRect() const;

    QPointer<QWidget> m_owner;
    Reach m_reach;
    Paint m_paint;
    std::vector<QPointer<QWidget>> m_watched;
    bool m_following = false;
};

}  // namespace lw
