// The settings file: its exact layout, the round trip, the line search, and
// what the readers make of files they cannot read in full.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "diagnostic/Settings.h"
#include "support/ScratchDirectory.h"

namespace {

namespace fs = std::filesystem;

TestDriveEntry Drive(const char* name, uint8_t slot) {
    TestDriveEntry entry;
    std::snprintf(entry.Name, sizeof entry.Name, "%s", name);
    entry.Slot = slot;
    return entry;
}

// Two drives with 31-character names, as enumeration writes them.
TestDriveTable TwoDrives() {
    TestDriveTable table;
    table.Entries[0] = Drive("SIMDRIVEDVD-RW SD-1000  1.00   ", 0);
    table.Entries[1] = Drive("OTHER   CD-ROM X        2.00   ", 1);
    table.Count = 2;
    return table;
}

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

class SettingsTest : public ::testing::Test {
protected:
    testsupport::ScratchDirectory scratch{"corvan-settings"};

    // A written file of TwoDrives with drive 0 on defaults and drive 1 on
    // distinct values, as lines.
    std::vector<std::string> WrittenLines() {
        TestDriveTable table = TwoDrives();
        SetDefaultScreenItems(table.Entries[0]);
        table.Entries[1].Mode = kModeNormal;
        for (int i = 0; i < kScreenItemCount; ++i) {
            table.Entries[1].TableA[i] = {uint8_t(i), uint8_t(255 - i), 0};
            table.Entries[1].TableB[i] = {uint8_t(i % 2), uint8_t(i % 3), 0};
        }
        table.Selected = 1;
        EXPECT_TRUE(WriteSettingsFile(path, table));
        return Lines(path);
    }

