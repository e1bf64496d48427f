#pragma once

// The kit's process-wide colour sets. Controls read them whenever they build or paint;
// nothing is notified when they change. Read and written on the UI thread only.

#include <QColor>
#include <QLinearGradient>
#include <QRgb>
#include <QString>

#include <optional>

namespace lw {

// The colour with its alpha replaced by `opacity` (0 to 1).
QColor withOpacity(QRgb color, double opacity);

// Channel-wise linear interpolation, alpha included.
QColor lerpColor(QRgb from, QRgb to, double t);

class MainColors {
public:
    static inline QRgb dark = 0xFF0C0C0C;
    static inline QRgb middle1 = 0xFF0C0C0C;
    static inline QRgb middle2 = 0xFF232323;
    static inline QRgb light1 = 0xFF959595;
    static inline QRgb light2 = 0xFF959595;
    static inline QRgb light3 = 0xFFFFFFFF;
    static inline QRgb ultraLight = 0xFFFFFFFF;
    static inline QRgb buttonColor = 0xFF2D2D2D;
    static inline QRgb circleButton = 0xFF3C3C3C;
    static inline QRgb bottomDrawerColor = 0xFF0F0F0F;
    static inline QRgb soundboardBackground1 = 0xFF191919;
    static inline QRgb soundboardBackground2 = 0xFF2E2D30;

    static inline bool useOldColorPalette = false;

    // 22 % of the way from FF282828 to the primary accent colour, on every read.
    static QColor playingColorOutsideWheel();

    static void applyPalette(bool legacy);
};

class AccentColors {
public:
    static inline QString colorHexPri = QStringLiteral("5b58dc");
    static inline QString colorHexSec = QStringLiteral("DC5897");
    static inline QRgb color1 = 0xFF5B58DC;
    static inline QRgb color2 = 0xFFDC5897;
    static inline QRgb icon = 0xFFA4A1B2;
    static inline QRgb fontColor = 0xFFFFFFFF;

    // Throws std::invalid_argument on a text that is not a hexadecimal number; nothing
    // changes then.
    static void changeColor(const QString& primary, const QString& secondary,
                            const std::optional<QString>& foreground = std::nullopt);

    // Digits without prefix, either case; alpha is always forced to FF, so eight digits
    // lose their own alpha. Throws std::invalid_argument on anything else.
    static QRgb _parseHexColor(const QString& text);
};

class GradientColors {
public:
    // Kept: rebuilt only by updateGradientAccent.
    static QLinearGradient gradientAccent(const QRectF& rect);
    static QLinearGradient darkGrad(const QRectF& rect);
    static QLinearGradient background(const QRectF& rect);
    static void updateGradientAccent();

    // The colours gradientAccent was last built from.
    static QRgb gradientAccentStart();
    static QRgb gradientAccentEnd();
};

// The colour reader of skin texts: one leading '#' is dropped, the digits are read as an
// integer, 0xFF000000 is added and the low 32 bits kept. Six digits give an opaque colour;
// eight digits come out with their alpha plus FF, wrapped. nullopt for anything that is
// not a hexadecimal number.
std::optional<QRgb> hexColor(const QString& text);

}  // namespace lw
