// What a program settles before its application object: Qt's runtime
// directory (never one that is not the user's own), where the windows go,
// and the dialogs of a program whose windows nobody sees, which never cut a
// running worker off: they answer the safe way and end the program once it
// is through.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "UiTestSupport.h"
#include "support/ScratchDirectory.h"
#include "vcl/Session.h"
#include "vcl/Thread.h"

namespace {

namespace fs = std::filesystem;

// Sets environment variables for one test and puts them back afterwards.
class EnvironmentScope {
public:
    void Set(const char* name, const std::optional<std::string>& value) {
        if (saved_.find(name) == saved_.end()) {
            const char* old = std::getenv(name);
            saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~EnvironmentScope() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

std::optional<std::string> Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

TEST(Session, RuntimeDirectoryIsOnlyEverTheUsersOwn) {
    const struct {
        const char* what;
        std::function<void(const fs::path&)> lay;  // what lies at the path before
        bool taken;
    } cases[] = {
        {"nothing there: made", [](const fs::path&) {}, true},
        {"the user's own, open to others: closed", [](const fs::path& p) {
             fs::create_directory(p);
             ::chmod(p.c_str(), 0755);
         }, true},
        {"a link to a directory", [](const fs::path& p) {
             fs::create_directory(p.string() + "-elsewhere");
             fs::create_directory_symlink(p.string() + "-elsewhere", p);
         }, false},
        {"a plain file", [](const fs::path& p) { std::ofstream(p) << "x"; }, false},
        // Root may lay it; a plain user's run finds its own instead, and the
        // row then shows only that such a directory is taken.
        {"another user's directory", [](const fs::path& p) {
             fs::create_directory(p);
             ::chmod(p.c_str(), 0700);
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
             }
         }, ::geteuid() != 0},
    };
    for (const auto& c : cases) {
        testsupport::ScratchDirectory scratch{"session"};
        const fs::path expected = scratch.Path() / ("odt-runtime-" + std::to_string(::geteuid()));
        c.lay(expected);
        EnvironmentScope environment;
        environment.Set("TMPDIR", scratch.Path().string());
        environment.Set("XDG_RUNTIME_DIR", std::nullopt);
        vcl::PrepareSession();
        if (!c.taken) {
            EXPECT_EQ(Variable("XDG_RUNTIME_DIR"), std::nullopt) << c.what;
            continue;
        }
        EXPECT_EQ(Variable("XDG_RUNTIME_DIR"), expected.string()) << c.what;
        struct stat status {};
        ASSERT_EQ(::lstat(expected.c_str(), &status), 0) << c.what;
        EXPECT_EQ(status.st_mode & 0777, 0700u) << c.what;
    }
    // A relative TMPDIR gives an absolute directory, the same from wherever
    // the program or what it starts looks.
    {
        testsupport::ScratchWorkingDirectory scratch{"session-relative"};
        fs::create_directory("scratch");
        EnvironmentScope environment;
        environment.Set("TMPDIR", "scratch");
        environment.Set("XDG_RUNTIME_DIR", std::nullopt);
        vcl::PrepareSession();
        EXPECT_EQ(Variable("XDG_RUNTIME_DIR"),
                  (fs::current_path() / "scratch" / ("odt-runtime-" + std::to_string(::geteuid()))).string());
    }
    // The session's own is kept.
    EnvironmentScope environment;
    environment.Set("XDG_RUNTIME_DIR", "/run/user/4321");
    vcl::PrepareSession();
    EXPECT_EQ(Variable("XDG_RUNTIME_DIR"), "/run/user/4321");
}

TEST(Session, WindowsGoWhereTheCallerOrTheDisplaySays) {
    // A display that is set gets Qt's platforms for it with the offscreen one
    // after them, so that Qt falls back instead of ending the program when
    // the display cannot be reached; the list lasts until the application
    // object has started (the tests' own runs offscreen, as if the display
    // could not be reached) and then gives way to the caller's environment.
    const struct {
        std::optional<std::string> platform, display, wayland, session;
        vcl::Display expected;
        std::optional<std::string> qtPlatform;  // for Qt's start
    } cases[] = {
        {"xcb", std::nullopt, std::nullopt, std::nullopt, vcl::Display::Chosen, "xcb"},
        {"offscreen", ":0", std::nullopt, std::nullopt, vcl::Display::Chosen, "offscreen"},
        {std::nullopt, ":0", std::nullopt, std::nullopt, vcl::Display::Set, "xcb;offscreen"},
        {std::nullopt, std::nullopt, "wayland-0", std::nullopt, vcl::Display::Set, "wayland;offscreen"},
        {std::nullopt, ":0", "wayland-0", std::nullopt, vcl::Display::Set, "wayland;xcb;offscreen"},
        {std::nullopt, ":0", "wayland-0", "x11", vcl::Display::Set, "xcb;offscreen"},
        {std::nullopt, "", "", std::nullopt, vcl::Display::None, "offscreen"},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, vcl::Display::None, "offscreen"},
    };
    for (const auto& c : cases) {
        const std::string what = c.platform.value_or("-") + " " + c.display.value_or("-") + " " + c.wayland.value_or("-");
        EnvironmentScope environment;
        environment.Set("QT_QPA_PLATFORM", c.platform);
        environment.Set("DISPLAY", c.display);
        environment.Set("WAYLAND_DISPLAY", c.wayland);
        environment.Set("XDG_SESSION_TYPE", c.session);
        EXPECT_EQ(vcl::PrepareSession(), c.expected) << what;
        EXPECT_EQ(Variable("QT_QPA_PLATFORM"), c.qtPlatform) << what;
        vcl::detail::SettleSessionDisplay();
        EXPECT_EQ(vcl::SessionDisplay(), c.expected == vcl::Display::Set ? vcl::Display::Unreachable : c.expected)
            << what;
        EXPECT_EQ(Variable("QT_QPA_PLATFORM"), c.expected == vcl::Display::Set ? std::nullopt : c.qtPlatform) << what;
    }
}

class NoDisplayDialogsTest : public uitest::UiTest {};

// While a worker runs (or from the worker itself), a refused box is answered
// the safe way and the program is asked to end, said once.
TEST_F(NoDisplayDialogsTest, AWorkerIsNeverCutOff) {
    vcl::NoDisplayDialogs unseen("Prog");
    const struct {
        uint32_t flags;
        int answer;
    } boxes[] = {
        {platform::MB_OK, platform::IDOK},
        {platform::MB_OKCANCEL, platform::IDCANCEL},
        {platform::MB_YESNO, platform::IDNO},
        {3, platform::IDCANCEL},  // yes, no, cancel
    };
    testing::internal::CaptureStderr();
    for (const auto& box : boxes) {
        int fromWorker = -1;
        std::thread worker([&] {
            vcl::WorkerScope scope;
            fromWorker = unseen.MessageBox(nullptr, "Insert a disc\nthen OK", "MESSAGE", box.flags);
        });
        worker.join();
        EXPECT_EQ(fromWorker, box.answer) << box.flags;
        vcl::WorkerScope running;
        EXPECT_EQ(unseen.MessageBox(nullptr, "text", "MESSAGE", box.flags), box.answer) << box.flags;
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(unseen.Refused());
    EXPECT_TRUE(vcl::Application.Terminated());
    EXPECT_EQ(said,
              "Prog: the message box \"MESSAGE\" \"Insert a disc\\nthen OK\" waits for a person, but no display is "
              "set: set DISPLAY or WAYLAND_DISPLAY to show it (QT_QPA_PLATFORM=offscreen lets it wait unseen)\n");
}

}  // namespace