    std::string dir = scratch.Path().string();
    std::string path = dir + "/" + kSettingsFileName;
};

TEST_F(SettingsTest, LayoutIsTwoLinesThenFortySixPerDrive) {
    const std::vector<std::string> lines = WrittenLines();
    ASSERT_EQ(lines.size(), 2u + 46u * 2u);
    EXPECT_EQ(lines[0], "[ACTIVE DRIVE]");
    EXPECT_EQ(lines[1], "1");
    EXPECT_EQ(lines[2], "SIMDRIVEDVD-RW SD-1000  1.00   ");
    EXPECT_EQ(lines[3], "2");
    EXPECT_EQ(lines[4], "1, 1");    // CD-ROM, table A
    EXPECT_EQ(lines[6], "1, 1");    // CD-RW, table A
    EXPECT_EQ(lines[26 + 2], "1, 0");  // CD-RW, table B
    EXPECT_EQ(lines[26 + 12], "1, 0");  // DVD-RAM, table B
    EXPECT_EQ(lines[26 + 13], "0, 0");  // HD DVD-ROM, table B
    EXPECT_EQ(lines[48], "OTHER   CD-ROM X        2.00   ");
    EXPECT_EQ(lines[49], "1");
    EXPECT_EQ(lines[50 + 21], "21, 234");
    EXPECT_FALSE(fs::exists(path + ".tmp"));

    // With no earlier file, a table without drives writes the two lines.
    fs::remove(path);
    TestDriveTable empty;
    ASSERT_TRUE(WriteSettingsFile(path, empty));
    EXPECT_EQ(Lines(path), (std::vector<std::string>{"[ACTIVE DRIVE]", "0"}));
}

TEST_F(SettingsTest, ReadingBackRestoresEveryEntryAndTheSelection) {
    WrittenLines();
    TestDriveTable table = TwoDrives();
    const SettingsReadResult result = ReadSettingsFile(path, table, true);
    EXPECT_EQ(result.Status, SettingsRead::Read);
    EXPECT_FALSE(result.Malformed);
    EXPECT_TRUE(result.HasActive);
    EXPECT_EQ(result.Active, 1);
    TestDriveEntry defaults = Drive("", 0);
    SetDefaultScreenItems(defaults);
    EXPECT_EQ(table.Entries[0].Mode, kModeScreen);
    for (int i = 0; i < kScreenItemCount; ++i) {
        EXPECT_EQ(table.Entries[0].TableB[i].Flag0, defaults.TableB[i].Flag0) << i;
        EXPECT_EQ(table.Entries[0].TableB[i].Flag1, defaults.TableB[i].Flag1) << i;
        EXPECT_EQ(table.Entries[1].TableA[i].Flag0, i) << i;
        EXPECT_EQ(table.Entries[1].TableA[i].Flag1, 255 - i) << i;
        EXPECT_EQ(table.Entries[1].TableB[i].Flag1, i % 3) << i;
        EXPECT_EQ(table.Entries[1].TableA[i].Code, 0) << "codes are not stored";
    }
    EXPECT_EQ(table.Entries[1].Mode, kModeNormal);
    EXPECT_EQ(std::string(table.Entries[1].Name), "OTHER   CD-ROM X        2.00   ");
}

TEST_F(SettingsTest, DrivesNotInTheFileGetDefaultsOrKeepTheirValues) {
    WrittenLines();
    for (const bool defaults : {true, false}) {
        TestDriveTable table = TwoDrives();
        table.Entries[2] = Drive("NEWDRIVEBD-RE X          1.00  ", 2);
        table.Entries[2].Mode = 7;
        table.Count = 3;
        ReadSettingsFile(path, table, defaults);
        EXPECT_EQ(table.Entries[2].Mode, defaults ? kModeScreen : 7);
        EXPECT_EQ(table.Entries[2].TableA[0].Flag0, defaults ? 1 : 0);
    }
    // Two drives of the same name both take the first block.
    TestDriveTable twins = TwoDrives();
    std::memcpy(twins.Entries[1].Name, twins.Entries[0].Name, sizeof twins.Entries[0].Name);
    ReadSettingsFile(path, twins, true);
    EXPECT_EQ(twins.Entries[1].Mode, kModeScreen);
    EXPECT_EQ(twins.Entries[1].TableB[2].Flag1, 0);
}

// A drive that is not there for a session keeps its block: the session's
// writes carry it over, once, after the drives it has, and the drive gets
// its values back when it returns.
TEST_F(SettingsTest, ADriveAbsentForASessionKeepsItsBlock) {
    const std::vector<std::string> written = WrittenLines();
    TestDriveTable alone;
    alone.Entries[0] = TwoDrives().Entries[0];
    alone.Entries[0].Mode = kModeNormal;
    alone.Count = 1;
    ASSERT_TRUE(WriteSettingsFile(path, alone));
    ASSERT_TRUE(WriteSettingsFile(path, alone));
    const std::vector<std::string> lines = Lines(path);
    ASSERT_EQ(lines.size(), 2u + 46u * 2u);
    EXPECT_EQ(lines[1], "0");
    EXPECT_EQ(lines[3], "1");  // the present drive as this session has it
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 48, lines.end()),
              std::vector<std::string>(written.begin() + 48, written.end()));

    TestDriveTable back = TwoDrives();
    const SettingsReadResult result = ReadSettingsFile(path, back, true);
    EXPECT_FALSE(result.Malformed);
    EXPECT_EQ(back.Entries[0].Mode, kModeNormal);
    EXPECT_EQ(back.Entries[1].Mode, kModeNormal);
    for (int i = 0; i < kScreenItemCount; ++i) {
        EXPECT_EQ(back.Entries[1].TableA[i].Flag1, 255 - i) << i;
        EXPECT_EQ(back.Entries[1].TableB[i].Flag1, i % 3) << i;
    }
}

// An absent drive's block that does not read whole is none of the table's:
// it is carried over as it is, and so is everything after it.
TEST_F(SettingsTest, AnAbsentDrivesBrokenBlockIsCarriedOverAsItIs) {
    std::vector<std::string> lines = WrittenLines();
    lines[50 + 30] = "x, 1";
    WriteText(path, Join(lines));
    TestDriveTable alone;
    alone.Entries[0] = TwoDrives().Entries[0];
    alone.Count = 1;
    ASSERT_TRUE(WriteSettingsFile(path, alone));
    const std::vector<std::string> written = Lines(path);
    ASSERT_EQ(written.size(), 2u + 46u * 2u);
    EXPECT_EQ(std::vector<std::string>(written.begin() + 48, written.end()),
              std::vector<std::string>(lines.begin() + 48, lines.end()));
}

