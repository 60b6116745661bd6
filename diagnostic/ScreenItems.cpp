/*
 * Fills a drive entry with its default screen items: mode screen and, in both tables, each record
 * gets its kind's disc type code and the flag pair that DefaultOf picks for that kind.
 */
#include "diagnostic/ScreenItems.h"

const std::array<uint16_t, kScreenItemCount> kScreenItemCodes = {
    0x0801, 0x0802, 0x0804, 0x1001, 0x1102, 0x1104, 0x110A, 0x110C, 0x1202, 0x1204, 0x120A,
    0x120C, 0x1010, 0x2101, 0x2102, 0x2104, 0x210A, 0x210C, 0x2010, 0x4201, 0x4202, 0x4204};

namespace {

// Default flag pairs (table A, table B) by kind.
struct DefaultPair {
    uint8_t A0, A1, B0, B1;
};

// Kinds not named here fall to the default case and get all-zero flags in both tables.
DefaultPair DefaultOf(drive::MediaKind kind) {
    using drive::MediaKind;
    switch (kind) {
        case MediaKind::CdRom:
        case MediaKind::CdR:
        case MediaKind::DvdRom:
        case MediaKind::DvdR:
        case MediaKind::DvdRw:
        case MediaKind::DvdPlusR:
        case MediaKind::DvdPlusRw:
            return {1, 1, 1, 1};
        case MediaKind::CdRw:
        case MediaKind::DvdRDl:
        case MediaKind::DvdPlusRDl:
        case MediaKind::DvdRam:
            return {1, 1, 1, 0};
        default:  // the double-layer rewritables, HD DVD and BD
            return {0, 0, 0, 0};
    }
}

}  // namespace

void SetDefaultScreenItems(TestDriveEntry& entry) {
    entry.Mode = kModeScreen;
    for (int i = 0; i < kScreenItemCount; ++i) {
        // Index i is cast straight to a media kind, so this relies on the records lying in
        // MediaKind order; for example CdRw gives table A flags 1, 1 and table B flags 1, 0.
        const DefaultPair pair = DefaultOf(static_cast<drive::MediaKind>(i));
        entry.TableA[i] = {pair.A0, pair.A1, kScreenItemCodes[i]};
        entry.TableB[i] = {pair.B0, pair.B1, kScreenItemCodes[i]};
    }
}
