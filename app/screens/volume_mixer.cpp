/*
 * Lets the user set the music, local and global volumes together by moving one indicator inside a
 * triangle, and lays out the mixer dialog around it. A press or drag is turned into triangle
 * coordinates, then into three weights, which go to the volume holder through the onChanged
 * callback and to the recovery service through recordWeights(). The indicator's place is kept in a
 * separate holder as fractions of the triangle's side and height, and every change of it comes
 * back through placeIndicator(). The way back, from weights to a point, is used when the view
 * first opens and after a resize.
 */
#include "screens/volume_mixer.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "screens/slider_views.h"
#include "services/lw_exception_handler.h"
#include "services/usage_tracker.h"
#include "uikit/colors.h"
#include "uikit/dialogs.h"
#include "uikit/kinetic_scroll.h"
#include "uikit/mixer_painters.h"
#include "uikit/popup.h"
#include "uikit/responsive.h"
#include "uikit/small_painters.h"

namespace lw {

double MixerTriangle::height() const { return side() * std::sqrt(3.0) / 2; }

// Each weight is the distance from the side opposite its corner, divided by the sum of all three.
// On the music corner the distances to the other two sides are 0, so music gets 1 and the others
// 0; in the centre each share is a third before rounding.
MixerWeights MixerTriangle::weightsAt(const QPointF& q) const {
    const double a = distanceFromPointToLine(q, Line{local(), global()});
    const double c = distanceFromPointToLine(q, Line{music(), global()});
    const double f = distanceFromPointToLine(q, Line{music(), local()});
    const double sum = a + c + f;
    MixerWeights w;
    w.music = DoubleExtension::roundWithLength(a / sum);
    w.local = DoubleExtension::roundWithLength(c / sum);
    // Global takes what the other two leave instead of its own rounded share, so that rounding
    // does not push the total away from 1.
    w.global = DoubleExtension::roundWithLength(1 - w.music - w.local);
    return w;
}

std::optional<QPointF> MixerTriangle::normalisedPointFor(const MixerWeights& w) const {
    const double s = side();
    const double h = height();
    // Weights that add up to nothing name no point: the indicator stays where it is.
    if (s <= 0 || h <= 0 || !(w.music + w.local + w.global > 0)) {
        // Writing the test as "not greater than 0" also turns away NaN weights, which would pass a
        // plain "<= 0".
        return std::nullopt;
    }
    const QPointF p = pointInTriangle(triangle(), w.music, w.local, w.global);
    // Divided by side and height separately, so the fractions stay valid when the triangle changes
    // size; indicatorCenter() multiplies them back.
    return QPointF(p.x() / s, p.y() / h);
}

RoundSliderThumpWidget::RoundSliderThumpWidget(RoundSliderThumpShape shape, QColor color, QWidget* parent)
    : QWidget(parent), m_shape(shape), m_color(color) {
    // Presses on the thumb must reach the triangle view underneath, which does all the mouse
    // handling.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const int side = qRound(20 + 2 * kShadowMargin);
    setFixedSize(side, side);
}

// The position is rounded to whole pixels, so the thumb can sit up to half a pixel off the exact
// centre.
void RoundSliderThumpWidget::centreOn(const QPointF& centre) {
    move(QPointF(centre.x() - width() / 2.0, centre.y() - height() / 2.0).toPoint());
}

void RoundSliderThumpWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    m_shape.paint(painter, QPointF(width() / 2.0, height() / 2.0), m_color);
}

// ---- the triangle view -------------------------------------------------------------------------

namespace {

class TriangleFace : public QWidget {
public:
    explicit TriangleFace(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        TrianglePainter().paint(painter, QSizeF(size()));
    }
};

}  // namespace

