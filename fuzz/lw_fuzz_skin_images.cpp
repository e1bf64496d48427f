// A skin package from outside: imported through the real private import, then the skin
// list built from the installed files as the skin screen and the soundboard build it, and
// each skin's background and icon decoded and painted the way the soundboard's background
// and logo button paint them. The input is a list of the package's files (fuzz_install.h),
// so that the fuzzer mutates the images and the descriptor's image names directly.
//
// Besides the sanitizers, a finding is a skin image that is not a file inside its own skin
// folder (a package names its images; it may not show, or block on, any other file on the
// disk), and a file written outside the world's folders.

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

#include "catalogue/alias_repository.h"
#include "fuzz_install.h"
#include "presets/skin.h"

namespace {

namespace fs = lw_fuzz::fs;

lw_fuzz::InstallWorld& world() {
    static lw_fuzz::InstallWorld world([](lw_fuzz::InstallWorld&) {});
    return world;
}

// The image must be a plain file below the skin's folder, links resolved.
void expectInsideSkinFolder(const fs::path& folder, const std::string& image, const char* what) {
    std::error_code error;
    const fs::path resolvedFolder = fs::weakly_canonical(folder, error);
    const fs::path resolvedImage = fs::weakly_canonical(image, error);
    const fs::path relative = resolvedImage.lexically_relative(resolvedFolder);
    if (error || relative.empty() || *relative.begin() == ".." || *relative.begin() == ".") {
        lw_fuzz::finding(std::string(what) + " outside its skin folder: " + image);
    }
    if (!fs::is_regular_file(resolvedImage, error)) lw_fuzz::finding(std::string(what) + " is not a file: " + image);
}

// Decoded and painted as the soundboard does: covering a small area, centred.
void paint(const std::string& file, double opacity) {
    const QImage image(QString::fromStdString(file));
    QImage area(64, 36, QImage::Format_ARGB32_Premultiplied);
    area.fill(Qt::black);
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return;
    QPainter painter(&area);
    painter.setOpacity(opacity);
    const QSizeF scaled = QSizeF(image.size()).scaled(QSizeF(area.size()), Qt::KeepAspectRatioByExpanding);
    painter.drawImage(QRectF(QPointF(32 - scaled.width() / 2, 18 - scaled.height() / 2), scaled), image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "lw_fuzz_skin_images";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
    lw_fuzz::InstallWorld& w = world();
    w.begin();
    const fs::path package = w.privateFolder() / "skin.zip";
    if (!lw_fuzz::writeZip(package, lw_fuzz::entriesOf(data, size))) {
        w.end();
        return 0;
    }
    (void)w.import(std::vector<fs::path>{package});
    w.expectNothingOutside();

    auto files = std::make_shared<lw::AssetFileManager>(w.content());
    lw::SkinMetadataRepository skins(std::make_shared<lw::VaultAliasDataProvider>(), w.deps().skinStore, files);
    const lw::SkinList list = lw_fuzz::finish(skins.loadSkins());
    for (const lw::Skin& skin : *list) {
        const fs::path folder = skin.assetVariantId() ? w.content() / skin.id() : w.content() / "private" / skin.id();
        expectInsideSkinFolder(folder, skin.backgroundImage(), "background image");
        if (skin.iconImage()) expectInsideSkinFolder(folder, *skin.iconImage(), "icon");
        paint(skin.backgroundImage(), skin.backgroundOpacity());
        if (skin.iconImage()) paint(*skin.iconImage(), 1.0);
    }
    w.end();
    return 0;
}
