/*
 * Draws and drives the play button with its pulsing glow, and the row of like, previous, next and
 * repeat buttons around it. A music state passes through the play button's build(), which sets the
 * face, the pulse's pace and the slide of the glow's colour; taps go the other way, as events or
 * toggles to the holders. The glow is a widget of its own inside an ancestor of the button and
 * reads its values back from the button, so the button has to place it after moves and delete it
 * at the end. Pictures are drawn once per name, size and pixel ratio and then cached. The row has
 * no layout: layoutRow() places its widgets by hand.
 */
#include "screens/playback_controls.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "services/usage_tracker.h"
#include "uikit/colors.h"
#include "uikit/easing.h"
#include "uikit/gaussian_blur.h"
#include "uikit/indicators.h"
#include "uikit/mixer_painters.h"
#include "uikit/raised_buttons.h"
#include "uikit/responsive.h"
#include "uikit/responsive_builder.h"

namespace lw {

namespace PlayButtonPulse {

// Runs in a straight line from 1200 ms at intensity 0 to 400 ms at 1; 0.5 gives 800 ms. It is
// meant for intensities from 0 to 1 and does not clamp them.
std::chrono::milliseconds rise(double intensity) {
    return std::chrono::milliseconds(std::lround(1200 + (400 - 1200) * intensity));
}

// The way down is slower than the way up: 4400 ms at intensity 0, 2900 at 0.5 and 1400 at 1.
std::chrono::milliseconds decay(double intensity) {
    return std::chrono::milliseconds(std::lround(4400 + (1400 - 4400) * intensity));
}

// A position between the two accent colours: 0 is the first, 1 the second. Mood 1 and any value
// not listed take the middle.
double moodColorPosition(int mood) {
    switch (mood) {
        case -1:
        case 0: return 0.0;
        case 2:
        case 3: return 1.0;
        default: return 0.5;
    }
}

}  // namespace PlayButtonPulse

// ---- images ----------------------------------------------------------------------------------

namespace SoundboardImages {
namespace {

// Pairs an image name with the glyph's name in the icon font. The font replaces that word by its
// picture when it is drawn as text.
struct Glyph {
    const char* name;
    const char* material;
};

// The row's icons are glyphs of the icon font, drawn white so that a tint or a gradient can
// replace their colour and keep their shape.
constexpr Glyph kGlyphs[] = {
    {"assets/images/icon_like_24.png", "favorite_border"},   {"assets/images/icon_liked_24.png", "favorite"},
    {"assets/images/icon_previous_40.png", "skip_previous"}, {"assets/images/icon_skip_40.png", "skip_next"},
    {"assets/images/icon_restart_24.png", "repeat"},
};

// Built at first use and shared by the functions below. Nothing here removes an entry, so each new
// size or ratio adds images for the rest of the run.
QHash<QString, QImage>& playbackControlsCache() {
    static QHash<QString, QImage> images;
    return images;
}

// The size and ratio are part of the key, because the same name drawn larger is a different
// bitmap: the skip icon at 40 and ratio 2 ends in "@40x2".
QString keyOf(const QString& name, double size, double ratio) {
    return QStringLiteral("%1@%2x%3").arg(name).arg(size).arg(ratio);
}

// A dark disc with a faint rim, and the play triangle or the two pause bars.
void drawPlayFace(QPainter& p, double s, bool pause, bool legacy) {
    const QPointF c(s / 2, s / 2);
    const double r = 0.36 * s;
    // The gradient's centre sits up and to the left of the disc's, which makes the disc look lit
    // from there.
    QRadialGradient disc(c - QPointF(0.2 * r, 0.25 * r), 1.3 * r);
    disc.setColorAt(0, QColor(legacy ? 0xFF3A3A3D : 0xFF242329));
    disc.setColorAt(1, QColor(legacy ? 0xFF1E1E1F : 0xFF0D0D0F));
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(c, r, r);
    p.setBrush(Qt::NoBrush);
    // The rim grows with the button but stays at least 1 wide: 1 at size 60, about 1.4 at 85.
    p.setPen(QPen(QColor(255, 255, 255, 46), std::max(1.0, s / 60)));
    p.drawEllipse(c, r - 0.5, r - 0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(legacy ? 0xFFDADADA : 0xFFFFFFFF));
    if (pause) {
        const double w = 0.085 * s;
        const double h = 0.28 * s;
        const double g = 0.07 * s;
        p.drawRoundedRect(QRectF(c.x() - g / 2 - w, c.y() - h / 2, w, h), w / 3, w / 3);
        p.drawRoundedRect(QRectF(c.x() + g / 2, c.y() - h / 2, w, h), w / 3, w / 3);
    } else {
        const double h = 0.3 * s;
        // For s = 100 the triangle is 30 high and 26.1 wide. It starts at 50 - 8.7 = 41.3, which
        // puts its centroid, a third of the way in, at 50.
        const double w = h * 0.87;
        // The triangle's centroid sits on the centre, so it looks centred.
        const double left = c.x() - w / 3;
        QPainterPath t;
        t.moveTo(left, c.y() - h / 2);
        t.lineTo(left + w, c.y());
        t.lineTo(left, c.y() + h / 2);
        t.closeSubpath();
        p.drawPath(t);
    }
}

QImage draw(const QString& name, double size, double ratio) {
    // The bitmap is counted in device pixels, at least one each way: size 85 at ratio 1.5 gives
    // 127.5, rounded to 128.
    QImage image(QSize(std::max(1, qRound(size * ratio)), std::max(1, qRound(size * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    // Set before the painter is opened, so that the drawing below can use logical sizes whatever
    // the ratio is.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The older palette's faces differ from the others by this ending alone; the disc and sign
    // colours follow from it.
    const bool legacy = name.endsWith(QLatin1String("_alt.png"));
    if (name.startsWith(QLatin1String("assets/images/button_paused"))) {
        drawPlayFace(p, size, true, legacy);
        return image;
    }
    if (name.startsWith(QLatin1String("assets/images/button_playing"))) {
        drawPlayFace(p, size, false, legacy);
        return image;
    }
    for (const Glyph& g : kGlyphs) {
        if (name == QLatin1String(g.name)) {
            QFont font(QStringLiteral("Material Icons"));
            font.setPixelSize(std::max(1, qRound(size)));
            p.setFont(font);
            p.setPen(Qt::white);
            p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QString::fromLatin1(g.material));
            return image;
        }
    }
    // An unknown name shows an outlined square, so the gap is visible.
    p.setPen(QPen(Qt::white, 1));
    p.drawRect(QRectF(0.5, 0.5, size - 1, size - 1));
    return image;
}

}  // namespace

// The name says what the face shows, not what the music does: while music plays, the button shows
// the pause bars.
QString playButtonImage(bool playing, bool legacy) {
    if (playing) {
        return legacy ? QStringLiteral("assets/images/button_paused_alt.png")
                      : QStringLiteral("assets/images/button_paused.png");
    }
    return legacy ? QStringLiteral("assets/images/button_playing_alt.png")
                  : QStringLiteral("assets/images/button_playing.png");
}

// Draws a missing image on the spot. The result shares its pixels with the cache, but QImage
// copies them once someone paints on it, so a caller may recolour its copy without changing the
// cached one.
QImage image(const QString& name, double logicalSize, double pixelRatio) {
    const QString key = keyOf(name, logicalSize, pixelRatio);
    auto it = playbackControlsCache().find(key);
    if (it == playbackControlsCache().end()) {
        it = playbackControlsCache().insert(key, draw(name, logicalSize, pixelRatio));
    }
    return *it;
}

// Asks for the image just to have it in the cache, so that the first paint needing it does not
// have to draw it.
void precache(const QString& name, double logicalSize, double pixelRatio) { image(name, logicalSize, pixelRatio); }

bool isCached(const QString& name, double logicalSize, double pixelRatio) {
    return playbackControlsCache().contains(keyOf(name, logicalSize, pixelRatio));
}

}  // namespace SoundboardImages

namespace {

// The image in one colour, its alpha kept.
QImage tinted(QImage image, const QColor& color) {
    // The parameter is a copy, and opening a painter on it separates its pixels from the cached
    // image.
    QPainter p(&image);
    // SourceIn takes the colour from the fill and multiplies it by the alpha already there, so the
    // glyph's shape and soft edges stay.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRectF(QPointF(0, 0), image.deviceIndependentSize()), color);
    return image;
}

// The image filled with the accent gradient across its box, its alpha kept.
QImage gradientFilled(QImage image) {
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // Measured in logical units, as the painter's are; the gradient then spans the whole icon at
    // any pixel ratio.
    const QRectF box(QPointF(0, 0), image.deviceIndependentSize());
    p.fillRect(box, GradientColors::gradientAccent(box));
    return image;
}

KitContent iconContent(const QString& name, double size, bool gradient = false) {
    // The ratio is fixed at 2, so an icon of 40 is an 80 pixel bitmap on any screen and shares one
    // cache entry.
    const QImage base = SoundboardImages::image(name, size, 2.0);
    return KitContent::image(gradient ? gradientFilled(base) : tinted(base, QColor::fromRgba(MainColors::light2)),
                             QSizeF(size, size));
}

}  // namespace

// ---- play button -------------------------------------------------------------------------------

PlayButtonGlowLayer::PlayButtonGlowLayer(PlaybackControlsPlayButton& button) : m_button(button) {
    // The glow reaches beyond the button over its surroundings, which still have to get their own
    // mouse events.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setObjectName(QStringLiteral("play_button_glow"));
}

// Gathers what the picture depends on into one value, so that refresh() can compare it with the
// one painted last. It reads the button, so the layer must not outlive it.
PlayButtonGlowPainter PlayButtonGlowLayer::painter() const {
    return PlayButtonGlowPainter(m_button.glowColor(),
                                 PlayButtonGlowRaster::quantisedPulse(m_button.curvedPulse(), devicePixelRatioF()),
                                 m_button.lastIntensity(), m_button.isPlaying(), m_button.size(), m_button.glowInset());
}

QRect PlayButtonGlowLayer::extent() const { return extentOf(painter()); }

// The square around the widest glow, or an empty rectangle when there is none. In a layer of 100
// by 100 with a reach of 40 it runs from 10 to 90, and with the extra pixel it is 82 by 82 at (9,
// 9).
QRect PlayButtonGlowLayer::extentOf(const PlayButtonGlowPainter& painter) const {
    double reach = 0;
    for (const PlayButtonGlowPainter::Glow& glow : painter.glows()) {
        reach = std::max(reach, glow.outerRadius);
    }
    if (reach <= 0) {
        return {};
    }
    // A pixel more on every side for the antialiased rim.
    const QPointF centre = QRectF(rect()).center();
    return QRectF(centre.x() - reach, centre.y() - reach, 2 * reach, 2 * reach).toAlignedRect().adjusted(-1, -1, 1, 1);
}

void PlayButtonGlowLayer::refresh() {
    const PlayButtonGlowPainter glow = painter();
    // At the slow ends of the pulse most steps stay within what the raster shows: repainting
    // for them would repaint the soundboard around the button for the same picture.
    if (m_shown && !glow.shouldRepaint(*m_shown)) {
        return;
    }
    // The area painted last is included, since a shrinking glow would otherwise leave its old rim
    // behind.
    const QRect dirty = extentOf(glow).united(m_painted);
    if (!dirty.isEmpty()) {
        update(dirty);
    }
}

void PlayButtonGlowLayer::paintEvent(QPaintEvent*) {
    ++m_paints;
    const PlayButtonGlowPainter glow = painter();
    // Recorded before the early returns below, so refresh() compares with the latest paint even
    // when that paint drew nothing.
    m_painted = extentOf(glow);
    m_shown = glow;
    if (!enablePulsatingPlayButton) {
        return;
    }
    m_raster.render(glow, QSizeF(size()), devicePixelRatioF());
    if (m_raster.frame().isNull()) {
        return;
    }
    QPainter painter(this);
    // Dimmed with the button by the IgnoreMocks it lies outside of.
    painter.setOpacity(IgnoreMock::dimming(&m_button, parentWidget()));
    painter.drawImage(m_raster.origin(), m_raster.frame());
}

PlaybackControlsPlayButton::PlaybackControlsPlayButton(PlaybackControlsBloc& music, AudioServiceBloc& audioService,
                                                       Stream<SkinStatePtr>* skins, QWidget* parent)
    : QWidget(parent),
      m_music(music),
      m_audioService(audioService),
      m_pulse(PlayButtonPulse::rise(0.5)),
      m_color(PlayButtonPulse::kColorSlide) {
    // The glow swells a few pixels over no less than 400 ms and its colour slides over two
    // seconds: thirty steps a second draw both smoothly at half the cost of sixty.
    m_pulse.setFrameInterval(PlayButtonPulse::kGlowFrame);
    m_color.setFrameInterval(PlayButtonPulse::kGlowFrame);
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::PointingHandCursor);
    // The pulse starts upwards now; it ticks only while someone can see its glow.
    m_pulsing = enablePulsatingPlayButton;
    // The pulse counts as held from now on; the first followPulse() that finds the glow visible
    // credits the time since then.
    m_pulseHeldAt = timeSource().now();
    // Calls back when the button comes into view or leaves it. It has to exist before build(),
    // whose followPulse() asks it.
    m_stage = std::make_unique<StageWatch>(this, [this](bool) { followPulse(); });
    // The first colour position is where the slide heads to.
    m_color.setValue(1.0);
    build(*music.state());
    m_musicSubscription = music.stream().listen(this, [this](const PlaybackControlsStatePtr& s) {
        // States that differ in other fields change nothing this button shows, so they cause no
        // rebuild.
        if (s->kind != m_kind || s->intensity != m_lastIntensity || s->mood != m_lastMood) {
            build(*s);
        }
    });
    if (skins != nullptr) {
        // A skin can change the accent colours while the music state stays the same, so the
        // comparison above is left out here.
        m_skinSubscription = skins->listen(this, [this](const SkinStatePtr&) { build(*m_music.state()); });
    }
    // After the first frame: both faces of the palette into the cache.
    QTimer::singleShot(0, this, [this] {
        // Read inside the timer, when the button has had the chance to reach its window. With this
        // as the context the call is dropped if the button is deleted first.
        const double ratio = devicePixelRatioF();
        const bool legacy = MainColors::useOldColorPalette;
        SoundboardImages::precache(SoundboardImages::playButtonImage(false, legacy), size(), ratio);
        SoundboardImages::precache(SoundboardImages::playButtonImage(true, legacy), size(), ratio);
    });
}

PlaybackControlsPlayButton::~PlaybackControlsPlayButton() {
    // The animations stop first, because their steps use the glow. The glow belongs to an ancestor
    // and would stay behind if it were not deleted here; if that ancestor took it along already,
    // the guarded pointer is null and the delete does nothing.
    m_color.stop();
    m_pulse.stop();
    delete m_glow.data();
}

double PlaybackControlsPlayButton::sizeOf(const QSizeF& window) {
    return ResponsiveBuilder::wouldUseSmall(window.toSize()) ? 60 : 85;
}

double PlaybackControlsPlayButton::sizeOf(const QWidget* context) { return sizeOf(Responsive::windowSize(context)); }

double PlaybackControlsPlayButton::size() const { return sizeOf(this); }

double PlaybackControlsPlayButton::glowInset() const {
    return ResponsiveBuilder::wouldUseSmall(Responsive::windowSize(this).toSize()) ? 11 : 16;
}

// While playing, the blurred backdrop draws in and leaves the ring to the glow: at size 85 its box
// is 85 - 2 * 16 = 53 wide, against 85 - 2 * 8 = 69 when paused.
double PlaybackControlsPlayButton::backdropInset() const {
    const bool small = ResponsiveBuilder::wouldUseSmall(Responsive::windowSize(this).toSize());
    if (m_playing) {
        return small ? 11 : 16;
    }
    return small ? 6 : 8;
}

QSize PlaybackControlsPlayButton::sizeHint() const {
    const int s = qRound(size());
    return QSize(s, s);
}

double PlaybackControlsPlayButton::curvedPulse() const {
    const double v = m_pulse.value();
    // The two ways use different curves, but both map 0 to 0 and 1 to 1, so changing direction at
    // an end does not make the glow jump.
    return m_isRising ? Curves::easeOut.transform(v) : Curves::easeIn.transform(v);
}

double PlaybackControlsPlayButton::colorPosition() const {
    // Halfway through a slide from 0 to 0.5 the eased progress is 0.5 and the position 0.25.
    return m_colorFrom + (m_colorTo - m_colorFrom) * Curves::easeInOut.transform(m_color.value());
}

QColor PlaybackControlsPlayButton::glowColor() const {
    return lerpColor(AccentColors::color1, AccentColors::color2, colorPosition());
}

QWidget* PlaybackControlsPlayButton::glowLayer() const { return m_glow.data(); }

QString PlaybackControlsPlayButton::imageName() const {
    return SoundboardImages::playButtonImage(m_playing, MainColors::useOldColorPalette);
}

// Runs one way of the pulse. The duration has to be set before the call; the end leads to
// onPulseEnd(), which starts the way back, so the pulse goes on until followPulse() stops it.
void PlaybackControlsPlayButton::runPulse(double target) {
    m_pulse.animateTo(
        target,
        [this] {
            if (m_glow) m_glow->refresh();
        },
        [this] { onPulseEnd(); });
}

void PlaybackControlsPlayButton::onPulseEnd() {
    // The value tells which end was reached: 1 means the top, so the decay follows, and anything
    // lower means the bottom.
    if (m_pulse.value() >= 1.0) {
        m_isRising = false;
        m_pulse.setDuration(PlayButtonPulse::decay(m_lastIntensity));
        runPulse(0.0);
    } else {
        m_isRising = true;
        m_pulse.setDuration(PlayButtonPulse::rise(m_lastIntensity));
        runPulse(1.0);
    }
}

// Starts or holds the pulse to match what can be seen, and does nothing when it already matches,
// so it may be called after any change. The glow has to exist, the music has to play and the
// button has to be on stage.
void PlaybackControlsPlayButton::followPulse() {
    const bool seen = m_pulsing && m_playing && m_glow && m_stage->onStage();
    if (seen && !m_pulse.isRunning()) {
        // Moves the pulse to where it would be had it kept running. This comes before the duration
        // is set, because catching up can reverse the direction.
        catchUpPulse(timeSource().now() - m_pulseHeldAt);
        m_pulse.setDuration(m_isRising ? PlayButtonPulse::rise(m_lastIntensity)
                                       : PlayButtonPulse::decay(m_lastIntensity));
        runPulse(m_isRising ? 1.0 : 0.0);
    } else if (!seen && m_pulse.isRunning()) {
        m_pulse.stop();
        // The start of the gap that the next catch-up bridges.
        m_pulseHeldAt = timeSource().now();
    }
}

// Works out the pulse after a gap without stepping through it. At intensity 1 a rise takes 400 ms
// and a decay 1400. Rising at 0.5 with 2500 ms to make up, 200 go to the top; 2300 remain, less
// one full cycle of 1800 leaves 500, and the value falls to 1 - 500 / 1400, about 0.64.
void PlaybackControlsPlayButton::catchUpPulse(std::chrono::duration<double, std::milli> elapsed) {
    const double rise = static_cast<double>(PlayButtonPulse::rise(m_lastIntensity).count());
    const double decay = static_cast<double>(PlayButtonPulse::decay(m_lastIntensity).count());
    double value = m_pulse.value();
    double left = std::max(0.0, elapsed.count());
    // To the end of the way under way, then whole cycles at once, then what remains.
    bool skippedCycles = false;
    while (left > 0) {
        // The time left on the present way: a rise has 1 - value still to go, a decay has value.
        const double toTurn = m_isRising ? (1.0 - value) * rise : value * decay;
        if (left < toTurn) {
            value += m_isRising ? left / rise : -left / decay;
            break;
        }
        left -= toTurn;
        value = m_isRising ? 1.0 : 0.0;
        m_isRising = !m_isRising;
        if (!skippedCycles) {
            // Whole cycles can be dropped at a turn because they lead back to the same end and
            // direction. What is left is shorter than one cycle, so the loop ends after a few
            // turns even for a gap of hours.
            left = std::fmod(left, rise + decay);
            skippedCycles = true;
        }
    }
    m_pulse.setValue(std::clamp(value, 0.0, 1.0));
}

// Takes a state over into the button. The fields are set first, since the glow, the face and
// followPulse() at the end read them back.
void PlaybackControlsPlayButton::build(const PlaybackControlsState& state) {
    ++m_builds;
    m_kind = state.kind;
    m_lastIntensity = state.intensity;
    m_pulse.setDuration(m_isRising ? PlayButtonPulse::rise(m_lastIntensity) : PlayButtonPulse::decay(m_lastIntensity));
    m_playing = state.isPlaying();
    if (state.mood != m_lastMood) {
        // Reads the position before the target and the animation are changed. A mood that changes
        // during a slide therefore starts from the colour on screen instead of jumping.
        m_colorFrom = colorPosition();
        m_colorTo = PlayButtonPulse::moodColorPosition(state.mood);
        m_lastMood = state.mood;
        m_color.stop();
        m_color.setValue(0.0);
        m_color.animateTo(1.0, [this] {
            if (m_glow) m_glow->refresh();
        });
    }
    // The pulsating setting can change between builds, so the glow is made or removed here to
    // match it. Deleting it clears the guarded pointer that the other methods test.
    if (enablePulsatingPlayButton && !m_glow) {
        m_glow = new PlayButtonGlowLayer(*this);
        placeGlow();
    } else if (!enablePulsatingPlayButton && m_glow) {
        delete m_glow.data();
    }
    // A plain update(), not refresh(): the comparison there could skip the repaint.
    if (m_glow) m_glow->update();
    // The name tells what a tap would do, so it changes along with the face.
    setObjectName(m_playing ? QStringLiteral("stop_button_key") : QStringLiteral("play_button_key"));
    update();
    followPulse();
}

// Finds the glow's host, then copies the button's place, stacking and visibility to it, none of
// which a widget outside the button would get by itself. It can be called again at any time.
void PlaybackControlsPlayButton::placeGlow() {
    if (!m_glow) {
        return;
    }
    // The glow overflows the button: it goes into the nearest ancestor that holds it whole
    // (the window at the latest), right under the branch that leads to the button.
    const QRect own = rect().adjusted(-qRound(PlayButtonPulse::kGlowReach), -qRound(PlayButtonPulse::kGlowReach),
                                      qRound(PlayButtonPulse::kGlowReach), qRound(PlayButtonPulse::kGlowReach));
    QWidget* branch = this;
    QWidget* host = parentWidget();
    while (host != nullptr) {
        // The button's box, widened by the glow's reach, in the coordinates of the ancestor being
        // tried.
        const QRect inHost(mapTo(host, own.topLeft()), own.size());
        if (host->rect().contains(inHost) || host->isWindow() || host->parentWidget() == nullptr) {
            break;
        }
        // Remembers the child of the next host that leads down to the button; the glow must be
        // stacked against a sibling, and the button itself need not be one.
        branch = host;
        host = host->parentWidget();
    }
    // A button without a parent has nowhere to put the glow.
    if (host == nullptr) {
        m_glow->hide();
        return;
    }
    if (m_glow->parentWidget() != host) {
        // Changing the parent hides the glow; setVisible() below brings it back.
        m_glow->setParent(host);
    }
    m_glow->setGeometry(QRect(mapTo(host, own.topLeft()), own.size()));
    m_glow->stackUnder(branch);
    m_glow->setVisible(isVisibleTo(host) && (branch == this || branch->isVisibleTo(host)));
    // Moves of the ancestors between the button and the host move the button in the host.
    for (QWidget* w = parentWidget(); w != nullptr && w != host; w = w->parentWidget()) {
        const bool watched = std::any_of(m_watchedAncestors.begin(), m_watchedAncestors.end(),
                                         [w](const QPointer<QWidget>& p) { return p.data() == w; });
        if (!watched) {
            // An ancestor is watched once, however often the glow is placed. An entry whose widget
            // was deleted has become null and matches no ancestor.
            w->installEventFilter(this);
            m_watchedAncestors.emplace_back(w);
        }
    }
}

// Watches the ancestors between the button and the host; event() handles the same changes on the
// button itself. Events are passed on, so the ancestors still get them.
bool PlaybackControlsPlayButton::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange: placeGlow(); break;
        // An IgnoreMock between the button and the glow's host dims or shows the button.
        case QEvent::DynamicPropertyChange:
            if (m_glow) m_glow->update();
            break;
        default: break;
    }
    return QWidget::eventFilter(watched, event);
}

bool PlaybackControlsPlayButton::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange: placeGlow(); break;
        default: break;
    }
    return QWidget::event(event);
}