// A file that has gathered the blocks of very many drives (each block as
// the writer lays it down, with values of its own): a write keeps every
// absent drive's block, in the file's order, after the table's own, and a
// read finds the table's drives wherever they lie in it.
TEST_F(SettingsTest, AFileOfManyDrivesLosesNothingAndKeepsItsOrder) {
    constexpr int kBlocks = 30000;
    const auto name = [](int n) {
        char text[kTestDriveNameSize];
        std::snprintf(text, sizeof text, "SIMDRIVEUNIT-%011d1.00   ", n);
        return std::string(text);
    };
    const auto block = [](const std::string& driveName, int n) {
        std::string text = driveName + "\n" + std::to_string(n % 3) + "\n";
        for (int i = 0; i < 2 * kScreenItemCount; ++i)
            text += std::to_string((n + i) % 256) + ", " + std::to_string((n * 7 + i) % 256) + "\n";
        return text;
    };
    // Drives 100 and 29999 are in this session's table; drive 5 comes a
    // second time near the end: a read takes the first of its blocks, and
    // a write keeps both.
    TestDriveTable table;
    table.Entries[0] = Drive(name(kBlocks - 1).c_str(), 0);
    table.Entries[1] = Drive(name(100).c_str(), 1);
    table.Count = 2;
    std::string file = "[ACTIVE DRIVE]\n0\n";
    std::string carried;
    for (int n = 0; n < kBlocks; ++n) {
        const int drive = n == kBlocks - 2 ? 5 : n;
        file += block(name(drive), n);
        if (drive != 100 && drive != kBlocks - 1) carried += block(name(drive), n);
    }
    WriteText(path, file);

    TestDriveTable read = table;
    const SettingsReadResult result = ReadSettingsFile(path, read, true);
    EXPECT_FALSE(result.Malformed);
    for (int i = 0; i < 2; ++i) {
        const int n = i == 0 ? kBlocks - 1 : 100;
        EXPECT_EQ(read.Entries[i].Mode, n % 3) << i;
        EXPECT_EQ(read.Entries[i].TableB[21].Flag1, (n * 7 + 43) % 256) << i;
    }

    table.Selected = 1;
    ASSERT_TRUE(WriteSettingsFile(path, table));
    std::ifstream in(path, std::ios::binary);
    std::stringstream written;
    written << in.rdbuf();
    std::string zeros;
    for (int i = 0; i < 2 * kScreenItemCount; ++i) zeros += "0, 0\n";
    const std::string expected =
        "[ACTIVE DRIVE]\n1\n" + name(kBlocks - 1) + "\n0\n" + zeros + name(100) + "\n0\n" + zeros + carried;
    ASSERT_EQ(written.str().size(), expected.size());
    EXPECT_TRUE(written.str() == expected) << "the carried blocks differ from the file's";
}

// A drive's name is found only as a line of its own: a short name (a vendor
// padded with NULs gives "AC") is not found inside the heading or inside a
// longer name, and each drive reads back its own block.
TEST_F(SettingsTest, NamesMatchWholeLines) {
    const struct {
        const char* what;
        std::vector<std::string> names;  // in table order
    } cases[] = {
        {"inside the heading", {"AC", "SIMDRIVEDVD-RW SD-1000  1.00   "}},
        {"a single letter", {"SIMDRIVEDVD-RW SD-1000  1.00   ", "D"}},
        {"the start of a longer name before it", {"SIMDRIVEDVD-RW SD-1000  1.00   ", "SIMDRIVEDVD-RW"}},
        {"the end of a longer name before it", {"OTHER   CD-ROM X        2.00   ", "2.00   "}},
        {"with a blank more than another", {"SIMDRIVE ", "SIMDRIVE"}},
    };
    for (const auto& c : cases) {
        TestDriveTable table;
        for (const std::string& name : c.names) {
            TestDriveEntry& entry = table.Entries[table.Count];
            entry = Drive(name.c_str(), static_cast<uint8_t>(table.Count));
            entry.Mode = 10 + table.Count;
            for (int i = 0; i < kScreenItemCount; ++i) entry.TableB[i] = {uint8_t(table.Count + i), 1, 0};
            ++table.Count;
        }
        table.Selected = table.Count - 1;
        ASSERT_TRUE(WriteSettingsFile(path, table)) << c.what;
        TestDriveTable back = table;
        for (int d = 0; d < back.Count; ++d) back.Entries[d].Mode = 0;
        const SettingsReadResult result = ReadSettingsFile(path, back, true);
        EXPECT_FALSE(result.Malformed) << c.what;
        EXPECT_EQ(result.Active, table.Count - 1) << c.what;
        for (int d = 0; d < table.Count; ++d)
            EXPECT_TRUE(SameStoredItems(back.Entries[d], table.Entries[d])) << c.what << ", drive " << d;
    }
}

