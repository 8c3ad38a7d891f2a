// The host records keep their layout on any compiler; the static_asserts in
// the contract header prove it at compile time, this proves the capability
// record's bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "BdaExt.h"
#include "core/OfflineInfo.h"

TEST(NativeOfflineInfo, FillsExactlyThirtyThreeBytes)
{
    unsigned char buffer[40];
    std::memset(buffer, 0xCC, sizeof(buffer));
    FillOfflineInfo(reinterpret_cast<BdaExtOfflineInfo*>(buffer));
    const unsigned char expected[33] = {0x21, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(0, std::memcmp(buffer, expected, sizeof(expected)));
    for (size_t i = 33; i < sizeof(buffer); ++i) EXPECT_EQ(0xCC, buffer[i]);
}
