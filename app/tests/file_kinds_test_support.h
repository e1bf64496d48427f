#pragma once

// The entries a user's folder may hold where the program expects a file of its own, and a
// record of a folder fine enough to see any write: a file written through a hard link keeps
// its name and size but not its modification time.

#include <sys/stat.h>

#include <QProcess>
#include <QStringList>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace lw::test {

enum class FileKind { linkToOutsideFile, linkToOutsideFolder, danglingLink, hardLink, namedPipe, folder };

struct FileKindCase {
    const char* name;
    FileKind kind;
};

inline const FileKindCase kFileKindCases[] = {
    {"LinkToAnOutsideFile", FileKind::linkToOutsideFile},
    {"LinkToAnOutsideFolder", FileKind::linkToOutsideFolder},
    {"DanglingLink", FileKind::danglingLink},
    {"HardLinkToAnOutsideFile", FileKind::hardLink},
    {"NamedPipe", FileKind::namedPipe},
    {"Folder", FileKind::folder},
};

// Puts an entry of `kind` at `path`; what it leads to lies in `outside`: "victim" (a file)
// and "not-yet" (a name that a link leads to but that does not exist).
inline void placeFileKind(FileKind kind, const std::filesystem::path& path, const std::filesystem::path& outside) {
    namespace fs = std::filesystem;
    fs::create_directories(outside);
    fs::create_directories(path.parent_path());
    if (!fs::exists(outside / "victim")) std::ofstream(outside / "victim", std::ios::binary) << "the bytes of a victim";
    switch (kind) {
        case FileKind::linkToOutsideFile: fs::create_symlink(outside / "victim", path); break;
        case FileKind::linkToOutsideFolder: fs::create_directory_symlink(outside, path); break;
        case FileKind::danglingLink: fs::create_symlink(outside / "not-yet", path); break;
        case FileKind::hardLink: fs::create_hard_link(outside / "victim", path); break;
        case FileKind::namedPipe: ::mkfifo(path.c_str(), 0644); break;
        case FileKind::folder: fs::create_directories(path / "in the way"); break;
    }
}

// Takes the names "<path>.set-aside-1" to "-<count>" with empty files, as many starts that
// each set an entry aside leave them.
inline void takeSetAsideNames(const std::filesystem::path& path, int count) {
    std::filesystem::create_directories(path.parent_path());
    for (int n = 1; n <= count; ++n) {
        std::ofstream(path.string() + ".set-aside-" + std::to_string(n), std::ios::binary);
    }
}

// Every entry below `folder`, links not followed: kind, inode, size, modification time and
// bytes. Not its link count: replacing our own name of a hard-linked file changes that.
inline std::map<std::string, std::string> fineTreeOf(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        struct stat status {};
        ::lstat(it->path().c_str(), &status);
        std::ostringstream entry;
        entry << std::oct << status.st_mode << std::dec << " ino " << status.st_ino << " size " << status.st_size
              << " mtime " << status.st_mtim.tv_sec << "." << status.st_mtim.tv_nsec;
        if (S_ISLNK(status.st_mode)) {
            entry << " -> " << fs::read_symlink(it->path()).string();
        } else if (S_ISREG(status.st_mode)) {
            std::ifstream in(it->path(), std::ios::binary);
            entry << " " << in.rdbuf();
        }
        // Lexically: `relative` would follow a link at the last name.
        tree[it->path().lexically_relative(folder).string()] = entry.str();
    }
    return tree;
}

// A file left in a folder outside the program's own, and what `find -newer` says changed
// there after it: an entry written, made or renamed inside shows, the marker aside.
class OutsideMarker {
public:
    explicit OutsideMarker(std::filesystem::path folder) : m_folder(std::move(folder)) {
        std::filesystem::create_directories(m_folder);
        std::ofstream(m_folder / ".marker") << "placed before the program ran";
    }
    std::vector<std::string> newerEntries() const {
        QProcess find;
        find.start(QStringLiteral("find"), {QString::fromStdString(m_folder.string()), QStringLiteral("-newer"),
                                            QString::fromStdString((m_folder / ".marker").string())});
        find.waitForFinished();
        std::vector<std::string> entries;
        for (const QString& line : QString::fromUtf8(find.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
            entries.push_back(line.toStdString());
        }
        if (find.exitCode() != 0) entries.push_back("find failed: " + find.readAllStandardError().toStdString());
        return entries;
    }

private:
    std::filesystem::path m_folder;
};

}  // namespace lw::test
