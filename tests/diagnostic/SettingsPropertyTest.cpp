// The reader looks every drive of the table up in one pass over the file.
// Whatever the file holds, each drive must get the block at the first line
// that FindLineInFile finds for its name from the top (or, where there is
// none, its defaults or its own values), the file must count as malformed
// when reading any drive alone finds it so, and the selection must be what
// reading no drive gives.
//
// The writer replaces what it writes anew and nothing else: for files made
// of headings, drive blocks (whole, with blank lines among their values, with
// a note after the mode, with an unreadable value, with more after the last
// value), names that start with a value ("3M ..."), notes that hold names or
// the heading as part of them, and blank lines, the written file must be the
// heading and the table's blocks followed by every piece of the old file
// that it did not replace, byte for byte.
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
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
        // A name at the end of a long line, which is no line of its own.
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

// Names the table takes its drives from: the heading holds "AC", a longer
// name starts with "SIMDRIVEDVD-RW" and ends with "2.00   ", most hold "D",
// and the empty name is never stored.
const std::vector<std::string> kTableNames = {
    "SIMDRIVEDVD-RW SD-1000  1.00   ", "SIMDRIVEDVD-RW", "OTHER   CD-ROM X        2.00   ", "2.00   ", "AC", "D", "",
};
// Drives the table never holds.
const std::vector<std::string> kAbsentNames = {"ABSENT  CD-RW Q         5.00   ", "A", "SIMDRIVEDVD-RW SD-1000",
                                               "3M      CD-ROM 1         1.00   "};

// One piece of a settings file and whether a write of the table replaces it.
struct Piece {
    enum Kind { Heading, Block, Other } What = Other;
    std::string Name;    // of a block
    bool Whole = true;   // a heading whose index reads, a block that reads whole
    std::string Text;
};

rc::Gen<std::string> LineEnd() { return rc::gen::element<std::string>("\n", "\n", "\r\n"); }

rc::Gen<std::string> BlankLine() {
    return rc::gen::apply([](const std::string& blanks, const std::string& end) { return blanks + end; },
                          rc::gen::element<std::string>("", " ", "\t ", "\r"), LineEnd());
}

// A line the reader never takes for a name, a heading or a value, which may
// hold any of them as part of it.
rc::Gen<std::string> NoteLine() {
    using namespace rc;
    return gen::apply(
        [](const std::string& lead, const std::string& inner, const std::string& end) { return lead + inner + end; },
        gen::element<std::string>("#", "; ", "[ACTIVE DRIVE] ", "note: "),
        gen::oneOf(gen::elementOf(kTableNames), gen::elementOf(kAbsentNames), gen::just(std::string("[ACTIVE DRIVE]")),
                   gen::map(gen::string<std::string>(), [](std::string text) {
                       std::replace(text.begin(), text.end(), '\n', ' ');
                       return text;
                   })),
        LineEnd());
}

rc::Gen<Piece> HeadingPiece() {
    using namespace rc;
    return gen::exec([] {
        const std::string end = *LineEnd();
        const bool unreadable = *gen::weightedElement<bool>({{5, false}, {1, true}});
        Piece piece{Piece::Heading, "", !unreadable, "[ACTIVE DRIVE]" + end};
        for (int blank = *gen::inRange(0, 2); blank > 0; --blank) piece.Text += *BlankLine();
        // Without its index, the heading's value would come from what
        // follows (a name that starts with a value).
        const std::string index = std::to_string(*gen::inRange(-2, 8));
        piece.Text += (unreadable ? *gen::element<std::string>("x", "", index + " note") : index) + end;
        return piece;
    });
}

// A drive's block: its name, its mode and 44 pairs, blank lines among the
// values; now and then a note after the mode or a value the reader cannot
// take.
rc::Gen<Piece> BlockPiece(const std::string& name) {
    using namespace rc;
    return gen::exec([name] {
        Piece piece{Piece::Block, name, true, name + *LineEnd()};
        const int flaw = *gen::weightedElement<int>({{6, 0}, {1, 1}, {1, 2}});
        // Often at the last value, which the next piece could complete.
        const int flawAt = *gen::oneOf(gen::just(2 * kScreenItemCount - 1), gen::inRange(0, 2 * kScreenItemCount));
        piece.Whole = flaw == 0;
        for (int line = 0; line <= 2 * kScreenItemCount; ++line) {
            if (line > 0 && *gen::weightedElement<int>({{12, 0}, {1, 1}}) == 1) piece.Text += *BlankLine();
            std::string value = line == 0 ? std::to_string(*gen::inRange(-1, 3))
                                           : std::to_string(*gen::inRange(0, 256)) + ", " +
                                                 std::to_string(*gen::inRange(0, 256));
            if (flaw == 2 && line == flawAt + 1)
                value = *gen::element<std::string>("x, 1", "300, 1", "1 1", "1,", "", "1, 1 note");
            piece.Text += value + *LineEnd();
            if (flaw == 1 && line == 0) piece.Text += *NoteLine();
        }
        return piece;
    });
}

