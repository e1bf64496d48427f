#include "single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "services/state_file.h"

namespace lw::host {

namespace {

// Sets what lies at `path` aside under the program's one naming of such entries: the user can
// still look at it, and it is in the way no longer.
bool setAside(const QString& path) {
    const std::optional<std::filesystem::path> aside = setStateFileAside(QFile::encodeName(path).toStdString());
    if (!aside) {
        return false;
    }
    std::fprintf(stderr, "Lorewell: %s was in the way; it was set aside as %s\n", QFile::encodeName(path).constData(),
                 aside->c_str());
    return true;
}

// What lies at `path` and is not of the kind `mode` names (S_IFREG, S_IFSOCK, S_IFDIR),
// a link included, is set aside. Examined without following a link or opening anything.
void setAsideUnlessKind(const QString& path, mode_t kind) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        return;
    }
    if ((status.st_mode & S_IFMT) != kind) {
        setAside(path);
    }
}

}  // namespace

std::optional<QString> normaliseLinkArgument(const QString& argument, const QString& workingDirectory) {
    const QString text = argument.trimmed();
    if (text.isEmpty() || text.size() > SingleInstance::kMaxMessageBytes) {
        return std::nullopt;
    }
    if (text.startsWith(QStringLiteral("lorewell:"), Qt::CaseInsensitive)) {
        const QUrl link(text, QUrl::StrictMode);
        if (!link.isValid()) {
            return std::nullopt;
        }
        return text;
    }
    QString path;
    if (text.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) {
        const QUrl address(text, QUrl::StrictMode);
        if (!address.isValid() || !address.isLocalFile()) {
            return std::nullopt;
        }
        path = address.toLocalFile();
    } else if (text.contains(QStringLiteral("://"))) {
        // Another scheme's address: nothing this program opens.
        return std::nullopt;
    } else {
        path = QDir(workingDirectory).absoluteFilePath(text);
    }
    path = QDir::cleanPath(path);
    if (!path.endsWith(QStringLiteral(".lwpreset"), Qt::CaseInsensitive)) {
        return std::nullopt;
    }
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

SingleInstance::SingleInstance(QString folder, int peerPatienceMs)
    : m_folder(std::move(folder)), m_peerPatienceMs(peerPatienceMs) {}

SingleInstance::~SingleInstance() {
    m_server.close();
    if (m_lock) {
        m_lock->unlock();
    }
}

QString SingleInstance::defaultFolder() {
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QFileInfo(runtime).isDir()) {
        runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    }
    return runtime + QStringLiteral("/lorewell");
}

QString SingleInstance::socketPath() const { return m_folder + QStringLiteral("/instance.socket"); }

QString SingleInstance::lockPath() const { return m_folder + QStringLiteral("/instance.lock"); }

int SingleInstance::peersBeingServed() const { return static_cast<int>(m_peers.size()); }

bool SingleInstance::firstInstanceAnswers() const {
    // A local socket is connected at once or refused at once: only a listening program
    // takes the connection, whether or not its event loop turns yet.
    QLocalSocket probe;
    probe.connectToServer(socketPath());
    const bool answers = probe.waitForConnected(1000);
    probe.abort();
    return answers;
}

