#include "diagnostic/Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <memory>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The bytes [Begin, End) of the file.
struct Span {
    long Begin = 0;
    long End = 0;
};

std::string_view WithoutLineEnd(std::string_view line) {
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    return line;
}

// Gives each line from position start on, whole and with its line end, and
// its position to `stop` until it says so: true, with out the position of
// that line; false at the end of the file (out 0) or when reading failed
// (out -1).
template <class Stop>
bool WalkLines(std::FILE* file, long start, long& out, Stop&& stop) {
    out = 0;
    if (std::fseek(file, start, SEEK_SET) != 0) return false;
    char* buffer = nullptr;
    size_t capacity = 0;
    long p = start;
    bool found = false;
    for (;;) {
        const ssize_t length = ::getline(&buffer, &capacity, file);
        if (length < 0) break;
        if (stop(p, std::string_view(buffer, static_cast<size_t>(length)))) {
            out = p;
            found = true;
            break;
        }
        p += length;
    }
    std::free(buffer);
    if (!found) out = std::feof(file) ? 0 : -1;
    return found;
}

// The positions of the lines that are each pattern, at most `count` of
// each, in the file's order.  One pass for all of them: a file with very
// many blocks is read once, not once per drive of the table.
struct Wanted {
    std::string Pattern;
    size_t Count = 1;
};
std::vector<std::vector<long>> LinesThatAre(std::FILE* file, const std::vector<Wanted>& wanted) {
    std::vector<std::vector<long>> at(wanted.size());
    std::unordered_map<std::string_view, size_t> index;
    size_t left = 0;
    for (size_t i = 0; i < wanted.size(); ++i)
        if (!wanted[i].Pattern.empty() && wanted[i].Count > 0 && index.emplace(wanted[i].Pattern, i).second)
            left += std::min(wanted[i].Count, SIZE_MAX - left);
    if (left == 0) return at;
    long ignored = 0;
    WalkLines(file, 0, ignored, [&](long p, std::string_view line) {
        const auto found = index.find(WithoutLineEnd(line));
        if (found != index.end() && at[found->second].size() < wanted[found->second].Count) {
            at[found->second].push_back(p);
            --left;
        }
        return left == 0;
    });
    return at;
}

// Reads the file's values as "%d" does (leading white space, blank lines
// among it, skipped), and keeps where the last value it took ended.
class ValueReader {
public:
    explicit ValueReader(std::FILE* file) : file_(file) {}

    // The position just past the last value taken; -1 before the first.
    long TakenEnd() const { return takenEnd_; }

    // "%d\n" into a 32-bit value.
    bool LineValue(int32_t& out) {
        long v = 0;
        if (!Int(v)) return false;
        out = static_cast<int32_t>(v);
        return true;
    }

    // Mode and 44 pairs of one drive; false at the first value it cannot
    // take, with what came before it taken.
    bool Block(TestDriveEntry& entry) {
        if (!LineValue(entry.Mode)) return false;
        for (ScreenItemTable* table : {&entry.TableA, &entry.TableB})
            for (ScreenItemRecord& record : *table)
                if (!Pair(record)) return false;
        return true;
    }

private:
    void SkipSpace() {
        int c;
        while ((c = std::getc(file_)) != EOF && std::isspace(c)) {
        }
        if (c != EOF) std::ungetc(c, file_);
    }

    // One decimal integer; false when there is none or it does not fit 32
    // bits.
    bool Int(long& value) {
        SkipSpace();
        int c = std::getc(file_);
        bool negative = false;
        if (c == '-' || c == '+') {
            negative = c == '-';
            c = std::getc(file_);
        }
        if (c == EOF || !std::isdigit(c)) {
            if (c != EOF) std::ungetc(c, file_);
            return false;
        }
        long long v = 0;
        bool overflow = false;
        while (c != EOF && std::isdigit(c)) {
            if (v <= INT_MAX) v = v * 10 + (c - '0');
            if (v > static_cast<long long>(INT_MAX) + 1) overflow = true;
            c = std::getc(file_);
        }
        if (c != EOF) std::ungetc(c, file_);
        if (negative) v = -v;
        if (overflow || v > INT_MAX || v < INT_MIN) return false;
        value = static_cast<long>(v);
        takenEnd_ = std::ftell(file_);
        return true;
    }

