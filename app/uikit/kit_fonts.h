#pragma once

// The kit's fonts: Poppins ships inside the library as resources; Material Icons comes
// from the system's font package. Loaded once at start-up, before the first screen.

#include <QStringList>

namespace lw {

struct KitFontsReport {
    QStringList loaded;   // family names registered
    QStringList missing;  // files that could not be read or registered
};

// Registers the fonts with QFontDatabase; calling it again does nothing.
KitFontsReport loadKitFonts();

}  // namespace lw
