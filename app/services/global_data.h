#pragma once

// The process-wide facts that every part of the application reads: developer mode, the
// data paths, the current user, the cloud switches and the pending file intent.

#include <optional>
#include <string>

#include "runtime/reactive.h"

namespace lw {

class GlobalDataGeneral {
public:
    bool devMenuEnabled() const { return m_devMenuEnabled; }
    // Logs "DevMenu-enabled changed to : " and the value.
    void setDevMenuEnabled(bool enabled);

    // "devPreferPrivateAssets" as the program holds it: set from the secure store at start
    // and by the developer settings; on until then, like the stored setting when absent.
    bool preferPrivateAssets() const { return m_preferPrivateAssets; }
    void setPreferPrivateAssets(bool prefer) { m_preferPrivateAssets = prefer; }

private:
    bool m_devMenuEnabled = false;
    bool m_preferPrivateAssets = true;
};

struct GlobalFilePaths {
    std::string databasePath;
    std::string contentPath;
    std::string downloadPath;
};

struct GlobalDataUser {
    std::string email;
    std::string name;
};

struct GlobalCloud {
    bool auth = false;
    bool core = false;
    bool storage = false;
    bool crashReports = false;
    bool analytics = false;
};

// The pending initial file intent; the router and the splash page listen for changes.
class IntentData {
public:
    const std::optional<std::string>& initialFileIntent() const { return m_initialFileIntent; }
    void setInitialFileIntent(std::string intent);
    void clearInitialFileIntent();
    Stream<std::optional<std::string>>& changes() { return m_changes; }

private:
    std::optional<std::string> m_initialFileIntent;
    Stream<std::optional<std::string>> m_changes;
};

class GlobalData {
public:
    static GlobalData& instance();
    // Tests: a fresh record with the defaults.
    static void resetInstance();

    GlobalDataGeneral general;
    GlobalFilePaths filePaths;
    GlobalDataUser user;
    GlobalCloud cloud;
    IntentData intentData;
};

namespace Util {
bool isDeveloper();
// Standard output, in developer mode only.
void print(std::string_view text);
}  // namespace Util

}  // namespace lw
