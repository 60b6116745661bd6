// The operating-system helpers and the disc check, on the simulated machine.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "download/Atapilib.h"
#include "download/Fwlib.h"
#include "drive/Transport.h"
#include "simdrive/SimMachine.h"

namespace {

// Exit code that KillProcess is expected to end a process with; the first kill test reads it back
// from the ended process's TerminatedWith.
constexpr uint32_t kStillActive = 259;

// Only 0x412 and 0x812 count as Korean. 0x012 and 0x1412 share the low byte 0x12 with them and are
// still rejected, so a check on the low byte alone would fail this table. Each case builds a fresh
// machine so that no language id carries over from the case before.
TEST(SysFunTest, KoreanLocaleIsTheTwoKoreanLanguageIds) {
    const struct {
        uint16_t id;
        bool korean;
    } cases[] = {{0x412, true}, {0x812, true}, {0x409, false}, {0x411, false},
                 {0x012, false}, {0x1412, false}, {0x0413, false}};
    for (const auto& c : cases) {
        sim::SimMachine machine;
        machine.LanguageId = c.id;
        machine.Install();
        EXPECT_EQ(SysFun.IsKoreanLocale(), c.korean) << std::hex << c.id;
    }
}

// A machine built for one case, and what a query answers on it.
template <typename T>
struct MachineCase {
    const char* what;
    std::function<void(sim::SimMachine&)> build;
    T expected;
};

// Gives every case a fresh machine that is built and then installed. The query takes no arguments,
// so it must reach the machine through what Install set up, as SysFun and HasDownloadAuthority do
// here.
template <typename T, typename Query>
void ExpectOnEachMachine(const std::vector<MachineCase<T>>& cases, Query query) {
    for (const MachineCase<T>& c : cases) {
        sim::SimMachine machine;
        c.build(machine);
        machine.Install();
        EXPECT_EQ(query(), c.expected) << c.what;
    }
}

TEST(SysFunTest, WindowsNtFromThePlatformId) {
    ExpectOnEachMachine<bool>(
        {
            {"NT family", [](sim::SimMachine& m) { m.SetNtFamily(); }, true},
            {"95/98/ME", [](sim::SimMachine& m) { m.Set9xFamily(); }, false},
            {"version query fails", [](sim::SimMachine& m) { m.SetNtFamily(); m.PlainQueryFails = true; }, false},
        },
        [] { return SysFun.IsWindowsNT(); });
}

// ---------------------------------------------------------------------------

class KillProcessTest : public ::testing::Test {
protected:
    // Processes 200 and 300 differ only in letter case, and "directcd.exe" stops 200, so names
    // compare without regard to case and the first in list order wins. SetUp is also run again,
    // once per case, on the same member machine, so every field a case may change is set here
    // again: SnapshotFails explicitly, and Running and CanOpen through the new process list.
    void SetUp() override {
        machine.SetNtFamily();
        machine.SnapshotFails = false;
        machine.Processes = {
            {4, "System"},
            {100, "explorer.exe"},
            {200, "DirectCD.EXE"},
            {300, "directcd.exe"},
            {400, "hpadvisor.exe"},
        };
        machine.Install();
    }
    // Throws instead of returning a default, so asking for an id that is not in the list fails the
    // test at once.
    const sim::SimProcess& Process(uint32_t id) const {
        for (const sim::SimProcess& p : machine.Processes)
            if (p.ProcessId == id) return p;
        throw std::runtime_error("no such process");
    }

