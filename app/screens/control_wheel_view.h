#pragma once

// The control wheel: eight sectors on a ring, up to seven in the inner circle stacked
// above it, and a centre button, all in the largest square that fits. The view decides
// nothing about what a sector shows or does; it lays the sectors out, draws the discs
// under them and routes taps to the sector under the finger.

#include <QImage>
#include <QWidget>

#include <optional>
#include <vector>

#include "runtime/time_source.h"
#include "screens/wheel_buttons.h"

namespace lw {

// The sixteen optional children: one per geometry, plus the centre.
struct WheelChildren {
    WheelSectorButton* outerNorth = nullptr;
    WheelSectorButton* innerNorthEast = nullptr;
    WheelSectorButton* outerEast = nullptr;
    WheelSectorButton* innerSouthEast = nullptr;
    WheelSectorButton* outerSouth = nullptr;
    WheelSectorButton* innerSouthWest = nullptr;
    WheelSectorButton* outerWest = nullptr;
    WheelSectorButton* innerNorthWest = nullptr;
    WheelSectorButton* centerSoundNorth = nullptr;
    WheelSectorButton* centerSoundEast = nullptr;
    WheelSectorButton* centerSoundSouth = nullptr;
    WheelSectorButton* centerSoundWest = nullptr;
    WheelSectorButton* centerNorth = nullptr;
    WheelSectorButton* centerWest = nullptr;
    WheelSectorButton* centerSouth = nullptr;
    QWidget* center = nullptr;
};

// The accent disc and the inner wheel shadow, between the ring and the inner circle.
class WheelMiddleLayer : public QWidget {
public:
    explicit WheelMiddleLayer(QWidget* parent = nullptr);
    void setAccentDisc(bool shown);
    bool accentDisc() const { return m_accentDisc; }
    void invalidate() { m_layer = QImage(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_accentDisc = false;
    QImage m_layer;
    QRectF m_layerRect;
    struct Key {
        QSize size;
        double ratio;
        bool disc;
        QRgb accentStart, accentEnd, middle1, middle2, dark;
        bool operator==(const Key&) const = default;
    };
    std::optional<Key> m_key;
};

class SoundboardControlWheelView : public QWidget {
public:
    // Long presses: the toolkit's usual timeout.
    static constexpr Microseconds kLongPressTimeout{500'000};

    explicit SoundboardControlWheelView(WheelChildren children, QWidget* parent = nullptr);
    ~SoundboardControlWheelView() override;

    // While a preset is edited the centre shows the plain ring instead of its child.
    void setEditMode(bool editing);
    bool isEditMode() const { return m_editMode; }
    // A new skin: the accent disc takes its colours.
    void refreshSkin();

    // The square the wheel takes: the largest that fits, centred.
    QRectF wheelRect() const;
    // The sector under a point of this view that takes taps: the inner circle before the
    // ring; a dimmed one is passed over.
    WheelSectorButton* sectorAt(const QPointF& point) const;
    // The sectors present, bottom to top.
    const std::vector<WheelSectorButton*>& sectors() const { return m_sectors; }
    QWidget* centerChild() const { return m_children.center; }
    WheelCenter* editCenter() const { return m_editCenter; }
    bool accentDiscShown() const;

    // Drops every kept picture of the wheel (benchmarks of a cold repaint).
    void invalidateCaches();

    QSize sizeHint() const override { return QSize(400, 400); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void layoutChildren();
    void cancelLongPress();
    void updateAccentDisc();

    WheelChildren m_children;
    std::vector<WheelSectorButton*> m_ring;
    std::vector<WheelSectorButton*> m_inner;
    std::vector<WheelSectorButton*> m_sectors;
    WheelMiddleLayer* m_middle = nullptr;
    WheelCenter* m_editCenter = nullptr;
    QSize m_laidOutFor;
    bool m_editMode = false;
    WheelSectorButton* m_pressed = nullptr;
    bool m_longPressFired = false;
    TimeSource::TimerId m_longPressTimer = 0;
};

}  // namespace lw
