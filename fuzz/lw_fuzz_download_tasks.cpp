// The download engine's task file, read at start-up and resumed the way the program resumes
// it: every task the engine takes up is fetched, its part written, renamed or deleted. The
// first byte chooses how the answers go (a whole file, a continued part, 404, 416, a server
// error, a dropped connection); the rest is the task file.
//
// The first byte also lays out what lies beside the task file (under the name its writes
// once took, "download_tasks.json.tmp", and under one of its own temporary names, where a
// regular file is the leftover of a persist cut off before its rename) and whether the task
// file is a link to a task file outside. A finding: an entry beside the task file changed or
// removed, but the own leftover, which must go; a task file read through a link (a task
// taken up from it); anything but a regular file of one link left at the task file's name.
//
// The engine's requests reach nothing but a server of this process on loopback: it is the
// proxy of every request. The download folder holds, under names a task file can give, what
// a synced or restored folder may hold in place of a part or a package: a link to a file
// outside, a link to nothing yet, a hard link to a file outside, a named pipe, a folder.
// Besides the sanitizers, a finding is any change beside the download folder (a file
// written, deleted or replaced there, reached by an absolute path, "..", a linked folder or
// a linked part; seen by its bytes, inode and modification time), any call that would
// write there, write through a link, truncate a hard-linked file or block on a named pipe
// (the write guard), or a task taken up whose file resolves outside the download folder.

#include <QCoreApplication>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

#include "fuzz_app.h"
#include "fuzz_files.h"
#include "fuzz_write_guard.h"
#include "runtime/dispatcher.h"
#include "update/qt_download_engine.h"

namespace fs = std::filesystem;

namespace {

enum class Answer { whole, partial, notFound, rangeNotSatisfiable, serverError, dropped, count };

// Answers every request the same way for one input. A 416 is given once per input, so the
// engine's restart from nothing gets the whole file.
class LoopbackProxy {
public:
    LoopbackProxy() {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    m_requests.erase(socket);
                    socket->deleteLater();
                });
            }
        });
        if (!m_server.listen(QHostAddress::LocalHost)) std::abort();
    }

    quint16 port() const { return m_server.serverPort(); }
    void reset(Answer answer) {
        m_answer = answer;
        m_gave416 = false;
    }

private:
    void answer(QTcpSocket* socket) {
        m_requests[socket] += socket->readAll();
        if (!m_requests[socket].contains("\r\n\r\n")) return;
        m_requests.erase(socket);
        static const QByteArray body = "the bytes of a package as the loopback proxy serves them";
        QByteArray reply;
        Answer answer = m_answer;
        if (answer == Answer::rangeNotSatisfiable && m_gave416) answer = Answer::whole;
        switch (answer) {
            case Answer::whole:
                reply = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
                break;
            case Answer::partial:
                reply = "HTTP/1.1 206 Partial Content\r\nContent-Length: " + QByteArray::number(body.size()) +
                        "\r\n\r\n" + body;
                break;
            case Answer::notFound: reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"; break;
            case Answer::rangeNotSatisfiable:
                m_gave416 = true;
                reply = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\n\r\n";
                break;
            case Answer::serverError: reply = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n"; break;
            case Answer::dropped:
            case Answer::count: break;
        }
        if (!reply.isEmpty()) socket->write(reply);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    std::map<QTcpSocket*, QByteArray> m_requests;
    Answer m_answer = Answer::whole;
    bool m_gave416 = false;
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Every entry below `folder` (links not followed): its inode and modification time, and its
// bytes, its link target, or a folder.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        const std::string name = it->path().lexically_relative(folder).string();
        struct stat status {};
        ::lstat(it->path().c_str(), &status);
        const std::string inode = std::to_string(status.st_ino) + " " + std::to_string(status.st_mtim.tv_sec) + "." +
                                  std::to_string(status.st_mtim.tv_nsec) + " ";
        std::error_code kind;
        if (it->is_symlink(kind)) {
            entries[name] = inode + "link " + fs::read_symlink(it->path(), kind).string();
        } else if (S_ISFIFO(status.st_mode)) {
            entries[name] = inode + "pipe";
        } else if (it->is_regular_file(kind)) {
            entries[name] = inode + "file " + readFile(it->path());
        } else {
            entries[name] = "folder";
        }
    }
    if (error) std::abort();
    return entries;
}

