/*
 * Registers a fixed list of font files with Qt and sorts the outcome into families loaded and
 * files missing.
 */
#include "uikit/kit_fonts.h"

#include <QFile>
#include <QFontDatabase>

namespace lw {

namespace {
const char* const kFontFiles[] = {
    ":/assets/fonts/poppins-latin-400-normal.woff",
    ":/assets/fonts/poppins-latin-700-normal.woff",
    ":/assets/fonts/poppins-latin-800-normal.woff",
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf",
};
}  // namespace

KitFontsReport loadKitFonts() {
    // The lambda runs on the first call only, so a file that failed then is not tried again.
    static const KitFontsReport report = [] {
        KitFontsReport r;
        for (const char* file : kFontFiles) {
            const int id = QFontDatabase::addApplicationFont(QString::fromUtf8(file));
            if (id < 0) {
                r.missing << QString::fromUtf8(file);
                continue;
            }
            for (const QString& family : QFontDatabase::applicationFontFamilies(id)) {
                // Files that differ only in weight can share a family name, so repeats are
                // dropped.
                if (!r.loaded.contains(family)) {
                    r.loaded << family;
                }
            }
        }
        return r;
    }();
    return report;
}

}  // namespace lw
