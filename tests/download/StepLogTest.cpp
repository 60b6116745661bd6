// The step log in a directory others may write to: whatever they put at the
// log's name (a link to another file, a pipe, another name of a file) before
// a step or between two steps, no step code reaches any file but a plain
// log of its own, and the refusal is said once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "download/Pelmoracommandline.h"
#include "platform/Files.h"
#include "support/ScratchDirectory.h"
#include "support/Watchdog.h"

namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The three starts that log, and where their log lies.
struct Mode {
    const char* Name;
    OptionFlags Options;
    bool BinArgument;
    bool InFlashTestDir;
};

const Mode kModes[] = {
    {"Live", OptLive, false, false},
    {"BinArgument", OptNoCheck, true, false},
    {"Test", OptTest, false, true},
};

// What another user put at the log's name; `victim` is a file elsewhere that
// holds "precious\n" (or does not exist, for the dangling link).
struct Planted {
    const char* Name;
    std::function<void(const fs::path& log, const fs::path& victim)> Put;
    const char* Cause;  // the refusal's words on stderr
};

const char* const kLinkCause = platform::kCauseLink;
const char* const kNotPlainCause = platform::kCauseNotPlainFile;

// A reader that holds a pipe open for as long as the test runs: opened for
// writing, such a pipe would take every step code.
std::vector<int> pipeReaders;

void PipeWithAReader(const fs::path& log) {
    ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    const int reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    pipeReaders.push_back(reader);
}

const Planted kPlanted[] = {
    {"LinkToAFile", [](const fs::path& log, const fs::path& victim) { fs::create_symlink(victim, log); },
     kLinkCause},
    {"DanglingLink",
     [](const fs::path& log, const fs::path& victim) {
         fs::remove(victim);
         fs::create_symlink(victim, log);
     },
     kLinkCause},
    {"LinkToADirectory",
     [](const fs::path& log, const fs::path& victim) { fs::create_directory_symlink(victim.parent_path(), log); },
     kLinkCause},
    {"HardLink", [](const fs::path& log, const fs::path& victim) { fs::create_hard_link(victim, log); },
     "the file has other names (hard links), which writing it would change too"},
    // Opened for writing, a pipe without a reader would wait for one forever.
    {"Pipe", [](const fs::path& log, const fs::path&) { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); }, kNotPlainCause},
    {"PipeWithAReader", [](const fs::path& log, const fs::path&) { PipeWithAReader(log); }, kNotPlainCause},
    // A character device that takes whatever is written to it, as a
    // terminal or a printer would.
    {"Device",
     [](const fs::path& log, const fs::path&) {
         if (::mknod(log.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
             // Only root makes device nodes; a plain user's run lays a link
             // to one instead, which is refused as a link.
             fs::create_symlink("/dev/null", log);
         }
     },
     nullptr},
    {"Directory", [](const fs::path& log, const fs::path&) { fs::create_directory(log); }, kNotPlainCause},
};

void PrintTo(const Mode& mode, std::ostream* out) { *out << mode.Name; }
void PrintTo(const Planted& planted, std::ostream* out) { *out << planted.Name; }

class StepLogTest : public ::testing::TestWithParam<std::tuple<Mode, Planted>> {
protected:
    void SetUp() override {
        fs::create_directory(dir / "FLASHTEST");
        fs::create_directory(dir / "elsewhere");
        ::setenv(kFlashTestDirVariable, (dir / "FLASHTEST").c_str(), 1);
        std::ofstream(victim) << "precious\n";
    }
    void TearDown() override {
        ::unsetenv(kFlashTestDirVariable);
        for (const int reader : pipeReaders) ::close(reader);
        pipeReaders.clear();
    }

    fs::path LogOf(const Mode& mode) const {
        return mode.InFlashTestDir ? dir / "FLASHTEST" / kStepLogName : dir / kStepLogName;
    }

    testsupport::ScratchWorkingDirectory scratch_{"step-log"};
    fs::path dir = scratch_.Path();
    fs::path victim = dir / "elsewhere" / "victim";
    // A step that waits for ever fails the run instead of stalling it.
    testsupport::Watchdog watchdog_{std::chrono::seconds(60)};
};

