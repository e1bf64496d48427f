/*
 * Turns the state of a wheel sector into a picture. The setters store a value and ask for a
 * repaint only when it differs. On paint, the button collects its look, label lines and colours
 * into a key, and redraws its kept image only if that key differs from the last one. The look
 * functions are pure choices from playback state, selection and palette, and paintWheelSectorLook
 * hands the result to the matching sector painter. Anything that alters the drawing must therefore
 * be part of the key, or be followed by invalidate().
 */
#include "screens/wheel_buttons.h"

#include <QGraphicsOpacityEffect>

#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

#include "uikit/app_theme.h"
#include "uikit/box_decoration.h"
#include "uikit/colors.h"
#include "uikit/responsive.h"

namespace lw {

namespace {

QColor whiteAt(double opacity) { return withOpacity(0xFFFFFFFF, opacity); }
const QColor kFace1E = QColor(0x1E, 0x1E, 0x21);
const QColor kFace36 = QColor(0x36, 0x35, 0x3C);

// The same empty list is handed out on each call, so two looks without side shadows carry the same
// list and compare equal when the picture's key is checked.
const BorderSideShadowList& noSides() {
    static const BorderSideShadowList none = std::make_shared<const std::vector<BorderSideShadow>>();
    return none;
}

// The gradient has just two stops, with stop1 expected below stop2. Glow, rim, light, dark and
// shadows stay default, since the sector painter gets none of them.
WheelSectorLook sectorLook(QColor fill, QColor gradientFrom, QColor gradientTo, double stop1, double stop2) {
    WheelSectorLook look;
    look.painter = WheelSectorLook::Painter::sector;
    look.fill = fill;
    look.edgeGradient.stops = {{stop1, gradientFrom}, {stop2, gradientTo}};
    return look;
}

// Takes dark before light, while borderLook takes light before dark. All are plain colours, so a
// swapped pair still compiles and only shows on screen.
WheelSectorLook pressedLook(QColor rim, BorderSideShadowList sides, QColor dark, QColor light, QColor fill) {
    WheelSectorLook look;
    look.painter = WheelSectorLook::Painter::pressed;
    look.rim = rim;
    look.shadows = std::move(sides);
    look.dark = dark;
    look.light = light;
    look.fill = fill;
    return look;
}

WheelSectorLook borderLook(QColor fill, QColor glow, BorderSideShadowList sides, QColor rim, QColor light,
                           QColor dark) {
    WheelSectorLook look;
    look.painter = WheelSectorLook::Painter::border;
    look.fill = fill;
    look.glow = glow;
    look.shadows = std::move(sides);
    look.rim = rim;
    look.light = light;
    look.dark = dark;
    return look;
}

// The colours of the soundboard's background gradient, top to bottom.
std::pair<QColor, QColor> backgroundColours() {
    // Only the end colours are used; their positions are dropped and the callers set their own. Qt
    // reports a black and a white stop for a gradient that has none, so front and back exist in
    // any case.
    const QGradientStops stops = GradientColors::background(QRectF(0, 0, 1, 1)).stops();
    return {stops.front().second, stops.back().second};
}

}  // namespace

// Part of the key that decides whether a kept picture is still valid. A field added to the look
// must be compared here too, or a change in it alone would leave the old picture on screen.
bool WheelSectorLook::operator==(const WheelSectorLook& other) const {
    return painter == other.painter && fill == other.fill && glow == other.glow && rim == other.rim &&
           light == other.light && dark == other.dark && edgeGradient == other.edgeGradient && shadows == other.shadows;
}

// The alpha is 0.9 * 255 = 229.5, which qRound takes up to 230.
QColor wheel_colors::d1() { return QColor(18, 18, 20, qRound(0.9 * 255)); }
QColor wheel_colors::d2() { return QColor(9, 9, 9, qRound(0.9 * 255)); }
QColor wheel_colors::d3() { return QColor(18, 18, 18, qRound(0.9 * 255)); }

// The order of the tests decides: indecisive beats selection and playback state, then come stopped
// and selected, then merely stopped. Whatever is left is starting or otherwise not stopped, and
// gets the glowing border.
WheelSectorLook localButtonLook(VyxPlaybackState state, bool selected, bool indecisive, bool legacy,
                                const SectorDirectionInfo& info) {
    if (indecisive) {
        // Transparent light and dark leave this border without lit or shaded edges. The palette
        // flag plays no part in this case.
        return borderLook(kFace1E, QColor::fromRgba(AccentColors::color1), info.borderShadows,
                          QColor::fromRgba(MainColors::middle1), Qt::transparent, Qt::transparent);
    }
    const bool stopped = state == VyxPlaybackState::stopped;
    if (stopped && selected) {
        return pressedLook(QColor::fromRgba(MainColors::middle1), info.borderShadows, wheel_colors::d1(), whiteAt(0.5),
                           legacy ? kFace1E : QColor::fromRgba(MainColors::middle2));
    }
    if (stopped) {
        // The gradient begins at 0.55 in the fill's own colour and reaches the edge colour at 0.8.
        return sectorLook(QColor::fromRgba(MainColors::middle1), QColor::fromRgba(MainColors::middle1),
                          legacy ? kFace1E : QColor::fromRgba(MainColors::circleButton), 0.55, 0.8);
    }
    const QColor fill =
        selected ? (legacy ? kFace1E : MainColors::playingColorOutsideWheel()) : QColor::fromRgba(MainColors::middle1);
    // Only the glow tells a playback that is still starting from one that has started.
    const QColor glow = state == VyxPlaybackState::starting ? QColor::fromRgba(MainColors::light1)
                                                            : QColor::fromRgba(AccentColors::color1);
    // In the legacy palette an unselected sector gets no side shadows; in the other palette the
    // shadows do not depend on selection.
    return borderLook(fill, glow, legacy && !selected ? noSides() : info.borderShadows,
                      legacy ? QColor::fromRgba(MainColors::middle1) : QColor::fromRgba(MainColors::middle2),
                      whiteAt(0.5), wheel_colors::d1());
}

WheelSectorLook situationButtonLook(VyxPlaybackState state, bool selected, bool legacy,
                                    const SectorDirectionInfo& info) {
    // The resting colour: it fills the sector while unselected and becomes the rim once the sector
    // is pressed or glows.
    const QColor plain = legacy ? kFace36 : QColor::fromRgba(MainColors::middle2);
    const bool stopped = state == VyxPlaybackState::stopped;
    if (stopped && !selected) {
        const auto [top, bottom] = backgroundColours();
        return sectorLook(plain, top, bottom, 0.1, 0.5);
    }
    if (stopped) {
        return pressedLook(plain, info.borderShadows, legacy ? wheel_colors::d1() : wheel_colors::d2(), whiteAt(0.5),
                           legacy ? kFace1E : QColor::fromRgba(MainColors::middle1));
    }
    const QColor fill = selected ? (legacy ? kFace1E : QColor::fromRgba(MainColors::middle1)) : plain;
    const QColor glow = state == VyxPlaybackState::starting ? QColor::fromRgba(MainColors::light1)
                                                            : QColor::fromRgba(AccentColors::color2);
    return borderLook(fill, glow, legacy && !selected ? noSides() : info.borderShadows, plain, whiteAt(0.5),
                      legacy ? wheel_colors::d1() : wheel_colors::d2());
}

// Sounds have no selection, so only two cases exist: stopped, and anything else. A starting sound
// therefore looks the same as a playing one.
WheelSectorLook soundButtonLook(VyxPlaybackState state, bool isCenter, bool legacy, const SectorDirectionInfo& info) {
    const QColor c =
        isCenter ? (legacy ? kFace36 : QColor::fromRgba(MainColors::middle2)) : QColor::fromRgba(MainColors::middle1);
    if (state == VyxPlaybackState::stopped) {
        if (isCenter) {
            const auto [top, bottom] = backgroundColours();
            return sectorLook(c, top, bottom, 0.1, 0.5);
        }
        return sectorLook(c, QColor::fromRgba(MainColors::middle1),
                          legacy ? kFace1E : QColor::fromRgba(MainColors::circleButton), 0.55, 0.8);
    }
    // The legacy palette is tested first, so there the centre and the outer sounds share one fill
    // while active; only their rims differ.
    const QColor fill = legacy     ? QColor::fromRgba(MainColors::circleButton)
                        : isCenter ? QColor::fromRgba(MainColors::middle1)
                                   : MainColors::playingColorOutsideWheel();
    return pressedLook(c, info.borderShadows, legacy ? wheel_colors::d1() : wheel_colors::d3(), whiteAt(0.7), fill);
}

void paintWheelSectorLook(QPainter& painter, const WheelSectorLook& look, const SectorDirectionInfo& info, double r,
                          const QSizeF& size) {
    // There is no default branch, so a compiler that checks switches over enums can point here
    // when a new painter kind is added.
    switch (look.painter) {
        case WheelSectorLook::Painter::sector:
            WheelSectorPainter(r, info.startAngle, info.sweepAngle, look.fill, look.edgeGradient).paint(painter, size);
            break;
        case WheelSectorLook::Painter::pressed:
            WheelPressedSectorPainter(look.rim, look.shadows, look.dark, look.light, look.fill, r, info.startAngle,
                                      info.sweepAngle)
                .paint(painter, size);
            break;
        case WheelSectorLook::Painter::border:
            WheelBoarderSectorPainter(look.fill, look.glow, look.shadows, look.rim, r, info.startAngle, info.sweepAngle,
                                      look.light, look.dark)
                .paint(painter, size);
            break;
    }
}

// --- Labels ---------------------------------------------------------------------------

QStringList wheelLabelWords(const QString& name) {
    // Static, so the pattern is built once. Skipping empty parts drops blanks at either end: " Old
    // Mill " gives "Old" and "Mill", and a blank name gives an empty list, which the callers must
    // allow for.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return name.split(blanks, Qt::SkipEmptyParts);
}

std::vector<WheelLabelLine> locationLabelLines(const QString& text, WheelTextDirection direction, double r, double f) {
    const QStringList words = wheelLabelWords(text);
    const double base = 0.725 * r;
    // A blank name still yields one line, with empty text, which render() skips.
    if (words.size() <= 1) {
        return {{words.isEmpty() ? QString() : words.front(), base, ArcPlacement::outside}};
    }
    const QString first = words.front();
    const QString rest = words.mid(1).join(QLatin1Char(' '));
    const double outer = base + 0.5 * f;
    const double inner = base - 7;
    // The first word always reads above the rest: outside on the top of the wheel, inside
    // where the text runs along the bottom.
    if (direction == WheelTextDirection::clockwise) {
        return {{first, outer, ArcPlacement::outside}, {rest, inner, ArcPlacement::outside}};
    }
    return {{first, inner, ArcPlacement::outside}, {rest, outer, ArcPlacement::outside}};
}

std::vector<WheelLabelLine> situationLabelLines(const QString& name, double r) {
    // The name stays on one line however many words it has. The decimal literals matter: 7 / 12 in
    // integers would be 0. For r = 240 the radius is 140.
    return {{name, 7.0 / 12.0 * r, ArcPlacement::outside}};
}

// Stacks up to three words, one per line, a font size apart. With r = 200, f = 20, an outer sector
// and clockwise text, two words lie at 168 and 148, and three at 182, 162 and 142.
std::vector<WheelLabelLine> soundLabelLines(const QString& name, bool isCenter, WheelTextDirection direction, double r,
                                            double f) {
    const QStringList words = wheelLabelWords(name);
    const double b = isCenter ? 7.0 / 12.0 * r : 0.725 * r;
    const qsizetype n = words.size();
    if (n <= 1) {
        return {{words.isEmpty() ? QString() : words.front(), b, ArcPlacement::outside}};
    }
    // Three lines are shifted 3 inwards, other stacks 3 outwards.
    const double d = n == 3 ? -3 : 3;
    std::vector<WheelLabelLine> lines;
    for (qsizetype i = 0; i < std::min<qsizetype>(n, 3); ++i) {
        // Clockwise text gives the first word the largest radius, the other direction the
        // smallest, so the words read from top to bottom either way.
        const double k =
            direction == WheelTextDirection::clockwise ? static_cast<double>(n - 1 - i) : static_cast<double>(i);
        lines.push_back({words[i], b + k * f + d, ArcPlacement::centred});
    }
    return lines;
}

QFont wheelLabelFont(double f) {
    QFont font(appTheme().fontFamily);
    // Qt accepts only pixel sizes above zero, so a tiny window's font size is held at 1.
    font.setPixelSize(std::max(1, qRound(f)));
    return font;
}

// --- EditedSlotMarker -----------------------------------------------------------------

std::optional<QColor> EditedSlotMarker::labelColor() const {
    // No colour means the button's own labelColor() applies; currentKey() makes that choice.
    if (!isActive()) {
        return std::nullopt;
    }
    return QColor::fromRgba(MainColors::ultraLight);
}

void EditedSlotMarker::paintTint(QPainter& painter, const QSizeF& size) {
    if (!isActive()) {
        return;
    }
    // Alignments: the accent gradient over the box −1..1.
    const QLinearGradient accent = GradientColors::gradientAccent(QRectF(-1, -1, 2, 2));
    // The cache is passed by address and lives in the marker, so it carries over from one paint to
    // the next although the painter is a temporary.
    SectorTintPainter(m_info->startAngle, m_info->sweepAngle, m_isCenter, accent, &m_cache).paint(painter, size);
}

// --- WheelSectorButton ----------------------------------------------------------------

WheelSectorButton::WheelSectorButton(const SectorDirectionInfo& info, QWidget* parent)
    : QWidget(parent), m_info(&info) {
    // The widget fills no background of its own, so the part of its box outside the slice lets
    // what lies behind show through. The sector info is kept by pointer and must outlive the
    // button.
    setAttribute(Qt::WA_TranslucentBackground);
    // The wheel routes taps by pie slice; a button's box overlaps its neighbours'.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void WheelSectorButton::setIgnored(bool ignored) {
    if (ignored == m_ignored) {
        return;
    }
    m_ignored = ignored;
    if (ignored) {
        // The widget takes ownership of the effect, and setting another one or null deletes it.
        // The early return above keeps a repeated call from building a new effect.
        auto* dim = new QGraphicsOpacityEffect(this);
        dim->setOpacity(0.1);
        setGraphicsEffect(dim);
    } else {
        setGraphicsEffect(nullptr);
    }
}

bool WheelSectorButton::hitTest(const QPointF& point) const {
    // Uses the same path that bounds the kept picture, in widget coordinates. The ignored flag is
    // not looked at here, so the tap routing has to ask isIgnored() as well.
    return WheelSectorClipper(*m_info).getClip(QSizeF(size())).contains(point);
}

void WheelSectorButton::setFontSize(std::optional<double> f) { changeTo(m_fontSize, f); }

// Without a set size the value is worked out from the window on each call, so a resized window
// reaches the key at the next paint without any setter.
double WheelSectorButton::fontSize() const {
    return m_fontSize ? *m_fontSize : Responsive::calculateFontSize(Responsive::windowSize(this));
}

bool WheelSectorButton::Key::operator==(const Key& other) const {
    return look == other.look && lines == other.lines && labelColor == other.labelColor && fontSize == other.fontSize &&
           size == other.size && pixelRatio == other.pixelRatio && tinted == other.tinted &&
           accentStart == other.accentStart && accentEnd == other.accentEnd;
}

// Gathers everything the picture depends on. The accent colours are listed because the tint is
// painted from them and the look does not hold them.
WheelSectorButton::Key WheelSectorButton::currentKey(double pixelRatio) {
    Key key;
    key.look = look();
    key.fontSize = fontSize();
    // Half the width is the wheel's radius, the same r that render() paints with; the two must
    // agree or labels would drift off their sector.
    key.lines = labelLines(width() / 2.0, key.fontSize);
    EditedSlotMarker* m = marker();
    const std::optional<QColor> marked = m ? m->labelColor() : std::nullopt;
    key.labelColor = marked ? *marked : labelColor();
    key.size = size();
    key.pixelRatio = pixelRatio;
    key.tinted = m && m->isActive();
    key.accentStart = GradientColors::gradientAccentStart();
    key.accentEnd = GradientColors::gradientAccentEnd();
    return key;
}

QImage WheelSectorButton::render(double pixelRatio) {
    Key key = currentKey(pixelRatio);
    // After invalidate() the key is empty, so the first test already fails and the picture is
    // drawn anew.
    if (m_key && *m_key == key && !m_layer.isNull()) {
        return m_layer;
    }
    const QSizeF box(size());
    const QPainterPath clip = WheelSectorClipper(*m_info).getClip(box);
    // Only the pie slice's bounding box is kept: a ring sector covers a fifth of its box.
    const QRect device = QRectF(clip.boundingRect().topLeft() * pixelRatio, clip.boundingRect().size() * pixelRatio)
                             .toAlignedRect()
                             .intersected(QRect(QPoint(0, 0), (box * pixelRatio).toSize()));
    // A widget without size gives an empty rectangle. At least one pixel each way keeps the image
    // valid, so a painter can open on it and it can be kept.
    QImage image(std::max(1, device.width()), std::max(1, device.height()), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is stored and returned.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // Translate comes before scale so that the shift counts in device pixels: at ratio 2 with
        // the corner at (20, 10), point (10.3, 5.2) becomes (20.6, 10.4) and lands at (0.6, 0.4).
        painter.translate(-device.topLeft());
        painter.scale(pixelRatio, pixelRatio);
        // The blurred lines need blurring only where they can reach the kept picture.
        painter.setClipRect(QRectF(QPointF(device.topLeft()) / pixelRatio, QSizeF(device.size()) / pixelRatio));
        const double r = box.width() / 2;
        paintWheelSectorLook(painter, key.look, *m_info, r, box);
        // The tint goes over the look but under the labels, so the text is not coloured by it.
        if (EditedSlotMarker* m = marker()) {
            m->paintTint(painter, box);
        }
        const QFont font = wheelLabelFont(key.fontSize);
        const QPointF c(box.width() / 2, box.height() / 2);
        for (const WheelLabelLine& line : key.lines) {
            if (line.text.isEmpty()) {
                continue;
            }
            drawArcText(
                painter,
                layoutArcText(line.text, font, c, line.radius, m_info->midAngle, m_info->textDirection, line.placement),
                font, key.labelColor);
        }
        // The clip, antialiased: what lies outside the pie slice is not this sector's.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.fillPath(clip, Qt::black);
    }
    // Taken from the rounded device rectangle, not from the clip, so image pixels meet device
    // pixels one to one. A clip at (10.3, 5.2) sized 20 by 30 gives, at ratio 2, an image of 41 by
    // 61 pixels, placed at (10, 5) with size 20.5 by 30.5.
    m_layerRect = QRectF(QPointF(device.topLeft()) / pixelRatio, QSizeF(device.size()) / pixelRatio);
    m_layer = image;
    m_key = std::move(key);
    // Counts real redraws only; a call answered with the kept picture returns before this.
    ++m_renders;
    return m_layer;
}

// Needed for changes the key does not hold, such as the theme's font family. It schedules no
// repaint, so the new picture appears with the next paint.
void WheelSectorButton::invalidate() {
    m_layer = QImage();
    m_key.reset();
}

// Only schedules a paint, and Qt merges several requests into one, so setting many values in a row
// costs at most one redraw.
void WheelSectorButton::changed() { update(); }

void WheelSectorButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The device transform carries both the target's pixel ratio and any scaling.
    const double ratio = std::sqrt(std::abs(painter.deviceTransform().determinant()));
    // Must run before m_layerRect is read, because a redraw also moves that rectangle.
    const QImage layer = render(ratio);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(m_layerRect, layer);
}

