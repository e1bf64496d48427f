#include "uikit/web_view.h"

namespace lw {

WebViewFactory& webViewFactory() {
    static WebViewFactory factory;
    return factory;
}

}  // namespace lw
