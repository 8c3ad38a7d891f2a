// DiSEqC messages in words, as the trial host shows them beside the bytes and logread tells the ones the log holds.
#include <gtest/gtest.h>

#include "DiseqcText.h"

namespace {

TEST(DiseqcText, CommonCommandsAndUnknownMessages)
{
    const struct {
        std::vector<uint8_t> bytes;
        std::string words;
    } cases[] = {
        {{0xE0, 0x10, 0x38, 0xF0}, "committed switch: port 1, vertical, low band (any LNB or switch)"},
        {{0xE0, 0x10, 0x38, 0xF7}, "committed switch: port 2, horizontal, high band (any LNB or switch)"},
        {{0xE1, 0x10, 0x38, 0xFC}, "committed switch: port 4, vertical, low band (any LNB or switch, repeated)"},
        {{0xE0, 0x10, 0x39, 0xF2}, "uncommitted switch: port 3 (any LNB or switch)"},
        {{0xE0, 0x31, 0x6B, 0x05}, "go to stored position 5 (polar/azimuth positioner)"},
        {{0xE0, 0x31, 0x6E, 0xE0, 0x31}, "go to angle (polar/azimuth positioner)"},
        {{0xE0, 0x10, 0x38}, ""},              // the switch's data byte is missing
        {{0xE0, 0x10, 0x38, 0xF0, 0x00}, ""},  // one byte too many
        {{0xE0, 0x77, 0x38, 0xF0}, ""},        // an address it does not know
        {{0x55}, ""},
        {{0x10, 0x38, 0xF0}, ""},              // no framing byte
    };
    for (const auto& c : cases) EXPECT_EQ(c.words, shared::DescribeDiseqc(c.bytes)) << c.words;
}

}  // namespace
