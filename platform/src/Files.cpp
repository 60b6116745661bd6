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

namespace {

// The system's words for an error, as a part of a sentence.
std::string Words(int error) {
    std::string words = std::strerror(error);
    if (!words.empty()) words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
    return words;
}

OpenedFile Refused(const char* cause) { return OpenedFile{FileDescriptor(), cause, 0}; }

OpenedFile SystemRefused(int error) { return OpenedFile{FileDescriptor(), Words(error), error}; }

// Why a file the program writes may not be the one found: "" for a plain
// file with one name.
const char* UnsafeToWrite(const struct stat& found) {
    if (S_ISLNK(found.st_mode)) return kCauseLink;
    if (!S_ISREG(found.st_mode)) return kCauseNotPlainFile;
    if (found.st_nlink > 1) return kCauseOtherNames;
    return "";
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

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

OpenedFile OpenForWriting(int at, const std::string& name, WriteMode mode) {
    // A pipe or a device found at the name is refused before it is opened at
    // all: opening one may block or act on it.  What is put there after this
    // look is caught by the checks after the open.
    struct stat found {};
    if (::fstatat(at, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0) {
        const char* cause = UnsafeToWrite(found);
        if (*cause != '\0') return Refused(cause);
    }
    // Never O_TRUNC: a file that turns out to be someone else's must be left
    // as it was, so it is emptied only after the checks.
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (mode == WriteMode::Append) flags |= O_APPEND;
    FileDescriptor file(::openat(at, name.c_str(), flags, 0666));
    if (!file) return FailedOpen(at, name, errno, UnsafeToWrite);

    struct stat opened {};
    if (::fstat(file.Get(), &opened) != 0) return SystemRefused(errno);
    if (const char* cause = UnsafeToWrite(opened); *cause != '\0') return Refused(cause);
    // The name must still be that file, and at that moment its only name.
    // The count read through the name cannot be dodged: a second name of
    // another file laid there for the moment of the open and taken away
    // before the first look at the count is gone now, or, laid there again,
    // counts again.  What the file is named after this look does not make it
    // another user's file.
    struct stat named {};
    if (::fstatat(at, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(named, opened))
        return Refused(kCauseNameChanged);
    if (const char* cause = UnsafeToWrite(named); *cause != '\0') return Refused(cause);
    if (mode == WriteMode::Replace && ::ftruncate(file.Get(), 0) != 0) return SystemRefused(errno);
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
