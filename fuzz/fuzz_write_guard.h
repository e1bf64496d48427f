#pragma once

// A guard on the calls that change files, for the targets whose program code writes into
// folders of a hostile world. Defined in the target's executable, these functions stand in
// for the C library's for the whole process (Qt and the C++ library included) and pass each
// call on to the kernel. While the guard is armed, a call aborts the process when:
// - it would create, write, truncate, rename or remove anything below a forbidden folder,
//   judged as the kernel resolves the path (a link at the last name followed where the call
//   follows it, a dangling link to where it would create the file);
// - it opens an entry below a watched folder for writing through a symbolic link, would
//   block on a named pipe, or truncates a file that shares its data with another name.
// Include it in exactly one file of a target.

#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace lw_fuzz::guard {

struct State {
    bool armed = false;
    std::vector<std::filesystem::path> forbidden;
    std::vector<std::filesystem::path> watched;
};

inline State& state() {
    static State s;
    return s;
}

inline thread_local bool t_inside = false;

inline void arm(std::vector<std::filesystem::path> forbidden, std::vector<std::filesystem::path> watched) {
    namespace fs = std::filesystem;
    State& s = state();
    s.forbidden.clear();
    s.watched.clear();
    for (const fs::path& folder : forbidden) s.forbidden.push_back(fs::weakly_canonical(folder));
    for (const fs::path& folder : watched) s.watched.push_back(fs::weakly_canonical(folder));
    s.armed = true;
}

inline void disarm() { state().armed = false; }

inline bool below(const std::filesystem::path& folder, const std::filesystem::path& path) {
    auto f = folder.begin();
    auto p = path.begin();
    for (; f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;
        if (p == path.end() || *f != *p) return false;
    }
    return true;
}

[[noreturn]] inline void refuse(const char* what, const std::string& path) {
    std::fprintf(stderr, "write guard: %s: %s\n", what, path.c_str());
    std::abort();
}

inline std::filesystem::path absoluteAt(int dirfd, const char* path) {
    namespace fs = std::filesystem;
    const fs::path given(path);
    if (given.is_absolute()) return given;
    std::error_code error;
    if (dirfd == AT_FDCWD) return fs::current_path(error) / given;
    return fs::read_symlink("/proc/self/fd/" + std::to_string(dirfd), error) / given;
}

// Where a call lands: the folder resolved, and the last name followed while it is a link
// when the call follows it (a dangling link leads to where a file would be created).
inline std::filesystem::path landing(std::filesystem::path path, bool follow) {
    namespace fs = std::filesystem;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        const fs::path folder = fs::weakly_canonical(path.parent_path(), error);
        path = folder / path.filename();
        struct stat status {};
        if (!follow || ::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        const fs::path target = fs::read_symlink(path, error);
        if (error) return path;
        path = target.is_absolute() ? target : folder / target;
    }
    return path;
}

inline void judgeChange(const std::filesystem::path& where, const char* what) {
    for (const std::filesystem::path& folder : state().forbidden) {
        if (below(folder, where)) refuse(what, where.string());
    }
}

inline void judgeOpen(int dirfd, const char* path, int flags) {
    if (!state().armed || t_inside || path == nullptr) return;
    const int access = flags & O_ACCMODE;
    const bool writes = access != O_RDONLY || (flags & (O_CREAT | O_TRUNC | O_APPEND)) != 0;
    if (!writes) return;
    t_inside = true;
    const std::filesystem::path full = absoluteAt(dirfd, path);
    const bool exclusive = (flags & O_CREAT) != 0 && (flags & O_EXCL) != 0;
    const bool follow = (flags & O_NOFOLLOW) == 0 && !exclusive;
    judgeChange(landing(full, follow), "open for writing");
    const std::filesystem::path named = landing(full, false);
    for (const std::filesystem::path& folder : state().watched) {
        if (!below(folder, named)) continue;
        struct stat status {};
        if (::lstat(named.c_str(), &status) != 0) break;
        if (S_ISLNK(status.st_mode) && follow) refuse("open for writing through a link", named.string());
        if (S_ISFIFO(status.st_mode) && (flags & O_NONBLOCK) == 0) refuse("open of a named pipe", named.string());
        if (S_ISREG(status.st_mode) && status.st_nlink > 1 && (flags & O_TRUNC) != 0) {
            refuse("truncation of a hard-linked file", named.string());
        }
        break;
    }
    t_inside = false;
}

