// Pelmora started where no display is set, or one is set that cannot be
// reached (a remote shell whose forwarding is gone), and the caller did not
// choose Qt's platform: an unattended run goes on unseen as it would on a
// screen,
// but a window that waits for a person (the main window, a message, the
// caution window) is not left waiting unseen: the program says so in one
// line on stderr and ends with status 3, before anything the person was to
// see first happens.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "simdrive/FirmwareImage.h"
#include "support/ProgramRun.h"

namespace {

namespace fs = std::filesystem;

constexpr int kNoDisplay = 3;

struct HeadlessCase {
    const char* Name;
    const char* Ui;           // the machine's ui line; nullptr: the Linux host
    const char* CommandLine;  // the machine's command line
    bool Drive;
    bool AutoRunFile;
    int Status;
    const char* Says;         // the one line of a refusal (its start), or nullptr
    const char* Until;        // a run that waits: ended by the test once this appears
};

const HeadlessCase kCases[] = {
    // Where a person would answer the windows, nobody sees them.
    {"PlainStart", "interactive", "Pelmora.exe", true, false, kNoDisplay, "Pelmora: the main window ", nullptr},
    {"NoCheckWithoutAutoRunFile", "interactive", "Pelmora.exe -NOCHECK", true, false, kNoDisplay,
     "Pelmora: the main window ", nullptr},
    {"AutoRunFileComesToTheCautionWindow", "interactive", "Pelmora.exe", true, true, kNoDisplay,
     "Pelmora: the window TFormCaution ", nullptr},
    {"PathToAMissingFileShowsItsMessage", "interactive", "Pelmora.exe fw/NONE.BIN", true, false, kNoDisplay,
     "Pelmora: the window TFormMsg \"Message | File Not Opened!!\" ", nullptr},
    // Unattended runs need nobody.
    {"LiveCompletes", "interactive", "Pelmora.exe -LIVE", true, true, 0, nullptr, nullptr},
    {"LiveWithoutDrive", "interactive", "Pelmora.exe -LIVE", false, true, 6, nullptr, nullptr},
    {"LiveOnAnsweringMachine", "auto", "Pelmora.exe -LIVE", true, true, 0, nullptr, nullptr},
    // A machine that answers the windows keeps saying that it waits, as
    // with the offscreen platform chosen by the caller.
    {"PlainStartOnAnsweringMachine", "auto", "Pelmora.exe", true, false, -1, nullptr,
     "ui: Pelmora waits for a user"},
    // The host, with or without drives and rights: the main window or the
    // message that the user is no administrator waits for a person.
    {"PlainStartOnTheHost", nullptr, nullptr, false, false, kNoDisplay, "Pelmora: the ", nullptr},
};

using Start = testsupport::UnseenStart<HeadlessCase>;

class HeadlessTest : public testsupport::ProgramRuns<Start> {};

TEST_P(HeadlessTest, RunsUnattendedOrSaysItWouldWait) {
    const HeadlessCase& c = GetParam().Start;
    const testsupport::MissingDisplay& how = GetParam().How;
    const std::string refusal = "waits for a person, but " + testsupport::WhyUnseen(how);
    if (c.AutoRunFile) {
        std::string error;
        ASSERT_TRUE(sim::WriteFirmwareImage(dir + "/AUTORUN.BIN", {}, error)) << error;
    }
    testsupport::ProgramStart start;
    start.Program = PELMORA_EXE;
    start.Directory = dir;
    start.Until = c.Until != nullptr ? c.Until : "";
    start.Environment = testsupport::WithoutDisplay(dir);
    if (how.Variable != nullptr) start.Environment[how.Variable] = how.Value;
    if (c.Ui != nullptr) {
        std::string machine = "platform nt\nadmin yes\nrestart refuse\nclock virtual\nstate firmware.txt\nui " +
                              std::string(c.Ui) + "\ncommandline \"" + c.CommandLine + "\"\n";
        if (c.Drive)
            machine += "drive d: vendor \"SIMDRIVE\" product \"DVD-RW SD-1000\" revision \"1.00\" code \"SDA\"\n";
        std::ofstream(dir + "/test.machine") << machine;
        start.Environment["SIMULATED_MACHINE"] = dir + "/test.machine";
    }
    const testsupport::ProgramOutcome run = testsupport::RunProgram(start);
    const std::vector<std::string> lines = run.StderrLines();
    if (c.Status < 0) {
        EXPECT_TRUE(run.Ended) << run.Stderr;
        EXPECT_EQ(run.Stderr.find(refusal), std::string::npos) << run.Stderr;
        return;
    }
    EXPECT_FALSE(run.Ended) << "still running at the bound:\n" << run.Stderr;
    EXPECT_EQ(run.Status, c.Status) << run.Stderr;
    if (c.Says == nullptr) {
        EXPECT_EQ(run.Stderr.find(refusal), std::string::npos) << run.Stderr;
        if (c.Status == 0) {
            EXPECT_TRUE(fs::exists(dir + "/firmware.txt")) << "nothing was downloaded";
        }
        return;
    }
    // One line, the last; on the host it is all the program says (Qt finds
    // its runtime directory and says nothing).
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind(c.Says, 0), 0u) << run.Stderr;
    EXPECT_NE(lines.back().find(refusal), std::string::npos) << run.Stderr;
    EXPECT_EQ(run.Stderr.find(refusal), run.Stderr.rfind(refusal)) << "said more than once:\n" << run.Stderr;
    if (c.Ui == nullptr) {
        EXPECT_EQ(lines.size(), 1u) << run.Stderr;
    }
    // The refusal comes before what the person was to see first: the
    // caution window comes before the download.
    EXPECT_FALSE(fs::exists(dir + "/firmware.txt")) << "the drive's firmware changed";
}

INSTANTIATE_TEST_SUITE_P(Starts, HeadlessTest, ::testing::ValuesIn(testsupport::WithEveryMissingDisplay(kCases)), HeadlessTest::CaseName);

}  // namespace