    bool Flag(uint8_t& out) {
        long v = 0;
        if (!Int(v) || v < 0 || v > 255) return false;
        out = static_cast<uint8_t>(v);
        return true;
    }

    // "%d, %d\n" into two byte flags; the first one is kept when the second
    // fails.
    bool Pair(ScreenItemRecord& record) {
        uint8_t first = 0, second = 0;
        if (!Flag(first)) return false;
        record.Flag0 = first;
        if (std::getc(file_) != ',') return false;
        if (!Flag(second)) return false;
        record.Flag1 = second;
        return true;
    }

    std::FILE* file_;
    long takenEnd_ = -1;
};

// Reads past the rest of the line the file stands in; false when reading
// fails.  blank, when given, tells whether that rest was white space alone.
bool SkipLine(std::FILE* file, bool* blank = nullptr) {
    int c;
    bool onlySpace = true;
    while ((c = std::getc(file)) != EOF && c != '\n') onlySpace = onlySpace && std::isspace(c);
    if (blank != nullptr) *blank = onlySpace;
    return !std::ferror(file);
}

enum class Took { Whole, Partly, CannotMove };

// Moves to a found line (the heading or a drive's name), reads past it and
// reads what follows with `read`; gives what it took: the line through the
// end of the line that held the last value taken (the line alone when none
// was).  The last value must end its line to read whole: more after it
// means it may have been read from another block's name ("3M ..." reads as
// 3), whose line would then go with this one.
template <class Read>
Took ReadAfterLine(std::FILE* file, long at, Read&& read, Span& taken) {
    if (std::fseek(file, at, SEEK_SET) != 0 || !SkipLine(file)) return Took::CannotMove;
    taken = {at, std::ftell(file)};
    ValueReader values(file);
    bool whole = read(values);
    if (values.TakenEnd() >= 0) {
        bool endsItsLine = false;
        if (std::fseek(file, values.TakenEnd(), SEEK_SET) != 0 || !SkipLine(file, &endsItsLine))
            return Took::CannotMove;
        taken.End = std::ftell(file);
        whole = whole && endsItsLine;
    }
    if (taken.End < 0) return Took::CannotMove;
    return whole ? Took::Whole : Took::Partly;
}

// A drive's name cell up to its terminator, as the names compare.
std::string NameOf(const TestDriveEntry& entry) {
    return std::string(entry.Name, strnlen(entry.Name, sizeof entry.Name));
}

// The heading, then each name of the table's drives that the file can keep,
// with the number of drives of that name.
std::vector<std::pair<std::string, size_t>> NamesOf(const TestDriveTable& table) {
    std::vector<std::pair<std::string, size_t>> names;
    std::unordered_map<std::string, size_t> at;
    for (int i = 0; i < std::clamp(table.Count, 0, kMaxTestDrives); ++i) {
        std::string name = NameOf(table.Entries[i]);
        if (!IsStorableDriveName(name)) continue;
        const auto [place, added] = at.emplace(name, names.size());
        if (added)
            names.emplace_back(std::move(name), 1);
        else
            ++names[place->second].second;
    }
    return names;
}

