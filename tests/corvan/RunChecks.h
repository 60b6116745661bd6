// What a test needs to judge a run of the test window against the
// simulated drive: points in the run at which the test acts on the window
// while the run's worker waits there, and the rule that a "PASS !!" needs
// behind it the block commands of every step the run was started for, over
// the step's whole range, with none failed.
#pragma once

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMetaObject>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "diagnostic/QueuedTestReport.h"
#include "drive/BigEndian.h"
#include "simdrive/SimDrive.h"
#include "vcl/Thread.h"

namespace corvantest {

// Points of a run, each the first time the run's worker sends a command:
// the lead-in (its first TEST UNIT READY), a step (its first READ or
// WRITE), the first write (its first WRITE), and the tray opening after a
// round's step (the next round's tray step in Batch Mode, else the end of
// the run).
enum class RunPoint { LeadIn, Step, Write, AfterRound };

inline const char* RunPointName(RunPoint point) {
    switch (point) {
        case RunPoint::LeadIn: return "lead-in";
        case RunPoint::Step: return "step";
        case RunPoint::Write: return "first write";
        case RunPoint::AfterRound: return "after a round";
    }
    return "?";
}

// A click on a window's close box: its event comes through the event loop
// (an action at a run's point queues it, as the window's close waits for
// the run).  closed, when given, is set once the close has been handled.
inline void QueueCloseBox(QWidget& window, bool* closed = nullptr) {
    QMetaObject::invokeMethod(
        &window,
        [&window, closed] {
            QCloseEvent close;
            QApplication::sendEvent(&window, &close);
            if (closed != nullptr) *closed = true;
        },
        Qt::QueuedConnection);
}

inline bool IsBlockCommand(uint8_t opcode) { return opcode == 0x28 || opcode == 0x2A || opcode == 0xAA; }

// Runs actions on the UI thread when the run's worker reaches a point; the
// worker waits until they are done.  An action whose effect comes later, by
// an event it queues (a click on the close box, whose close stops the run),
// names that effect, and the worker waits for it too: a queued event reaches
// the window while the run is still at its point, however the threads are
// scheduled.  Commands of the UI thread pass by.  It also counts the
// commands each side sends while the test asks.
class RunPoints {
public:
    explicit RunPoints(sim::SimDrive& drive) : drive_(drive) {
        drive_.ObserveCommands([this](const uint8_t* cdb, uint8_t) { Seen(cdb); });
    }
    ~RunPoints() { drive_.ObserveCommands({}); }
    RunPoints(const RunPoints&) = delete;
    RunPoints& operator=(const RunPoints&) = delete;

    // Before the run starts.  come, when given, is asked on the worker (it
    // reads only what the worker may read: the run state's atomics).
    void At(RunPoint point, std::function<void()> act, std::function<bool()> come = {}) {
        actions_.push_back({point, std::move(act), std::move(come)});
    }
    // Counts the commands the UI thread sends while active() holds (asked on
    // the UI thread).
    void CountUiCommandsWhile(std::function<bool()> active) { uiActive_ = std::move(active); }
    int UiCommands() const { return uiCommands_; }
    // Counts the commands other threads send while active() holds (asked on
    // the sending thread); read once the run's worker has been joined.
    void CountWorkerCommandsWhile(std::function<bool()> active) { workerActive_ = std::move(active); }
    int WorkerCommands() const { return workerCommands_; }

private:
    struct Action {
        RunPoint Point;
        std::function<void()> Act;
        std::function<bool()> Come;
    };

    // The points' state is the worker's alone.
    void Seen(const uint8_t* cdb) {
        if (vcl::IsUiThread()) {
            if (uiActive_ && uiActive_()) ++uiCommands_;
            return;
        }
        if (workerActive_ && workerActive_()) ++workerCommands_;
        const uint8_t opcode = cdb[0];
        const bool trayOpens = opcode == 0x1B && (cdb[4] & 0x03) == 0x02;
        if (opcode == 0x00) Reach(RunPoint::LeadIn, leadIn_);
        if (IsBlockCommand(opcode)) Reach(RunPoint::Step, step_);
        if (opcode == 0x2A || opcode == 0xAA) Reach(RunPoint::Write, write_);
        if (trayOpens && step_) Reach(RunPoint::AfterRound, afterRound_);
    }

    void Reach(RunPoint point, bool& reached) {
        if (reached) return;
        reached = true;
        for (const Action& action : actions_) {
            if (action.Point != point) continue;
            RunOnUiThreadAndWait(action.Act);
            if (action.Come) WaitUntil(action.Come);
        }
    }

