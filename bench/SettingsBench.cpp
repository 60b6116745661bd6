// Corvan_CE's settings file at sizes far past a normal one: a file that has
// gathered the blocks of many drives (every drive ever seen keeps its block).
// Writing carries every block of an absent drive over, reading looks up each
// drive of the table; both should grow with the file's size alone.  Beside
// each, the floor for the same file: its lines read with fgets (and written
// with fputs).  The argument is the number of drive blocks in the file
// (100,000 blocks make 25 MB); the fitted complexity is printed after each
// group.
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
// writer and the reader look every line of the file up among their names,
// and find none.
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

// Runs `once` on a settings file of state.range(0) drive blocks each
// iteration; it says false when it failed.
template <class Once>
void OnLargeFile(benchmark::State& state, Once&& once) {
    Scratch scratch;
    if (!scratch.Ok() || !WriteLargeFile(scratch.File(), state.range(0))) {
        state.SkipWithError("cannot write the file");
        return;
    }
    for (auto _ : state)
        if (!once(scratch.File())) {
            state.SkipWithError("the file could not be read or written");
            break;
        }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(scratch.File())));
    state.SetComplexityN(state.range(0));
}

// What START and closing the test window do: the whole file written again.
void BM_SettingsWrite(benchmark::State& state) {
    const TestDriveTable table = PresentDrives();
    OnLargeFile(state, [&](const std::string& path) { return WriteSettingsFile(path, table); });
}

// What the start-up and the screen-item command do: the file read into the
// table.
void BM_SettingsRead(benchmark::State& state) {
    OnLargeFile(state, [](const std::string& path) {
        TestDriveTable table = PresentDrives();
        const SettingsReadResult read = ReadSettingsFile(path, table, true);
        benchmark::DoNotOptimize(table);
        return read.Status == SettingsRead::Read;
    });
}

// The floor beside them, what any reader or writer of the file line by line
// must at least do: every line read with fgets and, for the write, put with
// fputs into a new file that is renamed over the old one.
bool CopyLines(const std::string& path, bool write) {
    std::FILE* in = std::fopen(path.c_str(), "r");
    if (in == nullptr) return false;
    const std::string temporary = path + ".tmp";
    std::FILE* out = write ? std::fopen(temporary.c_str(), "w") : nullptr;
    bool ok = !write || out != nullptr;
    char line[260];
    size_t lines = 0;
    while (ok && std::fgets(line, sizeof line, in) != nullptr) {
        ++lines;
        if (out != nullptr) ok = std::fputs(line, out) >= 0;
    }
    benchmark::DoNotOptimize(lines);
    ok = std::fclose(in) == 0 && ok;
    if (out != nullptr) ok = std::fclose(out) == 0 && ok && std::rename(temporary.c_str(), path.c_str()) == 0;
    return ok;
}

void BM_LinesCopiedFloor(benchmark::State& state) {
    OnLargeFile(state, [](const std::string& path) { return CopyLines(path, true); });
}

void BM_LinesReadFloor(benchmark::State& state) {
    OnLargeFile(state, [](const std::string& path) { return CopyLines(path, false); });
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond)->Complexity();
}

BENCHMARK(BM_SettingsWrite)->Apply(Sizes);
BENCHMARK(BM_LinesCopiedFloor)->Apply(Sizes);
BENCHMARK(BM_SettingsRead)->Apply(Sizes);
BENCHMARK(BM_LinesReadFloor)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
