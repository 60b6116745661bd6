// Opening what the programs read and write where others may have put
// something at the name: every opener against every thing that can lie
// there.  What is refused is left as it was, and nothing blocks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Files.h"
#include "support/ScratchDirectory.h"
#include "support/Watchdog.h"

namespace {

namespace fs = std::filesystem;
using platform::OpenedFile;

std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What lies at the name "it" in the scratch directory before the open: a
// file the program made there earlier, one somebody else made, ...; the
// victim "elsewhere/victim" holds "precious\n".
enum class Found { Nothing, MadeByTheProgram, OthersPlainFile, LinkToFile, DanglingLink, SecondName, Pipe, PipeWithReader, Directory, LinkToDirectory };

struct Opener {
    const char* Name;
    std::function<OpenedFile(int at, const std::string& name, platform::MadeFile& made)> Open;
    // The cause for each thing found, "" when it is taken.
    std::function<std::string(Found)> Expected;
};

std::string ForWriting(Found found, bool replace) {
    switch (found) {
        case Found::Nothing:
        case Found::MadeByTheProgram: return "";
        case Found::OthersPlainFile: return replace ? "" : platform::kCauseNotMade;
        case Found::LinkToFile:
        case Found::DanglingLink:
        case Found::LinkToDirectory: return platform::kCauseLink;
        case Found::SecondName: return platform::kCauseOtherNames;
        case Found::Pipe:
        case Found::PipeWithReader:
        case Found::Directory: return platform::kCauseNotPlainFile;
    }
    return "?";
}

const Opener kOpeners[] = {
    {"Append", [](int at, const std::string& name, platform::MadeFile& made) {
         return platform::OpenForWriting(at, name, platform::WriteMode::Append, &made);
     },
     [](Found found) { return ForWriting(found, false); }},
    {"Replace",
     [](int at, const std::string& name, platform::MadeFile& made) {
         return platform::OpenForWriting(at, name, platform::WriteMode::Replace, &made);
     },
     [](Found found) { return ForWriting(found, true); }},
    {"ReadFollowingLinks", [](int at, const std::string& name, platform::MadeFile&) { return platform::OpenForReading(at, name); },
     [](Found found) -> std::string {
         switch (found) {
             case Found::Nothing:
             case Found::DanglingLink: return "no such file or directory";
             case Found::MadeByTheProgram:
             case Found::OthersPlainFile:
             case Found::LinkToFile:
             case Found::SecondName: return "";
             default: return platform::kCauseNotPlainFile;
         }
     }},
    {"ReadNotFollowingLinks", [](int at, const std::string& name, platform::MadeFile&) {
         return platform::OpenForReading(at, name, false);
     },
     [](Found found) -> std::string {
         switch (found) {
             case Found::Nothing: return "no such file or directory";
             case Found::MadeByTheProgram:
             case Found::OthersPlainFile:
             case Found::SecondName: return "";
             case Found::LinkToFile:
             case Found::DanglingLink:
             case Found::LinkToDirectory: return platform::kCauseLink;
             default: return platform::kCauseNotPlainFile;
         }
     }},
    {"OwnDirectory", [](int at, const std::string& name, platform::MadeFile&) {
         return platform::OpenOwnDirectory(at, name, true);
     },
     [](Found found) -> std::string {
         switch (found) {
             case Found::Nothing:
             case Found::Directory: return "";
             case Found::LinkToFile:
             case Found::DanglingLink:
             case Found::LinkToDirectory: return platform::kCauseLink;
             default: return platform::kCauseNotDirectory;
         }
     }},
};

const Found kFound[] = {Found::Nothing,        Found::MadeByTheProgram, Found::OthersPlainFile,
                        Found::LinkToFile,     Found::DanglingLink,     Found::SecondName,
                        Found::Pipe,           Found::PipeWithReader,   Found::Directory,
                        Found::LinkToDirectory};

const char* NameOf(Found found) {
    static const char* const names[] = {"Nothing",    "MadeByTheProgram", "OthersPlainFile", "LinkToFile",
                                        "DanglingLink", "SecondName",     "Pipe",            "PipeWithReader",
                                        "Directory",  "LinkToDirectory"};
    return names[static_cast<int>(found)];
}

void PrintTo(const Opener& opener, std::ostream* out) { *out << opener.Name; }
void PrintTo(Found found, std::ostream* out) { *out << NameOf(found); }

class FilesTest : public ::testing::TestWithParam<std::tuple<Opener, Found>> {
protected:
    void SetUp() override {
        fs::create_directory(dir / "elsewhere");
        std::ofstream(victim) << "precious\n";
    }
    void TearDown() override {
        if (reader_ >= 0) ::close(reader_);
    }