// --- The three buttons ----------------------------------------------------------------

SoundboardLocalButton::SoundboardLocalButton(const SectorDirectionInfo& info, WheelSlot slot, QWidget* parent)
    : WheelSectorButton(info, parent), m_marker(slot, info, false) {}

void SoundboardLocalButton::setLocal(std::optional<QString> name) { changeTo(m_local, std::move(name)); }
void SoundboardLocalButton::setHasCurrentSituation(bool has) { changeTo(m_hasSituation, has); }
void SoundboardLocalButton::setPlaybackState(VyxPlaybackState state) { changeTo(m_state, state); }
void SoundboardLocalButton::setSelected(bool selected) { changeTo(m_selected, selected); }
void SoundboardLocalButton::setIndecisive(bool indecisive) { changeTo(m_indecisive, indecisive); }
void SoundboardLocalButton::setInEditMode(bool editing) { changeTo(m_inEditMode, editing); }
void SoundboardLocalButton::setEditedSlot(std::optional<WheelSlot> edited) {
    // The marker must learn of each change, but only a sector that gains or loses the mark needs
    // repainting. When the editor moves from one slot to another, those two sectors repaint and
    // the rest do not.
    const bool wasActive = m_marker.isActive();
    m_marker.setEditedSlot(edited);
    if (m_marker.isActive() != wasActive) changed();
}