bool SingleInstance::claim() {
    setAsideUnlessKind(m_folder, S_IFDIR);
    QDir().mkpath(m_folder);
    // Only the user reaches the socket: the folder is private.
    QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The lock file is read when it is not ours to take: a named pipe there would stall the
    // read for good, and what a link leads to is not ours at all.
    setAsideUnlessKind(lockPath(), S_IFREG);
    // Before it removes a dead program's lock, the toolkit takes a lock of its own beside it
    // and reads what it finds there.
    setAsideUnlessKind(lockPath() + QStringLiteral(".rmlock"), S_IFREG);
    setAsideUnlessKind(socketPath(), S_IFSOCK);
    m_lock = std::make_unique<QLockFile>(lockPath());
    // A lock whose holder has died is taken over at once.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        // The lock's content can only say that a process of that number lived on a host of
        // that name; an empty or cut-off lock says nothing and would hold every later start
        // off for good. A running first program listens on the socket: one that does not
        // answer there holds nothing. Removing a stale lock takes the file's own lock first,
        // so a program that has just taken it and is about to listen keeps it.
        if (m_lock->error() != QLockFile::LockFailedError || firstInstanceAnswers() || !m_lock->removeStaleLockFile() ||
            !m_lock->tryLock(0)) {
            m_lock.reset();
            return false;
        }
    }
    // A socket file left by a program that died is ours to replace: we hold the lock.
    QLocalServer::removeServer(socketPath());
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(socketPath())) {
        qWarning("Lorewell: cannot listen for later starts: %s", qPrintable(m_server.errorString()));
    }
    QObject::connect(&m_server, &QLocalServer::newConnection, this, [this] { acceptConnections(); });
    return true;
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        // Any process of the user can connect: however many do and say nothing, the oldest
        // goes when the next comes, and each goes after a while.
        if (static_cast<int>(m_peers.size()) >= kMaxPeers) {
            QLocalSocket* oldest = m_peers.front();
            m_peers.erase(m_peers.begin());
            oldest->abort();
            oldest->deleteLater();
        }
        m_peers.push_back(socket);
        QObject::connect(socket, &QObject::destroyed, this, [this, socket] { forgetPeer(socket); });
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto buffer = std::make_shared<QByteArray>();
        const auto serve = [this, socket, buffer] {
            // Never more than a message and its newline is held.
            while (socket->bytesAvailable() > 0 && !buffer->contains('\n') && buffer->size() <= kMaxMessageBytes) {
                *buffer += socket->read(kMaxMessageBytes + 1 - buffer->size());
            }
            const qsizetype end = buffer->indexOf('\n');
            if (end < 0) {
                if (buffer->size() > kMaxMessageBytes) {
                    forgetPeer(socket);
                    socket->abort();
                }
                return;
            }
            if (!forgetPeer(socket)) {
                return;
            }
            const QString message = QString::fromUtf8(buffer->left(end));
            socket->write("ok\n");
            socket->flush();
            socket->disconnectFromServer();
            // Checked again here: the sender is any process of this user.
            if (!message.isEmpty() && m_receiver) {
                if (const auto link = normaliseLinkArgument(message, QDir::rootPath())) {
                    m_receiver(*link);
                }
            }
        };
        QObject::connect(socket, &QLocalSocket::readyRead, this, serve);
        QTimer::singleShot(m_peerPatienceMs, socket, [this, socket, serve] {
            // A loop that was busy may meet the time-out before the message that came in
            // time: what is there is served first.
            if (socket->bytesAvailable() == 0) {
                socket->waitForReadyRead(0);
            }
            serve();
            if (forgetPeer(socket)) {
                socket->abort();
                socket->deleteLater();
            }
        });
    }
}

bool SingleInstance::forgetPeer(QLocalSocket* socket) {
    const auto it = std::find(m_peers.begin(), m_peers.end(), socket);
    if (it == m_peers.end()) {
        return false;
    }
    m_peers.erase(it);
    return true;
}

namespace {
constexpr int kAnswerPatienceMs = 3 * 60 * 1000;
}  // namespace

bool SingleInstance::forward(const QString& folder, const QString& message, int timeoutMs) {
    const QString path = folder + QStringLiteral("/instance.socket");
    QDeadlineTimer deadline(timeoutMs);
    // The first program may still be on its way to listening.
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (socket.waitForConnected(static_cast<int>(std::min<qint64>(500, deadline.remainingTime())))) {
            QDeadlineTimer answerDeadline(kAnswerPatienceMs);
            socket.write(message.toUtf8() + '\n');
            while (socket.bytesToWrite() > 0) {
                if (!socket.waitForBytesWritten(static_cast<int>(answerDeadline.remainingTime()))) {
                    return false;
                }
            }
            // The message is with the first program now, which takes it once its event loop
            // turns: it may still be loading its library or busy for a while on a loaded
            // machine. Giving up soon would report a link as lost that it then opens; its
            // answer, or the connection closing because it ended, decides. Only a program
            // that stays silent for minutes is taken as hung, so this start still ends.
            QByteArray answer;
            // A first program says "ok" and a newline: more than a short line is no answer of it.
            const auto readSome = [&] { answer += socket.read(kMaxAnswerBytes + 1 - answer.size()); };
            // The wait for the message to go out reads too: the answer may be here already,
            // and waiting for more of it would wait for bytes that never come.
            while (!answer.contains('\n') && answer.size() <= kMaxAnswerBytes) {
                if (socket.bytesAvailable() == 0 &&
                    !socket.waitForReadyRead(static_cast<int>(answerDeadline.remainingTime()))) {
                    readSome();
                    break;
                }
                readSome();
            }
            const qsizetype end = answer.indexOf('\n');
            return end >= 0 && answer.left(end) == "ok";
        }
        QThread::msleep(50);
    }
    return false;
}

}  // namespace lw::host