// Both holders are kept by reference and must outlive the view. The recovery service may be null,
// in which case nothing is recorded.
VolumeControlTriangleView::VolumeControlTriangleView(double width, OnChanged onChanged, VolumeControlsBloc& volumes,
                                                     VolumeControlTriangleViewButtonCubit& button,
                                                     std::shared_ptr<RecoverService> recover, QWidget* parent)
    : QWidget(parent),
      m_geometry(width),
      m_onChanged(std::move(onChanged)),
      m_volumes(volumes),
      m_button(button),
      m_recover(std::move(recover)) {
    setObjectName(QStringLiteral("volume_control_triangle"));
    // The mixer's content scrolls; a drag that starts on the triangle moves its indicator.
    KineticScroll::keepOwnDrag(this);
    auto* face = new TriangleFace(this);
    face->setObjectName(QStringLiteral("triangle_face"));
    const KitSliderTheme theme = KitSliderTheme::kit();
    const QColor thumb = theme.thumbColor.isValid() ? theme.thumbColor : QColor::fromRgba(AccentColors::color1);
    m_indicator = new RoundSliderThumpWidget(RoundSliderThumpShape(10, 0xFF373584), thumb, this);
    m_indicator->setObjectName(QStringLiteral("volume_control_indicate_button_key"));
    setFixedSize(sizeHint());
    placeIndicator();
    m_buttonSubscription = m_button.stream().listen(this, [this](const QPointF&) { placeIndicator(); });
    // After the first frame: the weights of the volume holder, and the indicator on them. The
    // timer is not the view's own: a view gone by then is reported, not silently skipped.
    QPointer<VolumeControlTriangleView> self(this);
    QTimer::singleShot(0, QCoreApplication::instance(), [self] {
        if (!self) {
            LWExceptionHandler::instance().reportError(Error(std::string("Not mounted")));
            return;
        }
        const VolumeControlsState& s = *self->m_volumes.state();
        // Sets the weights directly instead of through updateVolume(), so opening the view sends
        // no volume change and records nothing.
        self->m_weights = MixerWeights{s.musicVolume, s.localVolume, s.globalVolume};
        self->syncIndicatorPosition();
    });
}

QSize VolumeControlTriangleView::sizeHint() const {
    return QSize(qRound(m_geometry.width()), qRound(m_geometry.viewHeight()));
}

// An unchanged width returns early, so repeated layout passes do not resize the view or queue
// another sync.
void VolumeControlTriangleView::setTriangleWidth(double width) {
    if (width == m_geometry.width()) {
        return;
    }
    m_geometry = MixerTriangle(width);
    setFixedSize(sizeHint());
    if (auto* face = findChild<QWidget*>(QStringLiteral("triangle_face"))) {
        face->setGeometry(
            QRectF(MixerTriangle::kExtraSpace, MixerTriangle::kExtraSpace, m_geometry.side(), m_geometry.height())
                .toAlignedRect());
    }
    // The stored fractions put the indicator at the same relative spot in the new size straight
    // away.
    placeIndicator();
    // The indicator follows the kept weights once the new size has settled.
    QTimer::singleShot(0, this, [this] { syncIndicatorPosition(); });
}

QPointF VolumeControlTriangleView::indicatorCenter() const {
    const QPointF n = m_button.state();
    return MixerTriangle::toView(QPointF(n.x() * m_geometry.side(), n.y() * m_geometry.height()));
}

void VolumeControlTriangleView::placeIndicator() {
    if (auto* face = findChild<QWidget*>(QStringLiteral("triangle_face"))) {
        face->setGeometry(
            QRectF(MixerTriangle::kExtraSpace, MixerTriangle::kExtraSpace, m_geometry.side(), m_geometry.height())
                .toAlignedRect());
    }
    m_indicator->centreOn(indicatorCenter());
    m_indicator->raise();
}

// Moves the button holder, not the thumb; the thumb follows through the subscription. Weights that
// name no point leave it in place.
void VolumeControlTriangleView::syncIndicatorPosition() {
    if (const auto p = m_geometry.normalisedPointFor(m_weights)) {
        m_button.move(*p);
    }
}

// Expects a point in triangle coordinates, in pixels and not as fractions. It reports the weights
// but does not record them, so a drag does not write to recovery on every move.
void VolumeControlTriangleView::updateVolume(const QPointF& q) {
    m_weights = m_geometry.weightsAt(q);
    if (m_onChanged) {
        m_onChanged(m_weights.music, m_weights.local, m_weights.global);
    }
}

// Writes the three weights together, under separate keys, so that a recovered mix is complete.
void VolumeControlTriangleView::recordWeights() {
    if (!m_recover) {
        return;
    }
    recordSliderValue(m_recover, "musicVolume", m_weights.music);
    recordSliderValue(m_recover, "localVolume", m_weights.local);
    recordSliderValue(m_recover, "globalVolume", m_weights.global);
}