    // The effect comes on the UI thread, from its event loop; the worker
    // looks every millisecond.  The bound only keeps a broken window from
    // hanging the test (which then fails on what it sees).
    static void WaitUntil(const std::function<bool()>& come) {
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!come() && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    sim::SimDrive& drive_;
    std::vector<Action> actions_;
    std::function<bool()> uiActive_, workerActive_;
    int uiCommands_ = 0;      // the UI thread's alone
    int workerCommands_ = 0;  // the worker's alone
    bool leadIn_ = false, step_ = false, write_ = false, afterRound_ = false;
};

// A step as the drive's log must show it for a run to pass: a walk over
// [First, End) in chunks of 16 blocks (the last one shorter), or Count
// random reads of up to 16 blocks each within [0, End).
struct LoggedStep {
    enum class Kind { Walk, RandomReads } What = Kind::Walk;
    uint8_t Opcode = 0x28;
    uint32_t First = 0, End = 0;
    uint32_t Count = 0;
    bool Compares = false;  // what it reads is checked against the pattern
};

inline LoggedStep Walk(uint8_t opcode, uint32_t first, uint32_t end, bool compares = false) {
    return {LoggedStep::Kind::Walk, opcode, first, end, 0, compares};
}

inline LoggedStep RandomReads(uint32_t count, uint32_t capacity) {
    return {LoggedStep::Kind::RandomReads, 0x28, 0, capacity, count, false};
}

// The commands a step sends that must all succeed for the step to pass.
inline bool IsStepCommand(uint8_t opcode) {
    switch (opcode) {
        case 0x28: case 0x2A: case 0xAA:  // READ, WRITE
        case 0x35:                        // SYNCHRONIZE CACHE
        case 0x5B:                        // CLOSE TRACK/SESSION
        case 0x04: case 0xA1:             // FORMAT UNIT, BLANK
        case 0x55:                        // MODE SELECT
            return true;
        default:
            return false;
    }
}

// "" when the log backs a pass of these steps: every step command the drive
// took succeeded and moved all its data, the block commands are exactly the
// steps' (in order, over their whole ranges), and no compared block read
// back corrupt.  Otherwise what is missing.
inline std::string WhyNotBacked(const std::vector<sim::LoggedCommand>& log, const std::vector<LoggedStep>& steps,
                                const std::set<uint32_t>& corruptBlocks) {
    std::vector<const sim::LoggedCommand*> blocks;
    for (size_t i = 0; i < log.size(); ++i) {
        const sim::LoggedCommand& c = log[i];
        if (!IsStepCommand(c.Cdb[0])) continue;
        // Data to the drive, and the blocks read, move whole; a reply area
        // the drive need not fill (BLANK's) may stay empty.
        const bool moves = c.Direction == sim::DataDirection::Out || IsBlockCommand(c.Cdb[0]);
        if (c.TransportFailed || c.Status != sim::kStatusGood || (moves && c.Transferred != c.DataLength))
            return "command " + std::to_string(i) + " (opcode " + std::to_string(c.Cdb[0]) + ") failed";
        if (IsBlockCommand(c.Cdb[0])) blocks.push_back(&c);
    }
    size_t next = 0;
    const auto take = [&](uint8_t opcode, uint32_t& lba, uint32_t& count) {
        if (next == blocks.size() || blocks[next]->Cdb[0] != opcode) return false;
        const std::vector<uint8_t>& cdb = blocks[next++]->Cdb;
        lba = drive::ReadBigEndian32(&cdb[2]);
        count = opcode == 0xAA ? drive::ReadBigEndian32(&cdb[6]) : drive::ReadBigEndian16(&cdb[7]);
        return true;
    };
    for (size_t s = 0; s < steps.size(); ++s) {
        const LoggedStep& step = steps[s];
        const std::string which = "step " + std::to_string(s) + ": ";
        uint32_t lba = 0, count = 0;
        if (step.What == LoggedStep::Kind::RandomReads) {
            for (uint32_t i = 0; i < step.Count; ++i) {
                if (!take(step.Opcode, lba, count)) return which + "random read " + std::to_string(i) + " missing";
                if (lba >= step.End || count != std::min<uint32_t>(16, step.End - lba))
                    return which + "random read at " + std::to_string(lba) + " of " + std::to_string(count);
            }
            continue;
        }
        for (uint64_t at = step.First; at < step.End; at += 16) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(16, step.End - at));
            if (!take(step.Opcode, lba, count) || lba != at || count != n)
                return which + "no command for blocks " + std::to_string(at) + "+" + std::to_string(n);
            if (step.Compares)
                for (uint32_t b : corruptBlocks)
                    if (b >= at && b < at + n) return which + "block " + std::to_string(b) + " read back corrupt";
        }
    }
    if (next != blocks.size()) return "block command " + std::to_string(next) + " belongs to no step";
    return {};
}

}  // namespace corvantest
