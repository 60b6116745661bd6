// The download program's command line and its step log: what a start asks
// for ("-NOCHECK", "-TEST", "-LIVE", a ".BIN" path) and the one-code-per-line
// log of an unattended run.  Plain functions without a window, so that the
// main window (Pelmoramain) and the tests share them.
#pragma once

#include <atomic>
#include <string>

#include "download/DownloadTypes.h"
#include "platform/Files.h"

// ---------------------------------------------------------------------------
// Step log: one step code per line, appended and closed for every line.
//
// "Quilbex.TMP" in the current directory for "-LIVE" and for a ".BIN" path;
// for "-TEST" the log that lived at C:\FLASHTEST\Quilbex.TMP.  On Linux that
// directory is the one the environment variable PELMORA_FLASHTEST_DIR names,
// else "/FLASHTEST".  The directory is never created: without it the test
// mode logs nothing and downloads all the same.
inline constexpr const char* kStepLogName = "Quilbex.TMP";
inline constexpr const char* kFlashTestDirVariable = "PELMORA_FLASHTEST_DIR";
inline constexpr const char* kDefaultFlashTestDir = "/FLASHTEST";

// The test mode's log: <flash-test directory>/Quilbex.TMP.
std::string FlashTestLogPath();
// The log a start writes to; "" when it writes none.
std::string StepLogPath(OptionFlags options, bool binArgument);

// The step log of one run, written by the main window and the download
// thread.  Others may write in the log's directory (the working directory of
// a "-LIVE" run, the flash-test directory), and the program runs as root, so
// every line opens the log afresh the way platform/Files.h opens what the
// programs write: what lies at the log's name must be a plain file with no
// other name, or be made there.  Anything else is refused and the line lost;
// the first failure of the run to open the log is said on stderr with its
// cause, whatever it is.  Only a log whose directory is missing (a machine
// without a flash-test directory) loses its lines without a word.
class StepLog {
public:
    // Appends code and a line feed to the log the options name.  True when a
    // log applies, also when the line was lost.  Any thread.
    bool Append(OptionFlags options, bool binArgument, const std::string& code);

private:
    std::atomic<bool> refusalSaid_{false};
    // The log this run made: only that file is appended to.
    platform::MadeFile made_;
};

// ---------------------------------------------------------------------------
// Command line.
struct CommandLineChoice {
    OptionFlags Options = 0;
    bool BinArgument = false;
    std::string FileName;    // the ".BIN" path, with BinArgument
    std::string LogToClear;  // the step log this start begins afresh ("" none)
};

// Reads a whole command line.  The program's own path is no option and no
// file, whatever it holds; only what follows it (platform's
// CommandLineArguments) is read.  There the first ".BIN" (any case) names
// the firmware file: the text after the nearest blank before it, up to and
// including ".BIN", or the whole text before it when there is no blank;
// inside double quotes the name runs from the opening quote instead, without
// the quotes.  Otherwise "-NOCHECK", "-TEST" and "-LIVE" (any case,
// anywhere) each replace the whole option word, in this order.
CommandLineChoice ParseCommandLineText(const std::string& commandLine);