void VolumeControlTriangleView::paintEvent(QPaintEvent*) {}

void VolumeControlTriangleView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = true;
    m_moved = false;
    const QPointF p = MixerTriangle::fromTouch(event->position());
    // Tap down: a press inside (or on the border) moves the indicator there at once.
    m_drag = m_geometry.contains(p);
    if (!m_drag) {
        return;
    }
    // The holder takes fractions, while updateVolume() needs the pixel point p.
    m_button.move(QPointF(p.x() / m_geometry.side(), p.y() / m_geometry.height()));
    updateVolume(p);
    // Recorded on the press itself, because a tap without movement records nothing on release.
    recordWeights();
}

void VolumeControlTriangleView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressed) {
        return;
    }
    // A drag that started outside moves nothing, but it is a drag all the same.
    m_moved = true;
    if (!m_drag) {
        return;
    }
    // A drag that began inside goes on when the pointer leaves the triangle, with nearest()
    // choosing the point to use; a press outside is dropped instead.
    const QPointF q = m_geometry.nearest(MixerTriangle::fromTouch(event->position()));
    m_button.move(QPointF(q.x() / m_geometry.side(), q.y() / m_geometry.height()));
    updateVolume(q);
}

void VolumeControlTriangleView::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_pressed) {
        event->ignore();
        return;
    }
    m_pressed = false;
    // Every drag ends with the weights recorded, whether or not it moved the indicator.
    if (m_moved) {
        recordWeights();
    }
    m_moved = false;
}

// ---- the mixer screen --------------------------------------------------------------------------

namespace {

QLabel* mixerLabel(const QString& text, double size, int weight, QWidget* parent) {
    QLabel* label = kitText(text, size, weight, MainColors::light2, Qt::AlignCenter, false);
    label->setParent(parent);
    return label;
}

}  // namespace

// An equilateral triangle is its width times sqrt(3) / 2 high, so the second term is the width at
// which the height reaches 45% of the window. With 480 available and a window 720 high it is 324 /
// 0.866, about 374, and that is the result.
double VolumeMixerScreen::triangleWidthFor(double available, double windowHeight) {
    return std::min(available, 0.45 * windowHeight / (std::sqrt(3.0) / 2));
}

VolumeMixerScreen::VolumeMixerScreen(VolumeControlsBloc& volumes, std::shared_ptr<RecoverService> recover,
                                     QWidget* parent, SeeThroughOptionsSource seeThrough)
    : QWidget(parent), m_volumes(volumes) {
    UsageTracker::instance().report(UsageEvent::TriangleVolumeOpened);
    setObjectName(QStringLiteral("volume_mixer_screen"));
    if (seeThrough && SeeThroughListBackground::isEnabled(seeThrough())) {
        // First child, so it lies under everything else of the panel.
        m_seeThrough = new SeeThroughListBackground(nullptr, std::move(seeThrough), this);
    }
    m_title = new DialogTitle(QStringLiteral("Volume Control"), QStringLiteral("exit_volume_mixer_button_key"), true,
                              18, this);
    m_musicLabel = mixerLabel(QStringLiteral("Music"), 14, 400, this);
    // The widths of 200 here and for the union line are only starting values; arrange() replaces
    // them with ones that fit the panel.
    m_triangle = new VolumeControlTriangleView(
        200,
        [this](double music, double local, double global) {
            // The volume holder may be closed while the dialog is still up, and a drag after that
            // must not add events to it.
            if (!m_volumes.isClosed()) {
                m_volumes.add(VolumeControlsMusicLocalGlobalVolumeChanged(music, local, global));
            }
        },
        volumes, m_button, recover, this);
    m_localLabel = mixerLabel(QStringLiteral("Local"), 14, 400, this);
    m_globalLabel = mixerLabel(QStringLiteral("Global"), 14, 400, this);
    m_union = new UnionLine(200, this);
    m_heading = mixerLabel(QStringLiteral("Ambience"), 16, 700, this);
    m_main = new MainVolumeControlsView(volumes, recover, this);
}

