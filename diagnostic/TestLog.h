// The test log: a header written at START (the file is emptied), then one
// section per test step, each appended by opening the file, writing and
// closing it again.  A log that cannot be opened is skipped without a word:
// the test goes on.
#pragma once

#include <cstdint>
#include <string>

#include "diagnostic/TestRun.h"
#include "drive/DiscInfo.h"

// The log's path in the test directory for the log-name field's text, or ""
// (no log) when there is no test directory or the name would reach outside
// it: a name holding a path separator is one the file system refuses here.
std::string TestLogPathFor(const std::string& testDirectory, const std::string& logName);

void WriteLogHeader(const std::string& path, const std::string& startTime, const std::string& fullIdentity,
                    const std::string& vendor, const std::string& product, const std::string& firmware);
void WriteLogTestIndex(const std::string& path, int index, int second);
void WriteLogDiscInfo(const std::string& path, drive::DiscRecord record);
void WriteLogTrayTest(const std::string& path, uint32_t seconds, int attempt, const std::string& status);
// The status of a compare that read a block back wrong.
inline constexpr const char* kCompareErrorText = "COMPARE ERROR";

// The title follows the run's choice; a sequential read's section shows
// its loop count as it is at this moment.  A step that failed at a block
// shows the address: with the drive's code, or at a compare error (which
// no drive answered, so it has no code), the chunk that read back wrong.
void WriteLogReadWriteTest(const std::string& path, uint8_t sequential, uint32_t first, uint32_t end,
                           uint32_t failAddress, const std::string& status, uint32_t errorCode, uint8_t compare,
                           const RunChoice& run, int32_t sequentialCount);
// count: the reads the step was to make.
void WriteLogRandomReadTest(const std::string& path, uint32_t count, uint32_t failAddress,
                            const std::string& status, uint32_t errorCode);
void WriteLogFormatTest(const std::string& path, const std::string& status, uint32_t errorCode);
// A feature query of a Batch run (which rounds it has) that failed, with
// the drive's code.
void WriteLogFeatureQuery(const std::string& path, uint16_t feature, uint32_t errorCode);
// A disc preparation that failed: the disc it read when it read one, and
// why, as a step's status (its own text, or a failure with the drive's code).
void WriteLogDiscPreparation(const std::string& path, const drive::DiscRecord* disc, const std::string& status,
                             uint32_t errorCode);
