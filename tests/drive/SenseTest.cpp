// The forms a sense is read in: the 24-bit code the programs log, the 16-bit
// form waits compare, and its place in a fixed-format sense area.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "drive/Sense.h"

namespace {

// Code keeps the first byte whole, so {0x22, 0x3A, 0x00} gives 0x223A00 and KeyAsc 0x223A, while
// SenseKey keeps only its low four bits (0x22 to 0x02, 0xF5 to 0x05); FromCode must rebuild the
// same sense from the code.
TEST(Sense, CodeFormsTakeByteTwoWhole) {
    struct Case {
        const char* what;
        drive::Sense sense;
        uint32_t code;
        uint16_t keyAsc;
        uint8_t senseKey;
    } cases[] = {
        {"no medium", drive::kSenseNoMedium, 0x023A00, 0x023A, 0x02},
        {"becoming ready", drive::kSenseBecomingReady, 0x020401, 0x0204, 0x02},
        {"reset", drive::kSenseResetOccurred, 0x062900, 0x0629, 0x06},
        {"flag bits stay in the code", {0x22, 0x3A, 0x00}, 0x223A00, 0x223A, 0x02},
        {"no byte is taken as signed", {0xF5, 0xFE, 0xFD}, 0xF5FEFD, 0xF5FE, 0x05},
        {"none", {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.sense.Code(), c.code) << c.what;
        EXPECT_EQ(c.sense.KeyAsc(), c.keyAsc) << c.what;
        EXPECT_EQ(c.sense.SenseKey(), c.senseKey) << c.what;
        EXPECT_EQ(drive::Sense::FromCode(c.code), c.sense) << c.what;
    }
    // FromCode keeps only the low 24 bits, so 0xAB123456 becomes the bytes 0x12, 0x34, 0x56.
    EXPECT_EQ(drive::Sense::FromCode(0xAB123456), (drive::Sense{0x12, 0x34, 0x56})) << "bits above 24 are not sense";
}

TEST(Sense, LiesInBytesTwoTwelveAndThirteenOfTheArea) {
    std::array<uint8_t, 18> area;
    // Each byte starts as 0xEE, so a write outside offsets 2, 12 and 13 fails the loop below.
    area.fill(0xEE);
    drive::PutSense(area.data(), {0x05, 0x24, 0x01});
    for (size_t i = 0; i < area.size(); ++i) {
        const uint8_t expected = i == 2 ? 0x05 : i == 12 ? 0x24 : i == 13 ? 0x01 : 0xEE;
        EXPECT_EQ(area[i], expected) << i;
    }
    // ReadSense takes the sense back from those same three offsets.
    EXPECT_EQ(drive::ReadSense(area.data()), (drive::Sense{0x05, 0x24, 0x01}));
}

}  // namespace