// What a write of the table replaces in the old file: the heading with its
// index, when that reads, and for each name of the table's drives as many
// blocks of that name as the table has drives of it (two drives of one
// model), the first that read whole.  Anything else stays as it is.  False
// when the file cannot be read as far as that.
bool ReplacedSpans(std::FILE* file, const TestDriveTable& table, std::vector<Span>& spans) {
    const auto names = NamesOf(table);
    std::vector<Wanted> wanted{{kActiveDriveLine, 1}};
    for (const auto& [name, drives] : names) wanted.push_back({name, SIZE_MAX});
    const std::vector<std::vector<long>> lines = LinesThatAre(file, wanted);
    if (std::ferror(file)) return false;
    for (size_t i = 0; i < wanted.size(); ++i) {
        size_t left = i == 0 ? 1 : names[i - 1].second;
        for (size_t k = 0; k < lines[i].size() && left > 0; ++k) {
            Span taken;
            TestDriveEntry scratch;
            int32_t active = 0;
            const Took took = ReadAfterLine(file, lines[i][k], [&](ValueReader& values) {
                return i == 0 ? values.LineValue(active) : values.Block(scratch);
            }, taken);
            if (took == Took::CannotMove) return false;
            if (took != Took::Whole) continue;
            spans.push_back(taken);
            --left;
        }
    }
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.Begin < b.Begin; });
    return true;
}

// Copies the file but the spans (sorted by their start) to out.
bool CopyAllBut(std::FILE* file, const std::vector<Span>& spans, std::FILE* out) {
    if (std::fseek(file, 0, SEEK_SET) != 0) return false;
    std::vector<char> buffer(1 << 16);
    long at = 0;
    size_t next = 0;
    for (;;) {
        while (next < spans.size() && spans[next].End <= at) ++next;
        if (next < spans.size() && spans[next].Begin <= at) {
            at = spans[next].End;
            if (std::fseek(file, at, SEEK_SET) != 0) return false;
            continue;
        }
        size_t want = buffer.size();
        if (next < spans.size()) want = std::min(want, static_cast<size_t>(spans[next].Begin - at));
        const size_t got = std::fread(buffer.data(), 1, want, file);
        if (got == 0) return !std::ferror(file);
        if (std::fwrite(buffer.data(), 1, got, out) != got) return false;
        at += static_cast<long>(got);
    }
}

bool WriteBlock(std::FILE* file, const TestDriveEntry& entry) {
    bool ok = std::fprintf(file, "%.*s\n%d\n", kTestDriveNameSize, entry.Name, entry.Mode) > 0;
    for (const ScreenItemTable* t : {&entry.TableA, &entry.TableB})
        for (const ScreenItemRecord& r : *t)
            ok = ok && std::fprintf(file, "%u, %u\n", unsigned{r.Flag0}, unsigned{r.Flag1}) > 0;
    return ok;
}

std::atomic<bool> g_noticeShown{false};
std::atomic<bool> g_refusalSaid{false};

constexpr const char* kSettingsWhat = "The settings file";
constexpr const char* kTemporaryWhat = "The settings file's temporary copy";
constexpr const char* kCannotReadToEnd = "it could not be read to its end";

// "The settings file "<path>" is not read: <cause>."
std::string Sentence(const char* what, const std::string& path, const char* doing, const std::string& cause) {
    return std::string(what) + " \"" + path + "\" is not " + doing + ": " + cause + ".";
}

enum class OldFile { None, Open, Refused };

// The file as it is before a read or a write: nothing at its name, or open
// for reading; refused (with the cause) when it is anything but a plain
// file with one name.  A second name of another user's file read as the
// settings would be copied into the file this program writes.
OldFile OpenOld(const SettingsLocation& location, File& stream, std::string& cause) {
    platform::OpenedFile opened = platform::OpenForReading(location.Directory, location.Name, false);
    if (!opened.Opened()) {
        if (opened.Error == ENOENT) return OldFile::None;
        cause = opened.Cause;
        return OldFile::Refused;
    }
    struct stat status {};
    if (::fstat(opened.File.Get(), &status) != 0) {
        cause = platform::ErrorWords(errno);
        return OldFile::Refused;
    }
    if (status.st_nlink > 1) {
        cause = platform::kCauseOtherNames;
        return OldFile::Refused;
    }
    stream.reset(platform::StreamOf(std::move(opened.File), "r"));
    if (!stream) {
        cause = platform::ErrorWords(errno);
        return OldFile::Refused;
    }
    return OldFile::Open;
}

}  // namespace