    void Put(Found found) {
        switch (found) {
            case Found::Nothing: break;
            case Found::MadeByTheProgram: {
                OpenedFile made = platform::OpenForWriting(platform::kCurrentDirectory, it.string(),
                                                           platform::WriteMode::Replace, &made_);
                ASSERT_TRUE(made.Opened()) << made.Cause;
                ASSERT_EQ(::write(made.File.Get(), "mine\n", 5), 5);
                break;
            }
            case Found::OthersPlainFile: std::ofstream(it) << "theirs\n"; break;
            case Found::LinkToFile: fs::create_symlink(victim, it); break;
            case Found::DanglingLink: fs::create_symlink(dir / "elsewhere" / "gone", it); break;
            case Found::SecondName: fs::create_hard_link(victim, it); break;
            case Found::Pipe: ASSERT_EQ(::mkfifo(it.c_str(), 0600), 0); break;
            case Found::PipeWithReader:
                ASSERT_EQ(::mkfifo(it.c_str(), 0600), 0);
                reader_ = ::open(it.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                ASSERT_GE(reader_, 0);
                break;
            case Found::Directory: fs::create_directory(it); break;
            case Found::LinkToDirectory: fs::create_directory_symlink(dir / "elsewhere", it); break;
        }
    }

    testsupport::ScratchDirectory scratch_{"files"};
    fs::path dir = scratch_.Path();
    fs::path it = dir / "it";
    fs::path victim = dir / "elsewhere" / "victim";
    int reader_ = -1;
    platform::MadeFile made_;  // what the program made at "it" before
    // An open that blocks fails the run instead of stalling it.
    testsupport::Watchdog watchdog_{std::chrono::seconds(60)};
};

// Each opener takes what it may take, refuses the rest with the cause and at
// once, and leaves the victim and what it refused as they were; a file
// replaced starts empty, and one appended to keeps what it held.
TEST_P(FilesTest, TakesOnlyWhatItMayAndLeavesTheRestAsItWas) {
    const auto& [opener, found] = GetParam();
    Put(found);
    const platform::FileDescriptor directory(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const OpenedFile opened = opener.Open(directory.Get(), "it", made_);
    const std::string expected = opener.Expected(found);
    EXPECT_EQ(opened.Cause, expected);
    EXPECT_EQ(opened.Opened(), expected.empty());
    EXPECT_EQ(Contents(victim), "precious\n");
    if (!opened.Opened()) {
        // Left as it was.
        if (found == Found::OthersPlainFile) {
            EXPECT_EQ(Contents(it), "theirs\n");
        }
        return;
    }
    const std::string name = opener.Name;
    if (name == "Replace") {
        EXPECT_EQ(Contents(it), "");
    }
    if (name == "Append") {
        ASSERT_EQ(::write(opened.File.Get(), "more\n", 5), 5);
        EXPECT_EQ(Contents(it), found == Found::MadeByTheProgram ? "mine\nmore\n" : "more\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Found, FilesTest, ::testing::Combine(::testing::ValuesIn(kOpeners), ::testing::ValuesIn(kFound)),
                         [](const ::testing::TestParamInfo<std::tuple<Opener, Found>>& info) {
                             return std::string(std::get<0>(info.param).Name) + NameOf(std::get<1>(info.param));
                         });

using OwnDirectoryTest = FilesTest;

// A directory the program keeps its files in must be the user's own: one
// that another user made at its name could have its files swapped.  Files
// opened through its descriptor stay inside it, whatever is put at the
// directory's own name afterwards.
TEST_F(OwnDirectoryTest, RefusesAnotherUsersAndKeepsItsFilesInside) {
    OpenedFile own = platform::OpenOwnDirectory(platform::kCurrentDirectory, (dir / "own").string(), true);
    ASSERT_TRUE(own.Opened()) << own.Cause;
    fs::rename(dir / "own", dir / "moved");
    fs::create_directory_symlink(dir / "elsewhere", dir / "own");
    OpenedFile log = platform::OpenForWriting(own.File.Get(), "victim", platform::WriteMode::Replace);
    ASSERT_TRUE(log.Opened()) << log.Cause;
    EXPECT_TRUE(fs::exists(dir / "moved" / "victim"));
    EXPECT_EQ(Contents(victim), "precious\n");

    if (::geteuid() != 0) GTEST_SKIP() << "only root can lay another user's directory";
    fs::create_directory(dir / "theirs");
    ASSERT_EQ(::chown((dir / "theirs").c_str(), 65534, 65534), 0);
    const OpenedFile theirs = platform::OpenOwnDirectory(platform::kCurrentDirectory, (dir / "theirs").string(), true);
    EXPECT_FALSE(theirs.Opened());
    EXPECT_EQ(theirs.Cause, platform::kCauseOtherOwner);
}

// Another user makes the name a second name of their file for moments only,
// again and again: no open for writing may take their file, and none may
// empty it, whichever moment it meets.  (Each open is a race won or lost by
// chance; many make an opener that judges the file only once, or empties it
// before judging it, lose at least once.)
using WritingTest = FilesTest;

TEST_F(WritingTest, ASecondNameForAMomentIsNeverWritten) {
    std::atomic<bool> done{false};
    std::thread other([&] {
        while (!done.load()) {
            if (::link(victim.c_str(), it.c_str()) == 0) ::unlink(it.c_str());
        }
    });
    for (int round = 0; round < 4000; ++round) {
        const auto mode = round % 2 == 0 ? platform::WriteMode::Append : platform::WriteMode::Replace;
        platform::MadeFile made;
        const OpenedFile opened = platform::OpenForWriting(platform::kCurrentDirectory, it.string(), mode, &made);
        if (opened.Opened() && ::write(opened.File.Get(), "mine\n", 5) != 5) ADD_FAILURE() << "write failed";
        ::unlink(it.c_str());
    }
    done = true;
    other.join();
    EXPECT_EQ(Contents(victim), "precious\n");
}

// A stream over an opened file writes where the descriptor points.
TEST(StreamOf, WritesThroughTheOpenedFile) {
    testsupport::ScratchDirectory scratch("files-stream");
    OpenedFile opened =
        platform::OpenForWriting(platform::kCurrentDirectory, (scratch.Path() / "log").string(), platform::WriteMode::Replace);
    ASSERT_TRUE(opened.Opened());
    std::FILE* stream = platform::StreamOf(std::move(opened.File), "w");
    ASSERT_NE(stream, nullptr);
    std::fprintf(stream, "line %d\n", 1);
    std::fclose(stream);
    EXPECT_EQ(Contents(scratch.Path() / "log"), "line 1\n");
}

}  // namespace
