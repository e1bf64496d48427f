#include "uikit/web_view.h"

#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace lw {

namespace {

// The folder of the library (or program) this code was linked into.
std::filesystem::path ownFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&webViewFactory), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    return std::filesystem::path(info.dli_fname).parent_path();
}

// Opens the web engine's library once; its loading registers the factory. The reason it
// could not be opened, or empty.
const std::string& openWebViewLibrary() {
    static const std::string failure = [] {
        const std::filesystem::path path = ownFolder() / LW_WEB_VIEW_LIBRARY_NAME;
        if (dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr) {
            const char* reason = dlerror();
            return std::string(reason != nullptr ? reason : "unknown error");
        }
        return std::string();
    }();
    return failure;
}

}  // namespace

WebViewFactory& webViewFactory() {
    static WebViewFactory factory;
    return factory;
}

WebViewFactory availableWebViewFactory() {
    if (!webViewFactory()) {
        const std::string& failure = openWebViewLibrary();
        if (!webViewFactory()) {
            const std::string reason = failure.empty() ? "it registered no web view" : failure;
            return [reason](const QUrl&, WebViewEvents, QWidget*) -> std::unique_ptr<IWebView> {
                throw std::runtime_error("The web view library could not be opened: " + reason);
            };
        }
    }
    return webViewFactory();
}

}  // namespace lw
