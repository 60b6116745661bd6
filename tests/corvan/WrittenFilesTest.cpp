// Every file either program writes (Corvan_CE's settings file, its temporary
// copy, the test log and the test directory they lie in; Pelmora's step log)
// against what another user can lay at its name, before the program's first
// write or between two of its writes.  The programs may run as root in a
// directory others can write.  Judged on the files elsewhere that the things
// laid point at (their bytes stay as they were, nothing is made there) and on
// the program's word: the refusal said once, with its cause, and a run's
// verdict after it all the same.
#include "CorvanTestSupport.h"
#include "RunChecks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "download/Pelmoracommandline.h"
#include "platform/Files.h"
#include "support/Watchdog.h"

namespace {

using namespace corvantest;

constexpr uid_t kNobody = 65534;

enum class Moment { BeforeTheFirstWrite, BetweenTwoWrites };

// Files and a directory of another user's, elsewhere: what the things laid
// at a name point at.
struct Elsewhere {
    fs::path File;       // holds "precious\n"
    fs::path Directory;  // holds "kept" with "theirs\n"
    fs::path Nothing;    // is not there
};

// What another user lays at a name.  Put gives false, and why, where this
// machine cannot lay it.
struct Laid {
    const char* Name;
    std::function<bool(const fs::path& at, const Elsewhere&, bool directoryName, std::string& skip)> Put;
    const char* CauseAtAFile;       // what the program says of it at a file's name
    const char* CauseAtADirectory;  // at the test directory's name
};

// A reader that keeps a pipe open for as long as the test runs: opened for
// writing, such a pipe would take everything written.
std::vector<int> pipeReaders;

bool GiveAway(const fs::path& path) {
    return ::geteuid() != 0 || ::lchown(path.c_str(), kNobody, kNobody) == 0;
}

const Laid kLaid[] = {
    {"Link",
     [](const fs::path& at, const Elsewhere& e, bool directoryName, std::string&) {
         fs::create_symlink(directoryName ? e.Directory : e.File, at);
         return GiveAway(at);
     },
     platform::kCauseLink, platform::kCauseLink},
    {"DanglingLink",
     [](const fs::path& at, const Elsewhere& e, bool, std::string&) {
         fs::create_symlink(e.Nothing, at);
         return GiveAway(at);
     },
     platform::kCauseLink, platform::kCauseLink},
    {"PipeWithoutAReader",
     [](const fs::path& at, const Elsewhere&, bool, std::string&) {
         return ::mkfifo(at.c_str(), 0666) == 0 && GiveAway(at);
     },
     platform::kCauseNotPlainFile, platform::kCauseNotDirectory},
    {"PipeWithAReader",
     [](const fs::path& at, const Elsewhere&, bool, std::string&) {
         if (::mkfifo(at.c_str(), 0666) != 0) return false;
         const int reader = ::open(at.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
         if (reader < 0) return false;
         pipeReaders.push_back(reader);
         return GiveAway(at);
     },
     platform::kCauseNotPlainFile, platform::kCauseNotDirectory},
    // At the test directory's name, a directory is refused only when it is
    // not the user's own.
    {"Directory",
     [](const fs::path& at, const Elsewhere&, bool directoryName, std::string& skip) {
         if (directoryName && ::geteuid() != 0) return skip = "only root can lay another user's directory", false;
         fs::create_directory(at);
         return GiveAway(at);
     },
     platform::kCauseNotPlainFile, platform::kCauseOtherOwner},
    {"SecondNameOfAnotherFile",
     [](const fs::path& at, const Elsewhere& e, bool, std::string&) {
         fs::create_hard_link(e.File, at);
         return true;
     },
     platform::kCauseOtherNames, platform::kCauseNotDirectory},
};

class WrittenFiles;

// A file one of the programs writes: where its name lies, and the
// program's writes of it with `lay` called before the first or between two
// of them, which give what the program said.  Expected gives what it must
// say of a refusal with that cause.
struct Written {
    const char* Name;
    const char* At;  // from the directory the program starts in
    bool IsDirectory;
    std::function<Lines(WrittenFiles&, Moment, const std::function<void()>& lay)> Write;
    std::function<Lines(WrittenFiles&, Moment, const std::string& cause)> Expected;
};

void PrintTo(const Written& written, std::ostream* out) { *out << written.Name; }
void PrintTo(const Laid& laid, std::ostream* out) { *out << laid.Name; }
void PrintTo(Moment moment, std::ostream* out) {
    *out << (moment == Moment::BeforeTheFirstWrite ? "before the first write" : "between two writes");
}

class WrittenFiles : public CorvanTest, public ::testing::WithParamInterface<std::tuple<Written, Laid, Moment>> {
public:
    using CorvanTest::dir;

    void SetUp() override {
        CorvanTest::SetUp();
        fs::create_directory(dir + "/elsewhere");
        elsewhere = {dir + "/elsewhere/victim", dir + "/elsewhere/victims", dir + "/elsewhere/nothing"};
        std::ofstream(elsewhere.File) << "precious\n";
        fs::create_directory(elsewhere.Directory);
        std::ofstream(elsewhere.Directory / "kept") << "theirs\n";
        if (::geteuid() == 0) {
            for (const fs::path& path : {elsewhere.File, elsewhere.Directory, elsewhere.Directory / "kept"})
                ASSERT_EQ(::lchown(path.c_str(), kNobody, kNobody), 0);
            fs::permissions(elsewhere.File, fs::perms::owner_read | fs::perms::owner_write);
        }
    }
    void TearDown() override {
        for (const int reader : pipeReaders) ::close(reader);
        pipeReaders.clear();
        CorvanTest::TearDown();
    }

    // The test directory, made by the user beforehand for the files in it.
    void OwnTestDirectory() { fs::create_directory(dir + "/Corvan CE"); }

    // Corvan_CE with a disc to read, closed after whileUp; what it showed.
    Lines RunCorvan(std::function<void(TFormTest&)> whileUp = {}) {
        drive_ = &AttachDrive('d', sim::MakeDisc(sim::DiscModel::DvdRom));
        Run(std::move(whileUp));
        return Shown();
    }

    // A random read of the disc, from START to its end.
    void RunATest(TFormTest& form, const std::function<void()>& atLeadIn = {}) {
        std::unique_ptr<RunPoints> points;
        if (atLeadIn) {
            points = std::make_unique<RunPoints>(*drive_);
            points->At(RunPoint::LeadIn, atLeadIn);
        }
        form.ReadProperties->click();
        form.RandomReadCheckBox->click();
        form.StartBtnClick();
        ASSERT_TRUE(RunLoop([&] { return !form.RunActive(); }));
        form.Engine()->WaitFor();
    }

    // Everything below a directory: each file's bytes, "<directory>" for a
    // directory, where a link points for a link.
    static std::map<std::string, std::string> Snapshot(const fs::path& root) {
        std::map<std::string, std::string> seen;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
            const std::string name = fs::relative(entry.path(), root).string();
            if (entry.is_symlink())
                seen[name] = "-> " + fs::read_symlink(entry.path()).string();
            else if (entry.is_directory())
                seen[name] = "<directory>";
            else
                seen[name] = ReadFile(entry.path().string()).value_or("<unreadable>");
        }
        return seen;
    }

    Elsewhere elsewhere;
    sim::SimDrive* drive_ = nullptr;
    testsupport::Watchdog watchdog{std::chrono::seconds(60)};
};

std::string Box(const std::string& text) { return "box MESSAGE: " + text; }

// The settings file is read at start-up and written at the close; between
// two writes, the first is the window's own save.
Lines SettingsWrites(WrittenFiles& t, Moment moment, const std::function<void()>& lay) {
    t.OwnTestDirectory();
    if (moment == Moment::BeforeTheFirstWrite) lay();
    return t.RunCorvan([&](TFormTest& form) {
        if (moment != Moment::BetweenTwoWrites) return;
        ASSERT_TRUE(form.SaveScreenItems());
        lay();
    });
}

const Written kWritten[] = {
    {"SettingsFile", "Corvan CE/Corvan CE.INI", false,
     SettingsWrites,
     [](WrittenFiles& t, Moment moment, const std::string& cause) {
         const std::string path = t.dir + "/Corvan CE/Corvan CE.INI";
         if (moment == Moment::BeforeTheFirstWrite)
             return Lines{Box("The settings file \"" + path + "\" is not read: " + cause + "."), "TFormTest"};
         return Lines{"TFormTest", Box("The settings file \"" + path + "\" is not written: " + cause + ".")};
     }},
    {"SettingsTemporaryCopy", "Corvan CE/Corvan CE.INI.tmp", false,
     SettingsWrites,
     [](WrittenFiles& t, Moment, const std::string& cause) {
         const std::string path = t.dir + "/Corvan CE/Corvan CE.INI.tmp";
         return Lines{"TFormTest",
                      Box("The settings file's temporary copy \"" + path + "\" is not written: " + cause + ".")};
     }},
    {"TestLog", "Corvan CE/Corvan_CE.LOG", false,
     // The header at START, then a section for each step.
     [](WrittenFiles& t, Moment moment, const std::function<void()>& lay) {
         t.OwnTestDirectory();
         if (moment == Moment::BeforeTheFirstWrite) lay();
         return t.RunCorvan([&](TFormTest& form) {
             if (moment == Moment::BetweenTwoWrites)
                 t.RunATest(form, [&] {
                     EXPECT_TRUE(ReadFile(t.dir + "/Corvan CE/Corvan_CE.LOG").has_value());
                     lay();
                 });
             else
                 t.RunATest(form);
         });
     },
     [](WrittenFiles& t, Moment, const std::string& cause) {
         const std::string path = t.dir + "/Corvan CE/Corvan_CE.LOG";
         return Lines{"TFormTest", Box("The test log \"" + path + "\" is not written: " + cause + "."),
                      Box("PASS !!")};
     }},
    {"StepLog", kStepLogName, false,
     // A "-LIVE" run's step codes, each line opening the log afresh.
     [](WrittenFiles&, Moment moment, const std::function<void()>& lay) {
         StepLog steps;
         testing::internal::CaptureStderr();
         if (moment == Moment::BeforeTheFirstWrite) lay();
         EXPECT_TRUE(steps.Append(OptLive, false, "START"));
         if (moment == Moment::BetweenTwoWrites) lay();
         for (const char* code : {"P1", "P2"}) EXPECT_TRUE(steps.Append(OptLive, false, code));
         return Lines{testing::internal::GetCapturedStderr()};
     },
     [](WrittenFiles& t, Moment, const std::string& cause) {
         return Lines{"Pelmora: the step log \"" + t.dir + "/" + kStepLogName + "\" is not written: " + cause + ".\n"};
     }},
    {"TestDirectory", "Corvan CE", true,
     // Taken at start-up; a run's log and the settings file at the close
     // are written in it.
     [](WrittenFiles& t, Moment moment, const std::function<void()>& lay) {
         if (moment == Moment::BeforeTheFirstWrite) lay();
         const Lines shown = t.RunCorvan([&](TFormTest& form) {
             if (moment != Moment::BetweenTwoWrites) return;
             // The program's own directory goes aside, and something else
             // takes its name.
             fs::rename(t.dir + "/Corvan CE", t.dir + "/Corvan CE.moved");
             lay();
             t.RunATest(form);
         });
         // The files went on into the program's own directory.
         if (moment == Moment::BetweenTwoWrites) {
             for (const char* name : {"Corvan_CE.LOG", "Corvan CE.INI"})
                 EXPECT_TRUE(fs::is_regular_file(t.dir + "/Corvan CE.moved/" + name)) << name;
         }
         return shown;
     },
     [](WrittenFiles& t, Moment moment, const std::string& cause) {
         if (moment == Moment::BetweenTwoWrites) return Lines{"TFormTest", Box("PASS !!")};
         return Lines{"box Corvan CE: Cannot create Test Directory.\n\"" + t.dir + "/Corvan CE\": " + cause + ".",
                      "TFormTest"};
     }},
};

TEST_P(WrittenFiles, WhatOthersLayAtTheNameIsRefusedOnceAndLeftAlone) {
    const Written& written = std::get<0>(GetParam());
    const Laid& laid = std::get<1>(GetParam());
    const Moment moment = std::get<2>(GetParam());
    const fs::path at = fs::path(dir) / written.At;
    std::map<std::string, std::string> before;
    std::string skip;
    bool laidIt = false;
    const auto lay = [&] {
        watchdog.Beat("laying it");
        before = Snapshot(dir + "/elsewhere");
        fs::remove_all(at);
        laidIt = laid.Put(at, elsewhere, written.IsDirectory, skip);
        watchdog.Beat("the program's writes after it");
    };
    const Lines said = written.Write(*this, moment, lay);
    if (!skip.empty()) GTEST_SKIP() << skip;
    ASSERT_TRUE(laidIt) << "could not lay it: " << std::strerror(errno);

    // Elsewhere holds what it held, and nothing more.
    EXPECT_EQ(Snapshot(dir + "/elsewhere"), before);
    const std::string cause = written.IsDirectory ? laid.CauseAtADirectory : laid.CauseAtAFile;
    EXPECT_EQ(said, written.Expected(*this, moment, cause));
}

INSTANTIATE_TEST_SUITE_P(
    Names, WrittenFiles,
    ::testing::Combine(::testing::ValuesIn(kWritten), ::testing::ValuesIn(kLaid),
                       ::testing::Values(Moment::BeforeTheFirstWrite, Moment::BetweenTwoWrites)),
    [](const ::testing::TestParamInfo<std::tuple<Written, Laid, Moment>>& info) {
        return std::string(std::get<0>(info.param).Name) + std::get<1>(info.param).Name +
               (std::get<2>(info.param) == Moment::BeforeTheFirstWrite ? "Before" : "Between");
    });

}  // namespace
