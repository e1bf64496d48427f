#pragma once

// The application's one theme and where the screens read it. The root builds the theme once,
// after start-up has fixed the palette, and registers it here; screens shown outside the
// root (previews, tests) read a theme built from the palette of the moment.

#include <QRgb>
#include <QString>

namespace lw {

struct AppTheme {
    QRgb primary = 0;
    QRgb onPrimary = 0;
    QRgb secondary = 0;
    QRgb onSecondary = 0;
    QRgb error = 0;
    QRgb snackBarBackground = 0;
    QRgb snackBarText = 0;
    double snackBarElevation = 0;
    bool snackBarFloating = false;
    QRgb textFieldFocusedUnderline = 0;
    double textFieldFocusedRadius = 0;
    QString fontFamily;

    static AppTheme _buildDarkTheme();
};

// The registered theme; without one, a theme of the current palette.
AppTheme appTheme();
void registerAppTheme(const AppTheme& theme);
// Forgets the registered theme (the root's end, and tests).
void clearAppTheme();

}  // namespace lw