// The blur is costly, so the picture is kept until one of the key's five values changes. Starting
// or stopping changes the inset and so draws it anew, as does a skin with other gradient colours.
const QImage& PlaybackControlsPlayButton::backdrop(double pixelRatio) {
    const double s = size();
    const double inset = backdropInset();
    const BackdropKey key{s, inset, pixelRatio, GradientColors::gradientAccentStart(),
                          GradientColors::gradientAccentEnd()};
    if (!m_backdrop.isNull() && key == m_backdropKey) {
        return m_backdrop;
    }
    // The blur spreads about three sigmas beyond the box.
    const double margin = 16;
    // With s = 85 the picture is 117 wide, 234 pixels at ratio 2. The margin of 16 holds the three
    // sigmas of 5 that the blur spreads.
    const QSizeF logical(s + 2 * margin, s + 2 * margin);
    QImage image((logical * pixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // blur works on the pixels.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(pixelRatio, pixelRatio);
        const QRectF box = QRectF(margin, margin, s, s).adjusted(inset, inset, -inset, -inset);
        QPainterPath path;
        // Corners of 50 are cut to half the box, so a box 53 wide gets 26.5 and becomes a circle.
        path.addRoundedRect(box, std::min(50.0, box.width() / 2), std::min(50.0, box.height() / 2));
        p.fillPath(path, GradientColors::gradientAccent(box));
    }
    // The image is still plain pixels here, so the sigma is scaled by the ratio to look the same
    // on any screen.
    gaussianBlur(image, 5 * pixelRatio);
    // Set after the drawing, which scaled by hand; set earlier, it would have scaled the painter a
    // second time.
    image.setDevicePixelRatio(pixelRatio);
    m_backdrop = image;
    m_backdropKey = key;
    return m_backdrop;
}

void PlaybackControlsPlayButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double ratio = devicePixelRatioF();
    const double s = size();
    const QRectF box((width() - s) / 2, (height() - s) / 2, s, s);
    const QImage& back = backdrop(ratio);
    const QSizeF backSize = back.deviceIndependentSize();
    // The backdrop is larger than the button by its margins, so it is centred on the box and its
    // outer part is cut off by the widget.
    painter.drawImage(QRectF(box.center() - QPointF(backSize.width() / 2, backSize.height() / 2), backSize), back);
    // Looked up by name only when the face changes: the glow's frames repaint the button too.
    const QString name = imageName();
    if (m_face.isNull() || name != m_faceName || s != m_faceSize || ratio != m_faceRatio) {
        m_face = SoundboardImages::image(name, s, ratio);
        m_faceName = name;
        m_faceSize = s;
        m_faceRatio = ratio;
    }
    painter.drawImage(box, m_face);
}

