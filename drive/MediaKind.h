// The media kinds: the disc types both programs name, by their index in the
// disc type name table (0 CD-ROM to 21 BD-RE, drive/DiscInfo.h).  The same
// value is the diagnostic program's test kind (what a round tests, what its
// range covers) and the media index that the write routines (drive/Mmc.h)
// choose their mode pages by.
//
// The type is 8 bits wide, so every byte value is a MediaKind: a value that
// names no member (None, or one a caller made) is no undefined behaviour,
// and every routine that takes a kind treats it as a kind it does not know.
#pragma once

#include <cstdint>

namespace drive {

enum class MediaKind : uint8_t {
    CdRom = 0,
    CdR = 1,
    CdRw = 2,
    DvdRom = 3,
    DvdR = 4,
    DvdRw = 5,
    DvdRDl = 6,
    DvdRwDl = 7,
    DvdPlusR = 8,
    DvdPlusRw = 9,
    DvdPlusRDl = 10,
    DvdPlusRwDl = 11,
    DvdRam = 12,
    HdDvdRom = 13,
    HdDvdR = 14,
    HdDvdRw = 15,
    HdDvdRDl = 16,
    HdDvdRwDl = 17,
    HdDvdRam = 18,
    BdRom = 19,
    BdR = 20,
    BdRe = 21,
    // No kind: a disc none of the above names, or a run that has no round.
    None = 255,
};

// The kinds from CdRom to BdRe: the number of disc type names.
inline constexpr int kMediaKindCount = 22;

// The kind's index in the disc type name table (and in the tables kept in
// its order); a value outside 0-21 for None and values that name no kind.
constexpr int MediaIndex(MediaKind kind) { return static_cast<int>(kind); }
constexpr bool IsNamedKind(MediaKind kind) { return MediaIndex(kind) < kMediaKindCount; }

// The pressed kinds, CD-ROM and DVD-ROM: a test of one only reads, over the
// whole disc, and a finalized disc of the recordable kind after it (CD-R,
// DVD-R) reads like one.
constexpr bool IsReadOnlyKind(MediaKind kind) { return kind == MediaKind::CdRom || kind == MediaKind::DvdRom; }

}  // namespace drive
