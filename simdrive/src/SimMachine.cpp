// The simulated machine's services: version, drive letters and devices, the
// pass-through request, library loading, processes, security, restart,
// registry, shell and message boxes.  The ASPI library is in
// SimMachineAspi.cpp, the state file in SimMachineState.cpp.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "SimMachineImpl.h"
#include "platform/PassThrough.h"
#include "platform/Scsi.h"

namespace sim {

namespace {

using platform::ERROR_INVALID_HANDLE;
using platform::ERROR_NO_SUCH_PRIVILEGE;
using platform::ERROR_NOT_ALL_ASSIGNED;
using platform::ERROR_SUCCESS;
using platform::kShutdownPrivilegeLuid;
using platform::STILL_ACTIVE;

// Drive type that the Impl constructor gives letter c; GetDriveType returns it for c unless a
// drive is attached at c or SetLetterType sets another type.
constexpr unsigned kDriveFixed = 3;

// The last error belongs to the calling thread, as on Windows.
thread_local uint32_t t_lastError = 0;

// The address that stands for the loaded ASPI library.
char g_aspiModule;

// Goes through unsigned char because std::tolower is undefined for negative char values; every
// letter map and set is keyed by this lower form, so 'D' and 'd' find the same entry.
char LowerLetter(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Only accepts lower case ASCII letters, so callers pass the result of LowerLetter.
bool IsLetter(char c) { return c >= 'a' && c <= 'z'; }

// The size test comes first so that std::equal never reads past the end of b; "ASPI" and "aspi"
// compare equal, "ASPI" and "ASPI2" do not.
bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The whole record is zeroed first, so fields set by an earlier call, such as ServicePackMajor and
// ProductType from SetNtFamily, do not survive a switch to the 9x family.
void FillVersion(platform::OsVersionInfo& v, uint32_t platformId, uint32_t major, uint32_t minor,
                 uint32_t build, const std::string& servicePack) {
    v = platform::OsVersionInfo{};
    v.OSVersionInfoSize = platform::kExtendedVersionRecordSize;
    v.MajorVersion = major;
    v.MinorVersion = minor;
    v.BuildNumber = build;
    v.PlatformId = platformId;
    // At most size-1 bytes are copied into the zeroed array, so a long service-pack text is cut
    // short but its last byte stays zero.
    std::strncpy(v.CSDVersion, servicePack.c_str(), sizeof v.CSDVersion - 1);
}

// "Service Pack 2" -> 2; texts without a trailing number give 0.
uint16_t ServicePackNumber(const std::string& text) {
    // The scan walks back over trailing digits only: for "Service Pack 2" start stops before the
    // '2' and the digits "2" are parsed; "SP10" gives 10.
    size_t end = text.size();
    size_t start = end;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(text[start - 1]))) --start;
    // No trailing digits gives 0, and so do more than four digits, which keeps the parsed value
    // below 10000 and inside uint16_t.
    if (start == end || end - start > 4) return 0;
    return static_cast<uint16_t>(std::stoul(text.substr(start, end - start)));
}

// One line on stderr: the text's line breaks are shown as \n.
void EchoMessageBox(const std::string& caption, const std::string& text) {
    // For caption "Error" and text "a\nb" the line is "[MessageBox] Error: a\nb" with a literal
    // backslash and n, so every box takes exactly one stderr line; other characters, including
    // '\r', pass unchanged.
    std::string line = "[MessageBox] " + caption + ": ";
    for (char c : text) {
        if (c == '\n')
            line += "\\n";
        else
            line += c;
    }
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

}  // namespace

// ===========================================================================
// SimMachine

SimMachine::SimMachine() : impl_(std::make_unique<Impl>(*this)) { SetNtFamily(); }

SimMachine::~SimMachine() {
    // Only the machine installed last uninstalls: one installed after this
    // one stays in place.
    Impl* self = impl_.get();
    // The exchange clears g_aspiMachine only while it still points at this Impl; if another
    // machine was installed later, the exchange fails and leaves that machine's installation
    // alone.
    if (g_aspiMachine.compare_exchange_strong(self, nullptr)) platform::Uninstall();
}

// The service-pack number comes from the trailing digits of the text, so "Service Pack 3" also
// sets ServicePackMajor to 3.
void SimMachine::SetNtFamily(uint32_t major, uint32_t minor, uint32_t build,
                             const std::string& servicePack) {
    platform::OsVersionInfo& v = impl_->Version;
    FillVersion(v, platform::VER_PLATFORM_WIN32_NT, major, minor, build, servicePack);
    v.ServicePackMajor = ServicePackNumber(servicePack);
    v.ProductType = 1;  // workstation
}

// For major 4, minor 10, build 2222 the stored build number is 0x040A08AE; ServicePackMajor and
// ProductType stay zero from the reset in FillVersion.
void SimMachine::Set9xFamily(uint32_t major, uint32_t minor, uint32_t build,
                             const std::string& servicePack) {
    // The 95 family keeps the version in the build number's high word.
    FillVersion(impl_->Version, platform::VER_PLATFORM_WIN32_WINDOWS, major, minor,
                ((major & 0xFF) << 24) | ((minor & 0xFF) << 16) | (build & 0xFFFF), servicePack);
}

// A mutable reference, so callers can edit single fields; GetVersionEx copies from this record on
// every query.
platform::OsVersionInfo& SimMachine::VersionRecord() { return impl_->Version; }

// The type applies only while no drive is attached at the letter, since GetDriveType checks
// attached drives first.
void SimMachine::SetLetterType(char letter, unsigned driveType) {
    impl_->LetterTypes[LowerLetter(letter)] = driveType;
}

// The letter keeps its drive and drive type; only CreateFile on it fails.
void SimMachine::SetLetterOpenFails(char letter, bool fails) {
    if (fails)
        impl_->LettersThatFailToOpen.insert(LowerLetter(letter));
    else
        impl_->LettersThatFailToOpen.erase(LowerLetter(letter));
}

// A drive already at this letter is replaced and destroyed; every drive shares the machine's clock
// wrapper.
SimDrive& SimMachine::AttachDriveAtLetter(char letter, const DriveConfig& config) {
    auto& slot = impl_->LetterDrives[LowerLetter(letter)];
    slot = std::make_unique<SimDrive>(config, &impl_->Clock);
    return *slot;
}

// Keyed by the (adapter, target) pair; an existing drive at that pair is replaced the same way.
SimDrive& SimMachine::AttachDriveAtAspi(uint8_t adapter, uint8_t target, const DriveConfig& config) {
    auto& slot = impl_->AspiDrives[{adapter, target}];
    slot = std::make_unique<SimDrive>(config, &impl_->Clock);
    return *slot;
}

// Returns null when no drive is attached at the letter.
SimDrive* SimMachine::DriveAtLetter(char letter) {
    auto it = impl_->LetterDrives.find(LowerLetter(letter));
    return it == impl_->LetterDrives.end() ? nullptr : it->second.get();
}

SimDrive* SimMachine::DriveAtAspi(uint8_t adapter, uint8_t target) {
    return impl_->DriveAt(adapter, target);
}

// Letter drives come first in map order, with adapter and target 0; ASPI drives follow with no
// letter.
std::vector<SimMachine::AttachedDrive> SimMachine::Drives() {
    std::vector<AttachedDrive> drives;
    for (auto& [letter, drive] : impl_->LetterDrives)
        drives.push_back(AttachedDrive{letter, 0, 0, drive.get()});
    for (auto& [place, drive] : impl_->AspiDrives)
        drives.push_back(AttachedDrive{std::nullopt, place.first, place.second, drive.get()});
    return drives;
}

// Set under RecordLock because ExitWindowsEx copies the callback under the same lock before
// calling it.
void SimMachine::OnRestartAccepted(std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(impl_->RecordLock);
    impl_->RestartCallback = std::move(callback);
}

VirtualClock& SimMachine::Clock() { return impl_->Virtual; }

// Returns whichever clock the wrapper currently has active, which may be the virtual or the steady
// clock.
platform::IClock& SimMachine::ActiveClock() { return impl_->Clock.Active(); }

const std::vector<RestartRequest>& SimMachine::RestartRequests() const { return impl_->Restarts; }

const std::vector<ShownMessageBox>& SimMachine::MessageBoxes() const { return impl_->Boxes; }

// Answers are used first in, first out by MessageBox; once the queue is empty, boxes answer IDOK.
void SimMachine::QueueMessageBoxAnswer(int answer) {
    std::lock_guard<std::mutex> lock(impl_->RecordLock);
    impl_->Answers.push_back(answer);
}

const std::vector<SimMachine::ShellCall>& SimMachine::ShellCalls() const { return impl_->Shell; }

// Only drives attached at this moment are passed to the state file and hooked; on failure the
// previous state file stays in use and error holds the reason.
bool SimMachine::UseStateFile(const std::string& path, std::string& error) {
    auto state = std::make_unique<FirmwareStateFile>();
    const std::vector<AttachedDrive> drives = Drives();
    if (!state->Open(path, drives, error)) return false;
    impl_->State = std::move(state);
    for (const AttachedDrive& drive : drives) impl_->HookStateFile(*drive.Drive);
    return true;
}

const std::string& SimMachine::StateFile() const {
    // A static empty string keeps the returned reference valid when no state file is in use.
    static const std::string none;
    return impl_->State ? impl_->State->Path() : none;
}

// Every service interface is the Impl itself except the clock, which is the clock wrapper.
platform::Services SimMachine::Services() {
    Impl& m = *impl_;
    platform::Services s;
    s.Version = &m;
    s.DriveType = &m;
    s.DeviceOpen = &m;
    s.DeviceControl = &m;
    s.Libraries = &m;
    s.Clock = &m.Clock;
    s.CommandLine = &m;
    s.Language = &m;
    s.Processes = &m;
    s.Security = &m;
    s.Restart = &m;
    s.Registry = &m;
    s.Shell = &m;
    s.MessageBoxes = &m;
    return s;
}

// Watches are built before platform::Install so commands from the first call onward are counted;
// g_aspiMachine is set last, so the ASPI entry points reach the most recently installed machine.
void SimMachine::Install() {
    impl_->WatchSignals();
    platform::Install(Services());
    g_aspiMachine.store(impl_.get());
}

// ===========================================================================
// Impl

SimMachine::Impl::Impl(SimMachine& machine) : Machine(machine), Clock(machine, Virtual, Steady) {
    // Letter c reports the fixed type by default, so a machine with no setup still has a system
    // letter.
    LetterTypes['c'] = kDriveFixed;
    // Delayed signals are checked only after the clock sleeps, so a signal with AfterMs set fires
    // at the first sleep that reaches its due tick.
    Clock.AfterSleep = [this] { SendDueSignals(); };
}

// ---- signals -------------------------------------------------------------------

void SimMachine::Impl::WatchSignals() {
    {
        // Watches are rebuilt on each call, so calling Install again resets every count and every
        // sent flag.
        std::lock_guard<std::mutex> lock(SignalLock);
        SignalWatches.clear();
        for (const SignalEvent& event : Machine.Signals) SignalWatches.push_back({event, 0, std::nullopt, false});
    }
    for (const AttachedDrive& place : Machine.Drives()) {
        // An event with a letter matches only the drive at that letter; an event without a letter
        // matches by adapter and target, and only drives without a letter.
        const auto here = [place](const SignalEvent& event) {
            return event.Letter == place.Letter &&
                   (event.Letter || (event.Adapter == place.Adapter && event.Target == place.Target));
        };
        // Drives that no event names get no observer, so their commands cost nothing.
        if (std::none_of(Machine.Signals.begin(), Machine.Signals.end(), here)) continue;
        place.Drive->ObserveCommands([this, here](const uint8_t* cdb, uint8_t length) {
            // The length test comes before reading bytes 1 and 2 of the CDB, so short CDBs never
            // count as vendor commands.
            const bool vendor = length >= 3 && cdb[0] == 0xFF;
            // ChunkWrites matches FF 00 01 and FlashCommands matches FF 02 FC; Commands falls
            // through to true and counts every command.
            const auto counts = [&](SignalCount count) {
                switch (count) {
                    case SignalCount::ChunkWrites: return vendor && cdb[1] == 0x00 && cdb[2] == 0x01;
                    case SignalCount::FlashCommands: return vendor && cdb[1] == 0x02 && cdb[2] == 0xFC;
                    case SignalCount::Commands: break;
                }
                return true;
            };
            std::vector<int> now;
            {
                std::lock_guard<std::mutex> lock(SignalLock);
                for (SignalWatch& watch : SignalWatches) {
                    if (!here(watch.Event) || !counts(watch.Event.Counts)) continue;
                    // Seen grows only for matching commands, so with Nth 3 the third matching
                    // chunk write fires; later ones push Seen past Nth and never fire again.
                    if (++watch.Seen != watch.Event.Nth) continue;
                    // A zero delay sends at once; otherwise the current tick is stored and
                    // SendDueSignals sends the signal later.
                    if (watch.Event.AfterMs == 0) {
                        watch.Sent = true;
                        now.push_back(watch.Event.Signal);
                    } else {
                        watch.ArmedTick = Clock.TickCount();
                    }
                }
            }
            // Signals go out after the lock is released, so a handler that runs in this thread
            // cannot block on SignalLock.
            for (int signal : now) ::kill(::getpid(), signal);
        });
    }
}

void SimMachine::Impl::SendDueSignals() {
    std::vector<int> due;
    {
        std::lock_guard<std::mutex> lock(SignalLock);
        if (SignalWatches.empty()) return;
        const uint32_t tick = Clock.TickCount();
        for (SignalWatch& watch : SignalWatches) {
            // Unsigned subtraction keeps the wait right across tick wraparound: armed at
            // 4294967000 and read at 200, the difference is 496.
            if (watch.Sent || !watch.ArmedTick || tick - *watch.ArmedTick < watch.Event.AfterMs) continue;
            watch.Sent = true;
            due.push_back(watch.Event.Signal);
        }
    }
    for (int signal : due) ::kill(::getpid(), signal);
}

void SimMachine::Impl::HookStateFile(SimDrive& drive) {
    // Each firmware change rewrites the state file; a failed write is only reported on stderr and
    // the drive command goes on.
    drive.OnFirmwareChanged([this] {
        std::string error;
        if (State && !State->Write(error))
            std::fprintf(stderr, "simulated machine: %s\n", error.c_str());
    });
}

// ---- version -----------------------------------------------------------------

bool SimMachine::Impl::GetVersionEx(platform::OsVersionInfo& info) {
    // Only the two known record sizes are accepted, and each size can be made to fail on its own
    // through the machine's flags.
    const uint32_t size = info.OSVersionInfoSize;
    if (size == platform::kPlainVersionRecordSize) {
        if (Machine.PlainQueryFails) return false;
    } else if (size == platform::kExtendedVersionRecordSize) {
        if (Machine.ExtendedQueryFails) return false;
    } else {
        return false;
    }
    // The plain record ends after the service-pack text: a caller that asked
    // for it may have no room for the rest.
    std::memcpy(&info, &Version, size);
    // Version holds the extended size, so the caller's size is written back after the copy.
    info.OSVersionInfoSize = size;
    return true;
}

// ---- drive letters and devices -----------------------------------------------

unsigned SimMachine::Impl::GetDriveType(const char* root) {
    // Accepts "x:" or "x:\" in either case; anything else, including a null root or a non-letter,
    // reports no root directory.
    if (root == nullptr) return platform::DRIVE_NO_ROOT_DIR;
    const size_t length = std::strlen(root);
    const bool form = (length == 2 || (length == 3 && root[2] == '\\')) && root[1] == ':';
    const char letter = LowerLetter(root[0]);
    if (!form || !IsLetter(letter)) return platform::DRIVE_NO_ROOT_DIR;
    // An attached drive always reports as CD-ROM, whatever type was set for its letter.
    if (LetterDrives.count(letter) != 0) return platform::DRIVE_CDROM;
    auto it = LetterTypes.find(letter);
    return it == LetterTypes.end() ? platform::DRIVE_NO_ROOT_DIR : it->second;
}

platform::Handle SimMachine::Impl::CreateFile(const char* path, uint32_t, uint32_t, uint32_t,
                                              uint32_t) {
    // Only the exact six-character device form backslash, backslash, dot, backslash, letter, colon
    // is accepted; access, sharing and flags are ignored.
    if (path == nullptr || std::strlen(path) != 6 || std::strncmp(path, "\\\\.\\", 4) != 0 ||
        path[5] != ':')
        return platform::kInvalidHandle;
    const char letter = LowerLetter(path[4]);
    if (!IsLetter(letter) || LetterDrives.count(letter) == 0 ||
        LettersThatFailToOpen.count(letter) != 0)
        return platform::kInvalidHandle;
    HandleEntry entry;
    entry.Kind = HandleKind::Device;
    entry.Letter = letter;
    return NewHandle(entry);
}

// NextHandle only grows in steps of 4, so within its range a number is not handed out twice.
platform::Handle SimMachine::Impl::NewHandle(HandleEntry entry) {
    std::lock_guard<std::mutex> lock(HandleLock);
    const platform::Handle handle = NextHandle;
    NextHandle += 4;
    Handles.emplace(handle, std::move(entry));
    return handle;
}

// The entry is copied out under the lock so the caller can use it without holding HandleLock; a
// handle of another kind fails like a missing one.
bool SimMachine::Impl::FindHandle(platform::Handle handle, HandleKind kind, HandleEntry& entry) {
    std::lock_guard<std::mutex> lock(HandleLock);
    auto it = Handles.find(handle);
    if (it == Handles.end() || it->second.Kind != kind) return false;
    entry = it->second;
    return true;
}

// Registry keys cannot be closed here; RegCloseKey removes them.
bool SimMachine::Impl::CloseHandle(platform::Handle handle) {
    std::lock_guard<std::mutex> lock(HandleLock);
    auto it = Handles.find(handle);
    if (it == Handles.end() || it->second.Kind == HandleKind::RegistryKey) return false;
    Handles.erase(it);
    return true;
}

// The letter is looked up again on each call, so a device handle reaches whichever drive is
// attached at that letter at the time.
SimDrive* SimMachine::Impl::DriveBehind(platform::Handle device) {
    HandleEntry entry;
    if (!FindHandle(device, HandleKind::Device, entry)) return nullptr;
    auto it = LetterDrives.find(entry.Letter);
    return it == LetterDrives.end() ? nullptr : it->second.get();
}

SimDrive* SimMachine::Impl::DriveAt(uint8_t adapter, uint8_t target) {
    auto it = AspiDrives.find({adapter, target});
    return it == AspiDrives.end() ? nullptr : it->second.get();
}

// ---- pass-through --------------------------------------------------------------

bool SimMachine::Impl::DeviceIoControl(platform::Handle device, uint32_t code, void* in,
                                       uint32_t inSize, void* out, uint32_t outSize,
                                       uint32_t* bytesReturned) {
    // Any other control code fails, as does a handle that is not an open device.
    if (code != platform::IOCTL_SCSI_PASS_THROUGH_DIRECT) return false;
    SimDrive* drive = DriveBehind(device);
    if (drive == nullptr) return false;
    // The record is read, checked and answered as on every machine; the drive
    // only runs the command.
    return platform::CarryPassThroughDirect(
        in, inSize, out, outSize, bytesReturned, [drive](platform::PassThroughRequest& request) {
            ScsiRequest scsi;
            scsi.Cdb = request.Cdb;
            scsi.CdbLength = request.CdbLength;
            scsi.TimeoutSeconds = request.TimeoutSeconds;
            scsi.Direction = request.Direction;
            // Only the pointer is passed on, so the drive reads and writes the caller's data
            // buffer directly.
            scsi.Data = static_cast<uint8_t*>(request.Data);
            scsi.DataLength = request.DataLength;
            const ScsiResult result = drive->Execute(scsi);
            // A transport failure sets only the OS error; status, residual and sense are left as
            // they were.
            if (result.TransportFailed) {
                request.OsError = EIO;
                return;
            }
            request.Status = result.Status;
            request.Residual = result.Residual;
            // A drive that ended the command without sense has no response
            // code; only a bad status carries sense.
            if (result.Status != kStatusGood && result.SenseData[0] != 0) {
                // The assertion guarantees at compile time that the fixed-length sense copy fits
                // the request's sense buffer.
                static_assert(kSenseLength <= platform::kMaxSenseBytes);
                std::memcpy(request.Sense, result.SenseData, kSenseLength);
                request.SenseLength = kSenseLength;
            }
        });
}

// ---- libraries -------------------------------------------------------------------

platform::ModuleHandle SimMachine::Impl::LoadLibrary(const char* name) {
    // The library name compares without case; the address of g_aspiModule is the module handle
    // handed out.
    if (name == nullptr || !Machine.Aspi.Present || !EqualNoCase(name, platform::kAspiLibraryName))
        return nullptr;
    return &g_aspiModule;
}

void* SimMachine::Impl::GetProcAddress(platform::ModuleHandle module, const char* entry) {
    // Present is checked again, so turning ASPI off after the load makes every entry lookup fail.
    if (module != &g_aspiModule || entry == nullptr || !Machine.Aspi.Present) return nullptr;
    if (Machine.Aspi.HasSendEntry && std::strcmp(entry, platform::kAspiSendEntry) == 0)
        return reinterpret_cast<void*>(&SimSendASPI32Command);
    if (Machine.Aspi.HasSupportEntry && std::strcmp(entry, platform::kAspiSupportEntry) == 0)
        return reinterpret_cast<void*>(&SimGetASPI32SupportInfo);
    return nullptr;
}

// ---- command line, language ----------------------------------------------------

std::string SimMachine::Impl::GetCommandLine() { return Machine.CommandLine; }

uint16_t SimMachine::Impl::GetSystemDefaultLangID() { return Machine.LanguageId; }

// ---- processes -------------------------------------------------------------------

bool SimMachine::Impl::Snapshot(std::vector<platform::ProcessEntry>& processes) {
    // The output list is cleared only on success; processes that are no longer running are left
    // out.
    if (Machine.SnapshotFails) return false;
    processes.clear();
    for (const SimProcess& p : Machine.Processes)
        if (p.Running) processes.push_back(platform::ProcessEntry{p.ProcessId, p.ExeFile});
    return true;
}

// Unknown, stopped and unopenable processes all give 0, not kInvalidHandle.
platform::Handle SimMachine::Impl::OpenProcess(uint32_t processId) {
    for (const SimProcess& p : Machine.Processes) {
        if (p.ProcessId != processId) continue;
        if (!p.Running || !p.CanOpen) return 0;
        HandleEntry entry;
        entry.Kind = HandleKind::Process;
        entry.ProcessId = processId;
        return NewHandle(entry);
    }
    return 0;
}

bool SimMachine::Impl::GetExitCodeProcess(platform::Handle process, uint32_t& exitCode) {
    HandleEntry entry;
    if (!FindHandle(process, HandleKind::Process, entry)) return false;
    for (const SimProcess& p : Machine.Processes) {
        if (p.ProcessId != entry.ProcessId) continue;
        // The handle stays usable after the process stops, and then reports the exit code passed
        // to TerminateProcess.
        exitCode = p.Running ? STILL_ACTIVE : p.TerminatedWith;
        return true;
    }
    return false;
}

bool SimMachine::Impl::TerminateProcess(platform::Handle process, uint32_t exitCode) {
    HandleEntry entry;
    if (!FindHandle(process, HandleKind::Process, entry)) return false;
    for (SimProcess& p : Machine.Processes) {
        // A process that already stopped is skipped, so terminating it twice fails and keeps the
        // first exit code.
        if (p.ProcessId != entry.ProcessId || !p.Running) continue;
        p.Running = false;
        p.TerminatedWith = exitCode;
        return true;
    }
    return false;
}

// ---- security --------------------------------------------------------------------

bool SimMachine::Impl::OpenProcessToken(uint32_t, platform::Handle& token) {
    // Zeroed first so a failing call leaves the caller with handle 0.
    token = 0;
    if (!Machine.TokenOpens) return false;
    HandleEntry entry;
    entry.Kind = HandleKind::Token;
    token = NewHandle(entry);
    return true;
}

bool SimMachine::Impl::GetTokenGroups(platform::Handle token, std::vector<platform::Sid>& groups) {
    HandleEntry entry;
    if (!FindHandle(token, HandleKind::Token, entry) || !Machine.TokenGroupsReadable) return false;
    groups.clear();
    // Groups come in a fixed order: Everyone, then Administrators only when Administrator is set,
    // then Users.
    groups.push_back(platform::Sid{{0, 0, 0, 0, 0, 1}, {0}});  // Everyone
    if (Machine.Administrator) groups.push_back(platform::AdministratorsSid());
    groups.push_back(platform::UsersSid());
    return true;
}

bool SimMachine::Impl::LookupPrivilegeValue(const char* name, uint64_t& luid) {
    // Only SeShutdownPrivilege is known, matched without case; the last error is set on success
    // too, clearing any earlier one.
    if (name == nullptr || !EqualNoCase(name, "SeShutdownPrivilege")) {
        t_lastError = ERROR_NO_SUCH_PRIVILEGE;
        return false;
    }
    luid = kShutdownPrivilegeLuid;
    t_lastError = ERROR_SUCCESS;
    return true;
}

bool SimMachine::Impl::AdjustTokenPrivileges(platform::Handle token, uint64_t luid) {
    HandleEntry entry;
    if (!FindHandle(token, HandleKind::Token, entry)) {
        t_lastError = ERROR_INVALID_HANDLE;
        return false;
    }
    if (luid != kShutdownPrivilegeLuid) {
        t_lastError = ERROR_NO_SUCH_PRIVILEGE;
        return false;
    }
    // As on Windows, the call succeeds even when the privilege is not
    // assigned; only the last error tells.
    t_lastError = Machine.PrivilegeAdjustFails ? ERROR_NOT_ALL_ASSIGNED : ERROR_SUCCESS;
    return true;
}

// Reads the calling thread's value, so errors set on other threads are not seen.
uint32_t SimMachine::Impl::GetLastError() { return t_lastError; }

// ---- restart ---------------------------------------------------------------------

bool SimMachine::Impl::ExitWindowsEx(uint32_t flags, uint32_t reason) {
    // The request is recorded whether or not it is accepted; the callback is copied under
    // RecordLock and run after it is released, so the callback can call QueueMessageBoxAnswer or
    // OnRestartAccepted without deadlocking on the same non-recursive mutex.
    const bool accepted = Machine.RestartAccepted;
    std::function<void()> callback;
    {
        std::lock_guard<std::mutex> lock(RecordLock);
        Restarts.push_back(RestartRequest{flags, reason, accepted});
        if (accepted) callback = RestartCallback;
    }
    if (callback) callback();
    return accepted;
}

// ---- registry --------------------------------------------------------------------

bool SimMachine::Impl::RegOpenKeyEx(platform::Handle root, const char* subKey,
                                    platform::Handle& key) {
    // Only HKEY_LOCAL_MACHINE subkeys are found; the handle keeps the key's stored spelling so
    // RegQueryValueEx can look it up exactly.
    if (root != platform::HKEY_LOCAL_MACHINE || subKey == nullptr) return false;
    // Key names compare without regard to case, as in the real registry.
    for (const auto& [path, values] : Machine.Registry) {
        if (!EqualNoCase(path, subKey)) continue;
        HandleEntry entry;
        entry.Kind = HandleKind::RegistryKey;
        entry.KeyPath = path;
        key = NewHandle(entry);
        return true;
    }
    return false;
}

bool SimMachine::Impl::RegQueryValueEx(platform::Handle key, const char* name, char* data,
                                       uint32_t& size) {
    HandleEntry entry;
    if (name == nullptr || !FindHandle(key, HandleKind::RegistryKey, entry)) return false;
    auto keyIt = Machine.Registry.find(entry.KeyPath);
    if (keyIt == Machine.Registry.end()) return false;
    for (const auto& [valueName, value] : keyIt->second) {
        if (!EqualNoCase(valueName, name)) continue;
        // size is in and out: with room 8 and a 10-byte value, size becomes 10 and the call fails
        // without copying; no terminator is added to the copied bytes.
        const uint32_t room = size;
        size = static_cast<uint32_t>(value.size());
        // No buffer: the caller asks for the size only.
        if (data == nullptr) return true;
        if (value.size() > room) return false;
        std::memcpy(data, value.data(), value.size());
        return true;
    }
    return false;
}

void SimMachine::Impl::RegCloseKey(platform::Handle key) {
    std::lock_guard<std::mutex> lock(HandleLock);
    auto it = Handles.find(key);
    // Handles of other kinds are ignored, as are unknown ones.
    if (it != Handles.end() && it->second.Kind == HandleKind::RegistryKey) Handles.erase(it);
}

// ---- shell and message boxes -----------------------------------------------------

bool SimMachine::Impl::ShellExecute(const void*, const char* verb, const char* file,
                                    const char* parameters, int showCommand) {
    std::lock_guard<std::mutex> lock(RecordLock);
    // Null strings are recorded as empty, and the call always reports success without running
    // anything.
    Shell.push_back(ShellCall{verb ? verb : "", file ? file : "", parameters ? parameters : "",
                              showCommand});
    return true;
}

int SimMachine::Impl::MessageBox(const void* owner, const std::string& text,
                                 const std::string& caption, uint32_t flags) {
    int answer = platform::IDOK;
    {
        std::lock_guard<std::mutex> lock(RecordLock);
        Boxes.push_back(ShownMessageBox{owner, text, caption, flags});
        if (!Answers.empty()) {
            answer = Answers.front();
            Answers.pop_front();
        }
        // Echoing inside the lock keeps the order of stderr lines the same as the order of Boxes.
        EchoMessageBox(caption, text);
    }
    return answer;
}

}  // namespace sim
