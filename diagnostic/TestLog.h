// The test log: a header written at START (the file is emptied), then one
// section per test step, each appended by opening the file, writing and
// closing it again.  A log that cannot be written loses its lines and the
// test goes on; the first refusal of a run is kept, for the window to say
// once with its cause.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "diagnostic/TestRun.h"
#include "drive/DiscInfo.h"
#include "platform/Files.h"

// Where a run's log is written, and why it could not be.  The log lies in
// the test directory, which others may have been able to write to: every
// writer opens it at its name in the directory's descriptor (a copy of its
// own, so that nothing laid at the directory's name later redirects it),
// without following a link and without blocking, and only when a plain file
// with one name lies there or the open makes it (platform/Files.h).  Copies
// share one log and its refusal: the window's, and the run's on its worker.
class TestLogFile {
public:
    // No log.
    TestLogFile() = default;
    // The log at a path from the working directory ("" for no log).
    TestLogFile(const std::string& path);  // NOLINT: a path is a log
    TestLogFile(const char* path) : TestLogFile(std::string(path)) {}  // NOLINT
    // The log `name` in the directory open as `directory`, shown as path.
    TestLogFile(int directory, const std::string& name, const std::string& path);
    // A log that cannot be written at all, for cause.
    static TestLogFile Unwritable(const std::string& path, const std::string& cause);

    // The path the log is written at; "" when it is written nowhere.
    const std::string& Path() const;
    // For one writer: the log open for writing, or nullptr when it is not
    // (there is none, or it was refused: the first cause is kept).
    std::FILE* Open(platform::WriteMode mode) const;
    // The first refusal as the sentence that says it ("The test log "<path>"
    // is not written: <cause>."), once: "" when there was none, or after it
    // was taken.
    std::string TakeRefusal() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// The log of a run, named by the log-name field's text, in the test
// directory open as `directory` (shown as testDirectory).  A name holding a
// path separator would reach outside the directory, and without a test
// directory there is nowhere to write: the log is then one that cannot be
// written.
TestLogFile TestLogFor(int directory, const std::string& testDirectory, const std::string& logName);

void WriteLogHeader(const TestLogFile& log, const std::string& startTime, const std::string& fullIdentity,
                    const std::string& vendor, const std::string& product, const std::string& firmware);
void WriteLogTestIndex(const TestLogFile& log, int index, int second);
void WriteLogDiscInfo(const TestLogFile& log, drive::DiscRecord record);
void WriteLogTrayTest(const TestLogFile& log, uint32_t seconds, int attempt, const std::string& status);
// The status of a compare that read a block back wrong.
inline constexpr const char* kCompareErrorText = "COMPARE ERROR";

// The title follows the run's choice; a sequential read's section shows
// its loop count as it is at this moment.  A step that failed at a block
// shows the address: with the drive's code, or at a compare error (which
// no drive answered, so it has no code), the chunk that read back wrong.
void WriteLogReadWriteTest(const TestLogFile& log, uint8_t sequential, uint32_t first, uint32_t end,
                           uint32_t failAddress, const std::string& status, uint32_t errorCode, uint8_t compare,
                           const RunChoice& run, int32_t sequentialCount);
// count: the reads the step was to make.
void WriteLogRandomReadTest(const TestLogFile& log, uint32_t count, uint32_t failAddress,
                            const std::string& status, uint32_t errorCode);
void WriteLogFormatTest(const TestLogFile& log, const std::string& status, uint32_t errorCode);
// A feature query of a Batch run (which rounds it has) that failed, with
// the drive's code.
void WriteLogFeatureQuery(const TestLogFile& log, uint16_t feature, uint32_t errorCode);
// A disc preparation that failed: the disc it read when it read one, and
// why, as a step's status (its own text, or a failure with the drive's code).
void WriteLogDiscPreparation(const TestLogFile& log, const drive::DiscRecord* disc, const std::string& status,
                             uint32_t errorCode);
