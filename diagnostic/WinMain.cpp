// The program entry of Corvan_CE.
//
// The machine comes first: the simulated machine that SIMULATED_MACHINE
// names, else the Linux host.  On a simulated machine that answers its
// windows itself ("ui auto") every message box and modal window is recorded,
// answered at once and echoed to stderr; otherwise the windows are shown.
// Without a display (none set, or one that cannot be reached) the windows go
// to Qt's offscreen platform, which only a
// machine that answers them itself can use: the test window would wait there
// unseen for a person, so without one the program says so and ends.
#include <cstdio>
#include <string>

#include "diagnostic/Mirtaltest.h"
#include "diagnostic/Startup.h"
#include "diagnostic/TestScript.h"
#include "simdrive/Select.h"
#include "vcl/Dialogs.h"
#include "vcl/Forms.h"
#include "vcl/Session.h"

int main(int argc, char** argv) {
    const vcl::Display display = vcl::PrepareSession();

    std::string error;
    if (!sim::InstallPlatform(error)) {
        std::fprintf(stderr, "Corvan_CE: %s\n", error.c_str());
        return 1;
    }
    static vcl::RecordingDialogs recording;
    sim::SimMachine* machine = sim::InstalledSimMachine();
    if (display == vcl::Display::None && (machine == nullptr || !machine->UiAuto)) {
        std::fprintf(stderr, "%s\n", vcl::NoDisplayLine("Corvan_CE", "the test window").c_str());
        return vcl::kExitNoDisplay;
    }
    if (machine != nullptr && machine->UiAuto) {
        recording.SetEcho(true);
        vcl::InstallDialogs(&recording);
    }
    // A scripted run works the test window while it is up, then closes it.
    static std::vector<ScriptStep> script;
    bool scriptFailed = false;
    if (machine != nullptr && !machine->UiScript.empty()) {
        if (!LoadTestScript(machine->UiScript, script, error)) {
            std::fprintf(stderr, "Corvan_CE: %s\n", error.c_str());
            return 1;
        }
        recording.SetModalCallback([&](vcl::TForm& form) {
            if (form.ClassName() != "TFormTest") return;
            auto& test = static_cast<TFormTest&>(form);
            std::string why;
            if (!RunTestScript(test, script, recording, why)) {
                std::fprintf(stderr, "Corvan_CE: the script stopped at %s\n", why.c_str());
                scriptFailed = true;
            }
            test.CloseBtnClick();
        });
    }
    vcl::InstallMessageBoxService();

    bool unreachable = false;
    const int result = vcl::RunGuarded([&] {
        vcl::Application.Initialize(argc, argv);
        // A display that was set but cannot be reached counts as none.
        if (vcl::SessionDisplay() == vcl::Display::Unreachable && (machine == nullptr || !machine->UiAuto)) {
            std::fprintf(stderr, "%s\n",
                         vcl::NoDisplayLine("Corvan_CE", "the test window", vcl::Display::Unreachable).c_str());
            unreachable = true;
            return;
        }
        RunCorvan();
    });
    vcl::Application.Finalize();
    vcl::InstallDialogs(nullptr);
    if (unreachable) return vcl::kExitNoDisplay;
    return result != 0 ? result : scriptFailed ? 1 : 0;
}
