#pragma once

// The web view on Qt WebEngine. Its own library, so only the programs that show a web page
// link the engine; linking it registers the view as the process's web view factory.

#include "uikit/web_view.h"

namespace lw {

std::unique_ptr<IWebView> createWebEngineView(const QUrl& initial, WebViewEvents events, QWidget* parent);

// Call before the application object is made: Chromium's sandbox cannot run as root (as CI
// containers and headless test runs do), so there it is switched off through
// QTWEBENGINE_DISABLE_SANDBOX.
void prepareWebEngine();

// Installs createWebEngineView as webViewFactory(); the library does so when it is loaded.
void registerWebEngineView();

}  // namespace lw
