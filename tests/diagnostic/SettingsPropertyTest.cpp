// The reader looks every drive of the table up in one pass over the file.
// Whatever the file holds, each drive must get the block at the first line
// that FindLineInFile finds for its name from the top (or, where there is
// none, its defaults or its own values), the file must count as malformed
// when reading any drive alone finds it so, and the selection must be what
// reading no drive gives.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "diagnostic/Settings.h"
#include "support/Properties.h"
#include "support/ScratchDirectory.h"

namespace {

// Names that overlap: one a prefix of another, one inside another's line,
// one a single character, and the empty name.
const std::vector<std::string> kNames = {
    "SIMDRIVEDVD-RW SD-1000  1.00   ", "SIMDRIVEDVD-RW", "OTHER   CD-ROM X        2.00   ", "D", "",
};

rc::Gen<std::string> Line() {
    using namespace rc;
    return gen::oneOf(
        gen::elementOf(kNames), gen::just(std::string(kActiveDriveLine)),
        gen::map(gen::inRange(-3, 300), [](int n) { return std::to_string(n); }),
        gen::map(gen::pair(gen::inRange(-1, 258), gen::inRange(0, 3)),
                 [](const std::pair<int, int>& p) { return std::to_string(p.first) + ", " + std::to_string(p.second); }),
        gen::string<std::string>(),
        // A name past the first 259 characters of a long line, which is read
        // in pieces.
        gen::map(gen::pair(gen::inRange(240, 280), gen::elementOf(kNames)),
                 [](const std::pair<int, std::string>& p) { return std::string(p.first, 'x') + p.second; }));
}

RC_GTEST_PROP(SettingsReadProperty, EachDriveGetsTheBlockItsSearchFinds, ()) {
    const auto lines = *rc::gen::container<std::vector<std::string>>(Line());
    const auto names = *rc::gen::container<std::vector<std::string>>(rc::gen::elementOf(kNames));
    RC_PRE(names.size() <= static_cast<size_t>(kMaxTestDrives));
    const bool defaults = *rc::gen::arbitrary<bool>();

    testsupport::ScratchDirectory scratch{"settings-property"};
    const std::string path = scratch.Path().string() + "/" + kSettingsFileName;
    const std::string tailPath = scratch.Path().string() + "/tail.INI";
    {
        std::ofstream out(path, std::ios::binary);
        for (const std::string& line : lines) out << line << '\n';
    }
    // Values of their own before the read, so that a drive the read leaves
    // alone shows it.
    const auto entry = [](const std::string& name) {
        TestDriveEntry e;
        std::snprintf(e.Name, sizeof e.Name, "%s", name.c_str());
        e.Mode = 7;
        for (ScreenItemRecord& r : e.TableA) r = {9, 9, 0};
        for (ScreenItemRecord& r : e.TableB) r = {8, 8, 0};
        return e;
    };
    TestDriveTable all;
    for (const std::string& name : names) all.Entries[all.Count++] = entry(name);
    const SettingsReadResult together = ReadSettingsFile(path, all, defaults);

    TestDriveTable none;
    const SettingsReadResult selection = ReadSettingsFile(path, none, defaults);
    RC_ASSERT(together.Status == selection.Status);
    RC_ASSERT(together.HasActive == selection.HasActive);
    RC_ASSERT(together.Active == selection.Active);
    bool anyMalformed = selection.Malformed;
    for (int i = 0; i < all.Count; ++i) {
        const std::string& name = names[static_cast<size_t>(i)];
        TestDriveTable one;
        one.Entries[0] = entry(name);
        one.Count = 1;
        anyMalformed = ReadSettingsFile(path, one, defaults).Malformed || anyMalformed;

        // The block the search finds: the file from that line on, where it
        // is the first line.
        TestDriveEntry expected = entry(name);
        std::FILE* file = std::fopen(path.c_str(), "rb");
        RC_ASSERT(file != nullptr);
        long at = 0;
        const bool found = FindLineInFile(name.c_str(), file, 0, at);
        std::fclose(file);
        if (found) {
            std::ifstream in(path, std::ios::binary);
            in.seekg(at);
            const std::string tail((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::ofstream(tailPath, std::ios::binary) << tail;
            TestDriveTable fromTail;
            fromTail.Entries[0] = expected;
            fromTail.Count = 1;
            ReadSettingsFile(tailPath, fromTail, false);
            expected = fromTail.Entries[0];
        } else if (defaults) {
            SetDefaultScreenItems(expected);
        }
        RC_ASSERT(SameStoredItems(all.Entries[i], expected));
    }
    RC_ASSERT(together.Malformed == anyMalformed);
}

}  // namespace
