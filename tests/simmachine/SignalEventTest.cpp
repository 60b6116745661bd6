// The signals a simulated machine sends the process it runs: the line of
// the description that asks for one, and the command or the wait at which
// it comes.  The test blocks the signals and takes them as they become
// pending, so none of them ends it.
#include <pthread.h>
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MachineTestSupport.h"
#include "simdrive/SimMachineFile.h"

namespace {

using namespace simtest;

// The four signals, blocked in this (the only) thread while a test runs.
class BlockedSignals {
public:
    BlockedSignals() {
        sigemptyset(&set_);
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set_, signal);
        pthread_sigmask(SIG_BLOCK, &set_, &before_);
    }
    ~BlockedSignals() {
        while (Take() != 0) {
        }
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    // The signal that came, or 0.
    int Take() {
        const timespec now{0, 0};
        const int signal = sigtimedwait(&set_, nullptr, &now);
        return signal > 0 ? signal : 0;
    }

private:
    sigset_t set_;
    sigset_t before_;
};

constexpr uint8_t kChunkWrite[12] = {0xFF, 0x00, 0x01, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kFlash[12] = {0xFF, 0x02, 0xFC, 0, 0, 0, 0, 0, 0, 0, 0, 0xAA};
constexpr uint8_t kTestUnitReady[6] = {0, 0, 0, 0, 0, 0};

void Send(sim::SimDrive& drive, const uint8_t* cdb, uint8_t length) {
    uint8_t data[1024] = {};
    sim::ScsiRequest request;
    request.Cdb = cdb;
    request.CdbLength = length;
    if (cdb[0] == 0xFF && cdb[2] == 0x01) {
        request.Direction = sim::DataDirection::Out;
        request.Data = data;
        request.DataLength = sizeof data;
    }
    drive.Execute(request);
}

struct Moment {
    const char* Name;
    const char* Line;
    // What is done, in order: 'c' a chunk write, 'f' the flash command,
    // 't' TEST UNIT READY, 'w' a 100 ms wait on the machine's clock.
    const char* Doing;
    int Signal;
    size_t ComesAfter;  // the number of things done when it is pending
};

const Moment kMoments[] = {
    {"SecondChunk", "signal HUP d: chunk 2", "tctcc", SIGHUP, 4},
    {"FlashCommand", "signal TERM d: flash 1", "tcfc", SIGTERM, 3},
    {"ThirdCommand", "signal INT d: command 3", "ttcc", SIGINT, 3},
    {"AfterTheFirstChunk", "signal QUIT d: chunk 1 after 150", "cwcww", SIGQUIT, 4},
    {"OnlyItsOwnDrive", "signal TERM e: chunk 1", "ccc", 0, 0},
};

class SignalEventTest : public ::testing::TestWithParam<Moment> {};

TEST_P(SignalEventTest, ComesOnceAtItsMoment) {
    const Moment& m = GetParam();
    TempDir dir;
    std::string error;
    std::unique_ptr<sim::SimMachine> machine =
        sim::LoadSimMachine(dir.Write("m.machine", std::string("drive d:\ndrive e:\n") + m.Line + "\n"), error);
    ASSERT_TRUE(machine) << error;
    BlockedSignals blocked;
    machine->Install();
    sim::SimDrive& drive = *machine->DriveAtLetter('d');
    std::vector<int> came;
    for (const char* what = m.Doing; *what != '\0'; ++what) {
        switch (*what) {
            case 'c': Send(drive, kChunkWrite, 12); break;
            case 'f': Send(drive, kFlash, 12); break;
            case 't': Send(drive, kTestUnitReady, 6); break;
            default: machine->Services().Clock->Sleep(100); break;
        }
        came.push_back(blocked.Take());
    }
    std::vector<int> expected(std::string(m.Doing).size(), 0);
    if (m.Signal != 0) expected[m.ComesAfter - 1] = m.Signal;
    EXPECT_EQ(came, expected);
}

INSTANTIATE_TEST_SUITE_P(Moments, SignalEventTest, ::testing::ValuesIn(kMoments),
                         [](const ::testing::TestParamInfo<Moment>& info) { return std::string(info.param.Name); });

TEST(SignalEventLine, MalformedOnesNameTheirLine) {
    const char* cases[][2] = {
        {"signal KILL d: chunk 1", "signal must be INT|TERM|HUP|QUIT"},
        {"signal TERM d: sector 1", "what the signal counts must be chunk|flash|command"},
        {"signal TERM d: chunk", "missing command number"},
        {"signal TERM d: chunk 0", "commands are counted from 1"},
        {"signal TERM d: chunk 1 later", "signal option must be after"},
        {"signal TERM d: chunk 1 after", "missing milliseconds"},
        {"signal TERM e: chunk 1", "no drive is described at the signal's place"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        std::string error;
        EXPECT_FALSE(sim::LoadSimMachine(dir.Write("m.machine", std::string("drive d:\n") + c[0] + "\n"), error));
        EXPECT_NE(error.find("m.machine:2: "), std::string::npos) << error;
        EXPECT_NE(error.find(c[1]), std::string::npos) << error;
    }
}

}  // namespace
