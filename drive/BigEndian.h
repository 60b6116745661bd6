// Big-endian fields: every multi-byte field of a command block, a reply, a
// parameter list or a disc structure, most significant byte first.  The
// drive layer reads replies and fills blocks with these, and the simulated
// drive reads blocks and fills replies with the same.
#pragma once

#include <cstdint>

namespace drive {

// (b0 << 24) | (b1 << 16) | (b2 << 8) | b3
constexpr uint32_t ReadBigEndian32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}
// (b0 << 8) | b1
constexpr uint16_t ReadBigEndian16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]); }

constexpr void PutBigEndian32(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}
constexpr void PutBigEndian16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

}  // namespace drive