void PlaybackControlsPlayButton::mousePressEvent(QMouseEvent* event) { event->setAccepted(m_tap.press(event)); }

void PlaybackControlsPlayButton::mouseReleaseEvent(QMouseEvent* event) {
    // Read before release() gets the chance to clear it.
    const bool began = m_tap.pressed();
    if (!m_tap.release(event, this)) {
        // A press that began here but did not end as a tap still belongs to this button; other
        // releases go on to the parent.
        event->setAccepted(began);
        return;
    }
    // A tap sends the event and leaves the face alone. The face changes when the music holder
    // reports its new state and build() runs.
    if (m_playing) {
        UsageTracker::instance().report(UsageEvent::StopPlay);
        m_audioService.add(AudioServicePause());
    } else {
        UsageTracker::instance().report(UsageEvent::StartPlay);
        m_audioService.add(AudioServicePlay());
    }
}

// ---- the row -----------------------------------------------------------------------------------

PlaybackControlsView::PlaybackControlsView(Holders holders, CenterWidthRule centerWidth, QWidget* parent)
    : QWidget(parent), m_h(holders), m_centerWidth(std::move(centerWidth)) {
    setObjectName(QStringLiteral("playback_controls"));
    m_play = new PlaybackControlsPlayButton(m_h.music, m_h.audioService, m_h.skins, this);
    // Needs m_play, which it raises and places.
    buildRow();
    m_favoriteSubscription = m_h.favorite.stream().listen(this, [this](const bool&) { rebuildLike(); });
    m_repeatSubscription = m_h.repeatMode.stream().listen(this, [this](const MusicRepeatMode&) { rebuildRepeat(); });
    if (m_h.skins != nullptr) {
        // The gradient is painted into the repeat icon's picture, so a new skin needs a new
        // picture.
        m_skinSubscription = m_h.skins->listen(this, [this](const SkinStatePtr&) { rebuildRepeat(); });
    }
}

