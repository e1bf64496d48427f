#include "plugin_registry.h"

#include "vyx_bridge/vyx_bridge.h"

namespace lw::host {

const std::vector<PluginRegistration>& generatedPlugins() {
    static const std::vector<PluginRegistration> plugins = {
        {"AppLinksPlugin", nullptr},            // deep-link delivery
        {"MediaSessionPlugin", nullptr},        // system media controls
        {"AudioSessionPlugin", nullptr},        // audio session configuration
        {"AudioPreviewPlayerPlugin", nullptr},  // audio file player for previews
        {"ConnectivityPlugin", nullptr},        // network connectivity monitor
        {"DesktopWindowPlugin", nullptr},       // desktop window sizing
        {"DeviceInfoPlugin", nullptr},          // device identifier and model
        {"FilePickerPlugin", nullptr},          // file picker
        {"CloudAnalyticsPlugin", nullptr},      // cloud analytics events
        {"CloudAuthPlugin", nullptr},           // cloud authentication
        {"CloudCorePlugin", nullptr},           // cloud platform core
        {"CloudCrashReportsPlugin", nullptr},   // cloud crash reports
        {"CloudStoragePlugin", nullptr},        // cloud file storage
        {"WebViewPlugin", nullptr},             // web view
        {"SecureStoragePlugin", nullptr},       // secure key/value store
        {"StoreReviewPlugin", nullptr},         // store review prompt
        {"PackageInfoPlugin", nullptr},         // application version and build number
        {"BuildInfoPlugin", nullptr},           // application version and build number (second provider)
        {"PathProviderPlugin", nullptr},        // standard directories
        {"ObjectDatabasePlugin", nullptr},      // embedded object database
        {"ScreenInfoPlugin", nullptr},          // screen information
        {"SharePlugin", nullptr},               // share sheet
        {"PreferencesFilePlugin", nullptr},     // preferences file store
        {"SqlDatabasePlugin", nullptr},         // embedded SQL database
        {"UrlLauncherPlugin", nullptr},         // URL opener
        {"KeepAwakePlugin", nullptr},           // keep-awake switch
        {"WindowManagerPlugin", nullptr},       // window manager
        // Last: its channel must exist before the App's engine start-up calls it, and it
        // relies on nothing the others register.
        {"VyxBridgePlugin", &VyxBridgePlugin_RegisterWithRegistrar},
    };
    return plugins;
}

std::vector<std::string> RegisterGeneratedPlugins(const VyxPluginRegistrar* registry) {
    std::vector<std::string> registered;
    for (const PluginRegistration& plugin : generatedPlugins()) {
        if (plugin.registerWithRegistrar != nullptr) {
            plugin.registerWithRegistrar(registry);
        }
        registered.emplace_back(plugin.name);
    }
    return registered;
}

}  // namespace lw::host
