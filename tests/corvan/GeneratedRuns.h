// What the generated test runs share: the discs they load, and the choices
// that shrink toward the simplest case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "simdrive/Disc.h"
#include "support/Properties.h"

namespace corvantest {

// A disc as a test loads it: small, so that whole runs on it take little
// time.
struct DiscKind {
    const char* Name;
    sim::DiscModel Model;
    std::optional<sim::DiscState> Status;
    uint32_t Capacity;
    uint8_t Protection = 0;  // sim::kProtect... bits (DVD-RAM)
};

// Discs to read (whole runs read them in 3 chunks) and to write (their full
// range is 63 chunks).
inline constexpr uint32_t kReadBlocks = 40;
inline constexpr uint32_t kWriteBlocks = 1000;

inline const DiscKind kCdRom{"CD-ROM", sim::DiscModel::CdRom, std::nullopt, kReadBlocks};
inline const DiscKind kDvdRom{"DVD-ROM", sim::DiscModel::DvdRom, std::nullopt, kReadBlocks};
inline const DiscKind kClosedCdR{"finalized CD-R", sim::DiscModel::CdR, sim::DiscState::Finalized, kReadBlocks};
inline const DiscKind kClosedDvdR{"finalized DVD-R", sim::DiscModel::DvdR, sim::DiscState::Finalized, kReadBlocks};
inline const DiscKind kCdRw{"CD-RW", sim::DiscModel::CdRw, sim::DiscState::Blank, kWriteBlocks};
inline const DiscKind kDvdRw{"DVD-RW", sim::DiscModel::DvdRw, sim::DiscState::Blank, kWriteBlocks};
inline const DiscKind kDvdRam{"DVD-RAM", sim::DiscModel::DvdRam, std::nullopt, kWriteBlocks};
inline const DiscKind kDvdPlusRw{"DVD+RW", sim::DiscModel::DvdPlusRw, std::nullopt, kWriteBlocks};
inline const DiscKind kBlankDvdR{"blank DVD-R", sim::DiscModel::DvdR, sim::DiscState::Blank, kWriteBlocks};
inline const DiscKind kBlankCdR{"blank CD-R", sim::DiscModel::CdR, sim::DiscState::Blank, kWriteBlocks};

inline sim::Disc MakeTestDisc(const DiscKind& kind) {
    sim::DiscSetup setup;
    setup.Model = kind.Model;
    setup.Status = kind.Status;
    setup.Capacity = kind.Capacity;
    setup.WriteProtection = kind.Protection;
    sim::Disc disc = sim::MakeDisc(setup);
    // A finalized disc's one recorded track fills it.
    if (kind.Status == sim::DiscState::Finalized) disc.Tracks.back().Size = disc.Tracks.back().Recorded = kind.Capacity;
    return disc;
}

using testsupport::Below;
using testsupport::Pick;

}  // namespace corvantest
