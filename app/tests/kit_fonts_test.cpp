#include "uikit/kit_fonts.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>

namespace lw::test {
namespace {

TEST(KitFontsTest, PoppinsShipsWithTheLibrary) {
    const KitFontsReport report = loadKitFonts();
    EXPECT_TRUE(report.loaded.contains("Poppins"));
    QFont bold("Poppins");
    bold.setWeight(QFont::Bold);
    EXPECT_EQ(QFontInfo(bold).family(), "Poppins");
    EXPECT_TRUE(QFontDatabase::styles("Poppins").size() >= 2);
    // The icon font comes from the system's package: loaded when installed, else named.
    const QString icons = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
    EXPECT_EQ(report.loaded.contains("Material Icons"), QFile::exists(icons));
    EXPECT_EQ(report.missing.contains(icons), !QFile::exists(icons));
    // A second call registers nothing twice.
    EXPECT_EQ(loadKitFonts().loaded, report.loaded);
}

}  // namespace
}  // namespace lw::test
