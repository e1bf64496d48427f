// Files the program opens by a name someone else can place: the operator's backend settings
// and the CA file they name, and the pictures of the installed content. Each is a regular
// file of a natural size, or refused at once, without waiting on a pipe, reading a device or
// searching a folder.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "backend/lwsih.h"
#include "services/lw_exceptions.h"
#include "shell/service_locator_startup.h"
#include "uikit/file_image.h"

namespace lw {
namespace {

namespace fs = std::filesystem;

class NoSettings : public ILWSIH {
public:
    Task<std::string> get(LWSIKey) const override { co_return std::string(); }
    std::string getSync(LWSIKey) const override { return {}; }
};

void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A file that says it holds three gigabytes and takes no room.
void makeSparse(const fs::path& path) {
    writeFile(path, "");
    fs::resize_file(path, std::uintmax_t{3} << 30);
}

struct PlacedCase {
    const char* name;
    // Puts what the case names at the path.
    std::function<void(const fs::path&)> place;
};

std::vector<PlacedCase> hostileEntries() {
    return {
        {"named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"link to an endless device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
        {"sparse file of 3 GB", makeSparse},
        {"folder", [](const fs::path& p) { fs::create_directories(p / "below"); }},
        {"missing", [](const fs::path&) {}},
    };
}

TEST(BackendSettingsFile, WhatIsNoSmallRegularFileIsRefusedAtOnceNamingTheFile) {
    for (const PlacedCase& c : hostileEntries()) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const fs::path settings = fs::path(folder.path().toStdString()) / "backend.json";
        c.place(settings);
        try {
            BackendSettingsOverride::fromFile(std::make_shared<NoSettings>(), settings.string());
            ADD_FAILURE() << "accepted";
        } catch (const LWException& error) {
            EXPECT_NE(error.message().find("The backend settings file " + settings.string()), std::string::npos)
                << error.message();
        }
    }
}

// The CA file is named inside the settings; a missing one at the root, where a search for
// certificates would walk the working folder, is refused as the others are.
TEST(BackendSettingsFile, ACaFileThatIsNoSmallRegularFileIsRefused) {
    std::vector<PlacedCase> cases = hostileEntries();
    cases.push_back({"the root", {}});
    for (const PlacedCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const fs::path base(folder.path().toStdString());
        fs::path ca = base / "ca.pem";
        if (c.place) {
            c.place(ca);
        } else {
            ca = "/";
        }
        writeFile(base / "backend.json",
                  R"({"entries": {"VornProductionAssetUri": "127.0.0.1:1"}, "caFile": ")" + ca.string() + "\"}");
        try {
            BackendSettingsOverride::fromFile(std::make_shared<NoSettings>(), (base / "backend.json").string());
            ADD_FAILURE() << "accepted";
        } catch (const LWException& error) {
            EXPECT_NE(error.message().find("names no readable CA"), std::string::npos) << error.message();
        }
    }
}

// A well-formed document past the bound is refused for its size, not read on.
TEST(BackendSettingsFile, ASettingsFilePastItsBoundIsRefusedForItsSize) {
    QTemporaryDir folder;
    const fs::path settings = fs::path(folder.path().toStdString()) / "backend.json";
    const std::string document = R"({"entries": {"BannerPagesHost": "pages.invalid"}})";
    writeFile(settings, document + std::string(BackendSettingsOverride::kMaxSettingsBytes, ' '));
    try {
        BackendSettingsOverride::fromFile(std::make_shared<NoSettings>(), settings.string());
        ADD_FAILURE() << "accepted";
    } catch (const LWException& error) {
        EXPECT_NE(error.message().find("is larger than"), std::string::npos) << error.message();
    }
    writeFile(settings, document + std::string(BackendSettingsOverride::kMaxSettingsBytes - document.size(), ' '));
    EXPECT_EQ(BackendSettingsOverride::fromFile(std::make_shared<NoSettings>(), settings.string())
                  ->getSync(LWSIKey::BannerPagesHost),
              "pages.invalid");
}

TEST(BackendSettingsFile, ALinkTheOperatorMadeToASmallSettingsFileIsRead) {
    QTemporaryDir folder;
    const fs::path base(folder.path().toStdString());
    writeFile(base / "real.json", R"({"entries": {"BannerPagesHost": "pages.invalid"}})");
    fs::create_symlink(base / "real.json", base / "backend.json");
    const auto settings =
        BackendSettingsOverride::fromFile(std::make_shared<NoSettings>(), (base / "backend.json").string());
    EXPECT_EQ(settings->getSync(LWSIKey::BannerPagesHost), "pages.invalid");
}

TEST(FileImage, OnlyARegularFileOfBoundedSizeIsDecoded) {
    QTemporaryDir folder;
    const fs::path base(folder.path().toStdString());
    QImage picture(4, 3, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    writeFile(base / "icon.png", png.toStdString());
    EXPECT_EQ(readFileImage((base / "icon.png").string()).size(), QSize(4, 3));
    EXPECT_TRUE(readFileImage((base / "icon.png").string(), static_cast<std::size_t>(png.size()) - 1).isNull());

    std::vector<PlacedCase> cases = hostileEntries();
    cases.push_back({"link to a picture", [&](const fs::path& p) { fs::create_symlink(base / "icon.png", p); }});
    for (const PlacedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = base / (std::string("case-") + c.name);
        c.place(path);
        EXPECT_TRUE(readFileImage(path.string()).isNull());
    }
}

}  // namespace
}  // namespace lw
