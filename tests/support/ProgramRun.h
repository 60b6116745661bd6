// Runs one of the programs as a process, the way a shell or a script starts
// it: in a directory of the test's, with environment variables set or
// removed, every signal acting as by default, its stderr read.  A program
// that has not ended within the bound (or once a given text appeared on
// its stderr) is ended with SIGKILL, so one that waits for somebody cannot
// stall the tests; at the text, another signal may be sent first, as a user
// or the system would.  ProgramRuns is the fixture of a table of such
// starts.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/ScratchDirectory.h"

extern char** environ;

namespace testsupport {

struct ProgramStart {
    std::string Program;
    std::vector<std::string> Arguments;
    std::string Directory;
    // Set to the value, or removed (nullopt); the rest is inherited.
    std::map<std::string, std::optional<std::string>> Environment;
    std::chrono::seconds Bound{30};
    // When not empty: the program is ended once this appears on its stderr.
    std::string Until;
    // The signal sent at Until; the program then gets the rest of the bound
    // to end by itself (SIGKILL ends it at once).
    int UntilSignal = SIGKILL;
};

struct ProgramOutcome {
    int Status = -1;        // exit status, or 128 + signal
    std::string Stderr;
    bool Ended = false;     // ended by the test: the bound passed or Until appeared
    bool Signalled = false; // UntilSignal was sent at Until
    std::vector<std::string> StderrLines() const {
        std::vector<std::string> lines;
        std::istringstream in(Stderr);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

// A start as from a remote shell: no display, no Qt platform chosen, no
// runtime directory (Qt's then goes below TMPDIR, set to `dir`) and no
// simulated machine.
inline std::map<std::string, std::optional<std::string>> WithoutDisplay(const std::string& dir) {
    return {{"DISPLAY", std::nullopt},         {"WAYLAND_DISPLAY", std::nullopt},
            {"QT_QPA_PLATFORM", std::nullopt}, {"XDG_RUNTIME_DIR", std::nullopt},
            {"TMPDIR", dir},                   {"SIMULATED_MACHINE", std::nullopt}};
}

// How a start finds no display it can use: none set, or one set that
// nobody answers (a remote shell whose forwarding is gone).
struct MissingDisplay {
    const char* Name;      // "" for none set, to append to a case's name
    const char* Variable;  // the variable set to a display nobody answers; nullptr: none set
    const char* Value;
};

inline const MissingDisplay kMissingDisplays[] = {
    {"", nullptr, nullptr},
    {"UnreachableX", "DISPLAY", "unix:9987"},
    {"UnreachableWayland", "WAYLAND_DISPLAY", "odt-nobody-answers-here"},
};

// What a program says of such a display after "<what> waits for a person,
// but ".
inline std::string WhyUnseen(const MissingDisplay& how) {
    if (how.Variable == nullptr) return "no display is set: set DISPLAY or WAYLAND_DISPLAY to show it";
    return "the display " + std::string(how.Variable) + "=\"" + how.Value +
           "\" cannot be reached: check it, or unset it to run without one";
}

// A table's cases, each started once for every way of missing a display.
template <class Case>
struct UnseenStart {
    std::string Name;
    Case Start;
    MissingDisplay How;
};

template <class Case, size_t N>
std::vector<UnseenStart<Case>> WithEveryMissingDisplay(const Case (&cases)[N]) {
    std::vector<UnseenStart<Case>> starts;
    for (const Case& c : cases)
        for (const MissingDisplay& how : kMissingDisplays) starts.push_back({std::string(c.Name) + how.Name, c, how});
    return starts;
}

inline ProgramOutcome RunProgram(const ProgramStart& start) {
    ProgramOutcome outcome;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return outcome;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    if (!start.Directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, start.Directory.c_str());
    std::vector<std::string> env;
    for (const auto& [name, value] : start.Environment)
        if (value) env.push_back(name + "=" + *value);
    for (char** e = environ; *e != nullptr; ++e) {
        const char* equals = std::strchr(*e, '=');
        const std::string name(*e, equals != nullptr ? static_cast<size_t>(equals - *e) : std::strlen(*e));
        if (start.Environment.count(name) == 0) env.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{start.Program};
    args.insert(args.end(), start.Arguments.begin(), start.Arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Nothing the test program ignores or blocks is passed on.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, start.Program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return outcome;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + start.Bound;
    const auto left = [&deadline] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    };
    char buffer[4096];
    bool open = true;
    while (open && !outcome.Ended) {
        pollfd fd{pipeFds[0], POLLIN, 0};
        if (left() <= 0 || ::poll(&fd, 1, static_cast<int>(left())) <= 0) {
            outcome.Ended = true;
            break;
        }
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        open = got > 0;
        if (open) outcome.Stderr.append(buffer, static_cast<size_t>(got));
        if (!start.Until.empty() && outcome.Stderr.find(start.Until) != std::string::npos) {
            if (start.UntilSignal == SIGKILL) {
                outcome.Ended = true;
            } else if (!outcome.Signalled) {
                ::kill(pid, start.UntilSignal);
                outcome.Signalled = true;
            }
        }
    }
    ::close(pipeFds[0]);
    // Its stderr closed: it is ending; it still gets the rest of the bound.
    int status = 0;
    while (!outcome.Ended && ::waitpid(pid, &status, WNOHANG) == 0) {
        if (left() <= 0) {
            outcome.Ended = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (outcome.Ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    outcome.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

// A table of starts (a case type with a Name), each in a scratch directory
// of its own, `dir`; CaseName names each instance after its case.
template <class Case>
class ProgramRuns : public ::testing::TestWithParam<Case> {
public:
    static std::string CaseName(const ::testing::TestParamInfo<Case>& info) { return info.param.Name; }

protected:
    ScratchDirectory scratch{"program-run"};
    std::string dir = scratch.Path().string();
};

}  // namespace testsupport
