#pragma once

// The soundboard sliders' look: a recessed track whose active part carries the accent
// gradient, a raised thumb with a gradient centre and a dark ring, and small grooves as
// tick marks. The blurred shadows of thumbs and tracks are drawn once per key into images
// at the device pixel ratio and kept process-wide; a paint only draws those images and a
// few plain shapes.

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QRgb>
#include <QSizeF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QPainter;

namespace lw {

// What the shapes read of the slider's theme.
struct KitSliderTheme {
    double trackHeight = 4;
    QColor activeTrackColor;
    QColor inactiveTrackColor;
    QColor disabledActiveTrackColor;
    QColor disabledInactiveTrackColor;
    QColor thumbColor;

    // The kit's sliders: accent active part, dark inactive part, opaque thumb.
    static KitSliderTheme kit();
};

class RoundSliderThumpShape {
public:
    explicit RoundSliderThumpShape(double thumbRadius = 10, std::optional<QRgb> tintColor = std::nullopt)
        : m_thumbRadius(thumbRadius), m_tintColor(tintColor) {}

    QSizeF getPreferredSize() const { return QSizeF(20, 20); }
    void paint(QPainter& painter, const QPointF& center, const QColor& thumbColor) const;
    std::optional<QRgb> tintColor() const { return m_tintColor; }

private:
    double m_thumbRadius;
    std::optional<QRgb> m_tintColor;
};

class GradientSliderTrackShape {
public:
    GradientSliderTrackShape(bool useGradient = true, bool wideEnds = false)
        : m_useGradient(useGradient), m_wideEnds(wideEnds) {}

    // `sliderBox` is the slider's own box at its offset.
    QRectF getPreferredRect(const QRectF& sliderBox, const KitSliderTheme& theme) const;
    // `enableAnimation` runs from 0 (disabled) to 1 (enabled).
    void paint(QPainter& painter, const QRectF& sliderBox, const KitSliderTheme& theme, double enableAnimation,
               const QPointF& thumbCenter, bool leftToRight = true) const;

private:
    bool m_useGradient;
    bool m_wideEnds;
};

class GrooveSliderTickMarkShape {
public:
    explicit GrooveSliderTickMarkShape(double tickMarkRadius = 6) : m_tickMarkRadius(tickMarkRadius) {}
    QSizeF getPreferredSize() const { return QSizeF(2 * m_tickMarkRadius, 2 * m_tickMarkRadius); }
    void paint(QPainter& painter, const QPointF& center) const;

private:
    double m_tickMarkRadius;
};

// The thumb outside a slider (the triangle mixer's handle): always 20 × 20.
class RoundSliderThumpRederBox : public QWidget {
public:
    RoundSliderThumpRederBox(RoundSliderThumpShape shape, QColor thumbColor, QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(20, 20); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RoundSliderThumpShape m_shape;
    QColor m_thumbColor;
};

// The process-wide shadow image caches; never emptied.
class SliderShadowCache {
public:
    struct Stats {
        std::uint64_t thumbBuilds = 0;
        std::uint64_t thumbHits = 0;
        std::uint64_t trackBuilds = 0;
        std::uint64_t trackHits = 0;
    };
    struct Images {
        QImage outer;
        QImage inner;
        double margin = 0;
    };

    static const Images& thumb(double radius, std::optional<QRgb> tint);
    static const Images& track(const QRectF& preferredRect);
    static Stats stats();
    static std::size_t trackEntries();
};

// A horizontal slider painted with the kit's shapes.
class KitSlider : public QWidget {
public:
    struct Options {
        double min = 0;
        double max = 1;
        int divisions = 0;  // 0: continuous
        bool tickMarks = false;
        bool useGradient = true;
        bool wideEnds = false;
        // Room left and right of the slider's box inside the widget, where the thumb and its
        // shadow at either end are drawn (a widget cannot draw beyond itself).
        double sidePadding = 0;
        // Track colours in place of the kit's accent (active) and dark (inactive) parts.
        std::optional<QColor> activeColor;
        std::optional<QColor> inactiveColor;
        // A plain thumb of this colour in place of the kit's (a settings slider drawn in the
        // settings' own colours).
        std::optional<QColor> thumbColor;
        // The value's text, shown over the thumb while the slider is held; the slider keeps
        // room for it above the track.
        std::function<QString(double)> valueLabel;
        // The value's text stands above the slider instead, over whatever lies there, and the
        // slider keeps no room for it (a slider in a row that has none to give).
        bool valueLabelAbove = false;
    };
    static constexpr int kValueLabelRoom = 30;

    KitSlider(double value, Options options, std::function<void(double)> onChanged = {},
              std::function<void(double)> onChangeEnd = {}, QWidget* parent = nullptr);
    ~KitSlider() override;

    double value() const { return m_value; }
    void setValue(double value);
    QPointF thumbCenter() const;
    QRectF trackRect() const;
    QSize sizeHint() const override { return QSize(200, 40 + (keepsValueLabelRoom() ? kValueLabelRoom : 0)); }
    bool isHeld() const { return m_dragging; }
    // Where the value's text stands while the slider is held, in the slider's coordinates
    // (above it with `valueLabelAbove`); empty otherwise.
    QRectF valueLabelRect() const;
    // The text above the slider while it is held (`valueLabelAbove`): a label of the window,
    // so that it may cover what lies above the slider; none otherwise.
    QLabel* shownValueLabel() const { return m_labelAbove; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool keepsValueLabelRoom() const { return m_options.valueLabel && !m_options.valueLabelAbove; }
    void placeValueLabelAbove();
    QRectF sliderBox() const;
    double valueAt(double x) const;
    void drag(double x);

    double m_value;
    Options m_options;
    std::function<void(double)> m_onChanged;
    std::function<void(double)> m_onChangeEnd;
    KitSliderTheme m_theme = KitSliderTheme::kit();
    bool m_dragging = false;
    QPointer<QLabel> m_labelAbove;
};

}  // namespace lw