inline void judgeName(int dirfd, const char* path, const char* what) {
    if (!state().armed || t_inside || path == nullptr) return;
    t_inside = true;
    judgeChange(landing(absoluteAt(dirfd, path), false), what);
    t_inside = false;
}

// The open flags of an fopen mode.
inline int flagsOfMode(const char* mode) {
    if (mode == nullptr) return O_RDONLY;
    int flags = O_RDONLY;
    if (mode[0] == 'w') flags = O_WRONLY | O_CREAT | O_TRUNC;
    if (mode[0] == 'a') flags = O_WRONLY | O_CREAT | O_APPEND;
    for (const char* c = mode + 1; *c != '\0'; ++c) {
        if (*c == '+') flags = (flags & ~O_ACCMODE) | O_RDWR;
        if (*c == 'x') flags |= O_EXCL;
    }
    return flags;
}

using Fopen = FILE* (*)(const char*, const char*);
inline Fopen realFopen(const char* name) { return reinterpret_cast<Fopen>(dlsym(RTLD_NEXT, name)); }

inline int modeOf(int flags, va_list args) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, int) : 0;
}

}  // namespace lw_fuzz::guard

extern "C" {

// The one open that judges; open passes on to it, and the 64-bit names are the same
// functions on this ABI.
int openat(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int mode = lw_fuzz::guard::modeOf(flags, args);
    va_end(args);
    lw_fuzz::guard::judgeOpen(dirfd, path, flags);
    return static_cast<int>(syscall(SYS_openat, dirfd, path, flags, mode));
}
int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int mode = lw_fuzz::guard::modeOf(flags, args);
    va_end(args);
    return openat(AT_FDCWD, path, flags, mode);
}
int open64(const char* path, int flags, ...) __attribute__((alias("open")));
int openat64(int dirfd, const char* path, int flags, ...) __attribute__((alias("openat")));
int __open_2(const char* path, int flags) { return open(path, flags); }
int __open64_2(const char* path, int flags) { return open(path, flags); }
int __openat_2(int dirfd, const char* path, int flags) { return openat(dirfd, path, flags); }
int __openat64_2(int dirfd, const char* path, int flags) { return openat(dirfd, path, flags); }
int creat(const char* path, mode_t mode) { return open(path, O_WRONLY | O_CREAT | O_TRUNC, mode); }
int creat64(const char* path, mode_t mode) { return open(path, O_WRONLY | O_CREAT | O_TRUNC, mode); }

// The C++ library's file streams open through these.
FILE* fopen(const char* path, const char* mode) {
    lw_fuzz::guard::judgeOpen(AT_FDCWD, path, lw_fuzz::guard::flagsOfMode(mode));
    static const lw_fuzz::guard::Fopen real = lw_fuzz::guard::realFopen("fopen");
    return real(path, mode);
}
FILE* fopen64(const char* path, const char* mode) __attribute__((alias("fopen")));

int renameat2(int fromfd, const char* from, int tofd, const char* to, unsigned int flags) {
    lw_fuzz::guard::judgeName(fromfd, from, "rename from");
    lw_fuzz::guard::judgeName(tofd, to, "rename to");
    return static_cast<int>(syscall(SYS_renameat2, fromfd, from, tofd, to, flags));
}
int renameat(int fromfd, const char* from, int tofd, const char* to) { return renameat2(fromfd, from, tofd, to, 0); }
int rename(const char* from, const char* to) { return renameat2(AT_FDCWD, from, AT_FDCWD, to, 0); }

int unlinkat(int dirfd, const char* path, int flags) {
    lw_fuzz::guard::judgeName(dirfd, path, "removal");
    return static_cast<int>(syscall(SYS_unlinkat, dirfd, path, flags));
}
int unlink(const char* path) { return unlinkat(AT_FDCWD, path, 0); }
int rmdir(const char* path) { return unlinkat(AT_FDCWD, path, AT_REMOVEDIR); }
int remove(const char* path) {
    const int removed = unlinkat(AT_FDCWD, path, 0);
    if (removed == 0 || errno != EISDIR) return removed;
    return unlinkat(AT_FDCWD, path, AT_REMOVEDIR);
}
int truncate(const char* path, off_t length) {
    lw_fuzz::guard::judgeOpen(AT_FDCWD, path, O_WRONLY | O_TRUNC);
    return static_cast<int>(syscall(SYS_truncate, path, length));
}
int truncate64(const char* path, off_t length) { return truncate(path, length); }

}  // extern "C"
