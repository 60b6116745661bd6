// Command blocks of the disc commands, as hosts send them, and reply fields.
#pragma once

#include <cstdint>
#include <vector>

#include "DriveTestSupport.h"
#include "drive/BigEndian.h"
#include "simdrive/Disc.h"

namespace simtest {

// Reads four bytes at `at` as a big-endian number, so `at + 4` must not exceed `d.size()`;
// AddressFaultTest uses it on a command block at offset 2 to get the LBA of READ(10), WRITE(10)
// and WRITE(12) alike.
inline uint32_t Big32(const std::vector<uint8_t>& d, size_t at) { return drive::ReadBigEndian32(d.data() + at); }
inline uint16_t Big16(const std::vector<uint8_t>& d, size_t at) { return drive::ReadBigEndian16(d.data() + at); }

// The starting feature number goes big-endian in bytes 2-3 and the allocation length in bytes 7-8,
// so GetConfiguration(0, 32) ends with bytes 7-8 = 00 20, matching the 32-byte buffer that View
// passes.
inline std::vector<uint8_t> GetConfiguration(uint16_t start, uint16_t allocation, uint8_t rt = 0) {
    return {0x46, rt, static_cast<uint8_t>(start >> 8), static_cast<uint8_t>(start), 0, 0, 0,
            static_cast<uint8_t>(allocation >> 8), static_cast<uint8_t>(allocation), 0};
}
// Byte 8 holds the allocation length 0x34 (52), the same size as the buffer View sends with it.
inline const std::vector<uint8_t> kReadDiscInformation = {0x51, 0, 0, 0, 0, 0, 0, 0, 0x34, 0};
// Byte 1 = 0x01 addresses the track by its number, which goes big-endian in bytes 4-5; the
// allocation length 0xFE (254) matches View's buffer.
inline std::vector<uint8_t> ReadTrackInformation(uint16_t track) {
    return {0x52, 0x01, 0, 0, static_cast<uint8_t>(track >> 8), static_cast<uint8_t>(track), 0, 0, 0xFE, 0};
}
inline const std::vector<uint8_t> kReadAtip = {0x43, 0, 0x04, 0, 0, 0, 0, 0, 0xFE, 0};
// The layer goes in byte 6, the format in byte 7 and the allocation length big-endian in bytes
// 8-9.
inline std::vector<uint8_t> ReadDvdStructure(uint8_t format, uint16_t allocation, uint8_t layer = 0) {
    return {0xAD, 0, 0, 0, 0, 0, layer, format, static_cast<uint8_t>(allocation >> 8),
            static_cast<uint8_t>(allocation), 0, 0};
}
inline const std::vector<uint8_t> kSendWriteProtection = {0xBF, 0, 0, 0, 0, 0, 0, 0xC0, 0, 8, 0, 0};
inline const std::vector<uint8_t> kReadFormatCapacities = {0x23, 0, 0, 0, 0, 0, 0, 0, 0xFE, 0};
inline const std::vector<uint8_t> kReadCapacity = {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0};
inline const std::vector<uint8_t> kModeSense05 = {0x5A, 0, 0x05, 0, 0, 0, 0, 0, 0xFE, 0};
// The parameter list length is only byte 8, so it cannot exceed 255.
inline std::vector<uint8_t> ModeSelect(uint8_t length) { return {0x55, 0x10, 0, 0, 0, 0, 0, 0, length, 0}; }
inline const std::vector<uint8_t> kSynchronizeCache = {0x35, 0x02, 0, 0, 0, 0, 0, 0, 0, 0};
// The track number sits in byte 5, and only its low byte fits.
inline std::vector<uint8_t> CloseTrack(uint8_t track) { return {0x5B, 0x01, 0x01, 0, 0, track, 0, 0, 0, 0}; }
inline const std::vector<uint8_t> kCloseSession = {0x5B, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0};
inline const std::vector<uint8_t> kBlankMinimal = {0xA1, 0x11, 0, 0, 0, 0, 0, 0, 0, 0};
inline const std::vector<uint8_t> kFormatUnit = {0x04, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
inline const std::vector<uint8_t> kQueryVendorFF09 = {0xFF, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xAA};

// The LBA goes big-endian in bytes 2-5 and the block count in byte 8 only, with byte 7 left zero,
// so at most 255 blocks. For example, Read10(16, 16) gives bytes 2-5 = 00 00 00 10 and byte 8 =
// 0x10.
inline std::vector<uint8_t> Read10(uint32_t lba, uint8_t count) {
    return {0x28, 0, static_cast<uint8_t>(lba >> 24), static_cast<uint8_t>(lba >> 16), static_cast<uint8_t>(lba >> 8),
            static_cast<uint8_t>(lba), 0, 0, count, 0};
}
// Only the opcode changes from READ(10), so the LBA and count sit in the same bytes for reads and
// writes.
inline std::vector<uint8_t> Write10(uint32_t lba, uint8_t count) {
    std::vector<uint8_t> cdb = Read10(lba, count);
    cdb[0] = 0x2A;
    return cdb;
}
// The count goes in the low byte of the transfer length (byte 9), and streaming sets 0x80 in byte
// 10; the LBA sits in bytes 2-5, as in READ(10).
inline std::vector<uint8_t> Write12(uint32_t lba, uint8_t count, bool streaming) {
    return {0xAA, 0, static_cast<uint8_t>(lba >> 24), static_cast<uint8_t>(lba >> 16), static_cast<uint8_t>(lba >> 8),
            static_cast<uint8_t>(lba), 0, 0, 0, count, static_cast<uint8_t>(streaming ? 0x80 : 0), 0};
}

// The test pattern of `count` blocks from `lba`.
inline std::vector<uint8_t> Pattern(uint32_t lba, uint32_t count) {
    std::vector<uint8_t> data(count * sim::kBlockBytes);
    // Each block is filled from its own LBA, so a block's bytes do not depend on where a range
    // starts: the second block of Pattern(4, 2) equals Pattern(5, 1).
    for (uint32_t i = 0; i < count; ++i) sim::FillPatternBlock(lba + i, data.data() + i * sim::kBlockBytes);
    return data;
}

// Writes exactly the bytes of Pattern(lba, count), so a later read of the same range can be
// compared against Pattern.
inline Reply WritePattern(sim::SimDrive& drive, uint32_t lba, uint8_t count) {
    return Send(drive, Write10(lba, count), sim::DataDirection::Out, Pattern(lba, count));
}

// What the disc information routines take from the drive.
struct DiscView {
    uint16_t Profile = 0;
    uint8_t Status = 0;        // disc status, READ DISC INFORMATION byte 2 bits 0-1
    bool Erasable = false;
    uint16_t LastTrack = 0;
    uint32_t Capacity = 0;     // start + size of the last track
    uint32_t NextWritable = 0;
    uint32_t Free = 0;
};

// The three queries run in order, and the function returns as soon as one fails, so the later
// fields keep their zero defaults. Profile is taken without checking the GET CONFIGURATION status.
inline DiscView View(sim::SimDrive& drive) {
    DiscView v;
    const Reply config = SendIn(drive, GetConfiguration(0, 32), 32);
    v.Profile = Big16(config.Data, 6);
    const Reply info = SendIn(drive, kReadDiscInformation, 52);
    if (info.Result.Status != sim::kStatusGood) return v;
    v.Status = info.Data[2] & 3;
    v.Erasable = (info.Data[2] & 0x10) != 0;
    // The last track number is split across two bytes, with byte 11 high and byte 6 low; for
    // example, byte 11 = 0x01 and byte 6 = 0x02 give track 0x0102.
    v.LastTrack = static_cast<uint16_t>(info.Data[11] << 8 | info.Data[6]);
    const Reply track = SendIn(drive, ReadTrackInformation(v.LastTrack), 254);
    if (track.Result.Status != sim::kStatusGood) return v;
    // Track start (bytes 8-11) plus track size (bytes 24-27).
    v.Capacity = Big32(track.Data, 8) + Big32(track.Data, 24);
    v.NextWritable = Big32(track.Data, 12);
    v.Free = Big32(track.Data, 16);
    return v;
}

// Leaving `status` empty and `tracks` at 0 hands them to MakeDisc unchanged, so MakeDisc decides
// what those defaults mean.
inline sim::Disc DiscOf(sim::DiscModel model, std::optional<sim::DiscState> status = std::nullopt, unsigned tracks = 0) {
    sim::DiscSetup setup;
    setup.Model = model;
    setup.Status = status;
    setup.Tracks = tracks;
    return sim::MakeDisc(setup);
}

}  // namespace simtest