    sim::SimMachine machine;
};

// Only process 200 ends, although 300 has the same name. The call waits 7000 ms after the one
// kill.
TEST_F(KillProcessTest, EndsTheFirstMatchOnlyAndWaitsSevenSeconds) {
    EXPECT_EQ(SysFun.KillProcess("directcd.exe"), 1);
    EXPECT_FALSE(Process(200).Running);
    EXPECT_EQ(Process(200).TerminatedWith, kStillActive);  // its own exit code
    EXPECT_TRUE(Process(300).Running);
    EXPECT_TRUE(Process(400).Running);
    EXPECT_EQ(machine.Clock().TotalSleptMs(), 7000u);
}

TEST_F(KillProcessTest, InterferingProgramsEndInOrderSevenSecondsEach) {
    // Holds one clock reading per program, taken just before that program's kill; the test expects
    // two programs, which end processes 200 and 400.
    uint64_t sleptBefore[2] = {};
    int index = 0;
    for (const char* name : kInterferingPrograms) {
        sleptBefore[index++] = machine.Clock().TotalSleptMs();
        EXPECT_EQ(SysFun.KillProcess(name), 1) << name;
    }
    // The second reading is already 7000, so the first kill's wait ended before the second kill
    // began; 2 × 7000 gives the 14000 total.
    EXPECT_EQ(sleptBefore[1], 7000u);  // the second waited for the first
    EXPECT_FALSE(Process(200).Running);
    EXPECT_FALSE(Process(400).Running);
    EXPECT_EQ(machine.Clock().TotalSleptMs(), 14000u);
}

// Matching is on the whole name: "directcd" and a name with a trailing blank both end nothing.
// Processes[2] is process 200, the first match in the list.
TEST_F(KillProcessTest, NothingEndedGivesZeroWithoutWaiting) {
    const struct {
        const char* what;
        std::function<void(sim::SimMachine&)> change;
        std::string name;
    } cases[] = {
        {"no such program", [](sim::SimMachine&) {}, "notepad.exe"},
        {"name must match whole", [](sim::SimMachine&) {}, "directcd"},
        {"a trailing blank counts", [](sim::SimMachine&) {}, "directcd.exe "},
        {"snapshot fails", [](sim::SimMachine& m) { m.SnapshotFails = true; }, "directcd.exe"},
        // The first match cannot be opened: the search ends, the second
        // match is not tried.
        {"first match cannot be opened", [](sim::SimMachine& m) { m.Processes[2].CanOpen = false; },
         "directcd.exe"},
    };
    for (const auto& c : cases) {
        // The change comes after SetUp's Install, so these cases rely on the simulated machine
        // reading its fields when KillProcess runs.
        SetUp();
        c.change(machine);
        EXPECT_EQ(SysFun.KillProcess(c.name), 0) << c.what;
        // Every process, not only the matches, must still be running, and nothing may have slept.
        for (const sim::SimProcess& p : machine.Processes) EXPECT_TRUE(p.Running) << c.what;
        EXPECT_EQ(machine.Clock().TotalSleptMs(), 0u) << c.what;
    }
}

// ---------------------------------------------------------------------------

TEST(RebootSystemTest, RestartAskedOnlyWhenThePrivilegeIsEnabled) {
    // The restart is asked for on NT only after the token opens and the privilege is adjusted. A
    // refused restart still counts as asked but returns 0. On 95/98/ME the token and privilege
    // failures set in the case have no effect.
    const struct {
        const char* what;
        std::function<void(sim::SimMachine&)> build;
        int result;
        bool asked;
    } cases[] = {
        {"NT, privilege enabled", [](sim::SimMachine& m) { m.SetNtFamily(); }, 1, true},
        {"NT, adjustment fails", [](sim::SimMachine& m) { m.SetNtFamily(); m.PrivilegeAdjustFails = true; }, 0, false},
        {"NT, token does not open", [](sim::SimMachine& m) { m.SetNtFamily(); m.TokenOpens = false; }, 0, false},
        {"NT, restart refused", [](sim::SimMachine& m) { m.SetNtFamily(); m.RestartAccepted = false; }, 0, true},
        // No privilege is adjusted on 95/98/ME.
        {"9x", [](sim::SimMachine& m) { m.Set9xFamily(); m.TokenOpens = false; m.PrivilegeAdjustFails = true; }, 1, true},
    };
    for (const auto& c : cases) {
        sim::SimMachine machine;
        c.build(machine);
        machine.Install();
        // Only whether RebootSystem returns zero or not is compared.
        EXPECT_EQ(SysFun.RebootSystem() != 0, c.result != 0) << c.what;
        // ASSERT stops the case before the [0] lookups below when no request was recorded.
        ASSERT_EQ(machine.RestartRequests().size(), c.asked ? 1u : 0u) << c.what;
        if (c.asked) {
            EXPECT_EQ(machine.RestartRequests()[0].Flags, 2u) << c.what;
            EXPECT_EQ(machine.RestartRequests()[0].Reason, 0u) << c.what;
        }
    }
}

// On NT a token that does not open or unreadable groups mean no authority. On 95/98/ME any user
// has it, even with the token failing.
TEST(AuthorityTest, AdministratorsOnlyOnTheNtFamily) {
    ExpectOnEachMachine<bool>(
        {
            {"NT administrator", [](sim::SimMachine& m) { m.SetNtFamily(); }, true},
            {"NT user", [](sim::SimMachine& m) { m.SetNtFamily(); m.Administrator = false; }, false},
            {"NT, token does not open", [](sim::SimMachine& m) { m.SetNtFamily(); m.TokenOpens = false; }, false},
            {"NT, groups unreadable", [](sim::SimMachine& m) { m.SetNtFamily(); m.TokenGroupsReadable = false; }, false},
            {"9x user", [](sim::SimMachine& m) { m.Set9xFamily(); m.Administrator = false; m.TokenOpens = false; }, true},
        },
        [] { return HasDownloadAuthority(); });
}

// ---------------------------------------------------------------------------

class DiscCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        drive::ResetAspiLoader();
        machine.SetNtFamily();
        // Exactly one drive must be found, at letter d. Clearing the log afterwards keeps the
        // enumeration's commands out of the counts the tests take.
        drv = &machine.AttachDriveAtLetter('d');
        machine.Install();
        ASSERT_EQ(AtapiLib.FindDrives(), 1);
        drv->ClearLog();
    }
    size_t TestUnitReadyCount() const {
        size_t n = 0;
        // Counts only logged commands whose first CDB byte is 0x00.
        for (const sim::LoggedCommand& c : drv->LogSnapshot()) n += c.Cdb[0] == 0x00 ? 1 : 0;
        return n;
    }

    sim::SimMachine machine;
    sim::SimDrive* drv = nullptr;
};