// Planted before the first step or between two steps: the steps after it are
// lost, the file it names stays as it was, the refusal is said once with its
// cause, and the log still counts as written (the download goes on).
TEST_P(StepLogTest, RefusesWhatOthersPutAtTheLogsName) {
    const auto& [mode, planted] = GetParam();
    const fs::path log = LogOf(mode);
    for (const bool betweenSteps : {false, true}) {
        SCOPED_TRACE(betweenSteps ? "between two steps" : "before the first step");
        StepLog steps;
        fs::remove_all(log);
        std::ofstream(victim) << "precious\n";
        if (betweenSteps) {
            ASSERT_TRUE(steps.Append(mode.Options, mode.BinArgument, "START"));
            ASSERT_EQ(Contents(log), "START\n");
            fs::remove(log);
        }
        planted.Put(log, victim);
        testing::internal::CaptureStderr();
        for (const char* code : {"P1", "P2", "P3"}) EXPECT_TRUE(steps.Append(mode.Options, mode.BinArgument, code));
        const std::string said = testing::internal::GetCapturedStderr();
        const bool device = planted.Cause == nullptr;
        const char* cause = device ? (fs::is_symlink(log) ? kLinkCause : kNotPlainCause) : planted.Cause;
        const std::string expected =
            "Pelmora: the step log \"" + log.string() + "\" is not written: " + cause + ".\n";
        EXPECT_EQ(said, expected);
        // Elsewhere holds what it held: the victim, unchanged (nothing, for
        // the dangling link).
        std::map<std::string, std::string> elsewhere;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir / "elsewhere"))
            elsewhere[entry.path().filename().string()] = Contents(entry.path());
        const bool dangling = std::string(planted.Name) == "DanglingLink";
        EXPECT_EQ(elsewhere, (dangling ? std::map<std::string, std::string>{}
                                       : std::map<std::string, std::string>{{"victim", "precious\n"}}));
    }
}

INSTANTIATE_TEST_SUITE_P(Places, StepLogTest, ::testing::Combine(::testing::ValuesIn(kModes), ::testing::ValuesIn(kPlanted)),
                         [](const ::testing::TestParamInfo<std::tuple<Mode, Planted>>& info) {
                             return std::string(std::get<0>(info.param).Name) + std::get<1>(info.param).Name;
                         });

using StepLogFileTest = StepLogTest;

// Nothing at the name, or a plain log of its own: the lines are appended and
// nothing is said.
TEST_F(StepLogFileTest, AppendsToAPlainLogOfItsOwnWithoutAWord) {
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.Name);
        const fs::path log = LogOf(mode);
        fs::remove(log);
        StepLog steps;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(steps.Append(mode.Options, mode.BinArgument, "START"));
        EXPECT_TRUE(steps.Append(mode.Options, mode.BinArgument, "P1"));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(Contents(log), "START\nP1\n");
        struct stat status {};
        ASSERT_EQ(::lstat(log.c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
    }
}

