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
    Set,          // DISPLAY or WAYLAND_DISPLAY: the windows are shown
    Chosen,       // QT_QPA_PLATFORM, set by the caller: the windows go where it says
    None,         // neither: the windows go to Qt's offscreen platform, unseen
    Unreachable,  // set, but Qt could not reach it: offscreen and unseen, as None
};

// Call first thing in main.  Gives Qt a runtime directory of the program's
// own ("odt-runtime-<uid>" in TMPDIR or /tmp, mode 0700, always an absolute
// path) when the session has none, so that Qt neither warns nor picks one
// itself, and chooses Qt's offscreen platform when no display is set.  Where
// one is set, Qt is told to fall back to the offscreen platform instead of
// aborting when it cannot reach it (a remote shell whose forwarding is
// gone); the application object's start settles which it was.
Display PrepareSession();

// What came of the display: what PrepareSession said, except that a display
// that was set turns Unreachable once the application object exists and Qt
// could not reach it.
Display SessionDisplay();

// Nobody sees the windows: no display set, or one that cannot be reached.
inline bool Unseen(Display display) { return display == Display::None || display == Display::Unreachable; }

// The line a program says instead of waiting unseen: "<program>: <what>
// waits for a person, but no display is set: ..." (or, for an unreachable
// display, that the display named cannot be reached).
std::string NoDisplayLine(const std::string& program, const std::string& what, Display display = Display::None);

namespace detail {
// Called by the application object right after Qt's platform started.
void SettleSessionDisplay();
}  // namespace detail

// The dialogs of a program whose windows nobody can see: every message box,
// modal window and file dialog is refused.
class NoDisplayDialogs : public Dialogs {
public:
    explicit NoDisplayDialogs(std::string program) : program_(std::move(program)) {}
    // Why nobody sees the windows, for the line (no display set unless told).
    void SetDisplay(Display display) { display_ = display; }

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
    Display display_ = Display::None;
    std::atomic<bool> refused_{false};
};

}  // namespace vcl