// A name no line of the file can hold apart from the values and the heading
// gets no block: a write would lay down a block the next read finds at the
// wrong line, or never finds, and lays down again.  The drive reads as one
// missing from the file; the other drives and the file stay sound.
TEST_F(SettingsTest, NamesTheFileCannotHoldGetNoBlock) {
    const std::string other = "SIMDRIVEDVD-RW SD-1000  1.00   ";
    for (const std::string& odd : {std::string("0"), std::string("1, 1"), std::string("2"), std::string(" -12"),
                                   std::string(""), std::string(kActiveDriveLine), std::string("A\nB"),
                                   std::string("AB\r")}) {
        EXPECT_FALSE(IsStorableDriveName(odd)) << odd;
        TestDriveTable table;
        table.Entries[0] = Drive(odd.c_str(), 0);
        table.Entries[0].Mode = 7;
        table.Entries[1] = Drive(other.c_str(), 1);
        table.Entries[1].Mode = kModeNormal;
        table.Count = 2;
        ASSERT_TRUE(WriteSettingsFile(path, table)) << odd;
        ASSERT_TRUE(WriteSettingsFile(path, table)) << odd;
        const std::vector<std::string> lines = Lines(path);
        ASSERT_EQ(lines.size(), 2u + 46u) << odd;
        EXPECT_EQ(lines[2], other) << odd;
        TestDriveTable back = table;
        back.Entries[1].Mode = 0;
        const SettingsReadResult read = ReadSettingsFile(path, back, true);
        EXPECT_FALSE(read.Malformed) << odd;
        EXPECT_EQ(back.Entries[0].Mode, kModeScreen) << odd;  // the defaults
        EXPECT_EQ(back.Entries[1].Mode, kModeNormal) << odd;
    }
    for (const char* name : {"AC", "D", "SIMDRIVE", "3M      CD-ROM 1         1.00   ", "-", "1.00"})
        EXPECT_TRUE(IsStorableDriveName(name)) << name;
}

// A file the reader takes as sound keeps, at the next write, every block the
// write does not replace, byte for byte: here an absent drive's block after
// something the reader never looks at.
TEST_F(SettingsTest, WhatTheReaderTakesTheWriterKeeps) {
    const std::string present = "SIMDRIVEDVD-RW SD-1000  1.00   ";
    const auto block = [](const std::string& name, const std::string& afterMode) {
        std::string text = name + "\n2\n" + afterMode;
        for (int i = 0; i < 2 * kScreenItemCount; ++i) text += std::to_string(i % 2) + ", 1\n";
        return text;
    };
    std::string broken = block("BROKEN  DVD+RW Z        3.00   ", "");
    broken.replace(broken.find("0, 1"), 4, "x, 1");
    const struct {
        const char* what;
        std::string before;  // what comes before the absent drive's block
    } cases[] = {
        {"a blank line", "\n"},
        {"lines of blanks and a carriage return", "  \n\r\n"},
        {"another absent drive's block with an unreadable value", broken},
        {"a note after another absent drive's mode", block("NOTED   DVD-R Y         4.00   ", "kept for the lab\n")},
        {"a line longer than a read", std::string(300, '#') + "\n"},
    };
    for (const auto& c : cases) {
        const std::string kept = c.before + block("ABSENT  CD-RW Q         5.00   ", "");
        WriteText(path, "[ACTIVE DRIVE]\n0\n" + block(present, "") + kept);
        TestDriveTable table;
        table.Entries[0] = Drive(present.c_str(), 0);
        table.Count = 1;
        const SettingsReadResult read = ReadSettingsFile(path, table, true);
        ASSERT_FALSE(read.Malformed) << c.what;
        table.Entries[0].Mode = kModeNormal;
        ASSERT_TRUE(WriteSettingsFile(path, table)) << c.what;
        std::ifstream in(path, std::ios::binary);
        std::stringstream written;
        written << in.rdbuf();
        EXPECT_EQ(written.str(), "[ACTIVE DRIVE]\n0\n" + block(present, "").replace(present.size() + 1, 1, "1") + kept)
            << c.what;
    }
}

