// The headless run the README shows: the shipped machine names a script that
// works the test window (Batch Mode, START, OK at each disc prompt); and
// scripts that cannot be followed say where and why.
#include "CorvanTestSupport.h"

#include "diagnostic/TestScript.h"
#include "simdrive/SimMachineFile.h"

namespace {

using namespace corvantest;

// The shipped machine file must switch on the scripted window and leave the real clock off. The
// script is then followed inside the modal callback of the test window, and CloseBtnClick closes
// that window so RunGuarded can return and the log can be read.
TEST_F(CorvanTest, TheShippedBatchScriptRunsFourRoundsAndPasses) {
    std::string error;
    std::unique_ptr<sim::SimMachine> batch =
        sim::LoadSimMachine(std::string(ODT_SOURCE_DIR) + "/simdrive/machines/corvan-batch.machine", error);
    ASSERT_TRUE(batch) << error;
    EXPECT_TRUE(batch->UiAuto);
    EXPECT_FALSE(batch->RealClock);
    EXPECT_EQ(batch->UiScript, std::string(ODT_SOURCE_DIR) + "/simdrive/machines/corvan-batch.script");
    std::vector<ScriptStep> steps;
    ASSERT_TRUE(LoadTestScript(batch->UiScript, steps, error)) << error;
    batch->Install();
    vcl::InstallDialogs(&dialogs);
    vcl::InstallMessageBoxService();
    bool followed = false;
    dialogs.SetModalCallback([&](vcl::TForm& form) {
        // Only the test window is driven; every other modal form passes through this callback
        // untouched.
        if (form.ClassName() != "TFormTest") return;
        auto& test = static_cast<TFormTest&>(form);
        followed = RunTestScript(test, steps, dialogs, error);
        test.CloseBtnClick();
    });
    vcl::RunGuarded(RunCorvan);
    EXPECT_TRUE(followed) << error;
    const std::string log = ReadFile(dir + "/Corvan CE/Corvan_CE.LOG").value_or("");
    // Each of the four rounds must leave its own TEST INDEX line, 0/0 through 3/0, matched in full
    // with its leading spaces and newline.
    for (const char* index : {"0/0", "1/0", "2/0", "3/0"})
        EXPECT_NE(log.find(std::string("     TEST INDEX(C/T)  >> : ") + index + "\n"), std::string::npos) << index;
    // The number of message boxes is fixed, and the verdict is the last of them.
    EXPECT_EQ(dialogs.MessageBoxes().size(), 5u);
    EXPECT_EQ(dialogs.MessageBoxes().back().Text, "PASS !!");
}

struct ScriptCase {
    const char* name;
    const char* text;
    // This is the loader's message after "path:", for example "2: unknown step" followed by the
    // step's text; an empty text means the load must succeed.
    const char* error;  // "" when the script loads
};

class Scripts : public CorvanTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(Scripts, LoadOrSayWhereAndWhy) {
    const ScriptCase& c = GetParam();
    const std::string path = dir + "/t.script";
    // The temporary stream is flushed and closed at the end of this statement, so the loader sees
    // the whole text.
    std::ofstream(path) << c.text;
    std::vector<ScriptStep> steps;
    std::string error;
    // The first character of the expected error alone decides whether the load should succeed.
    EXPECT_EQ(LoadTestScript(path, steps, error), *c.error == '\0');
    if (*c.error != '\0') {
        EXPECT_EQ(error, path + ":" + c.error);
    }
}

// A failing text names the line where following stops. "batch\nfly\n" fails at 2 because "batch"
// is a known step.
INSTANTIATE_TEST_SUITE_P(
    Texts, Scripts,
    ::testing::Values(
        ScriptCase{"Sound", "# a test\ndrive 1\nlog \"my log\"\nread random 9x\nread sequential 2\n"
                            "write full\nanswer cancel\nstart\n",
                   ""},
        ScriptCase{"UnknownStep", "batch\nfly\n", "2: unknown step \"fly\""},
        ScriptCase{"DriveWithoutNumber", "drive d:\n", "1: expected \"drive <number>\""},
        ScriptCase{"OpenQuote", "log \"unclosed\n", "1: a text in double quotes is not closed"},
        ScriptCase{"WriteOfWhat", "write some\n", "1: expected \"write partial|full\""},
        ScriptCase{"ExtraWord", "start now\n", "1: expected \"start\""}),
    [](const ::testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

// A script that chooses Batch Mode and presses START, on a drive that holds
// a read-only disc as the window opens: START is there for it.
struct OpeningDisc {
    const char* name;
    sim::DiscModel model;
    // With no status, the disc keeps whatever state MakeDisc gives its model.
    std::optional<sim::DiscState> status;
};

void PrintTo(const OpeningDisc& disc, std::ostream* os) { *os << disc.name; }

class BatchScriptOnTheOpeningDisc : public CorvanTest, public ::testing::WithParamInterface<OpeningDisc> {};

// The expected verdict is BREAK!!, so this case only requires that START could be pressed and that
// a run reached a verdict, not that it passed.
TEST_P(BatchScriptOnTheOpeningDisc, Starts) {
    sim::DiscSetup disc;
    disc.Model = GetParam().model;
    disc.Status = GetParam().status;
    AttachDrive('d', sim::MakeDisc(disc));
    const std::string path = dir + "/t.script";
    std::ofstream(path) << "batch\nanswer cancel\nstart\n";
    std::vector<ScriptStep> steps;
    std::string error;
    ASSERT_TRUE(LoadTestScript(path, steps, error));
    bool followed = false;
    Run([&](TFormTest& form) { followed = RunTestScript(form, steps, dialogs, error); });
    EXPECT_TRUE(followed) << error;
    ASSERT_FALSE(dialogs.MessageBoxes().empty());
    EXPECT_EQ(dialogs.MessageBoxes().back().Text, "BREAK!!");
}

INSTANTIATE_TEST_SUITE_P(
    Discs, BatchScriptOnTheOpeningDisc,
    ::testing::Values(OpeningDisc{"PressedCd", sim::DiscModel::CdRom, std::nullopt},
                      OpeningDisc{"PressedDvd", sim::DiscModel::DvdRom, std::nullopt},
                      OpeningDisc{"FinalizedCdR", sim::DiscModel::CdR, sim::DiscState::Finalized}),
    [](const ::testing::TestParamInfo<OpeningDisc>& info) { return std::string(info.param.name); });

// Loading checks only the form of each step, so this script loads; the missing write test on a
// DVD-ROM is found only while the script is followed.
TEST_F(CorvanTest, AScriptThatAsksForWhatTheDiscDoesNotOfferStops) {
    AttachDrive('d', sim::MakeDisc(sim::DiscModel::DvdRom));
    std::vector<ScriptStep> steps;
    std::string error;
    const std::string path = dir + "/t.script";
    std::ofstream(path) << "write full\nstart\n";
    ASSERT_TRUE(LoadTestScript(path, steps, error));
    // The flag starts true, so the check fails unless RunTestScript itself reports false.
    bool followed = true;
    Run([&](TFormTest& form) { followed = RunTestScript(form, steps, dialogs, error); });
    EXPECT_FALSE(followed);
    EXPECT_EQ(error, "line 1: the loaded disc offers no write test");
}

}  // namespace
