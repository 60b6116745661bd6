#include "download/Pelmoracommandline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/Services.h"

std::string FlashTestLogPath() {
    const char* dir = std::getenv(kFlashTestDirVariable);
    const std::string base = dir != nullptr && *dir != '\0' ? dir : kDefaultFlashTestDir;
    return base + "/" + kStepLogName;
}

std::string StepLogPath(OptionFlags options, bool binArgument) {
    if ((options & OptLive) != 0 || binArgument) return kStepLogName;
    if ((options & OptTest) != 0) return FlashTestLogPath();
    return std::string();
}

namespace {

// Why the log's name was not written to; None when it was, or when it could
// not be opened for a reason that is no refusal.
enum class Refusal { None, Link, NotPlainFile, OtherNames };

const char* CauseOf(Refusal refusal) {
    switch (refusal) {
        case Refusal::Link: return "it is a symbolic link, and the log never follows a link";
        case Refusal::NotPlainFile: return "it is not a plain file (a directory, a pipe or a device)";
        case Refusal::OtherNames: return "the file has other names (hard links), which writing it would change too";
        case Refusal::None: break;
    }
    return "";
}

// Opens the log for appending, creating it when nothing lies at its name; -1
// when it cannot be opened or is refused (`refusal` then says why).  Never
// blocks: a pipe without a reader is refused at once.
int OpenForAppend(const std::string& path, Refusal& refusal) {
    refusal = Refusal::None;
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        struct stat name {};
        if (errno == ELOOP && ::lstat(path.c_str(), &name) == 0 && S_ISLNK(name.st_mode))
            refusal = Refusal::Link;
        else if (errno == ENXIO || errno == EISDIR)
            refusal = Refusal::NotPlainFile;
        return -1;
    }
    struct stat file {};
    if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode))
        refusal = Refusal::NotPlainFile;
    else if (file.st_nlink > 1)
        refusal = Refusal::OtherNames;
    if (refusal == Refusal::None) return fd;
    ::close(fd);
    return -1;
}

}  // namespace

bool StepLog::Append(OptionFlags options, bool binArgument, const std::string& code) {
    const std::string path = StepLogPath(options, binArgument);
    if (path.empty()) return false;
    Refusal refusal = Refusal::None;
    const int fd = OpenForAppend(path, refusal);
    if (fd >= 0) {
        // One write, so that the line lands whole at the end.
        const std::string line = code + '\n';
        if (::write(fd, line.data(), line.size()) < 0) {
            // A line that cannot be written is lost, as one that cannot be opened.
        }
        ::close(fd);
    } else if (refusal != Refusal::None && !refusalSaid_.exchange(true)) {
        std::error_code ignored;
        const std::string shown = std::filesystem::absolute(path, ignored).string();
        std::fprintf(stderr, "Pelmora: the step log \"%s\" is not written: %s.\n", shown.c_str(), CauseOf(refusal));
    }
    return true;
}

CommandLineChoice ParseCommandLineText(const std::string& commandLine) {
    const std::string arguments = platform::CommandLineArguments(commandLine);
    CommandLineChoice choice;
    const std::string upper = UpperCased(arguments);
    const std::size_t bin = upper.find(".BIN");
    if (bin != std::string::npos) {
        // A shell or a shortcut hands a path with blanks over in double
        // quotes: inside an open quote the name starts after it.  Otherwise
        // the name starts after the nearest blank, and the scan never goes
        // before the start of the arguments.
        std::size_t start = 0;
        const auto quotes = std::count(arguments.begin(), arguments.begin() + static_cast<std::ptrdiff_t>(bin), '"');
        const std::size_t mark =
            bin == 0 ? std::string::npos : arguments.find_last_of(quotes % 2 == 1 ? '"' : ' ', bin - 1);
        if (mark != std::string::npos) start = mark + 1;
        choice.FileName = arguments.substr(start, bin + 4 - start);
        choice.Options = OptNoCheck;
        choice.BinArgument = true;
        choice.LogToClear = kStepLogName;
        return choice;
    }
    std::string log;
    if (upper.find("-NOCHECK") != std::string::npos) choice.Options = OptNoCheck;
    if (upper.find("-TEST") != std::string::npos) {
        choice.Options = OptTest;
        log = FlashTestLogPath();
    }
    if (upper.find("-LIVE") != std::string::npos) {
        choice.Options = OptLive;
        log = kStepLogName;
    }
    if ((choice.Options & OptTestModes) != 0) choice.LogToClear = log;
    return choice;
}