// The heading's index and a block's last value end their lines.  One with
// more after it on its line may have been read from the next block's name
// (a vendor "3M" reads as 3): such a heading or block does not read whole,
// the file counts as malformed, and a write keeps that line, so the block
// whose name it is keeps its name and its values.
TEST_F(SettingsTest, MoreAfterALastValueOnItsLineIsNotTakenWithIt) {
    const std::string present = "SIMDRIVEDVD-RW SD-1000  1.00   ";
    const std::string absent = "3M      CD-ROM 1         1.00   ";
    const auto block = [](const std::string& name, const std::string& last) {
        std::string text = name + "\n5\n";
        for (int i = 0; i < 2 * kScreenItemCount - 1; ++i) text += "1, 0\n";
        return text + last;
    };
    const std::string absentBlock = block(absent, "0, 1\n");
    const struct {
        const char* what;
        std::string file;
        std::string kept;  // what the write must keep as it is
    } cases[] = {
        {"the heading without its index", "[ACTIVE DRIVE]\n" + absentBlock + block(present, "1, 1\n"), absentBlock},
        {"the heading's index line blank", "[ACTIVE DRIVE]\n\n" + absentBlock + block(present, "1, 1\n"),
         absentBlock},
        {"a block's last value cut off", "[ACTIVE DRIVE]\n0\n" + block(present, "1,\n") + absentBlock, absentBlock},
        {"a note after the heading's index", "[ACTIVE DRIVE]\n0 kept\n" + block(present, "1, 1\n") + absentBlock,
         "[ACTIVE DRIVE]\n0 kept\n"},
        {"a note after a block's last value", "[ACTIVE DRIVE]\n0\n" + block(present, "1, 1 kept\n") + absentBlock,
         "1, 1 kept\n"},
    };
    for (const auto& c : cases) {
        WriteText(path, c.file);
        TestDriveTable both;
        both.Entries[0] = Drive(present.c_str(), 0);
        both.Entries[1] = Drive(absent.c_str(), 1);
        both.Count = 2;
        EXPECT_TRUE(ReadSettingsFile(path, both, true).Malformed) << c.what;

        // A session without the absent drive writes its table.
        TestDriveTable alone;
        alone.Entries[0] = Drive(present.c_str(), 0);
        alone.Entries[0].Mode = kModeNormal;
        alone.Count = 1;
        ASSERT_TRUE(WriteSettingsFile(path, alone)) << c.what;
        std::ifstream in(path, std::ios::binary);
        std::stringstream written;
        written << in.rdbuf();
        EXPECT_NE(written.str().find(c.kept), std::string::npos) << c.what << ":\n" << written.str();

        TestDriveTable back;
        back.Entries[0] = Drive(absent.c_str(), 0);
        back.Count = 1;
        ReadSettingsFile(path, back, true);
        EXPECT_EQ(back.Entries[0].Mode, 5) << c.what;
        EXPECT_EQ(back.Entries[0].TableB[kScreenItemCount - 1].Flag0, 0) << c.what;
        EXPECT_EQ(back.Entries[0].TableB[kScreenItemCount - 1].Flag1, 1) << c.what;
    }
}