// Depends on the window alone, so resizeEvent() can work out the measures of the old and the new
// window and compare them.
PlaybackControlsView::Measures PlaybackControlsView::measuresFor(const QSizeF& window) {
    const bool landscape = Responsive::isLandscape(window);
    const bool tablet = Responsive::isTablet(window);
    const bool small = ResponsiveBuilder::wouldUseSmall(window.toSize());
    Measures m;
    m.sideBox = tablet ? (landscape ? 56 : 132) : (landscape ? 40 : 56);
    m.gap = landscape ? 24 : 16;
    m.iconSize = small ? 28 : 40;
    m.skipHeight = small ? std::optional<double>(32) : std::nullopt;
    m.skipGap = small ? 20 : 32;
    return m;
}

void PlaybackControlsView::buildRow() {
    const QSizeF window = Responsive::windowSize(this);
    m_builtFor = window;
    const Measures m = measuresFor(window);
    // Deleted at once, unlike the like and repeat buttons: this runs for changes of size, window
    // or parent, not in answer to these buttons' taps.
    delete m_previous;
    delete m_next;
    m_previous = new RoundRaisedButton(
        iconContent(QStringLiteral("assets/images/icon_previous_40.png"), m.iconSize),
        iconContent(QStringLiteral("assets/images/icon_previous_40.png"), m.iconSize),
        [this] {
            UsageTracker::instance().report(UsageEvent::PreviousMusicButton);
            m_h.music.add(PlaybackControlsSkipPreviousButtonPressed());
        },
        m.skipHeight, RoundDirect::left, this);
    m_previous->setObjectName(QStringLiteral("previous_button_key"));
    m_next = new RoundRaisedButton(
        iconContent(QStringLiteral("assets/images/icon_skip_40.png"), m.iconSize),
        iconContent(QStringLiteral("assets/images/icon_skip_40.png"), m.iconSize),
        [this] {
            UsageTracker::instance().report(UsageEvent::NextMusicButton);
            m_h.music.add(PlaybackControlsSkipNextButtonPressed());
        },
        m.skipHeight, RoundDirect::right, this);
    m_next->setObjectName(QStringLiteral("next_button_key"));
    // In the first build the repeat button does not exist yet when this lays out the row, and
    // layoutRow() returns early; the call at the end places everything.
    rebuildLike();
    rebuildRepeat();
    // Children added to a parent that is already visible stay hidden until they are shown.
    m_previous->show();
    m_next->show();
    m_play->raise();
    layoutRow();
}

