/*
 * Writes the test run's log as a series of text sections, each writer function opening the file,
 * writing one section and closing it again. A TestLogFile holds its state in one shared record, so
 * every copy of it (the run's setup holds one) sees the same path, directory descriptor and first
 * refusal. The header replaces the file and every later section appends to it. When an open fails,
 * the first cause is kept under a mutex, and TakeRefusal hands the user a single message about it
 * later.
 */
#include "diagnostic/TestLog.h"

#include <fcntl.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "diagnostic/Version.h"
#include "drive/TextHelpers.h"
#include "platform/Win.h"

namespace {

// Frames the header above and below; kRule frames the disc information section.
constexpr const char* kStars = "****************************************************************\n";
constexpr const char* kRule = "    =======================================================\n";

// Opens the log for one writer; the file is closed when the writer returns.
class LogFile {
public:
    // Open may return null when the log is refused; every writer checks operator bool before
    // writing and then simply skips its section.
    LogFile(const TestLogFile& log, platform::WriteMode mode) : file_(log.Open(mode)) {}
    ~LogFile() {
        if (file_ != nullptr) std::fclose(file_);
    }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    explicit operator bool() const { return file_ != nullptr; }
    std::FILE* get() const { return file_; }

private:
    std::FILE* file_;
};

constexpr platform::WriteMode kAppend = platform::WriteMode::Append;

// A step that failed with a drive's code shows where and which code,
// whatever its own failure text; a pass, a break, a completed format and a
// failure no drive answered (a compare error, a step that sent nothing) show
// their status only.
bool ShowsFailure(const std::string& status, uint32_t errorCode) {
    // Example: "FAIL!!" with code 0x52C00 shows the code; "PASS!!" with a code, or any status with
    // code 0, does not.
    return errorCode != 0 && status != "PASS!!" && status != "BREAK" && status != "COMPLETE";
}

// A status text that already ends in its code ("CLOSE SESSION ERROR( 52C00)")
// is not given it twice.
bool CarriesItsCode(const std::string& status) { return !status.empty() && status.back() == ')'; }

// Codes are padded to six hex digits: "FAIL!!" with 0x3A00 prints "FAIL!!(003A00)". The trailing
// blank line separates this section from the next.
void WriteStatus(std::FILE* f, const std::string& status, uint32_t errorCode) {
    if (ShowsFailure(status, errorCode) && !CarriesItsCode(status))
        std::fprintf(f, "    [ STATUS         ] : %s(%06X)\n\n", status.c_str(), errorCode);
    else
        std::fprintf(f, "    [ STATUS         ] : %s\n\n", status.c_str());
}

// The disc record's text fields need not end in a NUL: the copy stops at the first NUL or at the
// field's size, so a full eight-byte field gives eight characters.
std::string Text(const char* field, size_t size) {
    size_t length = 0;
    while (length < size && field[length] != '\0') ++length;
    return std::string(field, length);
}

}  // namespace

// Because copies share this record, a refusal recorded while writing is the one TakeRefusal later
// reports.
struct TestLogFile::Shared {
    platform::FileDescriptor Directory;  // none: the name is a path from the working directory
    std::string Name;
    std::string Path;  // where it is written
    std::string Shown;  // what the user is told of it
    std::mutex Mutex;   // the window reads the refusal while the worker writes
    std::string Cause;  // the first refusal's
    platform::MadeFile Made;  // the log the run made: only that one is appended to
    // Set once the refusal message has been returned, so the user is told only once.
    bool Said = false;
};

// An empty path leaves no shared record: Path is empty, Open returns null and TakeRefusal says
// nothing, so no log is written and no refusal is reported.
TestLogFile::TestLogFile(const std::string& path) {
    if (path.empty()) return;
    shared_ = std::make_shared<Shared>();
    shared_->Name = shared_->Path = shared_->Shown = path;
}

// The directory is duplicated so the log holds a descriptor of its own. If duplication fails, the
// cause is kept and Path is cleared, so every later Open returns null.
TestLogFile::TestLogFile(int directory, const std::string& name, const std::string& path)
    : shared_(std::make_shared<Shared>()) {
    shared_->Name = name;
    shared_->Path = shared_->Shown = path;
    if (directory == platform::kCurrentDirectory) return;
    shared_->Directory = platform::FileDescriptor(::fcntl(directory, F_DUPFD_CLOEXEC, 0));
    if (!shared_->Directory) {
        shared_->Cause = platform::ErrorWords(errno);
        shared_->Path.clear();
    }
}

// With no Path, Open always refuses. Shown and Cause are still set, so TakeRefusal can explain
// why.
TestLogFile TestLogFile::Unwritable(const std::string& path, const std::string& cause) {
    TestLogFile log;
    log.shared_ = std::make_shared<Shared>();
    log.shared_->Shown = path;
    log.shared_->Cause = cause;
    return log;
}

