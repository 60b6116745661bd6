#include "download/Pelmoracommandline.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/Files.h"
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

bool StepLog::Append(OptionFlags options, bool binArgument, const std::string& code) {
    const std::string path = StepLogPath(options, binArgument);
    if (path.empty()) return false;
    platform::OpenedFile log = platform::OpenForWriting(platform::kCurrentDirectory, path, platform::WriteMode::Append, &made_);
    if (log.Opened()) {
        // One write, so that the line lands whole at the end.
        const std::string line = code + '\n';
        if (::write(log.File.Get(), line.data(), line.size()) < 0) {
            // A line that cannot be written is lost, as one that cannot be opened.
        }
    } else if (log.Error != ENOENT && !refusalSaid_.exchange(true)) {
        // Without its directory (the test mode's, on a machine that has
        // none) the log is simply not kept; every other refusal is said.
        std::error_code ignored;
        const std::string shown = std::filesystem::absolute(path, ignored).string();
        std::fprintf(stderr, "Pelmora: the step log \"%s\" is not written: %s.\n", shown.c_str(), log.Cause.c_str());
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
