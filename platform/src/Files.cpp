#include "platform/Files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

namespace platform {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        Reset();
        fd_ = other.Release();
    }
    return *this;
}

int FileDescriptor::Release() { return std::exchange(fd_, -1); }

void FileDescriptor::Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool MadeFile::Hold(int fd) {
    struct stat status {};
    FileDescriptor held(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!held || ::fstat(held.Get(), &status) != 0) return false;
    const std::lock_guard<std::mutex> lock(mutex_);
    held_ = std::move(held);
    device_ = status.st_dev;
    inode_ = status.st_ino;
    return true;
}

bool MadeFile::Is(const struct stat& found) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return held_ && found.st_dev == device_ && found.st_ino == inode_;
}

std::string ErrorWords(int error) {
    std::string words = std::strerror(error);
    if (!words.empty()) words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
    return words;
}

namespace {

OpenedFile Refused(const char* cause) { return OpenedFile{FileDescriptor(), cause, 0}; }

OpenedFile SystemRefused(int error) { return OpenedFile{FileDescriptor(), ErrorWords(error), error}; }

// Why a file the program writes may not be the one found: "" for a plain
// file with one name.
const char* UnsafeToWrite(const struct stat& found) {
    if (S_ISLNK(found.st_mode)) return kCauseLink;
    if (!S_ISREG(found.st_mode)) return kCauseNotPlainFile;
    if (found.st_nlink > 1) return kCauseOtherNames;
    return "";
}

// A failed open, told by what lies at the name when that is why (the kernel
// may refuse a link in a shared directory with EACCES before it looks at
// O_NOFOLLOW), else by the system's words.
OpenedFile FailedOpen(int at, const std::string& name, int error, const char* (*judge)(const struct stat&)) {
    struct stat found {};
    if (::fstatat(at, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0) {
        const char* cause = judge(found);
        if (*cause != '\0') return Refused(cause);
    }
    return SystemRefused(error);
}

}  // namespace

OpenedFile OpenForWriting(int at, const std::string& name, WriteMode mode, MadeFile* made) {
    // What lies at the name and is no plain file with one name is refused
    // before it is opened at all: opening a pipe or a device may block or act
    // on it.
    struct stat found {};
    const bool there = ::fstatat(at, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0;
    if (there) {
        const char* cause = UnsafeToWrite(found);
        if (*cause != '\0') return Refused(cause);
    }
    const int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                      (mode == WriteMode::Append ? O_APPEND : 0);
    if (there && mode == WriteMode::Append) {
        // Whatever was put at the name since the look above, the file opened
        // is written only when it is the one made there before, which is
        // held open so that no other file can come to have its inode: an
        // inode cannot pass for another, while a count of a file's names,
        // read at any moment, can be caught after a name's removal has
        // lowered it but before the name is gone.
        FileDescriptor file(::openat(at, name.c_str(), flags));
        if (file) {
            struct stat opened {};
            if (::fstat(file.Get(), &opened) != 0) return SystemRefused(errno);
            if (const char* cause = UnsafeToWrite(opened); *cause != '\0') return Refused(cause);
            if (made == nullptr || !made->Is(opened)) return Refused(kCauseNotMade);
            return OpenedFile{std::move(file), std::string(), 0};
        }
        if (errno != ENOENT) return FailedOpen(at, name, errno, UnsafeToWrite);
        // Gone since the look: made afresh below.
    } else if (there && ::unlinkat(at, name.c_str(), 0) != 0 && errno != ENOENT) {
        // Replaced: the old file's contents go, so it goes, and nothing that
        // was put at its name since the look is ever opened, let alone
        // emptied: the file is made afresh.
        return SystemRefused(errno);
    }
    FileDescriptor file(::openat(at, name.c_str(), flags | O_CREAT | O_EXCL, 0666));
    if (!file) {
        const int error = errno;
        // Something was put at the name since the look.
        if (error == EEXIST) {
            OpenedFile failed = FailedOpen(at, name, error, UnsafeToWrite);
            if (failed.Error == 0) return failed;
            return Refused(kCauseNameChanged);
        }
        return FailedOpen(at, name, error, UnsafeToWrite);
    }
    if (made != nullptr && !made->Hold(file.Get())) return SystemRefused(errno);
    return OpenedFile{std::move(file), std::string(), 0};
}

OpenedFile OpenForReading(int at, const std::string& name, bool followLinks) {
    const auto judge = [](const struct stat& found) -> const char* {
        if (S_ISLNK(found.st_mode)) return kCauseLink;
        return S_ISREG(found.st_mode) ? "" : kCauseNotPlainFile;
    };
    const int lookFlags = followLinks ? 0 : AT_SYMLINK_NOFOLLOW;
    struct stat found {};
    if (::fstatat(at, name.c_str(), &found, lookFlags) == 0) {
        const char* cause = judge(found);
        if (*cause != '\0') return Refused(cause);
    }
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (!followLinks) flags |= O_NOFOLLOW;
    FileDescriptor file(::openat(at, name.c_str(), flags));
    if (!file) {
        const int error = errno;
        if (!followLinks) return FailedOpen(at, name, error, judge);
        return SystemRefused(error);
    }
    struct stat opened {};
    if (::fstat(file.Get(), &opened) != 0) return SystemRefused(errno);
    if (!S_ISREG(opened.st_mode)) return Refused(kCauseNotPlainFile);
    return OpenedFile{std::move(file), std::string(), 0};
}

OpenedFile OpenOwnDirectory(int at, const std::string& name, bool create) {
    const auto judge = [](const struct stat& found) -> const char* {
        if (S_ISLNK(found.st_mode)) return kCauseLink;
        return S_ISDIR(found.st_mode) ? "" : kCauseNotDirectory;
    };
    if (create && ::mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST) {
        const int error = errno;
        return FailedOpen(at, name, error, judge);
    }
    // O_DIRECTORY opens no pipe or device: what is not a directory fails at
    // once.
    FileDescriptor directory(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!directory) return FailedOpen(at, name, errno, judge);
    struct stat opened {};
    if (::fstat(directory.Get(), &opened) != 0) return SystemRefused(errno);
    if (opened.st_uid != ::geteuid()) return Refused(kCauseOtherOwner);
    return OpenedFile{std::move(directory), std::string(), 0};
}

std::FILE* StreamOf(FileDescriptor file, const char* mode) {
    std::FILE* stream = ::fdopen(file.Get(), mode);
    if (stream != nullptr) file.Release();
    return stream;
}

}  // namespace platform