bool LineIs(std::string_view pattern, std::string_view line) {
    return !pattern.empty() && WithoutLineEnd(line) == pattern;
}

bool FindLineInFile(const char* pattern, std::FILE* file, long start, long& out) {
    return WalkLines(file, start, out, [pattern](long, std::string_view line) { return LineIs(pattern, line); });
}

bool IsStorableDriveName(std::string_view name) {
    if (name.empty() || name.find_first_of("\r\n") != std::string_view::npos || name == kActiveDriveLine)
        return false;
    const bool valuesAlone = name.find_first_not_of("0123456789+-, \t\v\f") == std::string_view::npos;
    return !(valuesAlone && name.find_first_of("0123456789") != std::string_view::npos);
}

bool WriteSettingsFile(const SettingsLocation& file, const TestDriveTable& table, std::string* refusal) {
    std::string unused;
    std::string& said = refusal != nullptr ? *refusal : unused;
    said.clear();
    if (file.Name.empty()) return false;
    const auto refuse = [&](const char* what, const std::string& path, const std::string& cause) {
        said = Sentence(what, path, "written", cause);
        return false;
    };
    // What the old file holds beside what this write replaces is kept: the
    // blocks of drives not there this time, and whatever the user added.
    File old;
    std::string cause;
    if (OpenOld(file, old, cause) == OldFile::Refused) return refuse(kSettingsWhat, file.Path, cause);
    std::vector<Span> replaced;
    if (old && !ReplacedSpans(old.get(), table, replaced))
        return refuse(kSettingsWhat, file.Path, kCannotReadToEnd);

    const std::string temporary = file.Name + ".tmp";
    const std::string temporaryPath = file.Path + ".tmp";
    platform::OpenedFile opened = platform::OpenForWriting(file.Directory, temporary, platform::WriteMode::Replace);
    if (!opened.Opened()) return refuse(kTemporaryWhat, temporaryPath, opened.Cause);
    std::FILE* out = platform::StreamOf(std::move(opened.File), "w");
    if (out == nullptr) return refuse(kTemporaryWhat, temporaryPath, platform::ErrorWords(errno));
    bool ok = std::fprintf(out, "%s\n%d\n", kActiveDriveLine, table.Selected) > 0;
    for (int i = 0; i < table.Count && i < kMaxTestDrives && ok; ++i)
        if (IsStorableDriveName(NameOf(table.Entries[i]))) ok = WriteBlock(out, table.Entries[i]);
    if (old && ok) ok = CopyAllBut(old.get(), replaced, out);
    ok = std::fflush(out) == 0 && ok;
    int error = ok ? 0 : errno;
    if (std::fclose(out) != 0 && ok) {
        ok = false;
        error = errno;
    }
    const char* what = kTemporaryWhat;
    if (ok && ::renameat(file.Directory, temporary.c_str(), file.Directory, file.Name.c_str()) != 0) {
        ok = false;
        error = errno;
        what = kSettingsWhat;
    }
    if (ok) return true;
    ::unlinkat(file.Directory, temporary.c_str(), 0);
    return refuse(what, what == kSettingsWhat ? file.Path : temporaryPath, platform::ErrorWords(error));
}