// Replaces the button, since its icon and rounding are fixed when it is made.
void PlaybackControlsView::rebuildLike() {
    const bool landscape = Responsive::isLandscape(Responsive::windowSize(this));
    const QString icon = m_h.favorite.state() ? QStringLiteral("assets/images/icon_liked_24.png")
                                              : QStringLiteral("assets/images/icon_like_24.png");
    if (m_like != nullptr) {
        m_like->hide();
        // The tap that toggled the favourite may still be running in this button, so it is only
        // hidden now and deleted later.
        m_like->deleteLater();
    }
    m_like = new RoundRaisedButton(
        iconContent(icon, 24), iconContent(icon, 24), [this] { m_h.favorite.toggle(); }, std::nullopt,
        landscape ? RoundDirect::all : RoundDirect::right, this);
    m_like->setObjectName(QStringLiteral("favorite_button_key"));
    m_like->show();
    layoutRow();
}

void PlaybackControlsView::rebuildRepeat() {
    const bool landscape = Responsive::isLandscape(Responsive::windowSize(this));
    // Repeating a single track fills the icon with the accent gradient; other modes show it in the
    // plain tint, under another object name.
    const bool single = m_h.repeatMode.state() == MusicRepeatMode::single;
    const QString icon = QStringLiteral("assets/images/icon_restart_24.png");
    if (m_repeat != nullptr) {
        m_repeat->hide();
        m_repeat->deleteLater();
    }
    m_repeat = new RoundRaisedButton(
        iconContent(icon, 24, single), iconContent(icon, 24, single), [this] { m_h.repeatMode.toggle(); }, std::nullopt,
        landscape ? RoundDirect::all : RoundDirect::left, this);
    m_repeat->setObjectName(single ? QStringLiteral("repeat_button_key") : QStringLiteral("shuffle_button_key"));
    m_repeat->show();
    layoutRow();
}

