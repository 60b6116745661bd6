// Opening the files the programs read and write, where others may have put
// something at the name first.
//
// The programs run as root and keep their files in directories other users
// can write to (the working directory, a shared flash-test directory), so a
// name may hold a link to someone else's file, a pipe nobody will ever read,
// a device, or a second name of another file.  Writing through any of these
// would change a file that is not the program's, and opening a pipe or a
// device would block or act on it.  Every file is therefore opened here: at
// the name itself (no link followed), without blocking, only when what lies
// there is a plain file, and for writing only a file the program made
// itself.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace platform {

// An open file descriptor with one owner; closed with it.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { Reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return fd_; }
    // Hands the descriptor to the caller, who closes it.
    int Release();
    void Reset();
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// What an open came to: File is open, or Cause says why not in plain words
// (no final full stop), for a line that names the file before it.
struct OpenedFile {
    FileDescriptor File;
    std::string Cause;
    // The system's error number when the system refused the open (the
    // directory missing, no permission), 0 when the program refused what it
    // found at the name or the open succeeded.
    int Error = 0;

    bool Opened() const { return static_cast<bool>(File); }
};

// The causes of what the program refuses to open, as OpenedFile::Cause
// gives them; a refusal by the system gives its own words instead
// ("permission denied", "no such file or directory").
inline constexpr const char* kCauseLink = "it is a symbolic link, and such a name is never followed";
inline constexpr const char* kCauseNotPlainFile = "it is not a plain file (a directory, a pipe or a device)";
inline constexpr const char* kCauseOtherNames =
    "the file has other names (hard links), which writing it would change too";
inline constexpr const char* kCauseNameChanged = "what lies at the name changed while it was being opened";
inline constexpr const char* kCauseNotMade = "it is not the file the program made there";
inline constexpr const char* kCauseNotDirectory = "it is not a directory";
inline constexpr const char* kCauseOtherOwner = "it belongs to another user";

// The system's words for an error number, as a part of a sentence
// ("permission denied").
std::string ErrorWords(int error);

// The `at` of a name relative to the working directory.
inline constexpr int kCurrentDirectory = AT_FDCWD;

enum class WriteMode {
    Append,   // every write lands at the end
    Replace,  // a new file in place of the old
};

// The file a program made at a name and goes on writing a part at a time
// (a log, a line or a section at each open): held open, so that no other
// file can come to have its inode, and compared with what is found at the
// name at every later open.  Any thread.
class MadeFile {
public:
    MadeFile() = default;
    MadeFile(const MadeFile&) = delete;
    MadeFile& operator=(const MadeFile&) = delete;

private:
    friend OpenedFile OpenForWriting(int, const std::string&, WriteMode, MadeFile*);
    bool Hold(int fd);
    bool Is(const struct stat& found) const;

    mutable std::mutex mutex_;
    FileDescriptor held_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

// Opens name (relative to the directory `at`) for writing.  A link at the
// name is never followed, a pipe or a device never opened, and what is
// opened is a plain file with one name:
// - Replace: a file made now (0666 less the umask); a plain file with one
//   name found there is removed first (its contents were to go anyway).
// - Append: the file made there before by an open given the same `made`,
//   or, when nothing lies there, one made now.  Any other file is refused.
// A file is only ever made where nothing lies (O_EXCL), so nothing put at the
// name while it is opened is ever written; a file made is held in `made`.
// Whatever is refused is left exactly as it was.
OpenedFile OpenForWriting(int at, const std::string& name, WriteMode mode, MadeFile* made = nullptr);

// Opens name for reading without blocking; anything but a plain file (a
// pipe, a device, a directory) is refused at once.  A link at the name is
// followed unless followLinks is false.
OpenedFile OpenForReading(int at, const std::string& name, bool followLinks = true);

// Opens the directory name (relative to `at`) that a program keeps its files
// in, without following a link at the name, making it (0777 less the umask)
// when nothing lies there and create is set.  A directory that is not the
// effective user's own is refused: its owner could swap its files under the
// program.  Open the files inside it with its descriptor as their `at`.
OpenedFile OpenOwnDirectory(int at, const std::string& name, bool create);

// A stdio stream over an opened file, for code that writes with fprintf; it
// takes the descriptor over (closed with the stream).  nullptr when the
// stream cannot be made; the descriptor is closed then too.
std::FILE* StreamOf(FileDescriptor file, const char* mode);

}  // namespace platform
