#pragma once

// The triangle mixer: one indicator dragged inside a triangle whose corners stand for
// music (top), location (bottom left) and ambiences (bottom right); its distances to the
// three sides become the three weights of the volume model. The mixer screen hosts it with
// the main volume slider.

#include <QPointF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "presets/recover_snapshot.h"
#include "screens/list_views.h"
#include "services/bloc.h"
#include "soundboard/volume_controls_bloc.h"
#include "uikit/geometry.h"
#include "uikit/navigator.h"
#include "uikit/slider_shapes.h"

namespace lw {

struct MixerWeights {
    double music = 0;
    double local = 0;
    double global = 0;
    bool operator==(const MixerWeights&) const = default;
};

// The triangle of a view W wide: a margin of 15 on every side in which the indicator may
// overhang, side s = W − 30, height h = s·√3/2. Points are in triangle coordinates (a
// touch position minus the margin).
class MixerTriangle {
public:
    static constexpr double kExtraSpace = 15;

    explicit MixerTriangle(double width) : m_width(width) {}

    double width() const { return m_width; }
    double side() const { return m_width - 2 * kExtraSpace; }
    double height() const;
    // The view's height: the triangle's plus the margin above and below.
    double viewHeight() const { return height() + 2 * kExtraSpace; }
    QPointF music() const { return QPointF(side() / 2, 0); }
    QPointF local() const { return QPointF(0, height()); }
    QPointF global() const { return QPointF(side(), height()); }
    Triangle triangle() const { return Triangle{music(), local(), global()}; }

    static QPointF fromTouch(const QPointF& touch) { return touch - QPointF(kExtraSpace, kExtraSpace); }
    static QPointF toView(const QPointF& p) { return p + QPointF(kExtraSpace, kExtraSpace); }

    bool contains(const QPointF& p) const { return isPointInTriangle(p, triangle()); }
    QPointF nearest(const QPointF& p) const { return nearestPointInTriangle(p, triangle()); }
    // Each weight is the distance to the side opposite its corner over the sum of the
    // three, in hundredths; ambience takes what music and location leave.
    MixerWeights weightsAt(const QPointF& q) const;
    // The point the weights stand for, normalised by side and height; none while the
    // triangle has no area or the weights add up to nothing.
    std::optional<QPointF> normalisedPointFor(const MixerWeights& w) const;

private:
    double m_width;
};

// The indicator's position as a point normalised by the triangle's side and height.
class VolumeControlTriangleViewButtonCubit : public Cubit<QPointF> {
public:
    VolumeControlTriangleViewButtonCubit() : Cubit<QPointF>(QPointF(0, 0)) {}
    void move(const QPointF& normalised) { emit(normalised); }
};

// The kit's slider thumb outside a slider. Its 20 × 20 box sits in the middle of a widget
// 20 larger on every side, so that the thumb's soft shadows are not cut at the box.
class RoundSliderThumpWidget : public QWidget {
public:
    static constexpr double kShadowMargin = 20;

    RoundSliderThumpWidget(RoundSliderThumpShape shape, QColor color, QWidget* parent = nullptr);
    // Places the thumb's centre on `centre` of the parent.
    void centreOn(const QPointF& centre);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RoundSliderThumpShape m_shape;
    QColor m_color;
};

class VolumeControlTriangleView : public QWidget {
public:
    using OnChanged = std::function<void(double music, double local, double global)>;

    // `recover` may be null: nothing is recorded.
    VolumeControlTriangleView(double width, OnChanged onChanged, VolumeControlsBloc& volumes,
                              VolumeControlTriangleViewButtonCubit& button, std::shared_ptr<RecoverService> recover,
                              QWidget* parent = nullptr);

    void setTriangleWidth(double width);
    const MixerTriangle& geometry() const { return m_geometry; }
    MixerWeights weights() const { return m_weights; }
    bool dragging() const { return m_drag; }
    RoundSliderThumpWidget* indicator() const { return m_indicator; }
    // The indicator's centre in this view's coordinates.
    QPointF indicatorCenter() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void updateVolume(const QPointF& q);
    void syncIndicatorPosition();
    void placeIndicator();
    void recordWeights();

    MixerTriangle m_geometry;
    OnChanged m_onChanged;
    VolumeControlsBloc& m_volumes;
    VolumeControlTriangleViewButtonCubit& m_button;
    std::shared_ptr<RecoverService> m_recover;
    MixerWeights m_weights;
    bool m_drag = false;
    bool m_pressed = false;
    bool m_moved = false;
    RoundSliderThumpWidget* m_indicator;
    Subscription m_buttonSubscription;
};

class MainVolumeControlsView;

// The "Volume Control" dialog: the triangle between its corner labels, then the main volume.
class VolumeMixerScreen : public QWidget {
public:
    // With `seeThrough` saying so (the list backgrounds' display options), the panel lies on
    // the see-through background instead of its opaque fill.
    VolumeMixerScreen(VolumeControlsBloc& volumes, std::shared_ptr<RecoverService> recover, QWidget* parent = nullptr,
                      SeeThroughOptionsSource seeThrough = {});

    VolumeControlTriangleView* triangle() const { return m_triangle; }
    MainVolumeControlsView* mainVolume() const { return m_main; }
    VolumeControlTriangleViewButtonCubit& buttonCubit() { return m_button; }
    // W = min(available width, 0.45 × window height / (√3/2)).
    static double triangleWidthFor(double available, double windowHeight);
    // Opens the screen as a kit dialog over the window that holds `context`.
    static Task<RouteResult> open(const QWidget* context, VolumeControlsBloc& volumes,
                                  std::shared_ptr<RecoverService> recover, SeeThroughOptionsSource seeThrough = {});
    // The see-through background under the panel; none while the options keep it opaque.
    SeeThroughListBackground* seeThroughBackground() const { return m_seeThrough; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void arrange();

    VolumeControlsBloc& m_volumes;
    VolumeControlTriangleViewButtonCubit m_button;
    SeeThroughListBackground* m_seeThrough = nullptr;
    QWidget* m_title;
    QWidget* m_musicLabel;
    VolumeControlTriangleView* m_triangle;
    QWidget* m_localLabel;
    QWidget* m_globalLabel;
    QWidget* m_union;
    QWidget* m_heading;
    MainVolumeControlsView* m_main;
};

}  // namespace lw
