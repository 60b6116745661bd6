// The test engine: one test run on a worker thread of its own.
//
// START makes one engine per run and gives it a copy of what the run needs:
// the drive slot, the log path, the disc as the window saw it and the choice
// of test, so what the run does is fixed when it starts.  Only the
// sequential read's count stays live: the engine reads it before each pass.
// The engine owns the run state, its own disc record and the step buffer,
// and shows what it does only through its report (diagnostic/TestReport.h).
// It never touches a window, a control or a timer.
//
// A run: up to four Batch rounds (or one round outside Batch Mode), each a
// disc preparation (tray, prompt, lead-in, the disc checked against the
// round) and the round's step; at the end the tray opens, and the report's
// RunEnded, after the last drive command, hands the drive back.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "diagnostic/TestLog.h"
#include "diagnostic/TestReport.h"
#include "diagnostic/TestRun.h"
#include "drive/DiscInfo.h"

// Engine timing.
inline constexpr uint32_t kTrayCloseDelayMs = 1000;
inline constexpr uint32_t kLeadInPollMs = 500;
inline constexpr uint32_t kLeadInLimitSeconds = 60;
inline constexpr uint32_t kPreparationProgressMax = 70;
// After the write step the disc information is read, with a pause between
// looks, for at most a minute while the disc may still come.
inline constexpr uint32_t kDiscAfterWriteSeconds = 60;
inline constexpr uint32_t kDiscAfterWritePollMs = 500;
// (The waits after a close and a format keep the drive layer's timing,
// drive/Timing.h.)

inline constexpr uint32_t kBatchRandomReads = 200;
inline constexpr size_t kStepBufferSize = 65536;
inline constexpr uint32_t kChunkBlocks = 16;

// Range read results.
inline constexpr uint8_t kRangeReadOk = 0x01;
inline constexpr uint8_t kRangeReadFailed = 0x10;
inline constexpr uint8_t kRangeMismatch = 0x20;

// Status texts of a step that had nothing to read or write: it never passes.
inline constexpr const char* kEmptyRangeText = "EMPTY TEST AREA";
inline constexpr const char* kNoCapacityText = "DISC SIZE 0";
inline constexpr const char* kNothingReadText = "NOTHING READ";
// The status of a round that ran none of its steps (none was chosen).
inline constexpr const char* kNothingTestedText = "NOTHING TESTED";
// Why a disc preparation failed, where no drive's code says it: the disc is
// not one the Batch round asks for, or of no type the program knows.
inline constexpr const char* kWrongDiscText = "WRONG DISC";
inline constexpr const char* kUnknownDiscText = "UNKNOWN DISC";

// What a test run covers: start and end block (exclusive).
struct TestRange {
    uint32_t Start = 0;
    uint32_t End = 0;
};

// The range of a test: the whole disc, or about 3 % of it (a multiple of 16
// blocks) from the start (DVD+RW) or from the next writable address (other
// writable discs), never past the disc's capacity.  The read-only kinds
// (CD-ROM and DVD-ROM rounds) always cover the whole disc.
TestRange ComputeTestRange(drive::MediaKind rangeKind, uint16_t discType, uint32_t capacity,
                           uint32_t nextWritable, bool full);

// What START hands a run.
struct RunSetup {
    uint8_t Slot = 0;
    TestLogFile LogPath;  // the run's log
    drive::DiscRecord Disc{};  // the disc the window showed at START
    RunChoice Choice{};        // the test as the options chose it at START
};

class TestEngine {
public:
    // sequentialCount (the sequential read's loop count, read before each
    // pass) and report must outlive the engine.
    TestEngine(RunSetup setup, const std::atomic<int32_t>& sequentialCount, ITestReport& report);
    // Waits for the worker (see WaitFor).
    ~TestEngine();
    TestEngine(const TestEngine&) = delete;
    TestEngine& operator=(const TestEngine&) = delete;

    // Starts the run on its worker.
    void Start();
    // STOP: the run breaks off at its next check.
    void Stop();
    // Waits until the worker has returned.  The UI thread calls it once the
    // run has reported its end; before that the worker may be waiting for the
    // UI thread.
    void WaitFor();

    TestRunState& State() { return state_; }
    const TestRunState& State() const { return state_; }

    // The worker's body: the rounds, then the end of the run.
    void Run();

    // The pieces of a run, on the worker (tests call them on a thread of
    // their own).
    bool PrepareDisc(uint8_t second);
    std::string SetResultStatus(uint8_t useOwnText, const std::string& ownText);
    void SetTestRange(bool full);
    // After a write: reads the disc information until it answers, while the
    // drive says it is becoming ready or holds no disc yet (at most a minute,
    // pausing between looks, STOP ends it); any other answer ends the wait.
    void WaitForDiscAfterWrite();

    bool RunWriteTest();
    bool RunReadCompare();
    // One pass; with noReadText it reads nothing and fails with that text.
    bool RunSequentialRead(const char* noReadText = nullptr);
    bool RunRandomRead(uint32_t count);
    uint8_t ReadRange(uint32_t first, uint32_t end, uint8_t compare, std::span<uint8_t> buffer);
    bool WriteRange(std::span<uint8_t> buffer);
    uint8_t ReadRandomBlocks(uint32_t seed, uint32_t count, uint32_t low, uint32_t high, std::span<uint8_t> buffer);
    bool CloseSession(std::span<uint8_t> buffer, uint8_t track);

    bool RunFormatTest(std::span<uint8_t> buffer);
    bool SendFormatCommand(uint8_t slot, drive::MediaKind kind, std::span<uint8_t> buffer);
    uint32_t GetFormatCapacity(uint8_t slot, std::span<uint8_t> buffer);

private:
    class Worker;

    void RunRoundStep(bool batch);
    void RunSequentialReads();
    void NothingTested();
    // A Batch run's feature query failed: the run fails, and its log says
    // which query with the drive's code.
    void FeatureQueryFailed(uint16_t feature, uint32_t errorCode);
    void WriteThenCompare();
    void EndRun();
    void BeginStep(const char* text);
    void SetProgressMax(uint32_t maximum);
    uint32_t SecondsSince(uint32_t start) const;
    bool EndRangeStep(uint8_t sequential, uint8_t compare, const std::string& result, uint32_t errorCode);

    const RunSetup setup_;
    const std::atomic<int32_t>& sequentialCount_;
    ITestReport& report_;
    TestRunState state_;
    drive::DiscRecord disc_;
    std::vector<uint8_t> buffer_;
    uint32_t progressMax_ = 0;  // the maximum last shown
    std::unique_ptr<Worker> worker_;
};