rc::Gen<Piece> AnyPiece(const std::vector<std::string>& names) {
    using namespace rc;
    return gen::weightedOneOf<Piece>(
        {{6, gen::mapcat(gen::elementOf(names), [](const std::string& name) { return BlockPiece(name); })},
         {2, gen::map(NoteLine(), [](const std::string& text) { return Piece{Piece::Other, "", true, text}; })},
         {2, gen::map(BlankLine(), [](const std::string& text) { return Piece{Piece::Other, "", true, text}; })},
         {1, HeadingPiece()}});
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The file the writer lays down for the table alone, from the layout.
std::string TableText(const TestDriveTable& table) {
    std::string text = "[ACTIVE DRIVE]\n" + std::to_string(table.Selected) + "\n";
    for (int i = 0; i < table.Count; ++i) {
        const TestDriveEntry& entry = table.Entries[i];
        if (entry.Name[0] == '\0') continue;
        text += std::string(entry.Name) + "\n" + std::to_string(entry.Mode) + "\n";
        for (const ScreenItemTable* t : {&entry.TableA, &entry.TableB})
            for (const ScreenItemRecord& r : *t) text += std::to_string(r.Flag0) + ", " + std::to_string(r.Flag1) + "\n";
    }
    return text;
}

RC_GTEST_PROP(SettingsWriteProperty, KeepsEveryPieceItDoesNotReplace, ()) {
    using namespace rc;
    const auto tableNames =
        *gen::container<std::vector<std::string>>(static_cast<size_t>(*gen::inRange(0, 5)), gen::elementOf(kTableNames));
    std::vector<std::string> fileNames = kAbsentNames;
    fileNames.insert(fileNames.end(), kTableNames.begin(), kTableNames.end() - 1);
    std::vector<Piece> pieces;
    if (*gen::weightedElement<bool>({{8, true}, {1, false}})) pieces.push_back(*HeadingPiece());
    for (const Piece& piece : *gen::container<std::vector<Piece>>(AnyPiece(fileNames)))
        pieces.insert(pieces.begin() + *gen::inRange<size_t>(0, pieces.size() + 1), piece);
    // The last line may go without its end.
    if (!pieces.empty() && *gen::arbitrary<bool>()) pieces.back().Text.pop_back();

    testsupport::ScratchDirectory scratch{"settings-write-property"};
    const std::string path = scratch.Path().string() + "/" + kSettingsFileName;
    std::string old;
    for (const Piece& piece : pieces) old += piece.Text;
    std::ofstream(path, std::ios::binary) << old;

    TestDriveTable table;
    for (const std::string& name : tableNames) {
        TestDriveEntry& entry = table.Entries[table.Count++];
        std::snprintf(entry.Name, sizeof entry.Name, "%s", name.c_str());
    }
    const SettingsReadResult read = ReadSettingsFile(path, table, *gen::arbitrary<bool>());
    RC_CLASSIFY(!read.Malformed, "taken as sound");
    // The session changes some drives' values before it writes.
    for (int i = 0; i < table.Count; ++i)
        if (*gen::arbitrary<bool>()) {
            table.Entries[i].Mode = *gen::inRange(0, 3);
            table.Entries[i].TableB[*gen::inRange(0, kScreenItemCount)].Flag1 = *gen::arbitrary<uint8_t>();
        }
    table.Selected = *gen::inRange(0, table.Count + 1);
    RC_ASSERT(WriteSettingsFile(path, table));

    // Replaced: the first heading whose index reads, and per name as many
    // whole blocks as the table has drives of that name.
    std::map<std::string, int> toReplace;
    for (const std::string& name : tableNames) ++toReplace[name];
    bool headingSeen = false;
    std::string kept;
    for (const Piece& piece : pieces) {
        bool replaced = false;
        if (piece.What == Piece::Heading && !headingSeen) {
            headingSeen = true;
            replaced = piece.Whole;
        } else if (piece.What == Piece::Block && piece.Whole && toReplace[piece.Name] > 0) {
            --toReplace[piece.Name];
            replaced = true;
        }
        if (!replaced) kept += piece.Text;
    }
    const std::string written = ReadAll(path);
    RC_ASSERT(written == TableText(table) + kept);

    // What it wrote reads back whole, and a second write changes nothing.
    TestDriveTable back = table;
    const SettingsReadResult again = ReadSettingsFile(path, back, false);
    RC_ASSERT(!again.Malformed);
    RC_ASSERT(again.Active == table.Selected);
    for (int i = 0; i < table.Count; ++i)
        for (int j = 0; j <= i; ++j)
            if (tableNames[static_cast<size_t>(j)] == tableNames[static_cast<size_t>(i)] && !tableNames[static_cast<size_t>(i)].empty()) {
                RC_ASSERT(SameStoredItems(back.Entries[i], table.Entries[j]));
                break;
            }
    RC_ASSERT(WriteSettingsFile(path, back));
    RC_ASSERT(ReadAll(path) == TableText(back) + kept);
}

}  // namespace
