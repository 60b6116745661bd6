// What a program started from a shell settles before its application object
// exists: where Qt keeps its runtime files, where the windows go, and what
// happens where no display is set.  A window that waits for a person there
// would wait unseen until the program is killed; instead the program says so
// in one line on stderr (what to set) and ends with kExitNoDisplay.
#pragma once

#include <atomic>
#include <string>

#include "vcl/Dialogs.h"

namespace vcl {

// The exit status of a program that came to a window that waits for a
// person while no display was set.
inline constexpr int kExitNoDisplay = 3;

enum class Display {
    Set,     // DISPLAY or WAYLAND_DISPLAY: the windows are shown
    Chosen,  // QT_QPA_PLATFORM, set by the caller: the windows go where it says
    None,    // neither: the windows go to Qt's offscreen platform, unseen
};

// Call first thing in main.  Gives Qt a runtime directory of the program's
// own ("odt-runtime-<uid>" in TMPDIR or /tmp, mode 0700) when the session
// has none, so that Qt neither warns nor picks one itself, and chooses Qt's
// offscreen platform when no display is set.
Display PrepareSession();

// The line a program says instead of waiting unseen: "<program>: <what>
// waits for a person, but no display is set: ...".
std::string NoDisplayLine(const std::string& program, const std::string& what);

// The dialogs of a program whose windows nobody can see: every message box,
// modal window and file dialog is refused.
class NoDisplayDialogs : public Dialogs {
public:
    explicit NoDisplayDialogs(std::string program) : program_(std::move(program)) {}

    int MessageBox(const void* owner, const std::string& text, const std::string& caption,
                   uint32_t flags) override;
    int ShowModal(TForm& form) override;
    bool OpenFile(TForm* owner, const std::string& filter, std::string& path) override;

    // Says (once) that `what` waits for a person, then ends the program with
    // kExitNoDisplay: at once when called on the UI thread while no worker
    // thread runs, so nothing the person was to see first goes on; otherwise
    // the call returns and the program ends (Application.Terminate) once its
    // workers have, so a worker is never cut off midway.
    void Refuse(const std::string& what);
    // A refusal came: the program's exit status is kExitNoDisplay.
    bool Refused() const { return refused_; }

private:
    std::string program_;
    std::atomic<bool> refused_{false};
};

}  // namespace vcl