QSize PlaybackControlsView::sizeHint() const {
    const QSizeF window = Responsive::windowSize(this);
    const double s = PlaybackControlsPlayButton::sizeOf(window);
    const double w = m_centerWidth ? m_centerWidth(window) : 400;
    const Measures m = measuresFor(window);
    // With side boxes of 56, gaps of 16 and the default centre of 400 the row asks for 400 + 2 *
    // 72 = 544.
    return QSize(qRound(w + 2 * (m.sideBox + m.gap)), qRound(std::max(s, 56.0)));
}

void PlaybackControlsView::layoutRow() {
    // The buttons are made one after another and some of those steps end here, so the row waits
    // until it is complete.
    if (m_like == nullptr || m_repeat == nullptr || m_previous == nullptr || m_next == nullptr) {
        return;
    }
    const QSizeF window = Responsive::windowSize(this);
    const Measures m = measuresFor(window);
    const double W = width();
    const double H = height();
    const double cy = H / 2;
    auto place = [&](QWidget* w, double x, double width, double height) {
        w->setGeometry(QRectF(x, cy - height / 2, width, height).toAlignedRect());
    };
    const double likeHeight = m_like->face()->faceHeight();
    place(m_like, 0, m.sideBox, likeHeight);
    place(m_repeat, W - m.sideBox, m.sideBox, m_repeat->face()->faceHeight());
    const double remaining = std::max(0.0, W - 2 * (m.sideBox + m.gap));
    // The centre takes the width its rule asks for, as far as there is room, and is centred in the
    // rest. With W = 500, side boxes of 56 and gaps of 16, 356 remain; a rule of 300 makes the
    // centre start at 72 + 28 = 100.
    const double centreWidth = m_centerWidth ? std::min(remaining, m_centerWidth(window)) : remaining;
    const double left = m.sideBox + m.gap + (remaining - centreWidth) / 2;
    m_center = QRectF(left, 0, centreWidth, H);
    // The two skip buttons share the centre around the gap: 300 with a gap of 32 gives 134 each,
    // the second starting at 100 + 134 + 32 = 266.
    const double half = std::max(0.0, (centreWidth - m.skipGap) / 2);
    const double skipHeight = m_previous->face()->faceHeight();
    place(m_previous, left, half, skipHeight);
    place(m_next, left + half + m.skipGap, half, skipHeight);
    const double s = m_play->size();
    // The play button is wider than the gap and covers the inner ends of the skip buttons, so it
    // has to be raised above them.
    m_play->setGeometry(qRound(left + centreWidth / 2 - s / 2), qRound(cy - s / 2), qRound(s), qRound(s));
    m_play->raise();
}

void PlaybackControlsView::resizeEvent(QResizeEvent*) {
    const QSizeF window = Responsive::windowSize(this);
    const Measures before = measuresFor(m_builtFor);
    const Measures now = measuresFor(window);
    // Icon sizes and rounding are fixed when the buttons are made, so a change in these measures
    // needs new ones. Other changes of size just move what is there.
    if (before.sideBox != now.sideBox || before.iconSize != now.iconSize || before.gap != now.gap ||
        Responsive::isLandscape(window) != Responsive::isLandscape(m_builtFor)) {
        buildRow();
        return;
    }
    layoutRow();
}

bool PlaybackControlsView::event(QEvent* event) {
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) {
        // The row may have been built before it was in its window, with measures for another size;
        // showing or moving it to another parent is the time to check.
        if (Responsive::windowSize(this) != m_builtFor) {
            buildRow();
        }
    }
    return QWidget::event(event);
}

}  // namespace lw
