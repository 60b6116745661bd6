/*
 * Keeps one process-wide set of platform services. Hosts fill it with Install, and all other code
 * reaches it through Current, which writes a line on stderr and aborts when no install came first.
 * Install fills only the slots whose given pointer is non-null, so several installs can each add
 * their own services; Uninstall empties every slot. Also reads the arguments out of a command line
 * and looks for the administrators group in the process token.
 */
#include "platform/Services.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {
Services g_services;
bool g_installed = false;

// A null pointer leaves the slot as an earlier install set it, so an install can add services but
// never remove one.
template <typename T>
void Take(T*& mine, T* theirs) {
    if (theirs != nullptr) mine = theirs;
}
}  // namespace

Services& Current() {
    if (!g_installed) {
        std::fprintf(stderr, "no machine installed: the platform services were used before start-up\n");
        std::abort();
    }
    return g_services;
}

bool IsInstalled() { return g_installed; }

void Install(const Services& s) {
    Take(g_services.Version, s.Version);
    Take(g_services.DriveType, s.DriveType);
    Take(g_services.DeviceOpen, s.DeviceOpen);
    Take(g_services.DeviceControl, s.DeviceControl);
    Take(g_services.Libraries, s.Libraries);
    Take(g_services.Clock, s.Clock);
    Take(g_services.CommandLine, s.CommandLine);
    Take(g_services.Language, s.Language);
    Take(g_services.Processes, s.Processes);
    Take(g_services.Security, s.Security);
    Take(g_services.Restart, s.Restart);
    Take(g_services.Registry, s.Registry);
    Take(g_services.Shell, s.Shell);
    Take(g_services.MessageBoxes, s.MessageBoxes);
    g_installed = true;
}

void Uninstall() {
    g_services = Services{};
    g_installed = false;
}

// The program word ends at the first blank or tab outside double quotes. The blanks after it are
// skipped too, so for the line "my app"  -x the quotes keep the inner blank and the result is -x.
// A line with no arguments gives an empty string.
std::string CommandLineArguments(const std::string& commandLine) {
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t at = 0;
    bool quoted = false;
    for (; at < commandLine.size(); ++at) {
        const char c = commandLine[at];
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && isBlank(c))
            break;
    }
    while (at < commandLine.size() && isBlank(commandLine[at])) ++at;
    return commandLine.substr(at);
}

Sid AdministratorsSid() { return Sid{{0, 0, 0, 0, 0, 5}, {32, 544}}; }

Sid UsersSid() { return Sid{{0, 0, 0, 0, 0, 5}, {32, 545}}; }

bool ProcessTokenHasAdministrators(ISecurity& security) {
    Handle token = 0;
    // A token that cannot be opened gives false with nothing to close. A token whose groups cannot
    // be read is still closed, and also gives false.
    if (!security.OpenProcessToken(TOKEN_QUERY, token)) return false;
    std::vector<Sid> groups;
    const bool readable = security.GetTokenGroups(token, groups);
    bool member = false;
    if (readable) {
        const Sid administrators = AdministratorsSid();
        for (const Sid& group : groups)
            if (group == administrators) member = true;
    }
    security.CloseHandle(token);
    return member;
}

}  // namespace platform
