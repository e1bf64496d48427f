#pragma once

// One running program per user session: the first start holds a lock file and listens on
// a local socket, both in the user's runtime folder; a later start hands its argument
// (a lorewell:// link or a preset file's address) to the first and ends.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lw::host {

// The argument as the running program takes it: a lorewell:// link unchanged, a path
// (relative to `workingDirectory`) or file address of a ".lwpreset" as a file:// address.
// Anything else is refused (none).
std::optional<QString> normaliseLinkArgument(const QString& argument, const QString& workingDirectory);

class SingleInstance : public QObject {
public:
    // Longest forwarded text accepted; a link or a path is far shorter.
    static constexpr int kMaxMessageBytes = 8192;

    // `folder`: where the lock and the socket live (the user's runtime folder).
    explicit SingleInstance(QString folder);
    ~SingleInstance() override;

    // The user's runtime folder ($XDG_RUNTIME_DIR, else Qt's runtime location) + "/lorewell".
    static QString defaultFolder();

    // True when this process is the first: it holds the lock and listens from now on.
    bool claim();
    // Hands `message` (may be empty) to the first instance; true once it confirmed. A first
    // instance that does not listen within `timeoutMs` is given up; one that took the
    // message is waited for until it answers or ends, or stays silent for minutes.
    static bool forward(const QString& folder, const QString& message, int timeoutMs = 5000);

    // Called with each forwarded non-empty message, on the event loop.
    void setReceiver(std::function<void(const QString&)> receiver) { m_receiver = std::move(receiver); }
    QString socketPath() const;

private:
    void acceptConnections();

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
    std::function<void(const QString&)> m_receiver;
};

}  // namespace lw::host