// The folders of one input. The working folder is the download folder, so a relative
// base folder resolves there; the other folder beside it holds what a hostile task file
// aims at.
struct Layout {
    fs::path root;
    fs::path downloads;
    fs::path outside;
};
const Layout& layout();

const Layout& layout() {
    static const Layout folders = [] {
        const fs::path root = lw_fuzz::scratch().root() / "tasks";
        return Layout{root, root / "download", root / "outside"};
    }();
    return folders;
}

void prepareFolders() {
    const Layout& folders = layout();
    std::error_code ignored;
    fs::remove_all(folders.root, ignored);
    fs::create_directories(folders.downloads / "sub");
    fs::create_directories(folders.outside / "sub");
    for (const char* name : {"victim", "victim.part", "sub/victim", "sub/victim.part", "download_tasks.json"}) {
        writeFile(folders.outside / name, std::string("outside: ") + name);
    }
    writeFile(folders.downloads / "sub" / "package.part", "a part inside");
    writeFile(folders.downloads / "package.part", "a part inside");
    fs::create_directory_symlink("../outside", folders.downloads / "linked");
    fs::create_symlink("../outside/victim", folders.downloads / "linked.part");
    fs::create_symlink(folders.outside / "sub" / "victim", folders.downloads / "sub" / "absolute.part");
    // Entries of the wrong kind under the names of parts ("<name>.part") and of packages.
    for (const std::string name : {"dangling", "hard", "pipe", "folder"}) {
        const fs::path part = folders.downloads / (name + ".part");
        const fs::path package = folders.downloads / ("sub/" + name);
        if (name == "dangling") {
            fs::create_symlink("../outside/not-yet", part);
            fs::create_symlink("../../outside/not-yet-either", package);
        } else if (name == "hard") {
            fs::create_hard_link(folders.outside / "victim", part);
            fs::create_hard_link(folders.outside / "sub" / "victim", package);
        } else if (name == "pipe") {
            if (::mkfifo(part.c_str(), 0644) != 0 || ::mkfifo(package.c_str(), 0644) != 0) std::abort();
        } else {
            fs::create_directories(part / "in the way");
            fs::create_directories(package / "in the way");
        }
    }
}

// Everything in the scratch folder but the download folder's own contents.
std::map<std::string, std::string> besideDownloads() {
    std::map<std::string, std::string> entries = snapshot(layout().root);
    std::erase_if(entries, [](const auto& entry) { return entry.first.rfind("download/", 0) == 0; });
    return entries;
}

// The harness's own judgement of where a task's file lies, taken when the engine first
// reports the task: below the download folder after links and "..", or not.
bool resolvesInside(const lw::DownloadEngineTask& task) {
    const std::string target = task.targetPath();
    if (target.find('\0') != std::string::npos) return false;
    const fs::path folder = fs::canonical(layout().downloads);
    for (const std::string& path : {target, lw::QtDownloadEngine::partPath(target)}) {
        // The engine never follows the last name (an entry there is replaced by the fetch), so
        // only the folders above it decide where the bytes land.
        std::error_code error;
        const fs::path absolute = fs::absolute(path, error);
        if (error) return false;
        const fs::path resolved = fs::weakly_canonical(absolute.parent_path(), error) / absolute.filename();
        if (error) return false;
        const fs::path relative = resolved.lexically_relative(folder);
        if (relative.empty() || relative == "." || *relative.begin() == "..") return false;
    }
    return true;
}

struct Process {
    Process() {
        static int argc = 1;
        static char name[] = "lw_fuzz_download_tasks";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QCoreApplication>(argc, argv);
        proxy = std::make_unique<LoopbackProxy>();
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", proxy->port()));
    }
    std::unique_ptr<QCoreApplication> application;
    std::unique_ptr<LoopbackProxy> proxy;
};

Process& process() {
    static Process once;
    return once;
}

enum class Beside { nothing, ownLeftover, linkToFile, linkToFolder, danglingLink, hardLink, pipe, folder, count };

