// Qt's runtime directory and platform, and the dialogs of a program whose
// windows nobody can see.
#include "vcl/Session.h"

#include <QLabel>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "UiCall.h"
#include "vcl/Forms.h"
#include "vcl/Thread.h"

namespace vcl {

namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Qt takes a runtime directory only when it is the user's own and nobody
// else's to read (0700); where it finds none it warns on every start.
void EnsureRuntimeDirectory() {
    if (IsSet("XDG_RUNTIME_DIR")) return;
    const std::string base = IsSet("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    const std::string dir = base + "/odt-runtime-" + std::to_string(::geteuid());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return;
    // One that is there already must be a directory of this user's, not a
    // link someone else laid in a shared /tmp.
    struct stat status {};
    if (::lstat(dir.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) return;
    if ((status.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return;
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
}

// At most this many bytes of a window's texts go into the line, cut before
// a character, not inside one.
constexpr size_t kShownText = 120;

std::string Shortened(std::string text) {
    if (text.size() <= kShownText) return text;
    size_t end = kShownText;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end) + "...";
}

// The answer that commits to nothing, for a box the program goes past.
int SafeAnswer(uint32_t flags) {
    switch (flags & 0x0F) {
        case platform::MB_OK: return platform::IDOK;
        case 2: return 3;  // abort, retry, ignore: abort
        case platform::MB_YESNO: return platform::IDNO;
        default: return platform::IDCANCEL;
    }
}

}  // namespace

Display PrepareSession() {
    EnsureRuntimeDirectory();
    if (IsSet("QT_QPA_PLATFORM")) return Display::Chosen;
    if (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY")) return Display::Set;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return Display::None;
}

std::string NoDisplayLine(const std::string& program, const std::string& what) {
    return program + ": " + what +
           " waits for a person, but no display is set: set DISPLAY or WAYLAND_DISPLAY to show it"
           " (QT_QPA_PLATFORM=offscreen lets it wait unseen)";
}

void NoDisplayDialogs::Refuse(const std::string& what) {
    if (!refused_.exchange(true)) std::fprintf(stderr, "%s\n", NoDisplayLine(program_, what).c_str());
    if (IsUiThread() && RunningWorkers() == 0) {
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(kExitNoDisplay);
    }
    Application.Terminate();
}

int NoDisplayDialogs::MessageBox(const void*, const std::string& text, const std::string& caption,
                                 uint32_t flags) {
    Refuse("the message box " + detail::Quoted(caption) + " " + detail::Quoted(Shortened(text)));
    return SafeAnswer(flags);
}

int NoDisplayDialogs::ShowModal(TForm& form) {
    if (int result = 0; detail::ModalAnsweredElsewhere(*this, form, result)) return result;
    std::string texts;
    for (const QLabel* label : form.findChildren<QLabel*>()) {
        if (label->isHidden() || label->text().isEmpty()) continue;
        texts += (texts.empty() ? "" : " | ") + label->text().toStdString();
    }
    Refuse("the window " + form.ClassName() + (texts.empty() ? "" : " " + detail::Quoted(Shortened(texts))));
    form.SetModalResult(mrCancel);
    return mrCancel;
}

bool NoDisplayDialogs::OpenFile(TForm*, const std::string&, std::string&) {
    Refuse("the open-file dialog");
    return false;
}

}  // namespace vcl
