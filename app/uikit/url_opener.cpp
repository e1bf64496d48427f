/*
 * Gives out the opener in use: the one a ScopedUrlOpener has installed, else a shared desktop one.
 * Nested scopes must end in reverse order, as each puts back the pointer it found.
 */
#include "uikit/url_opener.h"

#include <QDesktopServices>

namespace lw {

namespace {

class DesktopUrlOpener : public IUrlOpener {
public:
    bool canOpen(const QUrl& url) override { return url.isValid() && !url.scheme().isEmpty(); }
    // The desktop opens every URL in the application registered for it.
    bool open(const QUrl& url, bool) override { return QDesktopServices::openUrl(url); }
};

IUrlOpener*& installedOpener() {
    static IUrlOpener* opener = nullptr;
    return opener;
}

}  // namespace

IUrlOpener& urlOpener() {
    if (installedOpener()) {
        return *installedOpener();
    }
    static DesktopUrlOpener desktop;
    return desktop;
}

// Only the address is kept, so the opener must outlive this object.
ScopedUrlOpener::ScopedUrlOpener(IUrlOpener& opener) : m_previous(installedOpener()) { installedOpener() = &opener; }

ScopedUrlOpener::~ScopedUrlOpener() { installedOpener() = m_previous; }

}  // namespace lw
