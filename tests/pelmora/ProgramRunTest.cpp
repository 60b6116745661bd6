// The Pelmora program itself, run as a script runs it: its exit status, and
// what a headless run ("ui auto") says on stderr when it is left waiting for
// a user nobody is, and when the simulated system restarts.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "simdrive/FirmwareImage.h"
#include "support/ProgramRun.h"

namespace {

// Runs Pelmora in `dir` on the machine described by `machine`, started as
// `argv` (the program itself when empty).  With `waitFor`, the program is
// ended once that text appears on its stderr (Ended); otherwise it must end
// by itself.  Either within 60 s.
testsupport::ProgramOutcome RunPelmora(const std::string& dir, const std::string& machine,
                                       const std::string& waitFor = "", std::vector<std::string> args = {}) {
    const std::string machinePath = dir + "/test.machine";
    std::ofstream(machinePath) << machine;
    if (args.empty()) args.emplace_back(PELMORA_EXE);
    testsupport::ProgramStart start;
    start.Program = args[0];
    start.Arguments.assign(args.begin() + 1, args.end());
    start.Directory = dir;
    start.Environment = {{"SIMULATED_MACHINE", machinePath}, {"QT_QPA_PLATFORM", "offscreen"}};
    start.Bound = std::chrono::seconds(60);
    start.Until = waitFor;
    return testsupport::RunProgram(start);
}

const char kDrive[] = "drive d: vendor \"SIMDRIVE\" product \"DVD-RW SD-1000\" revision \"1.00\" code \"SDA\"\n";
const char kWaiting[] = "ui: Pelmora waits for a user";

struct RunCase {
    const char* Name;
    const char* CommandLine;
    bool Drive;
    bool AutoRunFile;
    const char* Restart;  // "accept" or "refuse"
    int Status;           // exit status; -1: the run waits for a user
    const char* Says;     // a line it must print on stderr
};

const RunCase kRuns[] = {
    {"LiveCompletes", "Pelmora.exe -LIVE", true, true, "refuse", 0, nullptr},
    {"LiveWithoutDrive", "Pelmora.exe -LIVE", false, true, "refuse", 6, nullptr},
    {"PathToAMissingFile", "Pelmora.exe fw/NONE.BIN", true, false, "refuse", 9, nullptr},
    {"AutoRunRestartAccepted", "Pelmora.exe", true, true, "accept", 0,
     "ui: restart accepted: the simulated system restarts and ends Pelmora\n"},
    {"AutoRunRestartRefused", "Pelmora.exe", true, true, "refuse", -1, nullptr},
    {"PlainStart", "Pelmora.exe", true, false, "refuse", -1, nullptr},
};

class ProgramRunTest : public testsupport::ProgramRuns<RunCase> {};

TEST_P(ProgramRunTest, EndsWithItsStatusOrSaysItWaits) {
    const RunCase& c = GetParam();
    if (c.AutoRunFile) {
        std::string error;
        ASSERT_TRUE(sim::WriteFirmwareImage(dir + "/AUTORUN.BIN", {}, error)) << error;
    }
    std::string machine = "platform nt\nadmin yes\nui auto\nclock virtual\nrestart " + std::string(c.Restart) +
                          "\ncommandline \"" + c.CommandLine + "\"\n";
    if (c.Drive) machine += kDrive;
    const testsupport::ProgramOutcome run = RunPelmora(dir, machine, c.Status < 0 ? kWaiting : "");
    if (c.Status < 0) {
        EXPECT_TRUE(run.Ended) << run.Stderr;
        const std::string how = "; nobody answers with \"ui auto\": end it with Ctrl+C or kill ";
        EXPECT_NE(run.Stderr.find(kWaiting + how), std::string::npos) << run.Stderr;
    } else {
        EXPECT_FALSE(run.Ended);
        EXPECT_EQ(run.Status, c.Status) << run.Stderr;
        EXPECT_EQ(run.Stderr.find(kWaiting), std::string::npos) << run.Stderr;
    }
    if (c.Says != nullptr) {
        EXPECT_NE(run.Stderr.find(c.Says), std::string::npos) << run.Stderr;
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, ProgramRunTest, ::testing::ValuesIn(kRuns), ProgramRunTest::CaseName);

// Started from a folder whose name looks like a firmware file or an option,
// on the host's own command line (the description names none): the program's
// path is not read, only what follows it.
struct ProgramPathCase {
    const char* Name;
    const char* Folder;
    std::vector<std::string> Arguments;
    int Status;  // -1: the run waits for a user
};

const ProgramPathCase kProgramPaths[] = {
    {"DotBinFolderPlainStart", ".bin", {}, -1},
    {"FwBinFolderTestMode", "fw.bin.d", {"-TEST"}, 0},
    {"TestFolderPlainStart", "my -TEST tools", {}, -1},
};

class ProgramPathRunTest : public testsupport::ProgramRuns<ProgramPathCase> {};

TEST_P(ProgramPathRunTest, IsNotReadAsAFileOrAnOption) {
    const ProgramPathCase& c = GetParam();
    std::string error;
    ASSERT_TRUE(sim::WriteFirmwareImage(dir + "/AUTORUN.BIN", {}, error)) << error;
    const std::string program = dir + "/" + c.Folder + "/Pelmora";
    std::filesystem::create_directory(dir + "/" + c.Folder);
    std::filesystem::create_symlink(PELMORA_EXE, program);
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), c.Arguments.begin(), c.Arguments.end());
    const std::string machine = "platform nt\nadmin yes\nui auto\nclock virtual\nrestart refuse\n" + std::string(kDrive);
    const testsupport::ProgramOutcome run = RunPelmora(dir, machine, c.Status < 0 ? kWaiting : "", argv);
    if (c.Status < 0) {
        // A plain start with "AUTORUN.BIN": the caution window, the download,
        // its message and the refused restart, then the window waits.
        EXPECT_TRUE(run.Ended) << run.Stderr;
        EXPECT_NE(run.Stderr.find("Download OK!!"), std::string::npos) << run.Stderr;
    } else {
        EXPECT_FALSE(run.Ended) << run.Stderr;
        EXPECT_EQ(run.Status, c.Status) << run.Stderr;
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, ProgramPathRunTest, ::testing::ValuesIn(kProgramPaths),
                         ProgramPathRunTest::CaseName);

}  // namespace
