// Corvan_CE started where no display is set, or one is set that cannot be
// reached, and the caller did not choose Qt's platform: on the host or on a machine whose windows are shown for a
// person, the test window would wait unseen, so the program says so in one
// line on stderr and ends with status 3; a machine that works its windows
// itself ("ui auto", "ui script") runs as it would on a screen.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/ProgramRun.h"

namespace {

namespace fs = std::filesystem;

struct HeadlessCase {
    const char* Name;
    const char* Machine;  // a shipped description, "" for one with "ui auto", nullptr for the host
    int Status;
};

const HeadlessCase kCases[] = {
    {"OnTheHost", nullptr, 3},
    {"OnTheReadmesInteractiveMachine", "corvan.machine", 3},
    {"ScriptedBatchRun", "corvan-batch.machine", 0},
    {"AnsweringMachine", "", 0},
};

class HeadlessTest : public testsupport::ProgramRuns<testsupport::UnseenStart<HeadlessCase>> {};

TEST_P(HeadlessTest, RunsOnAMachineThatAnswersOrSaysItWouldWait) {
    const HeadlessCase& c = GetParam().Start;
    const testsupport::MissingDisplay& how = GetParam().How;
    const std::string refusal = "Corvan_CE: the test window waits for a person, but " + testsupport::WhyUnseen(how) +
                                " (QT_QPA_PLATFORM=offscreen lets it wait unseen)";
    testsupport::ProgramStart start;
    start.Program = CORVAN_EXE;
    start.Directory = dir;
    start.Environment = testsupport::WithoutDisplay(dir);
    if (how.Variable != nullptr) start.Environment[how.Variable] = how.Value;
    if (c.Machine != nullptr && *c.Machine != '\0') {
        start.Environment["SIMULATED_MACHINE"] = std::string(ODT_SOURCE_DIR) + "/simdrive/machines/" + c.Machine;
    } else if (c.Machine != nullptr) {
        std::ofstream(dir + "/auto.machine")
            << "platform nt\nui auto\ndrive d: vendor \"SIMDRIVE\" product \"DVD-RW SD-1000\" revision \"1.00\"\n";
        start.Environment["SIMULATED_MACHINE"] = dir + "/auto.machine";
    }
    const testsupport::ProgramOutcome run = testsupport::RunProgram(start);
    EXPECT_FALSE(run.Ended) << "still running at the bound:\n" << run.Stderr;
    EXPECT_EQ(run.Status, c.Status) << run.Stderr;
    const std::vector<std::string> lines = run.StderrLines();
    if (c.Status == 0) {
        EXPECT_EQ(run.Stderr.find("waits for a person"), std::string::npos) << run.Stderr;
        // It ran: the test window's closing wrote the settings file.
        EXPECT_TRUE(fs::exists(dir + "/Corvan CE/Corvan CE.INI")) << run.Stderr;
        return;
    }
    // On the host the line is all it says (Qt finds its runtime directory
    // and says nothing); on a machine the machine's own line comes first.
    const std::vector<std::string> expected =
        c.Machine == nullptr ? std::vector<std::string>{refusal}
                             : std::vector<std::string>{"simulated machine: " + start.Environment["SIMULATED_MACHINE"].value(),
                                                        refusal};
    EXPECT_EQ(lines, expected) << run.Stderr;
    EXPECT_FALSE(fs::exists(dir + "/Corvan CE")) << "it started its work before saying so";
}

INSTANTIATE_TEST_SUITE_P(Starts, HeadlessTest, ::testing::ValuesIn(testsupport::WithEveryMissingDisplay(kCases)),
                         HeadlessTest::CaseName);

}  // namespace
