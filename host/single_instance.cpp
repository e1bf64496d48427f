#include "single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

namespace lw::host {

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

SingleInstance::SingleInstance(QString folder) : m_folder(std::move(folder)) {}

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

bool SingleInstance::claim() {
    QDir().mkpath(m_folder);
    // Only the user reaches the socket: the folder is private.
    QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_lock = std::make_unique<QLockFile>(m_folder + QStringLiteral("/instance.lock"));
    // A lock whose holder has died is taken over at once.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        m_lock.reset();
        return false;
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
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf('\n');
            if (end < 0) {
                if (buffer->size() > kMaxMessageBytes) {
                    socket->abort();
                }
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
        });
    }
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
            socket.write(message.toUtf8() + '\n');
            if (!socket.waitForBytesWritten(-1) && socket.bytesToWrite() > 0) {
                return false;
            }
            // The message is with the first program now, which takes it once its event loop
            // turns: it may still be loading its library or busy for a while on a loaded
            // machine. Giving up soon would report a link as lost that it then opens; its
            // answer, or the connection closing because it ended, decides. Only a program
            // that stays silent for minutes is taken as hung, so this start still ends.
            QDeadlineTimer answerDeadline(kAnswerPatienceMs);
            QByteArray answer;
            while (!answer.contains('\n') &&
                   socket.waitForReadyRead(static_cast<int>(answerDeadline.remainingTime()))) {
                answer += socket.readAll();
            }
            answer += socket.readAll();
            return answer.startsWith("ok");
        }
        QThread::msleep(50);
    }
    return false;
}

}  // namespace lw::host
