// The settings file "Corvan CE.INI" in the test directory: the selected
// drive, then per drive its name, its screen-item mode and the flag pairs of
// its two screen-item tables, one value or pair per line:
//
//   [ACTIVE DRIVE]
//   <selected index>
//   <drive name>            (per drive, in table order)
//   <mode>
//   <flag0>, <flag1>        (22 lines of table A, then 22 of table B)
//
// The heading and each drive's name are found as whole lines (their line
// end, "\n" or "\r\n", aside), the first from the file's start; readers take
// every number as a decimal integer, blank lines between them included.  A
// value that cannot be read, or one out of its range (a flag outside 0-255,
// a negative selected index), ends the reading of its block, and the file
// counts as malformed; so does more than blanks after the heading's index or
// a block's last value on its line, which may be the next block's name
// ("3M ..." reads as 3).  A malformed file is renamed aside ("<path>.bad", or
// ".bad.1" and on when that is taken), so the next write cannot lose what the
// user saved in it.
//
// The file is written whole, to "<path>.tmp" first and then renamed over the
// old one, so an interrupted write leaves the last good file.  A write
// replaces only what a read of the same table takes from the old file (the
// heading with its index, and each drive's block, from its name line to the
// line of its last value); everything else the old file holds (the blocks of
// drives absent this session, notes, blank lines) follows the table's blocks
// byte for byte, in the old file's order.
//
// The file and its temporary copy lie in the test directory, which others
// may have been able to write to: both are opened at their names in the
// directory's descriptor, never through a link, never blocking, and only
// when a plain file with one name lies there (platform/Files.h).  A file
// that is refused is left as it is, and the refusal is said with its cause.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "diagnostic/ScreenItems.h"
#include "platform/Files.h"

inline constexpr const char* kSettingsFileName = "Corvan CE.INI";
inline constexpr const char* kActiveDriveLine = "[ACTIVE DRIVE]";

// True when line, as read from the file with its line end ("\n", "\r\n",
// or none at the end of the file), is pattern; false for an empty pattern.
bool LineIs(std::string_view pattern, std::string_view line);

// Finds the next line, from position start (a line's start) on, that is
// pattern, and gives the position of its first character.  Not found: out is
// 0 at the end of the file, -1 when reading failed otherwise.
bool FindLineInFile(const char* pattern, std::FILE* file, long start, long& out);

// A drive name the file can hold as the first line of a block and find
// again: not empty, without a line end, and no line the file's values or
// heading can be (a name of digits, signs, commas and blanks alone would be
// found at a value of an earlier block).  A drive whose name is not one gets
// no block, and the readers take it as missing from the file.
bool IsStorableDriveName(std::string_view name);

// Where the settings file lies: its name in an open directory (the test
// directory's descriptor, which must outlive the location), and the path the
// user is told of.  A path alone names the file from the working directory.
struct SettingsLocation {
    SettingsLocation() = default;
    SettingsLocation(const std::string& path) : Name(path), Path(path) {}  // NOLINT: a path is a location
    SettingsLocation(const char* path) : SettingsLocation(std::string(path)) {}  // NOLINT
    SettingsLocation(int directory, std::string name, std::string path)
        : Directory(directory), Name(std::move(name)), Path(std::move(path)) {}

    int Directory = platform::kCurrentDirectory;
    std::string Name;  // in Directory; "" for none
    std::string Path;
};

// Writes the heading and the table's blocks, then what the old file holds
// besides what they replace; false when it cannot be written (the old file,
// if any, is then untouched).  Then refusal, when given, holds the sentence
// that says which file was not written and why ("" without a location).
bool WriteSettingsFile(const SettingsLocation& file, const TestDriveTable& table, std::string* refusal = nullptr);

enum class SettingsRead {
    NoFile,      // nothing at the path
    Unreadable,  // it was refused or would not open, or reading it failed (nothing taken)
    Read,
};

struct SettingsReadResult {
    SettingsRead Status = SettingsRead::NoFile;
    bool Malformed = false;    // something could not be read or was out of range
    bool HasActive = false;    // the "[ACTIVE DRIVE]" line and a usable index
    int Active = 0;            // that index (0 or more; may be past the table)
    std::string Refusal;       // why the file was not read, as a sentence; "" when it was
};

// Reads the file into the table's entries (mode and the flags of both
// tables; names, slots and codes stay).  A drive whose name is not in the
// file gets the defaults when defaultsForMissing, else keeps its values.
// The table's selection is left alone: the caller decides about Active.
// A file that cannot be read to its end leaves the whole table as it was.
SettingsReadResult ReadSettingsFile(const SettingsLocation& file, TestDriveTable& table, bool defaultsForMissing);

// The values the file keeps of a drive are the same in both: the mode and
// flag0 and flag1 of every record of both tables.
bool SameStoredItems(const TestDriveEntry& a, const TestDriveEntry& b);

// Renames a malformed file aside (in its directory); the new path, or ""
// when it stayed.
std::string KeepSettingsAside(const SettingsLocation& file);

// The text of the one box a run shows about a malformed file; "" after the
// first.
std::string MalformedSettingsNotice(const std::string& keptAs);
// The refusal to read or write the file, said once a run: the sentence the
// first time, "" after it.
std::string SettingsRefusalNotice(const std::string& refusal);
// A new run (the test window's creation) says each of them again.
void ResetSettingsNotices();
