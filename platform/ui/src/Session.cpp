// Qt's runtime directory and platform, and the dialogs of a program whose
// windows nobody can see.
#include "vcl/Session.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLatin1String>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "UiCall.h"
#include "platform/Files.h"
#include "vcl/Forms.h"
#include "vcl/Thread.h"

namespace vcl {

namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Qt takes a runtime directory only when it is the user's own and nobody
// else's to read (0700); where it finds none it warns on every start.  The
// path is absolute: the program and what it starts may change directory.
void EnsureRuntimeDirectory() {
    if (IsSet("XDG_RUNTIME_DIR")) return;
    std::error_code error;
    const std::filesystem::path base =
        std::filesystem::absolute(IsSet("TMPDIR") ? std::getenv("TMPDIR") : "/tmp", error).lexically_normal();
    if (error) return;
    const std::string dir = (base / ("odt-runtime-" + std::to_string(::geteuid()))).string();
    // One that is there already must be a directory of this user's, not a
    // link or a directory someone else laid in a shared /tmp.
    const platform::OpenedFile own = platform::OpenOwnDirectory(platform::kCurrentDirectory, dir, true);
    if (!own.Opened() || ::fchmod(own.File.Get(), 0700) != 0) return;
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
}

// What PrepareSession found, and whether Qt's platform is starting from its
// fallback list: while it does, on a display that may be unreachable, Qt's
// complaints about that display are the program's to tell, not Qt's.
Display g_display = Display::None;
std::atomic<bool> g_fallbackListed{false};
QtMessageHandler g_previousHandler = nullptr;

void QuietWhilePlatformStarts(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (g_fallbackListed.load() && context.category != nullptr &&
        QLatin1String(context.category).startsWith(QLatin1String("qt.qpa.")))
        return;
    if (g_previousHandler != nullptr) g_previousHandler(type, context, message);
}

// Qt's platforms for a display that is set, in the order Qt would try
// them, with the offscreen platform last: Qt ends the process when it
// cannot start its one platform, but takes the next one of a list.
std::string FallbackList() {
    std::string list;
    const char* session = std::getenv("XDG_SESSION_TYPE");
    const bool x11Session = session != nullptr && std::string(session) == "x11";
    if (IsSet("WAYLAND_DISPLAY") && !x11Session) list += "wayland;";
    if (IsSet("DISPLAY")) list += "xcb;";
    return list + "offscreen";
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
    g_fallbackListed = false;
    if (IsSet("QT_QPA_PLATFORM")) return g_display = Display::Chosen;
    if (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY")) {
        ::setenv("QT_QPA_PLATFORM", FallbackList().c_str(), 1);
        g_fallbackListed = true;
        static const bool installed = [] {
            g_previousHandler = qInstallMessageHandler(QuietWhilePlatformStarts);
            return true;
        }();
        (void)installed;
        return g_display = Display::Set;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return g_display = Display::None;
}

Display SessionDisplay() { return g_display; }

void detail::SettleSessionDisplay() {
    if (!g_fallbackListed.exchange(false)) return;
    // What the program starts gets the caller's environment, not the list.
    ::unsetenv("QT_QPA_PLATFORM");
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) g_display = Display::Unreachable;
}

std::string NoDisplayLine(const std::string& program, const std::string& what, Display display) {
    std::string why = "no display is set: set DISPLAY or WAYLAND_DISPLAY to show it";
    if (display == Display::Unreachable) {
        std::string given;
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
            if (IsSet(name)) given += (given.empty() ? "" : ", ") + std::string(name) + "=" + detail::Quoted(std::getenv(name));
        why = "the display " + given + " cannot be reached: check it, or unset it to run without one";
    }
    return program + ": " + what + " waits for a person, but " + why +
           " (QT_QPA_PLATFORM=offscreen lets it wait unseen)";
}

void NoDisplayDialogs::Refuse(const std::string& what) {
    if (!refused_.exchange(true)) std::fprintf(stderr, "%s\n", NoDisplayLine(program_, what, display_).c_str());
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