TEST_F(SettingsTest, NoFileOrNoPathReadsNothing) {
    TestDriveTable table = TwoDrives();
    table.Entries[0].Mode = 9;
    EXPECT_EQ(ReadSettingsFile(path, table, true).Status, SettingsRead::NoFile);
    EXPECT_EQ(ReadSettingsFile("", table, true).Status, SettingsRead::NoFile);
    EXPECT_EQ(table.Entries[0].Mode, 9);
    EXPECT_FALSE(WriteSettingsFile("", table));
    EXPECT_FALSE(WriteSettingsFile(dir + "/missing/" + kSettingsFileName, table));
    EXPECT_FALSE(fs::exists(dir + "/missing"));
}

// A file whose reading fails is no malformed file: a read that failed
// part way would leave the drives after that point on their defaults, for
// the next write to put in place of their blocks.  Nothing is taken from
// it, and the read and the write say why.  (Reading /proc/self/mem fails
// at its start, where nothing is mapped.)
TEST_F(SettingsTest, AFileThatCannotBeReadIsNeitherTakenNorReplaced) {
    const std::string failing = "/proc/self/mem";
    {
        std::FILE* probe = std::fopen(failing.c_str(), "r");
        const bool fails = probe != nullptr && std::fgetc(probe) == EOF && std::ferror(probe);
        if (probe != nullptr) std::fclose(probe);
        if (!fails) GTEST_SKIP() << "reading " << failing << " does not fail here";
    }
    TestDriveTable table = TwoDrives();
    table.Entries[0].Mode = 9;
    const SettingsReadResult read = ReadSettingsFile(failing, table, true);
    EXPECT_EQ(read.Status, SettingsRead::Unreadable);
    EXPECT_FALSE(read.Malformed);
    EXPECT_EQ(read.Refusal, "The settings file \"" + failing + "\" is not read: it could not be read to its end.");
    EXPECT_EQ(table.Entries[0].Mode, 9);
    std::string refusal;
    EXPECT_FALSE(WriteSettingsFile(failing, table, &refusal));
    EXPECT_EQ(refusal, "The settings file \"" + failing + "\" is not written: it could not be read to its end.");
}

// Every malformed value ends the reading of its block there: what came
// before it is taken, the rest of the block keeps its values.
TEST_F(SettingsTest, MalformedValuesEndTheirBlockAndMarkTheFile) {
    const std::vector<std::string> good = WrittenLines();
    const struct {
        const char* what;
        int line;  // 0-based line replaced (-1: removed header)
        const char* text;
        bool hasActive;
        int modeOf1;           // drive 1's mode afterwards
        int lastGoodPairOf1;   // table A records of drive 1 taken (22 = all)
    } cases[] = {
        {"flag past a byte", 50 + 5, "256, 5", true, kModeNormal, 5},
        {"negative flag", 50 + 3, "-1, 0", true, kModeNormal, 3},
        {"letters for a flag", 50 + 0, "x, 1", true, kModeNormal, 0},
        {"mode past 32 bits", 49, "2147483648", true, 0, 0},
        {"negative selected drive", 1, "-3", false, kModeNormal, 22},
        {"header missing", -1, "", false, kModeNormal, 22},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines = good;
        if (c.line < 0)
            lines.erase(lines.begin());
        else
            lines[c.line] = c.text;
        WriteText(path, Join(lines));
        TestDriveTable table = TwoDrives();
        const SettingsReadResult result = ReadSettingsFile(path, table, true);
        EXPECT_EQ(result.Status, SettingsRead::Read) << c.what;
        EXPECT_TRUE(result.Malformed) << c.what;
        EXPECT_EQ(result.HasActive, c.hasActive) << c.what;
        EXPECT_EQ(table.Entries[1].Mode, c.modeOf1) << c.what;
        for (int i = 0; i < kScreenItemCount; ++i)
            EXPECT_EQ(table.Entries[1].TableA[i].Flag0, i < c.lastGoodPairOf1 ? i : 0)
                << c.what << " record " << i;
        // Drive 0's block comes first and is whole in every case.
        EXPECT_EQ(table.Entries[0].Mode, kModeScreen) << c.what;
    }
}

