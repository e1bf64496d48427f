/*
 * Switches the base palette, parses and swaps the accent colours, and turns the current values
 * into gradients and an application theme. The state is static, so a change shows at the next
 * read, with two exceptions that hold copies. The accent gradient paints from its own pair of end
 * colours, so updateGradientAccent has to follow AccentColors::changeColor before the gradient
 * shows new accents. A registered theme keeps the colours it was given, while without one appTheme
 * builds a theme from the current colours on each call.
 */
#include "uikit/colors.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "uikit/app_theme.h"

namespace lw {

namespace {

QRgb s_accentStart = 0xFF5B58DC;
QRgb s_accentEnd = 0xFFDC5897;

struct Palette {
    QRgb dark, middle1, middle2, light1, light2, light3, ultraLight, buttonColor, circleButton, bottomDrawerColor,
        soundboardBackground1, soundboardBackground2;
};

// The values are positional and all of one type, so a swapped pair still compiles: keep them in
// the field order of Palette. This set repeats the initial values of MainColors, so
// applyPalette(false) restores the start state.
constexpr Palette kDefaultPalette{0xFF0C0C0C, 0xFF0C0C0C, 0xFF232323, 0xFF959595, 0xFF959595, 0xFFFFFFFF,
                                  0xFFFFFFFF, 0xFF2D2D2D, 0xFF3C3C3C, 0xFF0F0F0F, 0xFF191919, 0xFF2E2D30};
constexpr Palette kLegacyPalette{0xFF17171A, 0xFF2A292E, 0xFF46454D, 0xFF757380, 0xFFA4A1B2, 0xFFD5D2E2,
                                 0xFFF0EDFF, 0xFF2A292E, 0xFF1E1E21, 0xFF1E1E21, 0xFF2A292E, 0xFF46454D};

std::optional<quint64> readHexDigits(const QString& text) {
    // QString::toULongLong would accept a sign, blanks and "0x": the readers take digits only.
    if (text.isEmpty() || text.size() > 16) {
        return std::nullopt;
    }
    // Sixteen digits of four bits fill the 64-bit value exactly, so the length limit above rules
    // out overflow. For "1f" the loop yields 1, then (1 << 4) | 15 = 31.
    quint64 value = 0;
    for (QChar c : text) {
        const int digit = c.isDigit() ? c.digitValue()
                          : (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'))
                              ? c.toLower().unicode() - 'a' + 10
                              : -1;
        // isDigit also accepts decimal digits of other scripts, so the ASCII limit is needed to
        // refuse them.
        if (digit < 0 || c.unicode() > 0x7F) {
            return std::nullopt;
        }
        value = (value << 4) | static_cast<quint64>(digit);
    }
    return value;
}

QLinearGradient horizontal(const QRectF& rect, QRgb left, QRgb right) {
    QLinearGradient g(QPointF(rect.left(), rect.center().y()), QPointF(rect.right(), rect.center().y()));
    g.setColorAt(0, QColor::fromRgba(left));
    g.setColorAt(1, QColor::fromRgba(right));
    return g;
}

}  // namespace

QColor withOpacity(QRgb color, double opacity) {
    QColor c = QColor::fromRgba(color);
    // An opacity outside 0 to 1 is clamped; 0.5 gives 127.5, rounded to 128.
    c.setAlpha(static_cast<int>(std::lround(std::clamp(opacity, 0.0, 1.0) * 255.0)));
    return c;
}

QColor lerpColor(QRgb from, QRgb to, double t) {
    // The channel result is clamped, not t, so a t outside 0 to 1 extrapolates until a channel
    // reaches 0 or 255.
    auto channel = [t](int a, int b) { return std::clamp(static_cast<int>(std::lround(a + (b - a) * t)), 0, 255); };
    return QColor(channel(qRed(from), qRed(to)), channel(qGreen(from), qGreen(to)), channel(qBlue(from), qBlue(to)),
                  channel(qAlpha(from), qAlpha(to)));
}

QColor MainColors::playingColorOutsideWheel() { return lerpColor(0xFF282828, AccentColors::color1, 0.22); }

void MainColors::applyPalette(bool legacy) {
    useOldColorPalette = legacy;
    const Palette& p = legacy ? kLegacyPalette : kDefaultPalette;
    dark = p.dark;
    middle1 = p.middle1;
    middle2 = p.middle2;
    light1 = p.light1;
    light2 = p.light2;
    light3 = p.light3;
    ultraLight = p.ultraLight;
    buttonColor = p.buttonColor;
    circleButton = p.circleButton;
    bottomDrawerColor = p.bottomDrawerColor;
    soundboardBackground1 = p.soundboardBackground1;
    soundboardBackground2 = p.soundboardBackground2;
}

QRgb AccentColors::_parseHexColor(const QString& text) {
    const std::optional<quint64> value = readHexDigits(text);
    if (!value) {
        throw std::invalid_argument("Invalid radix-16 number: " + text.toStdString());
    }
    // Only the low 24 bits survive: "80FF0000" gives FFFF0000 and the short "FF" gives FF0000FF.
    return static_cast<QRgb>(*value & 0x00FFFFFFULL) | 0xFF000000u;
}

void AccentColors::changeColor(const QString& primary, const QString& secondary,
                               const std::optional<QString>& foreground) {
    // Parse everything first so that a bad text leaves the set as it was.
    const QRgb c1 = _parseHexColor(primary);
    const QRgb c2 = _parseHexColor(secondary);
    // The 0 is never stored, because both uses below test foreground again.
    const QRgb fg = foreground ? _parseHexColor(*foreground) : 0;
    colorHexPri = primary;
    colorHexSec = secondary;
    color1 = c1;
    color2 = c2;
    icon = foreground ? fg : 0xFFA4A1B2;
    fontColor = foreground ? fg : 0xFFFFFFFF;
}

QLinearGradient GradientColors::gradientAccent(const QRectF& rect) {
    return horizontal(rect, s_accentStart, s_accentEnd);
}

QLinearGradient GradientColors::darkGrad(const QRectF& rect) {
    return horizontal(rect, MainColors::middle1, MainColors::dark);
}

QLinearGradient GradientColors::background(const QRectF& rect) {
    QLinearGradient g(QPointF(rect.center().x(), rect.top()), QPointF(rect.center().x(), rect.bottom()));
    // Above the first stop and below the second the end colours continue flat, so the blend covers
    // only the middle of the height.
    g.setColorAt(0.2658, QColor::fromRgba(MainColors::soundboardBackground2));
    g.setColorAt(0.822, QColor::fromRgba(MainColors::soundboardBackground1));
    return g;
}

void GradientColors::updateGradientAccent() {
    s_accentStart = AccentColors::color1;
    s_accentEnd = AccentColors::color2;
}

QRgb GradientColors::gradientAccentStart() { return s_accentStart; }
QRgb GradientColors::gradientAccentEnd() { return s_accentEnd; }

std::optional<QRgb> hexColor(const QString& text) {
    QString digits = text;
    const qsizetype hash = digits.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        digits.remove(hash, 1);
    }
    const std::optional<quint64> value = readHexDigits(digits);
    if (!value) {
        return std::nullopt;
    }
    // The alpha is added, not set: "80112233" plus FF000000 is 17F112233, and the mask leaves
    // 7F112233.
    return static_cast<QRgb>((*value + 0xFF000000ULL) & 0xFFFFFFFFULL);
}

// -- the application theme ---------------------------------------------------------
namespace {

// A function-local static is created on first use, so it does not depend on the initialisation
// order of other files.
std::optional<AppTheme>& registeredAppTheme() {
    static std::optional<AppTheme> theme;
    return theme;
}

}  // namespace

AppTheme AppTheme::_buildDarkTheme() {
    AppTheme theme;
    theme.primary = AccentColors::color1;
    theme.onPrimary = 0xFFFFFFFF;
    theme.secondary = AccentColors::color2;
    theme.onSecondary = 0xFFFFFFFF;
    theme.error = 0xFFF44336;
    theme.snackBarBackground = MainColors::middle2;
    theme.snackBarText = MainColors::ultraLight;
    theme.snackBarElevation = 20;
    theme.snackBarFloating = true;
    theme.textFieldFocusedUnderline = MainColors::ultraLight;
    theme.textFieldFocusedRadius = 4;
    theme.fontFamily = QStringLiteral("Poppins");
    return theme;
}

AppTheme appTheme() { return registeredAppTheme() ? *registeredAppTheme() : AppTheme::_buildDarkTheme(); }

void registerAppTheme(const AppTheme& theme) { registeredAppTheme() = theme; }

void clearAppTheme() { registeredAppTheme().reset(); }

}  // namespace lw
