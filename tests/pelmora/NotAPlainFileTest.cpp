// A firmware name that is not a plain file (a pipe with or without a writer,
// a link to a device, a directory) is a file that cannot be opened, at
// once, by every way Pelmora reads one: the open dialog, "AUTORUN.BIN" of
// "-LIVE" and "-TEST", a ".BIN" path.  It is never waited on, the state is
// 9, and stderr says why in one line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PelmoraTestSupport.h"
#include "support/BlockedReader.h"

namespace {

using namespace pelmoratest;

enum class Kind { Pipe, PipeWithAWriter, LinkToADevice, Directory };

struct Odd {
    const char* Name;
    Kind What;
};

void PrintTo(const Odd& odd, std::ostream* out) { *out << odd.Name; }

const Odd kOdd[] = {{"Pipe", Kind::Pipe},
                    {"PipeWithAWriter", Kind::PipeWithAWriter},
                    {"LinkToADevice", Kind::LinkToADevice},
                    {"Directory", Kind::Directory}};

constexpr const char* kNotPlain = "it is not a plain file (a directory, a pipe or a device).";

// Puts the kind of thing at path; the descriptor of a pipe's writer, which
// the caller closes, or -1.
int Put(Kind kind, const std::string& path) {
    switch (kind) {
        case Kind::Pipe: EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0); return -1;
        case Kind::PipeWithAWriter: {
            EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
            const int writer = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            EXPECT_EQ(::write(writer, "FIRMWARE", 8), 8);
            return writer;
        }
        case Kind::LinkToADevice: fs::create_symlink("/dev/null", path); return -1;
        case Kind::Directory: fs::create_directory(path); return -1;
    }
    return -1;
}

class OpenDialogTest : public PelmoraTest, public ::testing::WithParamInterface<Odd> {};

TEST_P(OpenDialogTest, RefusesItAtOnce) {
    AttachDrive();
    fs::create_directory("fw");
    const int writer = Put(GetParam().What, "fw/ODD.BIN");
    Start();
    dialogs.QueueOpenFile("fw/ODD.BIN");
    testing::internal::CaptureStderr();
    {
        testsupport::BlockedReaderWatch watch("fw/ODD.BIN", std::chrono::milliseconds(2000));
        MainForm->SpeedButtonSearchClick();
        EXPECT_FALSE(watch.ReaderWaited()) << "the open waited for a writer";
    }
    const std::string said = testing::internal::GetCapturedStderr();
    if (writer >= 0) ::close(writer);
    EXPECT_EQ(MainForm->State, StateFileNotOpened);
    EXPECT_EQ(MainForm->FileSize, 0);
    EXPECT_EQ(Shown(), Lines{"msg: File Not Opened!!"});
    EXPECT_EQ(said, "Pelmora: the firmware file \"fw/ODD.BIN\" cannot be opened: " + std::string(kNotPlain) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Kinds, OpenDialogTest, ::testing::ValuesIn(kOdd),
                         [](const ::testing::TestParamInfo<Odd>& info) { return std::string(info.param.Name); });

// The unattended starts, run as a script runs them.
struct UnattendedCase {
    std::string Name;
    std::string CommandLine;
    std::string File;         // where the odd thing lies
    std::string Log;          // the step log, relative to the run's directory
    Kind What;
};

void PrintTo(const UnattendedCase& c, std::ostream* out) { *out << c.Name; }

std::vector<UnattendedCase> UnattendedCases() {
    std::vector<UnattendedCase> cases;
    const struct {
        const char* Name;
        const char* CommandLine;
        const char* File;
        const char* Log;
    } starts[] = {
        {"Live", "Pelmora.exe -LIVE", "AUTORUN.BIN", "Quilbex.TMP"},
        {"Test", "Pelmora.exe -TEST", "AUTORUN.BIN", "FLASHTEST/Quilbex.TMP"},
        {"BinPath", "Pelmora.exe fw/ODD.BIN", "fw/ODD.BIN", "Quilbex.TMP"},
    };
    for (const auto& start : starts)
        for (const Odd& odd : kOdd)
            cases.push_back({std::string(start.Name) + odd.Name, start.CommandLine, start.File, start.Log, odd.What});
    return cases;
}

class UnattendedOddFileTest : public testsupport::ProgramRuns<UnattendedCase> {};

TEST_P(UnattendedOddFileTest, EndsAsAFileThatCannotBeOpened) {
    const UnattendedCase& c = GetParam();
    fs::create_directories(dir + "/fw");
    const int writer = Put(c.What, dir + "/" + c.File);
    testsupport::ProgramStart start = PelmoraStart(
        dir, "platform nt\nadmin yes\nui auto\nclock virtual\nrestart refuse\ncommandline \"" + c.CommandLine +
                 "\"\ndrive d: vendor \"SIMDRIVE\" product \"DVD-RW SD-1000\" revision \"1.00\" code \"SDA\"\n");
    start.Bound = std::chrono::seconds(15);
    const testsupport::ProgramOutcome run = testsupport::RunProgram(start);
    if (writer >= 0) ::close(writer);
    EXPECT_FALSE(run.Ended) << "still running at the bound:\n" << run.Stderr;
    EXPECT_EQ(run.Status, StateFileNotOpened) << run.Stderr;
    EXPECT_NE(run.Stderr.find("Pelmora: the firmware file \"" + c.File + "\" cannot be opened: " + kNotPlain + "\n"),
              std::string::npos)
        << run.Stderr;
    EXPECT_EQ(ReadLines(dir + "/" + c.Log), (Lines{"START", "P1"}));
}

INSTANTIATE_TEST_SUITE_P(Starts, UnattendedOddFileTest, ::testing::ValuesIn(UnattendedCases()),
                         UnattendedOddFileTest::CaseName);

}  // namespace
