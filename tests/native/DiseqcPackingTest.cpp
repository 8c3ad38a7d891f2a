/*
 * Checks that packing a request of one to six bytes into 32 bits right-aligns short ones and drops
 * leading bytes beyond four: E0 31 6B 12 34 gives 0x316B1234.
 */
#include <gtest/gtest.h>

#include <vector>

#include "diseqc/DiseqcPacking.h"

TEST(NativeDiseqcPacking, KeepsTheLastFourBytesFirstHighest)
{
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t packed;
    };
    const Case cases[] = {
        {{0x55}, 0x00000055},
        {{0xE0, 0x10}, 0x0000E010},
        {{0xE0, 0x10, 0x38, 0xF0}, 0xE01038F0},
        {{0xE0, 0x31, 0x6B, 0x12, 0x34}, 0x316B1234},
        {{0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5}, 0xB2B3B4B5},
    };
    for (const Case& c : cases) EXPECT_EQ(c.packed, PackDiseqCommand(c.bytes.data(), c.bytes.size()));
}