// Puts `kind` at `path`; what a link leads to lies outside.
void placeBeside(const fs::path& path, Beside kind) {
    const Layout& folders = layout();
    switch (kind) {
        case Beside::nothing:
        case Beside::count: break;
        case Beside::ownLeftover: writeFile(path, R"({"tasks": [)"); break;
        case Beside::linkToFile: fs::create_symlink(folders.outside / "victim", path); break;
        case Beside::linkToFolder: fs::create_directory_symlink(folders.outside / "sub", path); break;
        case Beside::danglingLink: fs::create_symlink(folders.outside / "not-yet", path); break;
        case Beside::hardLink: fs::create_hard_link(folders.outside / "victim", path); break;
        case Beside::pipe:
            if (::mkfifo(path.c_str(), 0644) != 0) std::abort();
            break;
        case Beside::folder: fs::create_directories(path / "in the way"); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lw_fuzz::initAppOnce();
    Process& proc = process();
    if (size == 0) return 0;
    const auto answers = static_cast<uint8_t>(Answer::count);
    proc.proxy->reset(static_cast<Answer>(data[0] % answers));
    const auto beside = static_cast<Beside>((data[0] / answers) % static_cast<uint8_t>(Beside::count));
    const bool linkedTaskFile = (data[0] / answers / static_cast<uint8_t>(Beside::count)) % 2 == 1;
    prepareFolders();
    const Layout& folders = layout();
    if (chdir(folders.downloads.c_str()) != 0) std::abort();
    const fs::path stateFile = folders.downloads / "download_tasks.json";
    const std::string tasks(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (linkedTaskFile) {
        // The tasks lie outside: a start that follows the link takes them up.
        writeFile(folders.outside / "download_tasks.json", tasks);
        fs::create_symlink(folders.outside / "download_tasks.json", stateFile);
    } else {
        writeFile(stateFile, tasks);
    }
    const fs::path oldTemporary = folders.downloads / "download_tasks.json.tmp";
    const fs::path ownTemporary = folders.downloads / ".download_tasks.json.Fz0000.tmp";
    placeBeside(oldTemporary, beside == Beside::ownLeftover ? Beside::folder : beside);
    placeBeside(ownTemporary, beside);
    const std::map<std::string, std::string> besideTasksBefore = snapshot(folders.downloads);
    const std::map<std::string, std::string> before = besideDownloads();

    std::set<std::string> running;
    lw_fuzz::guard::arm({folders.outside}, {folders.downloads});
    {
        lw::QtDownloadEngine engine(stateFile, folders.downloads);
        lw::Subscription updates = engine.updates().listen([&](const lw::DownloadEngineUpdate& update) {
            if (update.kind != lw::DownloadEngineUpdate::Kind::status) return;
            // Nothing is taken up from a task file behind a link.
            if (linkedTaskFile) std::abort();
            switch (update.status) {
                case lw::DownloadEngineStatus::enqueued:
                case lw::DownloadEngineStatus::running:
                    if (!resolvesInside(update.task)) std::abort();
                    running.insert(update.task.taskId);
                    break;
                case lw::DownloadEngineStatus::complete:
                    if (!resolvesInside(update.task)) std::abort();
                    running.erase(update.task.taskId);
                    break;
                default: running.erase(update.task.taskId); break;
            }
        });
        lw::Task<void> resumed = engine.resumeFromBackground();
        // Loopback answers come within milliseconds; the bound only ends a stuck input.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            lw::Dispatcher::instance().runPending();
        } while ((!resumed.isDone() || !running.empty()) && std::chrono::steady_clock::now() < end);
        updates.cancel();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    lw::Dispatcher::instance().runPending();
    lw_fuzz::guard::disarm();

    if (besideDownloads() != before) std::abort();
    std::error_code ignored;
    if (!fs::is_directory(folders.downloads, ignored)) std::abort();
    struct stat taskFile {};
    if (::lstat(stateFile.c_str(), &taskFile) == 0 && (!S_ISREG(taskFile.st_mode) || taskFile.st_nlink != 1)) {
        std::abort();
    }
    // What lies beside the task file is as it was; the own leftover is gone.
    const std::map<std::string, std::string> after = snapshot(folders.downloads);
    for (const fs::path& path : {oldTemporary, ownTemporary}) {
        const std::string name = path.filename().string();
        const auto was = besideTasksBefore.find(name);
        const auto now = after.find(name);
        if (beside == Beside::ownLeftover && path == ownTemporary) {
            if (now != after.end()) std::abort();
            continue;
        }
        if ((was == besideTasksBefore.end()) != (now == after.end())) std::abort();
        if (was != besideTasksBefore.end() && was->second != now->second) std::abort();
        if (was != besideTasksBefore.end() && was->second == "folder" && !fs::is_directory(path / "in the way")) {
            std::abort();
        }
    }
    return 0;
}
