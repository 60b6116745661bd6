// Sense data: what a drive answers with CHECK CONDITION, the forms the
// programs read it in, and the senses they name.  The drive layer reads
// these, the diagnostic program waits on them and logs them, and the
// simulated drive answers with them.
#pragma once

#include <cstdint>

namespace drive {

// Where fixed-format sense data (response code 70h) holds the three fields;
// the drive layer leaves them at the same places of the caller's buffer.
inline constexpr uint32_t kSenseKeyByte = 2;
inline constexpr uint32_t kSenseAscByte = 12;
inline constexpr uint32_t kSenseAscqByte = 13;

struct Sense {
    uint8_t Key = 0;  // whole byte 2, flag bits included
    uint8_t Asc = 0;
    uint8_t Ascq = 0;

    // The error code the programs record and log ("%06X"):
    // (byte 2 << 16) | (ASC << 8) | ASCQ.
    constexpr uint32_t Code() const { return uint32_t{Key} << 16 | uint32_t{Asc} << 8 | Ascq; }
    // The form waits compare, any ASCQ: (byte 2 << 8) | ASC.
    constexpr uint16_t KeyAsc() const { return static_cast<uint16_t>(Key << 8 | Asc); }
    // The sense key without the flag bits of byte 2.
    constexpr uint8_t SenseKey() const { return Key & 0x0F; }
    static constexpr Sense FromCode(uint32_t code) {
        return {static_cast<uint8_t>(code >> 16), static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
    }
    bool operator==(const Sense&) const = default;
};

// The three fields of a sense area of at least 14 bytes.
constexpr Sense ReadSense(const uint8_t* area) {
    return {area[kSenseKeyByte], area[kSenseAscByte], area[kSenseAscqByte]};
}
constexpr void PutSense(uint8_t* area, Sense sense) {
    area[kSenseKeyByte] = sense.Key;
    area[kSenseAscByte] = sense.Asc;
    area[kSenseAscqByte] = sense.Ascq;
}

inline constexpr uint8_t kSenseKeyIllegalRequest = 0x05;

inline constexpr Sense kSenseNoMedium{0x02, 0x3A, 0x00};           // tray closed, no disc
inline constexpr Sense kSenseTrayOpen{0x02, 0x3A, 0x02};           // medium not present, tray open
inline constexpr Sense kSenseBecomingReady{0x02, 0x04, 0x01};
inline constexpr Sense kSenseFormatInProgress{0x02, 0x04, 0x04};
inline constexpr Sense kSenseOperationInProgress{0x02, 0x04, 0x07};  // blanking, closing
inline constexpr Sense kSenseReadError{0x03, 0x11, 0x00};            // unrecovered read error
inline constexpr Sense kSenseWriteError{0x03, 0x0C, 0x00};
inline constexpr Sense kSenseParameterListLength{0x05, 0x1A, 0x00};
inline constexpr Sense kSenseInvalidOpcode{0x05, 0x20, 0x00};
inline constexpr Sense kSenseLbaOutOfRange{0x05, 0x21, 0x00};        // beyond the disc, or unwritten
inline constexpr Sense kSenseInvalidWriteAddress{0x05, 0x21, 0x02};  // off the next writable address
inline constexpr Sense kSenseInvalidFieldInCdb{0x05, 0x24, 0x00};
inline constexpr Sense kSenseInvalidFieldInParameters{0x05, 0x26, 0x00};
inline constexpr Sense kSenseSequenceError{0x05, 0x2C, 0x00};
inline constexpr Sense kSenseCannotReadMedium{0x05, 0x30, 0x02};     // incompatible format
inline constexpr Sense kSenseCannotWriteMedium{0x05, 0x30, 0x05};    // incompatible format
inline constexpr Sense kSenseCannotFormatMedium{0x05, 0x30, 0x06};   // incompatible medium
inline constexpr Sense kSenseMediumChanged{0x06, 0x28, 0x00};        // not ready to ready: a medium came
inline constexpr Sense kSenseResetOccurred{0x06, 0x29, 0x00};        // power on or reset
inline constexpr Sense kSenseWriteProtected{0x07, 0x27, 0x00};

}  // namespace drive
