// Corvan_CE's settings file at sizes far past a normal one: a file that has
// gathered the blocks of many drives (every drive ever seen keeps its block).
// Writing carries every block of an absent drive over, reading looks up each
// drive of the table; both should grow with the file's size alone.  The
// argument is the number of drive blocks in the file (100,000 blocks make
// 25 MB); the fitted complexity is printed after each group.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "diagnostic/Settings.h"

namespace {

namespace fs = std::filesystem;

// A scratch directory for one benchmark, removed afterwards.
class Scratch {
public:
    Scratch() {
        char pattern[] = "/tmp/settings-bench-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) dir_ = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        if (!dir_.empty()) fs::remove_all(dir_, ignored);
    }
    bool Ok() const { return !dir_.empty(); }
    std::string File() const { return dir_ + "/" + kSettingsFileName; }

private:
    std::string dir_;
};

// Drive names as enumeration makes them: vendor 8, product 16, revision 4
// and three blanks.
std::string DriveName(long n) {
    char name[kTestDriveNameSize];
    std::snprintf(name, sizeof name, "SIMDRIVEUNIT-%011ld1.00   ", n);
    return name;
}

// A settings file of `blocks` drives none of which the table below holds.
bool WriteLargeFile(const std::string& path, long blocks) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return false;
    std::fprintf(file, "[ACTIVE DRIVE]\n0\n");
    for (long n = 0; n < blocks; ++n) {
        std::fprintf(file, "%s\n2\n", DriveName(n).c_str());
        for (int i = 0; i < 2 * kScreenItemCount; ++i) std::fprintf(file, "%d, %d\n", i % 2, (i / 2) % 2);
    }
    return std::fclose(file) == 0;
}

// A full table of drives this session has, none of them in the file: the
// writer checks every block against all of them, the reader searches the
// whole file for each.
TestDriveTable PresentDrives() {
    TestDriveTable table;
    for (int i = 0; i < kMaxTestDrives; ++i) {
        std::snprintf(table.Entries[i].Name, sizeof table.Entries[i].Name, "PRESENT DVD-RW %02d       1.00   ", i);
        table.Entries[i].Slot = static_cast<uint8_t>(i);
        SetDefaultScreenItems(table.Entries[i]);
    }
    table.Count = kMaxTestDrives;
    return table;
}

// What START and closing the test window do: the whole file written again.
void BM_SettingsWrite(benchmark::State& state) {
    Scratch scratch;
    if (!scratch.Ok() || !WriteLargeFile(scratch.File(), state.range(0))) {
        state.SkipWithError("cannot write the file");
        return;
    }
    const TestDriveTable table = PresentDrives();
    for (auto _ : state)
        if (!WriteSettingsFile(scratch.File(), table)) state.SkipWithError("the write failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(scratch.File())));
    state.SetComplexityN(state.range(0));
}

// What the start-up and the screen-item command do: the file read into the
// table.
void BM_SettingsRead(benchmark::State& state) {
    Scratch scratch;
    if (!scratch.Ok() || !WriteLargeFile(scratch.File(), state.range(0))) {
        state.SkipWithError("cannot write the file");
        return;
    }
    for (auto _ : state) {
        TestDriveTable table = PresentDrives();
        const SettingsReadResult read = ReadSettingsFile(scratch.File(), table, true);
        if (read.Status != SettingsRead::Read) state.SkipWithError("the read failed");
        benchmark::DoNotOptimize(table);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(scratch.File())));
    state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_SettingsWrite)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_SettingsRead)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