const std::string& TestLogFile::Path() const {
    // A reference is returned, so the empty result needs an object that outlives the call.
    static const std::string none;
    return shared_ ? shared_->Path : none;
}

// A missing path returns null without recording a cause, which is why the constructors set Cause
// themselves. Otherwise the open goes relative to the duplicated directory, or to the working
// directory.
std::FILE* TestLogFile::Open(platform::WriteMode mode) const {
    if (!shared_ || shared_->Path.empty()) return nullptr;
    const int at = shared_->Directory ? shared_->Directory.Get() : platform::kCurrentDirectory;
    platform::OpenedFile opened = platform::OpenForWriting(at, shared_->Name, mode, &shared_->Made);
    std::string cause = opened.Cause;
    std::FILE* file = nullptr;
    if (opened.Opened()) {
        file = platform::StreamOf(std::move(opened.File), "w");
        if (file == nullptr) cause = platform::ErrorWords(errno);
    }
    // Only the first failure's cause is kept; later failures do not overwrite it.
    if (file == nullptr) {
        const std::lock_guard lock(shared_->Mutex);
        if (shared_->Cause.empty()) shared_->Cause = cause;
    }
    return file;
}

// Returns empty when nothing was refused or the refusal has already been given.
std::string TestLogFile::TakeRefusal() const {
    if (!shared_) return std::string();
    const std::lock_guard lock(shared_->Mutex);
    if (shared_->Cause.empty() || shared_->Said) return std::string();
    shared_->Said = true;
    return "The test log \"" + shared_->Shown + "\" is not written: " + shared_->Cause + ".";
}

// Example: logName "RUN1" and directory "/t" give name "RUN1.LOG" and path "/t/RUN1.LOG". A name
// containing '/' or '\' is refused rather than written elsewhere.
TestLogFile TestLogFor(int directory, const std::string& testDirectory, const std::string& logName) {
    const std::string name = logName + ".LOG";
    if (testDirectory.empty()) return TestLogFile::Unwritable(name, "there is no test directory");
    const std::string path = testDirectory + "/" + name;
    if (logName.find_first_of("/\\") != std::string::npos)
        return TestLogFile::Unwritable(path, "its name holds a path separator, and the log stays in the test directory");
    return TestLogFile(directory, name, path);
}

void WriteLogHeader(const TestLogFile& log, const std::string& startTime, const std::string& fullIdentity,
                    const std::string& vendor, const std::string& product, const std::string& firmware) {
    // The header starts a new log, replacing any old content; all other sections append.
    LogFile file(log, platform::WriteMode::Replace);
    if (!file) return;
    std::FILE* f = file.get();
    std::fputs(kStars, f);
    std::fprintf(f, "    < PROGRAM INFO.    > : Corvan CE(%s)\n", kProgramVersion);
    std::fprintf(f, "    < OS VERSION       > : %s\n", drive::GetWindowsVersionText().c_str());
    std::fprintf(f, "    < TEST DRIVE       > : %s\n", fullIdentity.c_str());
    std::fprintf(f, "    < VENDOR  ID       > : %s\n", vendor.c_str());
    std::fprintf(f, "    < PRODUCT ID       > : %s\n", product.c_str());
    std::fprintf(f, "    < FIRMWARE VERSION > : %s\n", firmware.c_str());
    std::fprintf(f, "    < TEST START TIME  > : %s\n", startTime.c_str());
    std::fputs(kStars, f);
    std::fputs("\n", f);
}

void WriteLogTestIndex(const TestLogFile& log, int index, int second) {
    LogFile file(log, kAppend);
    if (!file) return;
    std::fprintf(file.get(), "     TEST INDEX(C/T)  >> : %d/%d\n\n", index, second);
}

void WriteLogDiscInfo(const TestLogFile& log, drive::DiscRecord record) {
    LogFile file(log, kAppend);
    if (!file) return;
    std::FILE* f = file.get();
    // The high byte of the disc type selects the identity line. Without bit 0x10 the ATIP line
    // prints both texts; with it, the MID line prints, except for DVD-ROM, which prints neither.
    const uint8_t family = static_cast<uint8_t>(record.DiscType >> 8);
    std::fputs(kRule, f);
    std::fprintf(f, "    [ DISC TYPE        ] : %s\n", drive::GetDiscCodeName(record.DiscType).c_str());
    std::fprintf(f, "    [ DISC SIZE        ] : %s\n", drive::FormatDiscSize(record.Capacity).c_str());
    const std::string identity = Text(record.IdentityText, sizeof record.IdentityText);
    if ((family & 0x10) == 0)
        std::fprintf(f, "    [ DISC ATIP INFO.  ] : %s %s \n", identity.c_str(),
                     Text(record.SecondText, sizeof record.SecondText).c_str());
    else if (record.DiscType != drive::kDiscDvdRom)
        std::fprintf(f, "    [ DISC MID         ] : %s\n", identity.c_str());
    std::fputs(kRule, f);
    std::fputs("\n", f);
}

