// Any bytes as the settings file: the reader, and the writer that keeps
// what it does not replace, take them without a crash or an overrun; what
// the writer then writes reads back whole, as the table it wrote, with its
// selection, and writing the same table again changes no byte.  The table
// holds two drives of one model and a drive named after the input's first
// line, so that short names and names that are other lines of the file
// come by.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "diagnostic/Settings.h"

namespace {

[[noreturn]] void Fail(const char* why) {
    std::fprintf(stderr, "fuzz check failed: %s\n", why);
    std::abort();
}

// In memory where the machine has it: every input is written and renamed
// over twice, which a disk makes wait for its writes.
const std::string& SettingsPath() {
    static const std::string path = [] {
        char inMemory[] = "/dev/shm/fuzz-settings-XXXXXX";
        char onDisk[] = "/tmp/fuzz-settings-XXXXXX";
        const char* directory = ::mkdtemp(inMemory);
        if (directory == nullptr) directory = ::mkdtemp(onDisk);
        if (directory == nullptr) Fail("no scratch directory");
        static const std::string made = directory;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(made, ignored);
        });
        return made + "/" + kSettingsFileName;
    }();
    return path;
}

std::string ReadAll(const std::string& path) {
    std::string text;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) Fail("cannot read the written file");
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, got);
    std::fclose(file);
    return text;
}

// Two drives with the names enumeration gives them, a second drive of the
// first one's model, and one named after the input's first line.
TestDriveTable Drives(const uint8_t* data, size_t size) {
    TestDriveTable table;
    const char* names[] = {"SIMDRIVEDVD-RW SD-1000  1.00   ", "OTHER   CD-ROM X        2.00   ",
                           "SIMDRIVEDVD-RW SD-1000  1.00   "};
    for (const char* name : names) {
        std::snprintf(table.Entries[table.Count].Name, sizeof table.Entries[0].Name, "%s", name);
        table.Entries[table.Count].Slot = static_cast<uint8_t>(table.Count);
        ++table.Count;
    }
    size_t length = 0;
    while (length < size && length < kTestDriveNameSize - 1 && data[length] != '\n') ++length;
    std::memcpy(table.Entries[table.Count].Name, data, length);  // up to its first NUL, as enumeration's
    table.Entries[table.Count].Slot = static_cast<uint8_t>(table.Count);
    ++table.Count;
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = SettingsPath();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) Fail("cannot write the input");
    if (size != 0 && std::fwrite(data, 1, size, file) != size) Fail("cannot write the input");
    std::fclose(file);

    TestDriveTable table = Drives(data, size);
    const SettingsReadResult read = ReadSettingsFile(path, table, true);
    if (read.Status != SettingsRead::Read) Fail("a file that is there was not read");
    if (read.HasActive && read.Active < 0) Fail("a negative selection was taken");
    if (read.HasActive && read.Active < table.Count) table.Selected = read.Active;

    if (!WriteSettingsFile(path, table)) Fail("the file was not written");
    const std::string written = ReadAll(path);
    TestDriveTable back = Drives(data, size);
    back.Selected = table.Selected;
    const SettingsReadResult again = ReadSettingsFile(path, back, false);
    if (again.Status != SettingsRead::Read || again.Malformed) Fail("a written file does not read whole");
    if (!again.HasActive || again.Active != table.Selected) Fail("the selection did not come back");
    for (int i = 0; i < table.Count; ++i) {
        if (!IsStorableDriveName(table.Entries[i].Name)) continue;
        // Drives of one name take the first one's block.
        int first = 0;
        while (std::strcmp(table.Entries[first].Name, table.Entries[i].Name) != 0) ++first;
        if (!SameStoredItems(table.Entries[first], back.Entries[i])) Fail("a drive's items did not come back");
    }
    if (!WriteSettingsFile(path, back)) Fail("the file was not written again");
    if (ReadAll(path) != written) Fail("writing the same table again changed the file");
    return 0;
}
