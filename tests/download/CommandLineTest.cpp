// The command-line scan and the step log's name, without a window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "download/Pelmoracommandline.h"
#include "platform/Host.h"
#include "platform/Win.h"
#include "simdrive/SimMachine.h"
#include "support/ScratchDirectory.h"

namespace {

using platform::host::JoinCommandLine;

struct ScanCase {
    const char* CommandLine;
    OptionFlags Options;
    bool BinArgument;
    const char* FileName;
    const char* LogToClear;  // "flash" for the flash-test log
};

const ScanCase kScans[] = {
    {"Pelmora.exe", 0, false, "", ""},
    {"Pelmora.exe -NOCHECK", OptNoCheck, false, "", ""},
    // Each option replaces the whole word, -LIVE last: -NOCHECK with a test
    // mode checks all the same.
    {"Pelmora.exe -nocheck -test", OptTest, false, "", "flash"},
    {"Pelmora.exe -TEST -LIVE", OptLive, false, "", "Quilbex.TMP"},
    {"Pelmora.exe -Live -NOCHECK", OptLive, false, "", "Quilbex.TMP"},
    // Anywhere after the program's path.
    {"Pelmora.exe D:\\fw\\-test-", OptTest, false, "", "flash"},
    // A ".BIN" path wins over the options and means no check.
    {"Pelmora.exe D:\\fw\\new.bin", OptNoCheck, true, "D:\\fw\\new.bin", "Quilbex.TMP"},
    {"\"C:\\Program Files\\Pelmora.exe\" D:\\FW.BIN -TEST", OptNoCheck, true, "D:\\FW.BIN", "Quilbex.TMP"},
    // Unquoted, a blank in the path cuts it.
    {"Pelmora.exe C:\\My Files\\fw.bin", OptNoCheck, true, "Files\\fw.bin", "Quilbex.TMP"},
    // Quoted, the path is whole and the quotes go.
    {"Pelmora.exe \"C:\\My Files\\fw.bin\"", OptNoCheck, true, "C:\\My Files\\fw.bin", "Quilbex.TMP"},
    {"Pelmora.exe \"D:\\fw.bin", OptNoCheck, true, "D:\\fw.bin", "Quilbex.TMP"},
    // No blank before it: the scan stops where the arguments start.
    {"Pelmora.exe .bin -TEST", OptNoCheck, true, ".bin", "Quilbex.TMP"},
    // The first ".BIN" counts, up to and including it.
    {"Pelmora.exe a.binary b.bin", OptNoCheck, true, "a.bin", "Quilbex.TMP"},
};

// The test mode's log at a known place.
class FlashTestDirSet : public ::testing::Test {
protected:
    void SetUp() override { ::setenv(kFlashTestDirVariable, "/tmp/flash-test-dir", 1); }
    void TearDown() override { ::unsetenv(kFlashTestDirVariable); }
};

class CommandLineScan : public FlashTestDirSet, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(CommandLineScan, GivesOptionsFileAndLogToClear) {
    const ScanCase& scan = GetParam();
    const CommandLineChoice choice = ParseCommandLineText(scan.CommandLine);
    EXPECT_EQ(choice.Options, scan.Options);
    EXPECT_EQ(choice.BinArgument, scan.BinArgument);
    EXPECT_EQ(choice.FileName, scan.FileName);
    const std::string log = scan.LogToClear == std::string("flash") ? "/tmp/flash-test-dir/Quilbex.TMP" : scan.LogToClear;
    EXPECT_EQ(choice.LogToClear, log);
}

INSTANTIATE_TEST_SUITE_P(Lines, CommandLineScan, ::testing::ValuesIn(kScans));

// The program's own path is never read: started from any path, the program
// reads its arguments as it does started as plain "Pelmora", whether the
// line comes from the host (the process's argv) or from a simulated machine
// (which hands the line over as the host joins it, or as its description
// writes it).
const char* const kProgramPaths[] = {
    "/home/u/.bin/Pelmora",
    "/opt/fw.bin.d/Pelmora",
    "/srv/-TEST/Pelmora",
    "/srv/-live/Pelmora",
    "/srv/-NOCHECK/Pelmora",
    "/opt/my tools/Pelmora",
    "/opt/my fw.BIN/-TEST Pelmora",
    "/opt/\"q\".bin/Pelmora",
    "/opt/a\"b.bin/-LIVE",
    "/opt/a \"b.bin/-TEST x",
    "\t/lead.bin",
    "C:\\Program Files\\FW.BIN\\Pelmora.exe",
};

const std::vector<std::string> kArgumentLists[] = {
    {},
    {"-TEST"},
    {"-LIVE"},
    {"-NOCHECK"},
    {"-nocheck", "-test"},
    {"D:\\fw\\new.bin"},
    {"/media/my fw/NEW.BIN"},
    {"-TEST", "x.bin"},
};

struct Reading {
    OptionFlags Options;
    bool BinArgument;
    std::string FileName;
    std::string LogToClear;
    bool operator==(const Reading&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Reading& r) {
    return out << "options " << r.Options << (r.BinArgument ? " bin " : " ") << '"' << r.FileName << "\" clears \""
               << r.LogToClear << '"';
}

Reading ReadingOf(const CommandLineChoice& choice) {
    return {choice.Options, choice.BinArgument, choice.FileName, choice.LogToClear};
}

std::vector<std::string> Argv(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

class ProgramPath : public FlashTestDirSet {
protected:
    // The line of /proc/self/cmdline holding argv, as the host reads it.
    std::string HostLine(const std::vector<std::string>& argv) const {
        std::string contents;
        for (const std::string& argument : argv) contents += argument + '\0';
        scratch_.WriteFile("cmdline", contents);
        return platform::host::HostCommandLine((scratch_.Path() / "cmdline").string()).GetCommandLine();
    }

    // The line a simulated machine answers.
    static std::string MachineLine(const std::string& line) {
        sim::SimMachine machine;
        machine.CommandLine = line;
        machine.Install();
        return win::GetCommandLineA();
    }

    // Its own: another run of these tests may be reading a file of its own.
    testsupport::ScratchDirectory scratch_{"program-path"};
};

TEST_F(ProgramPath, IsNeverReadAsAnOptionOrAFile) {
    for (const std::vector<std::string>& arguments : kArgumentLists) {
        const Reading plain = ReadingOf(ParseCommandLineText(JoinCommandLine(Argv("Pelmora", arguments))));
        for (const char* program : kProgramPaths) {
            const std::vector<std::string> argv = Argv(program, arguments);
            SCOPED_TRACE(JoinCommandLine(argv));
            EXPECT_EQ(ReadingOf(ParseCommandLineText(HostLine(argv))), plain) << "host";
            EXPECT_EQ(ReadingOf(ParseCommandLineText(MachineLine(JoinCommandLine(argv)))), plain) << "machine";
        }
    }
}

// A Windows line as a shortcut or a description writes it: the program's
// path in quotes when it holds a blank, the rest as typed.
TEST_F(ProgramPath, OfAWindowsLineEndsAtTheFirstBlankOutsideQuotes) {
    const struct {
        const char* Line;
        Reading Expected;
    } cases[] = {
        {"C:\\FW.BIN\\Pelmora.exe", {0, false, "", ""}},
        {"\"C:\\My -TEST\\FW.BIN\\Pelmora.exe\"", {0, false, "", ""}},
        {"\"C:\\My Tools\\Pelmora.exe\" -LIVE", {OptLive, false, "", "Quilbex.TMP"}},
        {"\"C:\\A.BIN\\Pelmora.exe\"\tD:\\NEW.BIN", {OptNoCheck, true, "D:\\NEW.BIN", "Quilbex.TMP"}},
        {"C:\\\"My\"\" Tools\"\\Pelmora.exe -nocheck", {OptNoCheck, false, "", ""}},
        // An unclosed quote takes the whole line into the program's path.
        {"\"C:\\Pelmora.exe D:\\NEW.BIN", {0, false, "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line);
        EXPECT_EQ(ReadingOf(ParseCommandLineText(MachineLine(c.Line))), c.Expected);
    }
}

TEST(StepLogName, FollowsTheModeAndTheFlashTestDirectory) {
    ::unsetenv(kFlashTestDirVariable);
    EXPECT_EQ(StepLogPath(OptTest, false), "/FLASHTEST/Quilbex.TMP");
    ::setenv(kFlashTestDirVariable, "/srv/flash", 1);
    EXPECT_EQ(StepLogPath(OptTest, false), "/srv/flash/Quilbex.TMP");
    EXPECT_EQ(StepLogPath(OptLive, false), "Quilbex.TMP");
    EXPECT_EQ(StepLogPath(OptNoCheck, true), "Quilbex.TMP");
    // -LIVE and a path beat -TEST; -NOCHECK alone and plain starts log nothing.
    EXPECT_EQ(StepLogPath(OptTest | OptLive, false), "Quilbex.TMP");
    EXPECT_EQ(StepLogPath(OptNoCheck, false), "");
    EXPECT_EQ(StepLogPath(0, false), "");
    EXPECT_FALSE(StepLog().Append(OptNoCheck, false, "START"));
    ::unsetenv(kFlashTestDirVariable);
}

}  // namespace