void WriteLogTrayTest(const TestLogFile& log, uint32_t seconds, int attempt, const std::string& status) {
    LogFile file(log, kAppend);
    if (!file) return;
    std::FILE* f = file.get();
    std::fputs("    <<  TRAY OPEN/CLOSE  TEST >>\n", f);
    // Attempt 0 is the first try and gets no retry line.
    if (attempt != 0) std::fprintf(f, "    [ RETRY INDEX  ] : %d\n", attempt);
    std::fprintf(f, "    [ TEST TIME    ] : %s\n", drive::FormatSeconds(seconds).c_str());
    std::fprintf(f, "    [ STATUS       ] : %s\n\n", status.c_str());
}

void WriteLogReadWriteTest(const TestLogFile& log, uint8_t sequential, uint32_t first, uint32_t end,
                           uint32_t failAddress, const std::string& status, uint32_t errorCode, uint8_t compare,
                           const RunChoice& run, int32_t sequentialCount) {
    LogFile file(log, kAppend);
    if (!file) return;
    std::FILE* f = file.get();
    // The heading is chosen by priority: compare, then sequential, then write. A Batch run counts
    // as a partial write.
    if (compare != 0)
        std::fputs("    << READ & COMPARE TEST >>\n", f);
    else if (sequential != 0)
        std::fputs("    << SEQUENTIAL READ TEST >>\n", f);
    else if (run.PartialWrite || run.BatchMode)
        std::fputs("    << PARTIAL WRITE TEST >>\n", f);
    else
        std::fputs("    << FULL WRITE TEST >>\n", f);
    // Addresses are printed as signed 32-bit values, so 0xFFFFFFFF prints as -1.
    std::fprintf(f, "    [ TEST AREA      ] : %ld ~ %ld \n", static_cast<long>(static_cast<int32_t>(first)),
                 static_cast<long>(static_cast<int32_t>(end)));
    if (sequential != 0 && compare == 0)
        std::fprintf(f, "    [ TEST COUNT     ] : %d Time(s)\n", static_cast<int>(sequentialCount));
    // A compare error carries no drive code, yet it still shows where it failed.
    if (ShowsFailure(status, errorCode) || status == kCompareErrorText)
        std::fprintf(f, "    [ FAIL ADDR.     ] : %ld(%Xh)\n", static_cast<long>(static_cast<int32_t>(failAddress)),
                     failAddress);
    WriteStatus(f, status, errorCode);
}

void WriteLogRandomReadTest(const TestLogFile& log, uint32_t count, uint32_t failAddress,
                            const std::string& status, uint32_t errorCode) {
    LogFile file(log, kAppend);
    if (!file) return;
    std::FILE* f = file.get();
    std::fputs("    << RANDOM READ TEST >>\n", f);
    std::fprintf(f, "    [ TEST COUNT     ] : %d TIME(S)\n", static_cast<int>(count));
    if (ShowsFailure(status, errorCode))
        std::fprintf(f, "    [ READ FAIL ADDR.] : %ld(%Xh)\n", static_cast<long>(static_cast<int32_t>(failAddress)),
                     failAddress);
    WriteStatus(f, status, errorCode);
}

void WriteLogFormatTest(const TestLogFile& log, const std::string& status, uint32_t errorCode) {
    LogFile file(log, kAppend);
    if (!file) return;
    std::FILE* f = file.get();
    std::fputs("    << FORMAT TEST >>\n", f);
    WriteStatus(f, status, errorCode);
}

void WriteLogFeatureQuery(const TestLogFile& log, uint16_t feature, uint32_t errorCode) {
    LogFile file(log, kAppend);
    if (!file) return;
    std::FILE* f = file.get();
    std::fputs("    << FEATURE QUERY >>\n", f);
    std::fprintf(f, "    [ FEATURE        ] : %04Xh\n", static_cast<unsigned>(feature));
    // A failed query is always logged as FAIL!!, and the drive's code is shown only when it is
    // nonzero.
    WriteStatus(f, "FAIL!!", errorCode);
}

void WriteLogDiscPreparation(const TestLogFile& log, const drive::DiscRecord* disc, const std::string& status,
                             uint32_t errorCode) {
    LogFile file(log, kAppend);
    if (!file) return;
    std::FILE* f = file.get();
    std::fputs("    << DISC PREPARATION >>\n", f);
    // No disc is passed when none was read, and then the type line is left out.
    if (disc != nullptr)
        std::fprintf(f, "    [ DISC TYPE      ] : %s\n", drive::GetDiscCodeName(disc->DiscType).c_str());
    WriteStatus(f, status, errorCode);
}