TEST_F(SettingsTest, ASelectedDrivePastTheTableIsReportedNotApplied) {
    std::vector<std::string> lines = WrittenLines();
    lines[1] = "5";
    WriteText(path, Join(lines));
    TestDriveTable table = TwoDrives();
    const SettingsReadResult result = ReadSettingsFile(path, table, true);
    EXPECT_FALSE(result.Malformed);  // a drive of an earlier run may be gone
    EXPECT_TRUE(result.HasActive);
    EXPECT_EQ(result.Active, 5);
    EXPECT_EQ(table.Selected, 0);
}

TEST_F(SettingsTest, GarbageNeverCrashesAndIsKeptAside) {
    std::string garbage(1 << 16, '\0');
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 7919) % 251);
    WriteText(path, garbage);
    TestDriveTable table = TwoDrives();
    const SettingsReadResult result = ReadSettingsFile(path, table, true);
    EXPECT_TRUE(result.Malformed);
    EXPECT_EQ(table.Entries[0].Mode, kModeScreen);  // defaults: its name is not there

    const std::string aside = KeepSettingsAside(path);
    EXPECT_EQ(aside, path + ".bad");
    EXPECT_FALSE(fs::exists(path));
    WriteText(path, "again");
    EXPECT_EQ(KeepSettingsAside(path), path + ".bad.1");
    std::ifstream kept(aside, std::ios::binary);
    std::stringstream content;
    content << kept.rdbuf();
    EXPECT_EQ(content.str(), garbage);

    ResetSettingsNotices();
    EXPECT_EQ(MalformedSettingsNotice(aside),
              "The settings file \"Corvan CE.INI\" could not be read in full.\n"
              "It was kept as \"Corvan CE.INI.bad\"; the settings start afresh.");
    EXPECT_EQ(MalformedSettingsNotice(aside), "");
}

TEST(LineIs, TheWholeLineBesidesItsEnd) {
    const struct {
        std::string pattern;
        std::string line;
        bool is;
    } cases[] = {
        {"[ACTIVE DRIVE]", "[ACTIVE DRIVE]\n", true},
        {"[ACTIVE DRIVE]", "[ACTIVE DRIVE]\r\n", true},
        {"[ACTIVE DRIVE]", "[ACTIVE DRIVE]", true},  // the file's last line
        {"AC", "[ACTIVE DRIVE]\n", false},
        {"DRIVE", "xxDRIVEyy\n", false},
        {"SIMDRIVE", "SIMDRIVE \n", false},
        {"SIMDRIVE ", "SIMDRIVE\n", false},
        {"SIMDRIVE", "SIMDRIVEDVD-RW SD-1000  1.00   \n", false},
        {"AC", std::string("AC\0\0\n", 5), false},
        {"AC", "AC\r\r\n", false},
        {"AC", "AC\n\n", false},
        {"", "\n", false},
        {"abc", "ABC\n", false},
    };
    for (const auto& c : cases) EXPECT_EQ(LineIs(c.pattern, c.line), c.is) << c.pattern << " as " << c.line;
}

TEST_F(SettingsTest, FindLineGivesTheLineStartOrZeroAtTheEnd) {
    WriteText(path, "first\nsecond line\n" + std::string(300, 'x') + "TAIL\nTAIL\nsecond\nlast");
    std::FILE* file = std::fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    long out = -5;
    EXPECT_TRUE(FindLineInFile("second", file, 0, out));
    EXPECT_EQ(out, 18 + 305 + 5);
    EXPECT_TRUE(FindLineInFile("first", file, 0, out));
    EXPECT_EQ(out, 0);
    EXPECT_FALSE(FindLineInFile("first", file, 6, out));
    EXPECT_EQ(out, 0);
    // The end of a long line is no line of its own.
    EXPECT_TRUE(FindLineInFile("TAIL", file, 0, out));
    EXPECT_EQ(out, 18 + 305);
    EXPECT_TRUE(FindLineInFile("last", file, 0, out));
    EXPECT_EQ(out, 18 + 305 + 5 + 7);
    EXPECT_FALSE(FindLineInFile("absent", file, 0, out));
    EXPECT_EQ(out, 0);
    std::fclose(file);
}

}  // namespace