WheelSectorLook SoundboardLocalButton::look() const {
    // While editing a sector takes the plain stopped look, whatever plays.
    const bool selected = !m_inEditMode && m_selected;
    const bool indecisive = !m_inEditMode && m_indecisive;
    const VyxPlaybackState state = m_inEditMode ? VyxPlaybackState::stopped : m_state;
    // The palette flag is read on each call, so a palette switch reaches the key at the next
    // paint.
    return localButtonLook(state, selected, indecisive, MainColors::useOldColorPalette, sectorDirectionInfo());
}

std::vector<WheelLabelLine> SoundboardLocalButton::labelLines(double r, double f) const {
    const QString text = !m_hasSituation ? QStringLiteral("??") : m_local.value_or(QString());
    return locationLabelLines(text, sectorDirectionInfo().textDirection, r, f);
}

QColor SoundboardLocalButton::labelColor() const {
    // Edit mode dims the label along with the look; only the marker on the edited slot can still
    // light it, since its colour takes precedence.
    const bool lit = !m_inEditMode && (m_selected || m_indecisive);
    return QColor::fromRgba(lit ? MainColors::ultraLight : MainColors::light1);
}

SoundboardSituationButton::SoundboardSituationButton(const SectorDirectionInfo& info, QString displayName,
                                                     QWidget* parent)
    : WheelSectorButton(info, parent), m_name(std::move(displayName)) {}