TEST_F(DiscCheckTest, DiscAnswersAtTheFirstTry) {
    drv->InsertDisc(true);
    // A ready disc answers the first try, so there is no sleep at all.
    EXPECT_EQ(FwLib.CheckDiscLoaded(0, StateOk), StateDiscPresent);
    EXPECT_EQ(TestUnitReadyCount(), 1u);
    EXPECT_EQ(machine.Clock().TotalSleptMs(), 0u);
}

TEST_F(DiscCheckTest, NoDiscLeavesTheStateAfterFiveTries) {
    // With no disc, the state passed in comes back unchanged, whatever it is.
    for (DownloadState state : {StateOk, StateOldVersion, StateFileNotOpened}) {
        drv->ClearLog();
        const uint64_t before = machine.Clock().TotalSleptMs();
        EXPECT_EQ(FwLib.CheckDiscLoaded(0, state), state);
        EXPECT_EQ(TestUnitReadyCount(), 5u);
        // 100 ms after every failed try, the fifth included.
        EXPECT_EQ(machine.Clock().TotalSleptMs() - before, 500u);
    }
}

// Each fault hits one command, counted from the drive's running total, so CommandCount()+1 and +2
// fail the next two commands. The third try succeeds: 3 commands and 2 × 100 ms of sleep.
TEST_F(DiscCheckTest, DiscThatBecomesReadyAnswersOnALaterTry) {
    drv->InsertDisc(true);
    for (uint32_t n = 1; n <= 2; ++n) {
        sim::Fault fault;
        fault.NthCommand = drv->CommandCount() + n;
        fault.SenseData = drive::kSenseBecomingReady;
        drv->AddFault(fault);
    }
    EXPECT_EQ(FwLib.CheckDiscLoaded(0, StateOk), StateDiscPresent);
    EXPECT_EQ(TestUnitReadyCount(), 3u);
    EXPECT_EQ(machine.Clock().TotalSleptMs(), 200u);
}

}  // namespace
