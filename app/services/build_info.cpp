/*
 * Turns compile-time values into tables of name and value texts, grouped by subject. The device id
 * is the one fact looked up at run time, through DeviceIdStorage, so the tables are built on each
 * call and not kept. getBuildInfo joins the groups into a single table.
 */
#include "services/build_info.h"

#include <QtGlobal>

#include "build_info_values.h"
#include "services/device_info.h"

namespace lw {

BuildInfoProvider& BuildInfoProvider::instance() {
    static BuildInfoProvider provider;
    return provider;
}

std::string BuildInfoProvider::appVersion() { return LW_APP_VERSION; }

// A device id that is not there is no failure: its row then reads "Unknown Device ID", so the
// table has the same rows in either case.
TextMap BuildInfoProvider::general() const {
    return {
        {"App version", LW_APP_VERSION},
        {"Engine version", LW_ENGINE_VERSION},
        {"Build title", ""},
        {"Build signed", "True"},
        {"Build timestamp", LW_BUILD_TIMESTAMP},
        {"Vorn", "Public/Production"},
        {"VornDeviceid", DeviceIdStorage::instance().deviceId().value_or("Unknown Device ID")},
        {"Code obfuscation", "False"},
    };
}

TextMap BuildInfoProvider::buildTools() const {
    return {
        {"Compiler version", LW_COMPILER},
        {"Qt version", QT_VERSION_STR},
        {"CMake version", LW_CMAKE_VERSION},
        {"Build system", LW_BUILD_SYSTEM},
    };
}

TextMap BuildInfoProvider::sourceRevisions() const {
    // Engine, plug-in and application come from one repository.
    return {
        {"VyxEngine git hash", LW_GIT_HASH}, {"VyxEngine git dateTime", LW_GIT_DATETIME},
        {"VyxBridge git hash", LW_GIT_HASH}, {"VyxBridge git dateTime", LW_GIT_DATETIME},
        {"Lorewell git hash", LW_GIT_HASH},  {"Lorewell git dateTime", LW_GIT_DATETIME},
    };
}

TextMap BuildInfoProvider::platformTools() const {
    return {
        {"Build platform", LW_BUILD_OS},
        {"Package manager", "dpkg"},
    };
}

TextMap BuildInfoProvider::getBuildInfo() const {
    TextMap all = general();
    // The rows of general() are already in place; the other groups follow in the order listed
    // here, and nothing merges rows that share a name.
    for (const TextMap& part : {buildTools(), sourceRevisions(), platformTools()}) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

bool BuildInfoProvider::codeObfuscationEnabled() const {
    for (const auto& [key, value] : general()) {
        if (key == "Code obfuscation") {
            return value == "True";
        }
    }
    return false;
}

}  // namespace lw