void SoundboardSituationButton::setDisplayName(QString name) { changeTo(m_name, std::move(name)); }
void SoundboardSituationButton::setPlaybackState(VyxPlaybackState state) { changeTo(m_state, state); }
void SoundboardSituationButton::setSelected(bool selected) { changeTo(m_selected, selected); }

WheelSectorLook SoundboardSituationButton::look() const {
    // This button has no marker and no edit mode, so its state and selection always show as they
    // are.
    return situationButtonLook(m_state, m_selected, MainColors::useOldColorPalette, sectorDirectionInfo());
}

std::vector<WheelLabelLine> SoundboardSituationButton::labelLines(double r, double) const {
    return situationLabelLines(m_name, r);
}

QColor SoundboardSituationButton::labelColor() const {
    // The label follows selection alone; playback shows in the glow, not in the text.
    return QColor::fromRgba(m_selected ? MainColors::ultraLight : MainColors::light1);
}

SoundboardSoundButton::SoundboardSoundButton(const SectorDirectionInfo& info, WheelSlot slot, bool isCenter,
                                             QWidget* parent)
    : WheelSectorButton(info, parent), m_isCenter(isCenter), m_marker(slot, info, isCenter) {}

void SoundboardSoundButton::setSound(std::optional<QString> name) { changeTo(m_sound, std::move(name)); }
void SoundboardSoundButton::setPlaybackState(VyxPlaybackState state) { changeTo(m_state, state); }
void SoundboardSoundButton::setEditedSlot(std::optional<WheelSlot> edited) {
    // Same rule as for the location button: repaint only when this sector's own mark appears or
    // goes.
    const bool wasActive = m_marker.isActive();
    m_marker.setEditedSlot(edited);
    if (m_marker.isActive() != wasActive) changed();
}

WheelSectorLook SoundboardSoundButton::look() const {
    return soundButtonLook(m_state, m_isCenter, MainColors::useOldColorPalette, sectorDirectionInfo());
}

std::vector<WheelLabelLine> SoundboardSoundButton::labelLines(double r, double f) const {
    // A slot without a sound gives one empty line, so the sector is drawn without text.
    return soundLabelLines(m_sound.value_or(QString()), m_isCenter, sectorDirectionInfo().textDirection, r, f);
}

QColor SoundboardSoundButton::labelColor() const {
    // With no selection to show, the label lights up as soon as the sound leaves the stopped
    // state, starting included.
    return QColor::fromRgba(m_state == VyxPlaybackState::stopped ? MainColors::light1 : MainColors::ultraLight);
}

}  // namespace lw