SettingsReadResult ReadSettingsFile(const SettingsLocation& location, TestDriveTable& table,
                                    bool defaultsForMissing) {
    SettingsReadResult result;
    if (location.Name.empty()) return result;
    File file;
    std::string cause;
    switch (OpenOld(location, file, cause)) {
        case OldFile::None:
            return result;
        case OldFile::Refused:
            result.Status = SettingsRead::Unreadable;
            result.Refusal = Sentence(kSettingsWhat, location.Path, "read", cause);
            return result;
        case OldFile::Open:
            break;
    }
    // A read that failed part way takes nothing: the drives past that point
    // would stand on their defaults, which the next write puts in place of
    // their blocks.
    const auto unreadable = [&location] {
        SettingsReadResult failed;
        failed.Status = SettingsRead::Unreadable;
        failed.Refusal = Sentence(kSettingsWhat, location.Path, "read", kCannotReadToEnd);
        return failed;
    };
    TestDriveTable taken = table;

    // Where the selection and each drive's block are, in one pass.
    // Drives of the same name both take the first block of that name.
    const int count = std::clamp(table.Count, 0, kMaxTestDrives);
    std::vector<Wanted> wanted{{kActiveDriveLine, 1}};
    std::unordered_map<std::string, size_t> lineOf;
    for (auto& [name, drives] : NamesOf(table)) {
        lineOf.emplace(name, wanted.size());
        wanted.push_back({std::move(name), 1});
    }
    const std::vector<std::vector<long>> lines = LinesThatAre(file.get(), wanted);

    Span ignored;
    if (!lines[0].empty()) {
        int32_t active = 0;
        const Took took = ReadAfterLine(file.get(), lines[0][0], [&](ValueReader& values) {
            return values.LineValue(active);
        }, ignored);
        if (took == Took::CannotMove) return unreadable();
        if (took != Took::Whole || active < 0) {
            result.Malformed = true;
        } else {
            result.HasActive = true;
            result.Active = active;
        }
    } else {
        // Not a file this program wrote (or not all of it): kept aside.
        result.Malformed = true;
    }
    for (int i = 0; i < count; ++i) {
        TestDriveEntry& entry = taken.Entries[i];
        const auto line = lineOf.find(NameOf(entry));
        if (line != lineOf.end() && !lines[line->second].empty()) {
            const Took took = ReadAfterLine(file.get(), lines[line->second][0], [&](ValueReader& values) {
                return values.Block(entry);
            }, ignored);
            if (took == Took::CannotMove) return unreadable();
            if (took != Took::Whole) result.Malformed = true;
        } else if (defaultsForMissing) {
            SetDefaultScreenItems(entry);
        }
    }
    if (std::ferror(file.get())) return unreadable();
    table = taken;
    result.Status = SettingsRead::Read;
    return result;
}

bool SameStoredItems(const TestDriveEntry& a, const TestDriveEntry& b) {
    const auto same = [](const ScreenItemTable& x, const ScreenItemTable& y) {
        return std::equal(x.begin(), x.end(), y.begin(), [](const ScreenItemRecord& r, const ScreenItemRecord& q) {
            return r.Flag0 == q.Flag0 && r.Flag1 == q.Flag1;
        });
    };
    return a.Mode == b.Mode && same(a.TableA, b.TableA) && same(a.TableB, b.TableB);
}

std::string KeepSettingsAside(const SettingsLocation& file) {
    if (file.Name.empty()) return std::string();
    for (int n = 0; n < 100; ++n) {
        const std::string suffix = ".bad" + (n == 0 ? std::string() : "." + std::to_string(n));
        const std::string aside = file.Name + suffix;
        struct stat found {};
        if (::fstatat(file.Directory, aside.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) continue;
        if (::renameat(file.Directory, file.Name.c_str(), file.Directory, aside.c_str()) != 0) return std::string();
        return file.Path + suffix;
    }
    return std::string();
}

void ResetSettingsNotices() {
    g_noticeShown = false;
    g_refusalSaid = false;
}

std::string SettingsRefusalNotice(const std::string& refusal) {
    if (refusal.empty() || g_refusalSaid.exchange(true)) return std::string();
    return refusal;
}

std::string MalformedSettingsNotice(const std::string& keptAs) {
    if (g_noticeShown.exchange(true)) return std::string();
    if (keptAs.empty())
        return "The settings file \"" + std::string(kSettingsFileName) +
               "\" could not be read in full and could not be renamed.";
    return "The settings file \"" + std::string(kSettingsFileName) +
           "\" could not be read in full.\nIt was kept as \"" +
           fs::path(keptAs).filename().string() + "\"; the settings start afresh.";
}