// The fixed numbers are the row heights and gaps that arrange() steps through, plus 24 at the
// bottom: 214 in all, to which the triangle and the main controls are added. Change both methods
// together, or the last rows get cut off or leave a gap. A window without a size counts as 560 by
// 720.
QSize VolumeMixerScreen::sizeHint() const {
    const QSizeF window = Responsive::windowSize(this);
    const double w = std::min(560.0, window.width() > 0 ? window.width() : 560.0);
    const double tw = triangleWidthFor(w - 80, window.height() > 0 ? window.height() : 720);
    const double h =
        16 + 48 + 8 + 22 + MixerTriangle(tw).viewHeight() + 22 + 20 + 16 + 26 + 12 + m_main->sizeHint().height() + 24;
    return QSize(qRound(w), qRound(h));
}

void VolumeMixerScreen::resizeEvent(QResizeEvent*) {
    if (m_seeThrough) {
        m_seeThrough->setGeometry(rect());
        QPainterPath corners;
        corners.addRoundedRect(QRectF(rect()), 24, 24);
        // The background is a rectangular child, so it is masked to the same corner radius of 24
        // that paintEvent() draws.
        m_seeThrough->setMask(QRegion(corners.toFillPolygon().toPolygon()));
    }
    arrange();
}

void VolumeMixerScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset puts the one-pixel border on pixel centres and keeps it wholly inside
    // the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 24, 24);
    if (!m_seeThrough) painter.fillPath(path, QColor::fromRgba(MainColors::bottomDrawerColor));
    painter.setPen(QPen(QColor::fromRgba(MainColors::middle2), 1));
    painter.drawPath(path);
}

Task<RouteResult> VolumeMixerScreen::open(const QWidget* context, VolumeControlsBloc& volumes,
                                          std::shared_ptr<RecoverService> recover, SeeThroughOptionsSource seeThrough) {
    auto* screen = new VolumeMixerScreen(volumes, std::move(recover), nullptr, std::move(seeThrough));
    screen->resize(screen->sizeHint());
    return showKitDialog(context, screen, true);
}

// Walks down the panel with y as the top of the next row, so the order of the steps is the order
// on screen. It runs on every resize.
void VolumeMixerScreen::arrange() {
    const double W = width();
    const double available = std::max(0.0, W - 80);
    const QSizeF window = Responsive::windowSize(this);
    double y = 16;
    m_title->setGeometry(QRectF(24, y, W - 48, 48).toAlignedRect());
    y += 48 + 8;
    const double tw = triangleWidthFor(available, window.height() > 0 ? window.height() : 720);
    // The width must be set before the triangle's height is read below, since this call fixes the
    // view's new size.
    m_triangle->setTriangleWidth(tw);
    const double left = (W - tw) / 2;
    m_musicLabel->setGeometry(QRectF(left, y, tw, 22).toAlignedRect());
    y += 22;
    m_triangle->move(qRound(left), qRound(y));
    y += m_triangle->height();
    const double labelWidth = tw / 2;
    m_localLabel->setGeometry(QRectF(left, y, labelWidth, 22).toAlignedRect());
    m_globalLabel->setGeometry(QRectF(left + labelWidth, y, labelWidth, 22).toAlignedRect());
    // Replaces the centring from mixerLabel(), so Local sits at the left end of the triangle's
    // base and Global at the right. The casts hold because both labels were made there as QLabel.
    static_cast<QLabel*>(m_localLabel)->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    static_cast<QLabel*>(m_globalLabel)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    y += 22;
    // In a panel 560 wide available is 480, so the line is 480 + 40 - 100 = 420 wide and starts at
    // 70.
    const double unionWidth = std::max(0.0, available + 40 - 100);
    // The line gets its width in its constructor, so it is made anew for each layout. A child
    // added to a parent that is already visible stays hidden until show() is called.
    delete m_union;
    m_union = new UnionLine(unionWidth, this);
    m_union->setGeometry(QRectF((W - unionWidth) / 2, y, unionWidth, 20).toAlignedRect());
    m_union->show();
    y += 20 + 16;
    m_heading->setGeometry(QRectF(0, y, W, 26).toAlignedRect());
    y += 26 + 12;
    const double mainHeight = m_main->sizeHint().height();
    m_main->setGeometry(QRectF(40, y, W - 80, mainHeight).toAlignedRect());
}

}  // namespace lw