// A flash-test directory that does not exist loses the lines without a word
// and creates nothing.
TEST_F(StepLogFileTest, AMissingFlashTestDirectoryLosesTheLinesSilently) {
    fs::remove_all(dir / "FLASHTEST");
    StepLog steps;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(steps.Append(OptTest, false, "START"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(fs::exists(dir / "FLASHTEST"));
}

// Run by a plain user, the log may be refused by the system itself: a
// directory the user may not write, another user's file in the user's
// directory, a link of another user's in a shared sticky directory (where
// the kernel answers EACCES before it looks at O_NOFOLLOW).  Whatever the
// system's reason, the lines are lost, the download goes on, and the first
// refusal is said with its cause.
struct SystemRefusal {
    const char* Name;
    // Lays out dir for the run; false when this machine cannot show the
    // case (the reason is given with GTEST_SKIP).
    std::function<bool(const fs::path& dir, std::string& skip)> Prepare;
    const char* Cause;
};

constexpr uid_t kNobody = 65534;

const SystemRefusal kSystemRefusals[] = {
    {"DirectoryTheUserMayNotWrite",
     [](const fs::path& dir, std::string&) {
         fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                  fs::perms::others_exec);
         return true;
     },
     "permission denied"},
    {"AnotherUsersFile",
     [](const fs::path& dir, std::string& skip) {
         if (::geteuid() != 0) return skip = "only root can lay another user's file", false;
         std::ofstream(dir / kStepLogName) << "theirs\n";
         fs::permissions(dir / kStepLogName, fs::perms::owner_read | fs::perms::owner_write |
                                                 fs::perms::group_read | fs::perms::others_read);
         fs::permissions(dir, fs::perms::all);
         return true;
     },
     "permission denied"},
    {"OtherUsersLinkInAStickyDirectory",
     [](const fs::path& dir, std::string& skip) {
         std::ifstream protectedLinks("/proc/sys/fs/protected_symlinks");
         int on = 0;
         if (!(protectedLinks >> on) || on == 0)
             return skip = "the kernel does not protect links in sticky directories here (fs.protected_symlinks)", false;
         if (::geteuid() != 0) return skip = "only root can lay another user's link", false;
         fs::permissions(dir, fs::perms::all | fs::perms::sticky_bit);
         std::ofstream(dir / "theirs") << "theirs\n";
         fs::create_symlink("theirs", dir / kStepLogName);
         // The link belongs to a third user, neither the directory's owner
         // nor the one who follows it.
         return ::lchown((dir / kStepLogName).c_str(), kNobody - 1, kNobody - 1) == 0 ||
                (skip = "cannot give the link to another user", false);
     },
     platform::kCauseLink},
};

void PrintTo(const SystemRefusal& refusal, std::ostream* out) { *out << refusal.Name; }

class StepLogRefusedBySystemTest : public ::testing::TestWithParam<SystemRefusal> {};

// What the run says on stderr, run as a plain user in dir: as root, in a
// child that gave root up for nobody's ids, so that the kernel checks its
// permissions.
std::string SaidAsAPlainUser(const fs::path& dir) {
    const auto run = [&dir] {
        std::filesystem::current_path(dir);
        StepLog steps;
        for (const char* code : {"START", "P1"}) steps.Append(OptLive, false, code);
    };
    if (::geteuid() != 0) {
        const fs::path previous = fs::current_path();
        testing::internal::CaptureStderr();
        run();
        fs::current_path(previous);
        return testing::internal::GetCapturedStderr();
    }
    int said[2];
    if (::pipe(said) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(said[1], STDERR_FILENO);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
        run();
        ::_exit(0);
    }
    ::close(said[1]);
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = ::read(said[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
    ::close(said[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the plain user's run ended with " << status;
    return text;
}

TEST_P(StepLogRefusedBySystemTest, TheRefusalIsSaidWithItsCause) {
    const SystemRefusal& refusal = GetParam();
    testsupport::ScratchDirectory scratch("step-log-refused");
    const fs::path dir = scratch.Path() / "run";
    fs::create_directory(dir);
    fs::permissions(scratch.Path(), fs::perms::all);
    std::string skip;
    if (!refusal.Prepare(dir, skip)) GTEST_SKIP() << skip;
    const std::string said = SaidAsAPlainUser(dir);
    fs::permissions(dir, fs::perms::all);
    EXPECT_EQ(said, "Pelmora: the step log \"" + (dir / kStepLogName).string() + "\" is not written: " +
                        refusal.Cause + ".\n");
    if (fs::exists(dir / "theirs")) {
        EXPECT_EQ(Contents(dir / "theirs"), "theirs\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Refusals, StepLogRefusedBySystemTest, ::testing::ValuesIn(kSystemRefusals),
                         [](const ::testing::TestParamInfo<SystemRefusal>& info) { return info.param.Name; });

// Another user makes the log's name a second name of their file for the
// moment of each open only, and takes it away again at once: not one step
// code may reach their file.  (Each round is a race the writer wins or loses
// by chance; many rounds make a writer that checks the file only before the
// name is taken away lose at least once.)
TEST_F(StepLogFileTest, ASecondNameOfAnotherFileForTheMomentOfTheOpenGetsNoLine) {
    const fs::path log = dir / kStepLogName;
    std::atomic<bool> done{false};
    std::thread other([&] {
        while (!done.load()) {
            if (::link(victim.c_str(), log.c_str()) == 0) ::unlink(log.c_str());
        }
    });
    StepLog steps;
    testing::internal::CaptureStderr();
    for (int round = 0; round < 4000; ++round) {
        steps.Append(OptLive, false, "P4");
        // A log of its own that the writer made is taken away too, so that
        // the next round meets the other user's name again.
        ::unlink(log.c_str());
    }
    done = true;
    other.join();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Contents(victim), "precious\n");
}

}  // namespace
