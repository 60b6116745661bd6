// The step log in a directory others may write to: whatever they put at the
// log's name (a link to another file, a pipe, another name of a file) before
// a step or between two steps, no step code reaches any file but a plain
// log of its own, and the refusal is said once.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <string>

#include "download/Pelmoracommandline.h"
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

const char kLinkCause[] = "it is a symbolic link, and the log never follows a link";
const char kNotPlainCause[] = "it is not a plain file (a directory, a pipe or a device)";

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
    void TearDown() override { ::unsetenv(kFlashTestDirVariable); }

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
        const std::string expected = "Pelmora: the step log \"" + log.string() + "\" is not written: " +
                                     planted.Cause + ".\n";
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

}  // namespace
