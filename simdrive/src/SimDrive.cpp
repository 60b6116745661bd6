// The simulated drive's command loop: delivery checks, fault injection, the
// opcode table and the command log.
#include <algorithm>
#include <array>
#include <cstring>

#include "BlockStore.h"
#include "SimDriveImpl.h"
#include "platform/Services.h"

namespace sim {

namespace {

// Every opcode the drive knows, and its handler.  New commands are one line
// here and one function in the file of their family.
const std::array<CommandHandler, 256>& OpcodeTable() {
    // Built once, on the first call. Opcodes left out stay null, and Execute answers a null entry
    // with the invalid-opcode sense. The 10- and 12-byte read and write opcodes share one handler
    // each, which relies on BlockRange to decode either layout.
    static const std::array<CommandHandler, 256> table = [] {
        std::array<CommandHandler, 256> t{};
        t[0x00] = &HandleTestUnitReady;
        t[0x04] = &HandleFormatUnit;
        t[0x12] = &HandleInquiry;
        t[0x1B] = &HandleStartStopUnit;
        t[0x23] = &HandleReadFormatCapacities;
        t[0x25] = &HandleReadCapacity;
        t[0x28] = &HandleRead;
        t[0x2A] = &HandleWrite;
        t[0x35] = &HandleSynchronizeCache;
        t[0x43] = &HandleReadTocPmaAtip;
        t[0x46] = &HandleGetConfiguration;
        t[0x51] = &HandleReadDiscInformation;
        t[0x52] = &HandleReadTrackInformation;
        t[0x55] = &HandleModeSelect10;
        t[0x5A] = &HandleModeSense10;
        t[0x5B] = &HandleCloseTrackSession;
        t[0xA1] = &HandleBlank;
        t[0xA8] = &HandleRead;
        t[0xAA] = &HandleWrite;
        t[0xAD] = &HandleReadDvdStructure;
        t[0xBF] = &HandleSendDvdStructure;
        t[0xFF] = &HandleVendor;
        return t;
    }();
    return table;
}

// Clears the whole sense buffer first so no byte of an earlier answer survives. Byte 7 is the
// additional length counted from byte 8, and PutSense then fills in the parts taken from `sense`.
void WriteSense(ScsiResult& result, const Sense& sense) {
    std::memset(result.SenseData, 0, sizeof result.SenseData);
    result.SenseData[0] = 0x70;  // current error, fixed format
    result.SenseData[7] = kSenseLength - 8;
    drive::PutSense(result.SenseData, sense);
}

bool IsWrite(uint8_t opcode) { return opcode == 0x2A || opcode == 0xAA; }

// Every condition the fault sets must hold, and an unset optional sets no limit; `number` is
// Execute's 1-based command count. A block fault needs a block range, a fitting direction and the
// block inside the range: with lba 100 and count 8, block 107 gives 7 < 8 and matches, while block
// 108 does not. Subtracting only after the lower-bound check keeps the unsigned difference from
// wrapping.
bool Matches(const Fault& fault, uint32_t number, const uint8_t* cdb) {
    if (fault.NthCommand && *fault.NthCommand != number) return false;
    if (fault.Opcode && *fault.Opcode != cdb[0]) return false;
    if (fault.Block) {
        uint32_t lba = 0, count = 0;
        if (!BlockRange(cdb, lba, count)) return false;
        if (fault.Access == BlockAccess::Read && IsWrite(cdb[0])) return false;
        if (fault.Access == BlockAccess::Write && !IsWrite(cdb[0])) return false;
        if (*fault.Block < lba || *fault.Block - lba >= count) return false;
    }
    return true;
}

// The fault has no opcode or command-number condition, so it fires on any block command whose
// range covers `block` and whose direction fits `access`.
Fault BlockFault(uint32_t block, BlockAccess access, const Sense& sense) {
    Fault fault;
    fault.Block = block;
    fault.Access = access;
    fault.SenseData = sense;
    return fault;
}

// Spoils the last word of `block` in the data a read returned.
void Corrupt(const Command& command, uint32_t block) {
    // Matches already proved that `block` lies in the range, so `block - lba` cannot wrap. Only
    // data the handler delivered is touched: with lba 10, block 12 and 2048-byte blocks, end is 3
    // × 2048 = 6144, and bytes 6140-6143 are inverted only if the status is good and at least 6144
    // bytes moved.
    uint32_t lba = 0, count = 0;
    BlockRange(command.Cdb, lba, count);
    const uint64_t end = uint64_t{block - lba + 1} * kBlockBytes;
    if (command.Result.Status != kStatusGood || end > command.Transferred) return;
    for (uint64_t i = end - 4; i < end; ++i) command.Request.Data[i] ^= 0xFF;
}

}  // namespace

// Truncates first and then pads with spaces, so the result is always `size` characters: "ABC" to 5
// gives "ABC  " and "ABCDEFG" to 5 gives "ABCDE".
std::string PadTo(const std::string& text, size_t size) {
    std::string padded = text.substr(0, size);
    padded.resize(size, ' ');
    return padded;
}

// Writes exactly `size` bytes with no terminating zero, as fixed-width text fields need.
void PutText(uint8_t* at, const std::string& text, size_t size) {
    const std::string padded = PadTo(text, size);
    std::memcpy(at, padded.data(), size);
}

// Adds in 32-bit arithmetic and keeps the low 16 bits: the bytes 0xFF, 0xFF and 0x02 give 0x0200.
uint16_t Sum16(const uint8_t* bytes, size_t size) {
    uint32_t sum = 0;
    for (size_t i = 0; i < size; ++i) sum += bytes[i];
    return static_cast<uint16_t>(sum);
}

// Uses Fnv1a64's constants but folds in whole 8-byte words read in host byte order, taking only
// the trailing 0-7 bytes singly. Its values therefore differ from Fnv1a64 for the same input and
// depend on the platform's endianness.
uint64_t LogHash(const uint8_t* bytes, size_t size) {
    uint64_t hash = 14695981039346656037ull;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        hash = (hash ^ word) * 1099511628211ull;
    }
    for (; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

uint64_t Fnv1a64(const uint8_t* bytes, size_t size) {
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

// Through Matches, a read fault never fires on a write and a write fault fires only on writes.
Fault Fault::ReadErrorAt(uint32_t block) { return BlockFault(block, BlockAccess::Read, drive::kSenseReadError); }
Fault Fault::WriteErrorAt(uint32_t block) { return BlockFault(block, BlockAccess::Write, drive::kSenseWriteError); }
// The empty sense plus CorruptRead make Execute run the read handler and then spoil the block
// instead of failing the command.
Fault Fault::CorruptBlock(uint32_t block) {
    Fault fault = BlockFault(block, BlockAccess::Read, {});
    fault.CorruptRead = true;
    return fault;
}

// Matches by opcode alone; Execute lets the handler run and then caps the bytes reported as moved.
Fault Fault::ShortTransferOf(uint8_t opcode, uint32_t bytes) {
    Fault fault;
    fault.Opcode = opcode;
    fault.ShortTransfer = bytes;
    return fault;
}

// Both forms hold the LBA in bytes 2-5; the 10-byte forms have a 16-bit count in bytes 7-8 and the
// 12-byte forms a 32-bit count in bytes 6-9. Any other opcode returns false and leaves `lba` and
// `count` untouched, so block faults never match it.
bool BlockRange(const uint8_t* cdb, uint32_t& lba, uint32_t& count) {
    switch (cdb[0]) {
        case 0x28:
        case 0x2A:
            lba = ReadBigEndian32(cdb + 2);
            count = ReadBigEndian16(cdb + 7);
            return true;
        case 0xA8:
        case 0xAA:
            lba = ReadBigEndian32(cdb + 2);
            count = ReadBigEndian32(cdb + 6);
            return true;
        default:
            return false;
    }
}

// Copies at most sizeof Cdb bytes; Execute separately rejects CDBs longer than 16 bytes before any
// handler runs.
Command::Command(const ScsiRequest& request, ScsiResult& result) : Request(request), Result(result) {
    if (request.Cdb != nullptr)
        std::memcpy(Cdb, request.Cdb, std::min<size_t>(request.CdbLength, sizeof Cdb));
}

// Keeps the sense in Answered so the command log records it.
void Command::Fail(const Sense& sense) {
    Result.Status = kStatusCheckCondition;
    Answered = sense;
    WriteSense(Result, sense);
}

// The buffer must be data-out and hold at least `size` bytes, or the command fails and nullptr
// tells the handler to stop. Transferred becomes `size`, not the buffer length, so the residual
// reports the unread rest.
const uint8_t* Command::Received(uint64_t size) {
    if (Request.Direction != DataDirection::Out || Request.DataLength < size) {
        Fail(drive::kSenseParameterListLength);
        return nullptr;
    }
    Transferred = static_cast<uint32_t>(size);
    return Request.Data;
}

// A reply to a data-out command carrying data is a field error, and a no-data command drops the
// reply. For data-in the copy is cut to the host's buffer: a 34-byte reply into a 20-byte buffer
// moves 20 bytes.
void Command::Reply(const uint8_t* reply, uint32_t size) {
    if (Request.Direction == DataDirection::Out && Request.DataLength > 0) {
        Fail(drive::kSenseInvalidFieldInCdb);
        return;
    }
    if (Request.Direction != DataDirection::In) return;
    Transferred = std::min(size, Request.DataLength);
    // A request without data may come without a buffer.
    if (Transferred > 0) std::memcpy(Request.Data, reply, Transferred);
}

SimDrive::Impl::Impl(DriveConfig config, platform::IClock* clock)
    : Config(std::move(config)), Clock(clock) {
    // Track at once, multi-session 11b, mode 1 blocks, audio pause 150.
    static const uint8_t page[16] = {0x05, 0x32, 0x01, 0xC4, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x96};
    std::memcpy(WritePage, page, sizeof page);
}

// Creates a default DVD-ROM disc when none is held, so callers that checked DiscLoaded always get
// a disc.
Disc& SimDrive::Impl::HeldDisc() const {
    if (!Medium) Medium = MakeDisc(DiscModel::DvdRom);
    return *Medium;
}

// Returns nullptr without failing the command. Handlers that only describe the drive use it, while
// those that need a usable medium use ReadyDisc.
Disc* SimDrive::Impl::LoadedDisc() {
    return TrayOpen || !Config.DiscLoaded ? nullptr : &HeldDisc();
}

// The checks run in a fixed order and the first that applies wins: tray open, no medium, loading
// delay, then a busy period. Each failure writes its sense and returns nullptr.
Disc* SimDrive::Impl::ReadyDisc(Command& command) {
    if (TrayOpen)
        command.Fail(drive::kSenseTrayOpen);
    else if (!Config.DiscLoaded)
        command.Fail(drive::kSenseNoMedium);
    else if (StillBecomingReady())
        command.Fail(drive::kSenseBecomingReady);
    else if (StillBusy())
        command.Fail(BusySense);
    else
        return LoadedDisc();
    return nullptr;
}

// Without a clock or with zero milliseconds, any busy period ends instead of starting. BusySense
// is what ReadyDisc reports until the time runs out.
void SimDrive::Impl::StartBusy(uint32_t ms, const Sense& sense) {
    Busy = Clock != nullptr && ms > 0;
    if (!Busy) return;
    BusyFrom = Clock->TickCount();
    BusyMs = ms;
    BusySense = sense;
}

// The flag clears itself on the first check after the period ends.
bool SimDrive::Impl::StillBusy() {
    if (!Busy) return false;
    if (Clock->TickCount() - BusyFrom < BusyMs) return true;
    Busy = false;
    return false;
}

// Listed opcodes count as missing even when the table has a handler.
bool SimDrive::Impl::Implements(uint8_t opcode) const {
    const std::vector<uint8_t>& missing = Config.MissingCommands;
    return std::find(missing.begin(), missing.end(), opcode) == missing.end();
}

bool SimDrive::Impl::HasFeature(uint16_t feature) const {
    return std::find(Config.Features.begin(), Config.Features.end(), feature) != Config.Features.end();
}

// Also ends any loading delay or busy period, since they belong to the removed disc.
void SimDrive::Impl::RemoveDisc() {
    Config.DiscLoaded = false;
    Medium.reset();
    BecomingReady = false;
    Busy = false;
}

// Without a clock or a configured delay the disc is ready at once.
void SimDrive::Impl::StartLoading() {
    BecomingReady = Clock != nullptr && Config.BecomingReadyMs > 0;
    if (BecomingReady) LoadedAt = Clock->TickCount();
}

bool SimDrive::Impl::StillBecomingReady() {
    if (!BecomingReady) return false;
    // Unsigned difference: the 32-bit tick count may wrap during the load.
    if (Clock->TickCount() - LoadedAt < Config.BecomingReadyMs) return true;
    BecomingReady = false;
    return false;
}

std::string SimDrive::Impl::Model() const {
    return PadTo(Config.Vendor, 8) + PadTo(Config.Product, 16);
}

// Refills the cached Fw from the configuration on each call and returns a reference to that
// member.
const SimDrive::Firmware& SimDrive::Impl::Snapshot() const {
    EnsureHeldImage();
    Fw.Revision = PadTo(Config.Revision, 4);
    Fw.Code = PadTo(Config.Code, 3);
    Fw.FcCode[0] = Config.FcCode[0];
    Fw.FcCode[1] = Config.FcCode[1];
    return Fw;
}

SimDrive::SimDrive(DriveConfig config, platform::IClock* clock)
    : impl_(new Impl(std::move(config), clock)) {}

SimDrive::~SimDrive() { delete impl_; }

// The observer and the firmware-changed callback are copied under the lock and called outside it,
// so they may call back into the drive without deadlocking on the mutex.
ScsiResult SimDrive::Execute(const ScsiRequest& request) {
    std::shared_ptr<const CommandObserver> observer;
    {
        std::lock_guard<std::mutex> lock(impl_->Mutex);
        observer = impl_->Observer;
    }
    // Sees every request with at least one CDB byte before it is counted, including ones later
    // refused as undeliverable.
    if (observer && request.Cdb != nullptr && request.CdbLength >= 1) (*observer)(request.Cdb, request.CdbLength);
    ScsiResult result;
    std::function<void()> changed;
    {
        std::lock_guard<std::mutex> lock(impl_->Mutex);
        Impl& d = *impl_;
        // Undeliverable requests are counted too, so NthCommand faults count them.
        const uint32_t number = ++d.Count;
        // A request needs 1 to 16 CDB bytes and a buffer whenever it carries data. Otherwise it
        // fails at the transport level and neither a fault nor a handler runs.
        const bool deliverable = request.Cdb != nullptr && request.CdbLength >= 1 &&
                                 request.CdbLength <= 16 &&
                                 (request.DataLength == 0 || request.Data != nullptr);
        Command command(request, result);
        if (!deliverable) {
            result.TransportFailed = true;
            result.AspiStatus = kAspiInvalidRequest;
        } else {
            // The first fault in list order that matches and has reached its NthMatch fires. Each
            // matching fault passed over still counts the match, while faults after the one that
            // fires are not checked.
            auto fired = d.Faults.end();
            for (auto armed = d.Faults.begin(); armed != d.Faults.end(); ++armed) {
                if (!Matches(armed->What, number, command.Cdb)) continue;
                ++armed->Matches;
                if (armed->What.NthMatch && *armed->What.NthMatch != armed->Matches) continue;
                fired = armed;
                break;
            }
            std::optional<Fault> corrupt;
            std::optional<uint32_t> moves;
            // Corrupt-read and short-transfer faults let the handler run and alter its outcome;
            // any other fault replaces the handler's answer with its own statuses and sense.
            if (fired != d.Faults.end() && fired->What.CorruptRead) corrupt = fired->What;
            if (fired != d.Faults.end() && fired->What.ShortTransfer) moves = fired->What.ShortTransfer;
            if (fired != d.Faults.end() && !corrupt && !moves) {
                const Fault& fault = fired->What;
                result.TransportFailed = fault.TransportFailure;
                result.AspiStatus = fault.AspiStatus;
                result.Status = fault.Status;
                command.Answered = fault.SenseData;
                // Sense bytes are written for a check condition or a non-empty sense, never for a
                // transport failure.
                if (!fault.TransportFailure &&
                    (fault.Status == kStatusCheckCondition || !(fault.SenseData == Sense{})))
                    WriteSense(result, fault.SenseData);
            } else if (CommandHandler handler =
                           d.Implements(command.Cdb[0]) ? OpcodeTable()[command.Cdb[0]] : nullptr) {
                // For data-in the handler sees a buffer cut to the short length, so Reply copies
                // only the start. For other directions only the reported count is capped.
                if (moves && request.Direction == DataDirection::In) {
                    // The drive sends its reply; the bus delivers its start.
                    ScsiRequest cut = request;
                    cut.DataLength = std::min(request.DataLength, *moves);
                    Command shortened(cut, result);
                    handler(d, shortened);
                    command.Transferred = shortened.Transferred;
                    command.Answered = shortened.Answered;
                } else {
                    handler(d, command);
                    if (moves) command.Transferred = std::min(command.Transferred, *moves);
                }
                if (corrupt) Corrupt(command, *corrupt->Block);
            } else {
                command.Fail(drive::kSenseInvalidOpcode);
            }
            // A one-shot fault is removed after firing; others stay and keep counting matches.
            if (fired != d.Faults.end() && fired->What.Once) d.Faults.erase(fired);
        }
        result.Residual = request.DataLength - command.Transferred;
        // Data-out payloads are hashed in full but copied only up to LogDataLimit bytes. A
        // capacity of zero keeps nothing even with logging on, and a full log drops its oldest
        // entries first.
        if (d.Logging) {
            LoggedCommand entry;
            entry.Cdb.assign(command.Cdb, command.Cdb + std::min<size_t>(request.CdbLength, 16));
            entry.CdbLength = request.CdbLength;
            entry.Direction = request.Direction;
            entry.DataLength = request.DataLength;
            entry.TimeoutSeconds = request.TimeoutSeconds;
            if (deliverable && request.Direction == DataDirection::Out) {
                entry.DataOutHash = LogHash(request.Data, request.DataLength);
                if (request.DataLength <= d.LogDataLimit)
                    entry.DataOut.assign(request.Data, request.Data + request.DataLength);
            }
            entry.Status = result.Status;
            entry.Answered = command.Answered;
            entry.Transferred = command.Transferred;
            entry.TransportFailed = result.TransportFailed;
            if (d.LogCapacity > 0) {
                while (d.Log.size() >= d.LogCapacity) d.Log.pop_front();
                d.Log.push_back(std::move(entry));
            }
        }
        // Clearing the flag here makes the callback run once per change, after the command and
        // outside the lock.
        if (d.FirmwareChangedPending) {
            d.FirmwareChangedPending = false;
            changed = d.FirmwareChanged;
        }
    }
    if (changed) changed();
    return result;
}

void SimDrive::AddFault(const Fault& fault) {
    std::lock_guard<std::mutex> lock(impl_->Mutex);
    impl_->Faults.push_back({fault, 0});
}

void SimDrive::ClearFaults() {
    std::lock_guard<std::mutex> lock(impl_->Mutex);
    impl_->Faults.clear();
}

std::vector<LoggedCommand> SimDrive::LogSnapshot() const {
    std::lock_guard<std::mutex> lock(impl_->Mutex);
    return {impl_->Log.begin(), impl_->Log.end()};
}

// Shrinking the capacity drops the oldest entries at once; the data limit applies only to entries
// logged later.
void SimDrive::SetLogLimits(size_t capacity, uint32_t dataLimit) {
    std::lock_guard<std::mutex> lock(impl_->Mutex);
    impl_->LogCapacity = capacity;
    impl_->LogDataLimit = dataLimit;
    while (impl_->Log.size() > capacity) impl_->Log.pop_front();
}

void SimDrive::ClearLog() {
    std::lock_guard<std::mutex> lock(impl_->Mutex);
    impl_->Log.clear();
}

uint32_t SimDrive::CommandCount() const {
    std::lock_guard<std::mutex> lock(impl_->Mutex);
    return impl_->Count;
}

void SimDrive::SetLogging(bool on) {
    std::lock_guard<std::mutex> lock(impl_->Mutex);
    impl_->Logging = on;
}

void SimDrive::ObserveCommands(CommandObserver observer) {
    std::lock_guard<std::mutex> lock(impl_->Mutex);
    // An empty function stores nullptr, which Execute treats as no observer. The shared pointer
    // keeps a replaced observer alive for a call already under way.
    impl_->Observer = observer ? std::make_shared<const CommandObserver>(std::move(observer)) : nullptr;
}

const DriveConfig& SimDrive::Config() const { return impl_->Config; }

DriveConfig& SimDrive::MutableConfig() { return impl_->Config; }

bool SimDrive::TrayOpen() const {
    std::lock_guard<std::mutex> lock(impl_->Mutex);
    return impl_->TrayOpen;
}

// Loading with the tray closed starts the loading delay, while unloading ends it. Either way any
// busy period ends.
void SimDrive::InsertDisc(bool loaded) {
    std::lock_guard<std::mutex> lock(impl_->Mutex);
    impl_->Config.DiscLoaded = loaded;
    impl_->Busy = false;
    if (loaded && !impl_->TrayOpen)
        impl_->StartLoading();
    else if (!loaded)
        impl_->BecomingReady = false;
}

void SimDrive::LoadDisc(Disc disc) {
    std::lock_guard<std::mutex> lock(impl_->Mutex);
    impl_->Medium = std::move(disc);
    impl_->Config.DiscLoaded = true;
    impl_->Busy = false;
    if (!impl_->TrayOpen) impl_->StartLoading();
}

// Moves the held disc out only when one is marked loaded, then clears the drive; an empty optional
// means none was loaded.
std::optional<Disc> SimDrive::TakeDisc() {
    std::lock_guard<std::mutex> lock(impl_->Mutex);
    std::optional<Disc> disc;
    if (impl_->Config.DiscLoaded) disc = std::move(impl_->HeldDisc());
    impl_->RemoveDisc();
    return disc;
}

void SimDrive::QueueDisc(Disc disc) {
    std::lock_guard<std::mutex> lock(impl_->Mutex);
    impl_->Queue.push_back(std::move(disc));
}

size_t SimDrive::QueuedDiscs() const {
    std::lock_guard<std::mutex> lock(impl_->Mutex);
    return impl_->Queue.size();
}

std::optional<Disc> SimDrive::LoadedDisc() const {
    std::lock_guard<std::mutex> lock(impl_->Mutex);
    if (!impl_->Config.DiscLoaded) return std::nullopt;
    return impl_->HeldDisc();
}

// The callback runs under the drive's mutex, so it must not call SimDrive methods. It is skipped
// when no disc is loaded.
void SimDrive::ChangeDisc(const std::function<void(Disc&)>& change) {
    std::lock_guard<std::mutex> lock(impl_->Mutex);
    if (impl_->Config.DiscLoaded) change(impl_->HeldDisc());
}

size_t SimDrive::StoredDataBlocks() const {
    std::lock_guard<std::mutex> lock(impl_->Mutex);
    // Reads Medium directly, so a disc still held but marked not loaded still counts; zero without
    // a disc or a block store.
    return impl_->Medium && impl_->Medium->Blocks ? impl_->Medium->Blocks->DataBlocks() : 0;
}

size_t SimDrive::StorageBytes() const {
    std::lock_guard<std::mutex> lock(impl_->Mutex);
    return impl_->Medium && impl_->Medium->Blocks ? impl_->Medium->Blocks->BytesUsed() : 0;
}

const SimDrive::Firmware& SimDrive::FirmwareState() const {
    std::lock_guard<std::mutex> lock(impl_->Mutex);
    return impl_->Snapshot();
}

void SimDrive::OnFirmwareChanged(std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(impl_->Mutex);
    impl_->FirmwareChanged = std::move(callback);
}

}  // namespace sim
