#pragma once

// One running program per user session: the first start holds a lock file and listens on
// a local socket, both in the user's runtime folder; a later start hands its argument
// (a lorewell:// link or a preset file's address) to the first and ends.

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lw::host {

// The argument as the running program takes it: a lorewell:// link unchanged, a path
// (relative to `workingDirectory`) or file address of a ".lwpreset" as a file:// address.
// Anything else is refused (none).
std::optional<QString> normaliseLinkArgument(const QString& argument, const QString& workingDirectory);

class SingleInstance : public QObject {
public:
    // Longest forwarded text accepted; a link or a path is far shorter.
    static constexpr int kMaxMessageBytes = 8192;
    // Longest answer a later start reads: the first program says "ok".
    static constexpr int kMaxAnswerBytes = 64;
    // A later start writes its message as soon as it is connected: a peer that has not
    // finished its message within this is dropped.
    static constexpr int kPeerPatienceMs = 5000;
    // Peers served at once; a further one drops the oldest.
    static constexpr int kMaxPeers = 32;

    // `folder`: where the lock and the socket live (the user's runtime folder).
    explicit SingleInstance(QString folder, int peerPatienceMs = kPeerPatienceMs);
    ~SingleInstance() override;

    // The user's runtime folder ($XDG_RUNTIME_DIR, else Qt's runtime location) + "/lorewell".
    static QString defaultFolder();

    // True when this process is the first: it holds the lock and listens from now on. A
    // lock whose holder does not answer on the socket is stale, whatever it holds (a crash
    // or a full disk leaves it empty or cut off); what lies at the lock's or the socket's
    // name and is no file of that kind (a folder, a link, a named pipe) is set aside, and
    // the claim goes on. Neither name is ever opened in a way that waits.
    bool claim();
    // Hands `message` (may be empty) to the first instance; true once it confirmed. A first
    // instance that does not listen within `timeoutMs` is given up; one that took the
    // message is waited for until it answers or ends, or stays silent for minutes.
    static bool forward(const QString& folder, const QString& message, int timeoutMs = 5000);

    // Called with each forwarded non-empty message, on the event loop.
    void setReceiver(std::function<void(const QString&)> receiver) { m_receiver = std::move(receiver); }
    QString socketPath() const;
    QString lockPath() const;
    // Peers connected now whose message has not been answered yet.
    int peersBeingServed() const;

private:
    void acceptConnections();
    bool firstInstanceAnswers() const;
    // Takes `socket` off the peers being served; false when it was not among them.
    bool forgetPeer(QLocalSocket* socket);

    QString m_folder;
    int m_peerPatienceMs;
    std::unique_ptr<QLockFile> m_lock;
    // Before the server: its connections, its children, leave this list as they go.
    std::vector<QLocalSocket*> m_peers;
    QLocalServer m_server;
    std::function<void(const QString&)> m_receiver;
};

}  // namespace lw::host
