/*
 * Implements the drive command routines declared in drive/Mmc.h. Each routine copies a 12-byte
 * command template into a Block, patches the bytes that depend on its arguments and hands the
 * block to Send. Send checks the buffer, calls SendDriveCommand and turns statuses that brought no
 * sense into a code in the sense bytes. Query wraps Send for replies and zeroes the bytes asked
 * for first. SenseWriteParameters, SelectPage and SenseAndSelect form the sense, patch and
 * select-back sequence that SetWriteParameters and SelectWriteParameters use. CloseTrackSession
 * runs that sequence itself and falls back to WaitUntilReady when no select went through.
 */
#include "drive/Mmc.h"

#include <algorithm>
#include <cstring>

#include "drive/BigEndian.h"
#include "drive/Reply.h"
#include "platform/PassThrough.h"
#include "platform/TestPattern.h"
#include "platform/Win.h"

namespace drive {

// SetWriteParameters uses this for CdR and CdRw. It replaces bytes 0-23 of the sensed page, and
// SenseAndSelect then selects a fixed 60-byte list instead of the sensed length.
const WriteParametersTemplate kCdTrackAtOnceTemplate = {{
    0x00, 0x3A, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x05, 0x32, 0x41, 0xC4, 0x08, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x96,
}};
// Used for DvdR, DvdRw and DvdRDl with 12-byte MODE SENSE and MODE SELECT blocks. The patched page
// goes back at the length the drive sensed.
const WriteParametersTemplate kDvdRIncrementalTemplate = {{
    0x00, 0x3A, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x05, 0x32, 0x60, 0xC5, 0x0A, 0x10, 0x00, 0x00,  //
    0x20, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x96,
}};
// Applied only by CloseTrackSession for DvdR, which then ORs C0h into buffer byte 11.
const WriteParametersTemplate kDvdRCloseTemplate = {{
    0x00, 0x00, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x05, 0x32, 0x60, 0x05, 0x0A, 0x10, 0x00, 0x00,  //
    0x20, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x96,
}};

const WriteParametersTemplate kDvdPlusRwFormatTemplate = {{
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x05, 0x32, 0x01, 0xC4, 0x08, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x96,
}};

// FormatUnit copies one of these lists into the buffer's first 12 bytes and sets bit 1 of byte 1
// again before sending it.
const FormatParameterList kDvdRwQuickFormatList = {
    {0x00, 0x82, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x54, 0x00, 0x00, 0x10}};
const FormatParameterList kDvdPlusRwFormatList = {
    {0x00, 0x82, 0x00, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0x98, 0x00, 0x00, 0x00}};

namespace {

using Template = uint8_t[12];

// Command block templates are 12 bytes each. A shorter initializer leaves the remaining bytes
// zero, and each routine sends only the first `length` bytes it passes to Send (6, 10 or 12).
constexpr Template kInquiryBlock = {0x12, 0x00, 0x00, 0x00, 0x24, 0x00};
constexpr Template kInquiryDriveCodesBlock = {0x12, 0x00, 0x00, 0x00, 0x60, 0x00};
// An all-zero block shared by the three TEST UNIT READY forms, sent as 6, 6 and 12 bytes.
constexpr Template kTestUnitReadyBlock = {};
constexpr Template kReadDiscInformationBlock = {0x51, 0, 0, 0, 0, 0, 0, 0, 0x34, 0};
constexpr Template kReadTrackInformationBlock = {0x52, 0x01, 0, 0, 0, 0, 0, 0, 0xFE, 0};
constexpr Template kReadAtipBlock = {0x43, 0x00, 0x04, 0, 0, 0, 0, 0, 0xFE, 0};
// ReadWriteProtection and ReadProtectionStatus send this same block and differ only in the data
// length they ask for.
constexpr Template kWriteProtectionBlock = {0xAD, 0, 0, 0, 0, 0, 0, 0xC0, 0x00, 0x08, 0, 0};
// ReadDvdStructure overwrites bytes 2-9 from its arguments, so the values given here for bytes 8-9
// never reach the drive.
constexpr Template kReadDvdStructureBlock = {0xAD, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x04, 0, 0};
constexpr Template kGetConfigurationBlock = {0x46, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// QueryFeature patches only bytes 2-3 of this block and keeps its byte 8. GetConfiguration uses
// the template above and also fills bytes 7-8.
constexpr Template kHasFeatureBlock = {0x46, 0, 0, 0, 0, 0, 0, 0, 0xFE, 0};
constexpr Template kReadFormatCapacitiesBlock = {0x23, 0, 0, 0, 0, 0, 0, 0, 0xFE, 0};
constexpr Template kVendorFF09Block = {0xFF, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xAA};
constexpr Template kStartStopBlock = {0x1B, 0, 0, 0, 0, 0};
constexpr Template kRead10Block = {0x28, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr Template kWrite10Block = {0x2A, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr Template kWrite12Block = {0xAA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr Template kSynchronizeCacheBlock = {0x35, 0x02, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr Template kModeSenseBlock = {0x5A, 0x00, 0x05, 0, 0, 0, 0, 0, 0xFE, 0};
// SelectPage overwrites bytes 7-8 with the list length before each send.
constexpr Template kModeSelectBlock = {0x55, 0x10, 0, 0, 0, 0, 0, 0, 0x3C, 0};
constexpr Template kCloseTrackSessionBlock = {0x5B, 0x01, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr Template kReadCapacityBlock = {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr Template kSendProtectionBlock = {0xBF, 0, 0, 0, 0, 0, 0, 0xC0, 0x00, 0x08, 0, 0};
constexpr Template kBlankBlock = {0xA1, 0x11, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr Template kFormatUnitBlock = {0x04, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The data length of most queries. It also bounds SensedPageLength and the list that
// FormatCapacityBlocks reads.
constexpr uint32_t kShortReply = 254;
constexpr uint32_t kDiscInformationLength = 52;
constexpr uint32_t kReadinessLength = 14;
// LoadEjectTray declares this length with DataUse::None. No count is checked, but Send still
// refuses any buffer smaller than 1000 bytes.
constexpr uint32_t kTrayLength = 1000;
// ReadWriteProtection asks for this many bytes, so it needs a buffer of at least 65,536 bytes
// (kDiscInfoBufferSize).
constexpr uint32_t kStructureLength = 65536;
constexpr uint32_t kCapacityLength = 8;
// The sensed page from the header on: the templates replace bytes 0-23.
constexpr uint32_t kTemplateLength = sizeof(WriteParametersTemplate::Bytes);

// A mutable copy of a template, so that routines can patch argument bytes without touching the
// constexpr tables.
struct Block {
    uint8_t Bytes[12];
    explicit Block(const Template& t) { std::memcpy(Bytes, t, sizeof Bytes); }
};

// Writes the marker into byte 2, 0 into byte 12 and the status into byte 13. GetSenseCode then
// reads, for example, FF00FEh after a short transfer.
void RecordNoSense(std::span<uint8_t> buffer, uint8_t status) {
    PutSense(buffer.data(), {kNoSenseMarker, 0, status});
}

// A command the layer does not send: the not-sent code where there is room.
uint8_t NotSent(std::span<uint8_t> buffer) {
    // A buffer below kMinimumBuffer gets no code written, but the caller still receives
    // kStatusNotSent.
    if (buffer.size() >= kMinimumBuffer) RecordNoSense(buffer, kStatusNotSent);
    return kStatusNotSent;
}

// What a command's data is for: nothing the caller uses (the lengths a few
// commands declare move nothing), every byte (blocks read or written, data
// sent), or a reply that may be shorter than asked.
enum class DataUse { None, Whole, Reply };

// Sends one block.  Refuses a buffer that cannot take the data or the sense
// bytes; leaves the no-sense code after any status that brought no sense,
// and the short-transfer code after a good one that did not move the whole
// of data the command needs.  For a reply, `moved` receives the bytes that
// came.
uint8_t Send(uint32_t slot, const Block& block, uint8_t length, std::span<uint8_t> buffer,
             uint32_t dataLength, Direction direction, DataUse use, uint32_t* moved = nullptr) {
    // Cleared first so that every early return, and every status but good, reports no bytes
    // received.
    if (moved != nullptr) *moved = 0;
    // Both checks come before anything is sent. For example, LoadEjectTray with a 254-byte buffer
    // is refused here because 1000 > 254.
    if (buffer.size() < kMinimumBuffer || dataLength > buffer.size()) return NotSent(buffer);
    uint32_t transferred = 0;
    uint8_t status =
        SendDriveCommand(slot, block.Bytes, length, buffer.data(), dataLength, direction, &transferred);
    // Only a Whole command turns a good status with a count other than the one asked into
    // kStatusShortTransfer. None and Reply keep good.
    if (status == kStatusGood && use == DataUse::Whole && transferred != dataLength)
        status = kStatusShortTransfer;
    // A check condition keeps the drive's own sense bytes. Every other failing status, including
    // the short transfer just set, gets the no-sense code, and a good status leaves the buffer
    // alone.
    if (status != kStatusGood && status != kStatusCheckCondition) RecordNoSense(buffer, status);
    // A carrier that cannot count says only that less came: the cleared
    // bytes then read as zero up to the length asked.
    if (moved != nullptr && status == kStatusGood)
        *moved = transferred == kTransferNotCounted ? dataLength : std::min(transferred, dataLength);
    return status;
}

// A query: the bytes it asks for are cleared first, so what the drive does not
// send reads as zero.
uint8_t Query(uint32_t slot, const Block& block, uint8_t length, std::span<uint8_t> buffer,
              uint32_t dataLength, uint32_t* moved = nullptr, DataUse use = DataUse::Reply) {
    // Clears max(dataLength, 14) bytes, capped at the buffer size, so even a short query wipes
    // stale sense bytes 2, 12 and 13. READ CAPACITY (8 bytes) therefore clears 14. A buffer below
    // kMinimumBuffer is left untouched, and Send then refuses it.
    if (buffer.size() >= kMinimumBuffer)
        std::memset(buffer.data(), 0, std::min<size_t>(buffer.size(), std::max(dataLength, 14u)));
    return Send(slot, block, length, buffer, dataLength, Direction::In, use, moved);
}

// The count is at most 255, so the result is at most 522,240 bytes and cannot overflow.
uint32_t BlockBytes(uint8_t count) { return static_cast<uint32_t>(count) * kBlockSize; }

// blockLength selects the 10- or 12-byte form of the same MODE SENSE. 254 bytes are always asked
// for, so the buffer holds at least that much after a good answer.
uint8_t SenseWriteParameters(uint32_t slot, uint8_t blockLength, std::span<uint8_t> buffer,
                             uint32_t* moved) {
    return Query(slot, Block(kModeSenseBlock), blockLength, buffer, kShortReply, moved);
}

// The list must fit the buffer: Send refuses a listLength larger than buffer.size().
uint8_t SelectPage(uint32_t slot, uint8_t blockLength, uint32_t listLength,
                   std::span<uint8_t> buffer) {
    // Bytes 7-8 carry the length: a longer list cannot be asked for.
    if (listLength > 0xFFFF) return NotSent(buffer);
    Block block(kModeSelectBlock);
    PutBigEndian16(&block.Bytes[7], static_cast<uint16_t>(listLength));
    return Send(slot, block, blockLength, buffer, listLength, Direction::Out, DataUse::Whole);
}

// Called only after a good 254-byte MODE SENSE, so the buffer always has the 24 bytes this
// overwrites.
void ApplyTemplate(const WriteParametersTemplate& t, std::span<uint8_t> buffer) {
    std::memcpy(buffer.data(), t.Bytes, sizeof t.Bytes);
}

// The sense-and-select pair of the write parameters page.  The sensed page is
// selected back only when its length fits what came back; image, when given,
// replaces its first 24 bytes, and fixedLength, when not 0, is the list
// length selected instead of the sensed one.
uint8_t SenseAndSelect(uint32_t slot, uint8_t blockLength, const WriteParametersTemplate* image,
                       uint32_t fixedLength, std::span<uint8_t> buffer) {
    uint32_t moved = 0;
    const uint8_t sensed = SenseWriteParameters(slot, blockLength, buffer, &moved);
    if (sensed != kStatusGood) return sensed;
    // Only the bytes that moved are measured. A page whose declared length exceeds them, or is
    // under 24 bytes, gives 0 and is never patched or selected.
    const uint32_t pageLength = SensedPageLength(ReplyBytes(buffer, moved));
    if (pageLength == 0) return NotSent(buffer);
    // The template also replaces header bytes 0-1, but the length selected is still pageLength or
    // fixedLength, never the template's own header value.
    if (image != nullptr) ApplyTemplate(*image, buffer);
    return SelectPage(slot, blockLength, fixedLength != 0 ? fixedLength : pageLength, buffer);
}

}  // namespace

void RecordShortReply(std::span<uint8_t> buffer) {
    if (buffer.size() >= kMinimumBuffer) RecordNoSense(buffer, kStatusShortTransfer);
}

void PutSenseCode(std::span<uint8_t> buffer, uint32_t code) {
    if (buffer.size() >= kMinimumBuffer) PutSense(buffer.data(), Sense::FromCode(code));
}

// A 6-byte block asking for 36 bytes. A shorter reply is allowed, and moved tells how much came.
uint8_t Inquiry(uint32_t slot, std::span<uint8_t> buffer, uint32_t* moved) {
    return Query(slot, Block(kInquiryBlock), 6, buffer, 36, moved);
}

// DataUse::None: the 254 bytes only require a buffer that large, and no transfer count is checked.
uint8_t TestUnitReady(uint32_t slot, std::span<uint8_t> buffer) {
    return Send(slot, Block(kTestUnitReadyBlock), 6, buffer, kShortReply, Direction::In, DataUse::None);
}

bool IsUnitReady(uint32_t slot, std::span<uint8_t> buffer) {
    return TestUnitReady(slot, buffer) == kStatusGood;
}

// The caller's dataLength is what must fit the buffer. The template keeps its own allocation byte
// whatever dataLength is.
uint8_t InquiryDriveCodes(uint32_t slot, uint32_t dataLength, std::span<uint8_t> buffer) {
    return Query(slot, Block(kInquiryDriveCodesBlock), 12, buffer, dataLength);
}

uint8_t TestUnitReadyWithoutData(uint32_t slot, std::span<uint8_t> buffer) {
    return Send(slot, Block(kTestUnitReadyBlock), 6, buffer, 0, Direction::In, DataUse::None);
}

uint8_t TestUnitReady12(uint32_t slot, std::span<uint8_t> buffer) {
    return Send(slot, Block(kTestUnitReadyBlock), 12, buffer, kReadinessLength, Direction::In, DataUse::None);
}

// The LBA goes big-endian into bytes 2-5 and the count into byte 8. For example, count 16 requires
// exactly 32,768 bytes to move, or the status becomes kStatusShortTransfer.
uint8_t Read10(uint32_t slot, uint32_t lba, uint8_t count, std::span<uint8_t> buffer) {
    Block block(kRead10Block);
    PutBigEndian32(&block.Bytes[2], lba);
    block.Bytes[8] = count;
    return Send(slot, block, 10, buffer, BlockBytes(count), Direction::In, DataUse::Whole);
}

uint8_t Write10(uint32_t slot, uint32_t lba, uint8_t count, std::span<uint8_t> buffer) {
    Block block(kWrite10Block);
    PutBigEndian32(&block.Bytes[2], lba);
    block.Bytes[8] = count;
    return Send(slot, block, 10, buffer, BlockBytes(count), Direction::Out, DataUse::Whole);
}

// Only byte 9 of the transfer length is filled, so bytes 6-8 stay zero. The streaming flag sets
// bit 7 of byte 10.
uint8_t Write12(uint32_t slot, uint32_t lba, uint8_t count, uint8_t streaming,
                std::span<uint8_t> buffer) {
    Block block(kWrite12Block);
    PutBigEndian32(&block.Bytes[2], lba);
    block.Bytes[9] = count;
    block.Bytes[10] = streaming != 0 ? 0x80 : 0x00;
    return Send(slot, block, 12, buffer, BlockBytes(count), Direction::Out, DataUse::Whole);
}

uint8_t SynchronizeCache(uint32_t slot, std::span<uint8_t> buffer) {
    return Send(slot, Block(kSynchronizeCacheBlock), 10, buffer, 0, Direction::In, DataUse::None);
}

uint8_t LoadEjectTray(uint32_t slot, uint8_t open, std::span<uint8_t> buffer) {
    Block block(kStartStopBlock);
    // Per the header, 2 ejects; any nonzero open sends 02h and 0 sends 03h.
    block.Bytes[4] = open != 0 ? 0x02 : 0x03;
    return Send(slot, block, 6, buffer, kTrayLength, Direction::In, DataUse::None);
}

uint8_t StartStopUnit(uint32_t slot, uint8_t byte4, std::span<uint8_t> buffer) {
    Block block(kStartStopBlock);
    block.Bytes[4] = byte4;
    return Send(slot, block, 6, buffer, 0, Direction::In, DataUse::None);
}

// The allocation length is both the block's bytes 7-8 and the data length, so the buffer must hold
// it.
bool GetConfiguration(uint32_t slot, uint16_t startingFeature, uint16_t allocationLength,
                      std::span<uint8_t> buffer, uint32_t* moved) {
    Block block(kGetConfigurationBlock);
    PutBigEndian16(&block.Bytes[2], startingFeature);
    PutBigEndian16(&block.Bytes[7], allocationLength);
    return Query(slot, block, 10, buffer, allocationLength, moved) == kStatusGood;
}

FeatureAnswer QueryFeature(uint32_t slot, uint16_t feature, uint16_t currentProfile, std::span<uint8_t> buffer) {
    Block block(kHasFeatureBlock);
    PutBigEndian16(&block.Bytes[2], feature);
    uint32_t moved = 0;
    // A failed query leaves its code in the buffer. Only a good status gets as far as the length
    // checks.
    if (Query(slot, block, 10, buffer, kShortReply, &moved) != kStatusGood) return FeatureAnswer::Failed;
    // The header (8 bytes) says how much follows; a descriptor it counts
    // must have come at least as far as its feature code.
    constexpr uint32_t kHeader = 8;
    constexpr uint32_t kFeatureCodeEnd = kHeader + 2;
    // The 32-bit data length does not count its own four bytes, hence the +4. It is widened to 64
    // bits so FFFFFFFFh plus 4 does not wrap.
    const uint64_t counted = uint64_t{ReadBigEndian32(buffer.data())} + 4u;
    // Example: data length 4 gives counted 8, a header with no descriptor, which needs only 8
    // bytes. Data length 8 gives counted 12, so 9 bytes moved is short and answers Failed.
    if (moved < kHeader || (counted > kHeader && moved < kFeatureCodeEnd)) {
        RecordShortReply(buffer);
        return FeatureAnswer::Failed;
    }
    // The reply holds the bytes its data length counts, within what came.
    const Reply reply(buffer, moved, static_cast<size_t>(counted));
    // Feature 0 accepts whatever descriptor comes first. Any other feature answers Absent, not
    // Failed, when bytes 8-9 are not held or name another code.
    if (feature != 0) {
        if (!reply.Holds(8, 2) || reply.Word16(8) != feature) return FeatureAnswer::Absent;
    }
    // Profiles 1Ah, 1Bh, 2Ah and 2Bh (DVD+R and DVD+RW) also need bit 0 of the descriptor's byte
    // 12 before answering Present.
    const bool dvdPlus = currentProfile == 0x1A || currentProfile == 0x1B ||
                         currentProfile == 0x2A || currentProfile == 0x2B;
    if (dvdPlus && (reply.Byte(12) & 0x01) == 0) return FeatureAnswer::Absent;
    return FeatureAnswer::Present;
}

bool HasFeature(uint32_t slot, uint16_t feature, uint16_t currentProfile, std::span<uint8_t> buffer) {
    return QueryFeature(slot, feature, currentProfile, buffer) == FeatureAnswer::Present;
}

bool ReadFormatCapacities(uint32_t slot, std::span<uint8_t> buffer, uint32_t* moved) {
    return Query(slot, Block(kReadFormatCapacitiesBlock), 10, buffer, kShortReply, moved) == kStatusGood;
}

bool ReadDvdStructure(uint32_t slot, uint32_t address, uint8_t layer, uint8_t format,
                      uint16_t allocationLength, std::span<uint8_t> buffer, uint32_t* moved) {
    Block block(kReadDvdStructureBlock);
    PutBigEndian32(&block.Bytes[2], address);
    block.Bytes[6] = layer;
    block.Bytes[7] = format;
    PutBigEndian16(&block.Bytes[8], allocationLength);
    return Query(slot, block, 12, buffer, allocationLength, moved) == kStatusGood;
}

uint8_t ReadDiscInformationCommand(uint32_t slot, std::span<uint8_t> buffer, uint32_t* moved) {
    return Query(slot, Block(kReadDiscInformationBlock), 10, buffer, kDiscInformationLength, moved);
}

uint8_t ReadTrackInformation(uint32_t slot, uint16_t track, std::span<uint8_t> buffer, uint32_t* moved) {
    Block block(kReadTrackInformationBlock);
    PutBigEndian16(&block.Bytes[4], track);
    return Query(slot, block, 10, buffer, kShortReply, moved);
}

uint8_t ReadAtip(uint32_t slot, std::span<uint8_t> buffer, uint32_t* moved) {
    return Query(slot, Block(kReadAtipBlock), 10, buffer, kShortReply, moved);
}

uint8_t ReadWriteProtection(uint32_t slot, std::span<uint8_t> buffer, uint32_t* moved) {
    return Query(slot, Block(kWriteProtectionBlock), 12, buffer, kStructureLength, moved);
}

uint8_t ReadProtectionStatus(uint32_t slot, std::span<uint8_t> buffer) {
    return Query(slot, Block(kWriteProtectionBlock), 12, buffer, kProtectionStatusLength, nullptr, DataUse::Whole);
}

uint8_t SendProtectionStatus(uint32_t slot, std::span<uint8_t> buffer) {
    return Send(slot, Block(kSendProtectionBlock), 12, buffer, kProtectionStatusLength, Direction::Out, DataUse::Whole);
}

// A status shorter than 2 bytes is not protected. Otherwise byte 4 is read within 8 bytes and
// within the data length plus 2: 02h gives yes, 01h gives no.
bool IsWriteProtected(std::span<const uint8_t> status) {
    if (status.size() < 2) return false;
    const Reply reply(status, kProtectionStatusLength, ReadBigEndian16(status.data()) + 2u);
    return reply.Byte(4) > 1;
}

uint8_t ReadCapacity(uint32_t slot, std::span<uint8_t> buffer, uint32_t* moved) {
    return Query(slot, Block(kReadCapacityBlock), 10, buffer, kCapacityLength, moved);
}

uint32_t FormatCapacityBlocks(std::span<const uint8_t> reply) {
    if (reply.size() < 4) return 0;
    // The list length sits in byte 3, after the 4-byte header. The view is bounded by 254 bytes
    // and by that length plus 4.
    const size_t listLength = reply[3];
    const Reply list(reply, kShortReply, listLength + 4);
    const size_t descriptors = listLength / 8;
    if (descriptors == 0) return 0;
    // Example: list length 8 gives one descriptor and bytes 4-7. List length 16 gives two and
    // bytes 12-15, the block count of the descriptor after the first. Lengths under 8 give 0.
    return descriptors == 1 ? list.Word32(4) : list.Word32(12);
}

bool QueryVendorFF09(uint32_t slot, std::span<uint8_t> buffer) {
    // Drives that do not answer it lose only their drive-specific line, so a
    // host that may not send it says so once instead of failing each time.
    const platform::OptionalQuery optional;
    uint32_t moved = 0;
    if (Query(slot, Block(kVendorFF09Block), 12, buffer, kShortReply, &moved) != kStatusGood) return false;
    // Reads bytes 0-1 only within the bytes that came. A reply shorter than that reads through the
    // zeros Query cleared.
    return Reply(buffer, moved, 2).Word16(0) != 0;
}

uint8_t ModeSense(uint32_t slot, std::span<uint8_t> buffer, uint32_t* moved) {
    return SenseWriteParameters(slot, 10, buffer, moved);
}

// The caller passes only the bytes that moved, so the length is checked against them and against
// 254. Example: bytes 0-1 of 0036h give 56, valid when at least 56 bytes came.
uint32_t SensedPageLength(std::span<const uint8_t> buffer) {
    if (buffer.size() < 2) return 0;
    const uint32_t length = ReadBigEndian16(buffer.data()) + 2u;
    if (length > std::min<size_t>(kShortReply, buffer.size()) || length < kTemplateLength) return 0;
    return length;
}

uint8_t ModeSelect(uint32_t slot, uint32_t listLength, std::span<uint8_t> buffer) {
    return SelectPage(slot, 10, listLength, buffer);
}

uint8_t SelectWriteParameters(uint32_t slot, const WriteParametersTemplate& image,
                              std::span<uint8_t> buffer) {
    // A 10-byte block, with the list selected at its sensed length because fixedLength is 0.
    return SenseAndSelect(slot, 10, &image, 0, buffer);
}

uint8_t SetWriteParameters(uint32_t slot, MediaKind kind, std::span<uint8_t> buffer) {
    uint8_t blockLength = 10;
    const WriteParametersTemplate* image = nullptr;
    switch (kind) {
        case MediaKind::CdR:
        case MediaKind::CdRw:
            image = &kCdTrackAtOnceTemplate;
            break;
        case MediaKind::DvdR:
        case MediaKind::DvdRw:
        case MediaKind::DvdRDl:
            image = &kDvdRIncrementalTemplate;
            blockLength = 12;
            break;
        case MediaKind::DvdPlusR:
        case MediaKind::DvdPlusRw:
        case MediaKind::DvdPlusRDl:
        // The DVD+ kinds and DVD-RAM pass no image: the page is sensed and selected back unchanged
        // at its sensed length.
        case MediaKind::DvdRam:
            break;
        default:
            // Nothing is sent for any other kind, including None.
            return 0;
    }
    // The CD template selects a fixed 60-byte list; the others select the page
    // as long as the drive sensed it.
    const uint32_t fixedLength = image == &kCdTrackAtOnceTemplate ? 60 : 0;
    return SenseAndSelect(slot, blockLength, image, fixedLength, buffer);
}

uint8_t CloseTrackSession(uint32_t slot, MediaKind kind, uint8_t closeTrack, uint8_t track,
                          std::span<uint8_t> buffer) {
    // The multi-session field is set to 11b before closing, so that what
    // follows the closed session stays writable.  A page that cannot be
    // sensed is not selected; when no select went through, the drive may be
    // busy, and it is waited for before the close goes out all the same.
    bool selected = false;
    uint32_t moved = 0;
    if (ModeSense(slot, buffer, &moved) == kStatusGood) {
        const uint32_t listLength = SensedPageLength(ReplyBytes(buffer, moved));
        if (listLength != 0) {
            // For DvdR the template first replaces bytes 0-23. Other kinds keep the low six bits
            // of byte 11 and set the top two.
            if (kind == MediaKind::DvdR) {
                ApplyTemplate(kDvdRCloseTemplate, buffer);
                buffer[11] |= 0xC0;
            } else {
                buffer[11] = static_cast<uint8_t>((buffer[11] & 0x3F) | 0xC0);
            }
            selected = ModeSelect(slot, listLength, buffer) == kStatusGood;
        }
    }
    // Reached when the sense failed, its length was refused or the select failed. The wait's
    // result is not used, and the close is sent regardless.
    if (!selected) {
        ReadyWait wait;
        wait.PollMs = kBeforeClosePollMs;
        wait.BoundMs = kCloseWaitBoundMs;
        wait.KeepWaiting = kSensesWhileWorking;
        WaitUntilReady(slot, wait, buffer);
    }
    Block block(kCloseTrackSessionBlock);
    // A nonzero closeTrack sends 01h with the track number in byte 5. Otherwise 02h is sent, and
    // track is ignored.
    if (closeTrack != 0) {
        block.Bytes[2] = 0x01;
        block.Bytes[5] = track;
    } else {
        block.Bytes[2] = 0x02;
    }
    return Send(slot, block, 10, buffer, 0, Direction::Out, DataUse::None);
}

uint8_t Blank(uint32_t slot, std::span<uint8_t> buffer) {
    return Send(slot, Block(kBlankBlock), 10, buffer, kShortReply, Direction::In, DataUse::None);
}

// Without a list, listLength stays 0 and the block still goes out, with no data and the buffer
// unwritten.
uint8_t FormatUnit(uint32_t slot, const FormatParameterList* list, std::span<uint8_t> buffer) {
    uint32_t listLength = 0;
    if (list != nullptr) {
        listLength = sizeof list->Bytes;
        // A buffer too small for the sense bytes is refused by Send below.
        if (buffer.size() >= kMinimumBuffer) {
            std::memcpy(buffer.data(), list->Bytes, listLength);
            buffer[1] |= 0x02;  // immediate
        }
    }
    return Send(slot, Block(kFormatUnitBlock), 12, buffer, listLength, Direction::Out, DataUse::Whole);
}

ReadyResult WaitUntilReady(uint32_t slot, const ReadyWait& wait, std::span<uint8_t> buffer) {
    // The elapsed time is taken as an unsigned difference, so it stays correct when the
    // millisecond counter wraps.
    const uint32_t start = win::timeGetTime();
    for (;;) {
        if (wait.EachPoll) wait.EachPoll();
        const uint8_t status = wait.Ask ? wait.Ask(buffer) : TestUnitReady(slot, buffer);
        if (status == kStatusGood) return ReadyResult::Ready;
        // Read from whatever the question left, which includes the no-sense codes Send records
        // (marker in the key byte, 0 in the ASC).
        const uint16_t keyAsc = GetSenseKeyAsc(buffer);
        // A non-ready answer outside KeepWaiting ends the wait before Cancel or the bound is
        // looked at. An empty KeepWaiting ends it at the first answer that is not good.
        if (std::ranges::none_of(wait.KeepWaiting, [&](Sense s) { return s.KeyAsc() == keyAsc; }))
            return ReadyResult::OtherSense;
        if (wait.Cancel != nullptr && wait.Cancel->load() != 0) return ReadyResult::Cancelled;
        // A BoundMs of 0 ends the wait after the first answer that is not ready but still one to
        // wait on.
        if (win::timeGetTime() - start >= wait.BoundMs) return ReadyResult::BoundReached;
        // A wait that did not sleep would never see a simulated clock move.
        const uint32_t pause = std::max<uint32_t>(wait.PollMs, 1);
        if (!wait.Pause)
            win::Sleep(pause);
        else if (!wait.Pause(pause))
            return ReadyResult::Cancelled;
    }
}

// Each FillPatternBlock call then fills exactly one 2048-byte block of the buffer.
static_assert(kBlockSize == platform::kPatternBlockBytes);

PATTERN_FILL_CLONES
bool FillTestPattern(uint32_t startLba, uint8_t count, std::span<uint8_t> buffer) {
    // At least 4 bytes, because bytes 0-3 are always cleared. Count 0 then needs a 4-byte buffer,
    // and count 3 needs 6,144 bytes.
    const size_t bytes = std::max<size_t>(BlockBytes(count), 4);
    // The size check comes before any write, so a refused call leaves the buffer as it was.
    if (bytes > buffer.size()) return false;
    std::memset(buffer.data(), 0, 4);
    for (uint32_t i = 0; i < count; ++i)
        platform::FillPatternBlock(startLba + i, buffer.data() + static_cast<size_t>(i) * kBlockSize);
    return true;
}

bool BlockHoldsTestPattern(uint32_t lba, std::span<const uint8_t> block) {
    return block.size() >= kBlockSize && platform::IsPatternBlock(lba, block.data());
}

Sense GetSense(std::span<const uint8_t> buffer) {
    // A buffer too small to hold sense bytes reads as a default Sense rather than past its end.
    return buffer.size() < kMinimumBuffer ? Sense{} : ReadSense(buffer.data());
}

uint32_t GetSenseCode(std::span<const uint8_t> buffer) { return GetSense(buffer).Code(); }

uint16_t GetSenseKeyAsc(std::span<const uint8_t> buffer) { return GetSense(buffer).KeyAsc(); }

}  // namespace drive
