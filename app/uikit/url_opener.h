#pragma once

// The system's URL opener behind an interface, so that tests see what would be opened.

#include <QUrl>

namespace lw {

class IUrlOpener {
public:
    virtual ~IUrlOpener() = default;
    virtual bool canOpen(const QUrl& url) = 0;
    // `external`: in another application (the browser) rather than in-app.
    virtual bool open(const QUrl& url, bool external) = 0;
};

// The desktop's opener (QDesktopServices) unless a test has installed another.
IUrlOpener& urlOpener();

class ScopedUrlOpener {
public:
    explicit ScopedUrlOpener(IUrlOpener& opener);
    ~ScopedUrlOpener();
    ScopedUrlOpener(const ScopedUrlOpener&) = delete;
    ScopedUrlOpener& operator=(const ScopedUrlOpener&) = delete;

private:
    IUrlOpener* m_previous;
};

}  // namespace lw
