// Reading drive replies: a view that reads only the bytes a reply holds (what
// moved, and what its own length field counts), its fields big-endian.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "drive/BigEndian.h"

namespace drive {

// The bytes of a buffer that a reply filled: the first `moved` of them.
inline std::span<const uint8_t> ReplyBytes(std::span<const uint8_t> buffer, size_t moved) {
    return buffer.first(std::min(buffer.size(), moved));
}

// The bytes of one reply: no more than the buffer holds, than the command
// asked for, and than the reply's own length field says it sent.  Fields past
// that end read as zero.
class Reply {
public:
    Reply(std::span<const uint8_t> buffer, size_t asked, size_t sent)
        : bytes_(buffer.first(std::min({buffer.size(), asked, sent}))) {}

    size_t Size() const { return bytes_.size(); }
    bool Holds(size_t offset, size_t count) const {
        return offset <= bytes_.size() && count <= bytes_.size() - offset;
    }
    uint8_t Byte(size_t offset) const { return offset < bytes_.size() ? bytes_[offset] : 0; }
    uint16_t Word16(size_t offset) const { return ReadBigEndian16(Bytes<2>(offset).data()); }
    uint32_t Word32(size_t offset) const { return ReadBigEndian32(Bytes<4>(offset).data()); }
    std::span<const uint8_t> From(size_t offset) const {
        return offset < bytes_.size() ? bytes_.subspan(offset) : std::span<const uint8_t>();
    }

private:
    // N bytes from offset on, those past the end as zero.
    template <size_t N>
    std::array<uint8_t, N> Bytes(size_t offset) const {
        std::array<uint8_t, N> bytes;
        for (size_t i = 0; i < N; ++i) bytes[i] = Byte(offset + i);
        return bytes;
    }

    std::span<const uint8_t> bytes_;
};

}  // namespace drive
