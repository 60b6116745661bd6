// What a test run shares between the UI thread and the run's worker: the run
// state (flags, range, address, progress), which the run's engine owns and
// the window's display timer reads, and the sequential read's loop count,
// which the window's edit holds and the engine reads before each pass.  Both
// are written by one thread and read by the other without a lock, so every
// field is an atomic.  What else a run does is fixed when it starts
// (RunChoice).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "drive/MediaKind.h"

struct TestRunState {
    std::atomic<drive::MediaKind> TestKind{drive::MediaKind::None};  // the round's kind
    std::atomic<drive::MediaKind> NextKind{drive::MediaKind::CdRom};  // the next Batch round's kind
    std::atomic<drive::MediaKind> RangeKind{drive::MediaKind::None};
    std::atomic<uint8_t> RoundCount{0};
    std::atomic<uint8_t> Abort{0};
    std::atomic<uint8_t> UserBreak{0};
    std::atomic<uint8_t> Fail{0};  // the current step or preparation failed
    // Some step or preparation of this run failed: an earlier round's failure
    // still decides the verdict after later rounds passed.
    std::atomic<uint8_t> RunFailed{0};
    std::atomic<uint8_t> SecondNumber{0};  // the test-index line's second number
    std::atomic<uint32_t> StepStartTime{0};
    std::atomic<uint32_t> RangeStart{0};
    std::atomic<uint32_t> RangeEnd{0};  // exclusive
    std::atomic<uint32_t> CurrentAddress{0};
    std::atomic<uint32_t> Progress{0};
};

// What a run does, fixed when it starts: its kind and steps, and the random
// read's count.  The sequential read's count is not in it: it stays live
// (TestOptions::SequentialReadCount).
struct RunChoice {
    bool BatchMode = false;  // "Batch Mode"
    bool ReadProperties = false;
    bool WriteProperties = false;
    bool PartialWrite = false;
    bool FullWrite = false;
    bool RandomRead = false;
    bool SequentialRead = false;
    int32_t RandomReadCount = 0;
};

// The test options as the window's controls show them, kept current by the
// controls' own signals.  The choice is the UI thread's alone: START copies
// it into the run.  The sequential count is also read by the run's worker,
// again before each pass.
struct TestOptions {
    RunChoice Choice;
    std::atomic<int32_t> SequentialReadCount{0};  // the integer value of its "# of Loop" text
};

// The integer value of a loop-count text as the C library reads one: leading
// blanks, a sign, then digits up to the first other character; 0 when there
// is no digit.  Values beyond 32 bits are held at the nearest end.
int32_t LoopCountValue(const std::string& text);

// The random generator of the random read: state × 22695477 + 1 (mod 2^32),
// each draw yields bits 16-30 of the new state.  Seeding draws once.
class TestRandom {
public:
    explicit TestRandom(uint32_t seed) : state_(seed) { Next(); }
    uint32_t Next() {
        state_ = state_ * 22695477u + 1u;
        return (state_ >> 16) & 0x7FFFu;
    }

private:
    uint32_t state_;
};
