#include "services/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

namespace lw {

namespace fs = std::filesystem;

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

StateFileRead refuse(const fs::path& file, std::string reason, RefusedStateFile refused) {
    StateFileRead result;
    result.outcome = StateFileRead::Outcome::refused;
    result.reason = std::move(reason);
    if (refused == RefusedStateFile::setAside) {
        result.setAsideAs = setStateFileAside(file);
    }
    return result;
}

StateFileRead failure(const char* what, int error) {
    StateFileRead result;
    result.outcome = StateFileRead::Outcome::failed;
    result.reason = std::string(what) + ": " + std::strerror(error);
    result.error = error;
    return result;
}

std::string tooLarge(std::uintmax_t maxBytes) { return "it is larger than " + std::to_string(maxBytes) + " bytes"; }

}  // namespace

namespace {

constexpr std::string_view kAsideMark = ".set-aside-";

// The number n of a name "<stem>.set-aside-<n>" written as the program writes it (no sign,
// no leading zero), or 0 when `name` is no such name.
std::uint64_t asideNumber(const std::string& name, const std::string& stem) {
    if (name.size() <= stem.size() + kAsideMark.size() || !name.starts_with(stem) ||
        name.compare(stem.size(), kAsideMark.size(), kAsideMark) != 0) {
        return 0;
    }
    const std::string_view digits = std::string_view(name).substr(stem.size() + kAsideMark.size());
    if (digits.size() > 18 || digits.front() == '0') return 0;
    std::uint64_t n = 0;
    for (const char digit : digits) {
        if (digit < '0' || digit > '9') return 0;
        n = n * 10 + static_cast<std::uint64_t>(digit - '0');
    }
    return n;
}

// The lowest n whose name no entry in the file's folder has, from one pass over the folder.
std::uint64_t lowestFreeNumber(const fs::path& file) {
    const std::string stem = file.filename().string();
    // Of n names at most n numbers are taken, so the lowest free one is at most n + 1.
    std::vector<bool> taken;
    std::error_code error;
    std::vector<std::uint64_t> numbers;
    for (auto it = fs::directory_iterator(file.parent_path().empty() ? fs::path(".") : file.parent_path(), error);
         !error && it != fs::directory_iterator(); it.increment(error)) {
        if (const std::uint64_t n = asideNumber(it->path().filename().string(), stem)) numbers.push_back(n);
    }
    taken.resize(numbers.size() + 2, false);
    for (const std::uint64_t n : numbers) {
        if (n < taken.size()) taken[n] = true;
    }
    std::uint64_t n = 1;
    while (taken[n]) ++n;
    return n;
}

fs::path asideName(const fs::path& file, std::uint64_t n) {
    return file.string() + std::string(kAsideMark) + std::to_string(n);
}

}  // namespace

std::optional<fs::path> setStateFileAside(const fs::path& file) {
    // Mostly nothing was set aside before: the first name is tried at once, and only when it
    // is taken is the folder listed, once, however many were set aside. From there the count
    // goes on until a name is free, however many the listing missed (a folder that cannot be
    // listed, names taken meanwhile): a folder holds only so many.
    std::uint64_t n = 1;
    bool listed = false;
    const auto next = [&] {
        n = listed ? n + 1 : std::max(n + 1, lowestFreeNumber(file));
        listed = true;
    };
    for (;;) {
        const fs::path target = asideName(file, n);
        // Never over another file: one set aside earlier is the user's too.
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
        if (errno == EEXIST) {
            next();
            continue;
        }
        if (errno != EINVAL && errno != ENOSYS) return std::nullopt;
        // A file system without the flag: the free name checked first.
        std::error_code error;
        if (fs::symlink_status(target, error).type() != fs::file_type::not_found) {
            next();
            continue;
        }
        fs::rename(file, target, error);
        return error ? std::nullopt : std::optional<fs::path>(target);
    }
}

StateFileRead readStateFile(const fs::path& file, std::uintmax_t maxBytes, RefusedStateFile refused) {
    // Non-blocking: opening a named pipe for reading would otherwise wait for a writer. A
    // link is not followed, as no write of the program follows one: what it leads to may be
    // anyone's file.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) return {};
        struct stat link {};
        if (error == ELOOP && ::lstat(file.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            return refuse(file, "it is a symbolic link", refused);
        }
        return failure("it cannot be opened", error);
    }
    Descriptor descriptor(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return failure("it cannot be examined", errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return refuse(file, "it is not a regular file", refused);
    }
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
        return refuse(file, tooLarge(maxBytes), refused);
    }
    StateFileRead result;
    result.outcome = StateFileRead::Outcome::read;
    // One byte beyond the bound tells a file that grew since fstat apart.
    result.text.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == result.text.size()) {
            if (result.text.size() > maxBytes) {
                return refuse(file, tooLarge(maxBytes), refused);
            }
            result.text.resize(std::min<std::size_t>(result.text.size() * 2, maxBytes + 1));
        }
        const ssize_t got = ::read(fd, result.text.data() + filled, result.text.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return failure("it cannot be read", errno);
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    result.text.resize(filled);
    return result;
}

}  // namespace lw
