/*
 * Calls the DLL's offline-info export without creating an instance and compares the bytes it
 * writes with a fixed record. One test varies the first argument and watches the bytes behind the
 * record, the other gives a buffer of just the record's size.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "support/GuardedBuffer.h"
#include "support/PluginDll.h"

namespace {

// The first four bytes are the record's own size, 0x21 = 33, the length of this array.
constexpr std::array<uint8_t, 33> kOfflineInfo = {
    0x21, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

TEST(OfflineInfo, WritesTheFixedRecordWhateverTheFirstArgument)
{
    testsupport::PluginDll dll;
    int someObject = 0;
    for (void* reserved : {static_cast<void*>(nullptr), static_cast<void*>(&someObject),
                           reinterpret_cast<void*>(static_cast<uintptr_t>(-1))}) {
        std::array<uint8_t, 64> buffer;
        buffer.fill(0xCC);
        EXPECT_TRUE(dll.GetOfflineInfo(reserved, reinterpret_cast<BdaExtOfflineInfo*>(buffer.data())));
        EXPECT_EQ(0, std::memcmp(buffer.data(), kOfflineInfo.data(), kOfflineInfo.size()));
        // Bytes 33 to 63 must keep the 0xCC fill.
        for (size_t i = kOfflineInfo.size(); i < buffer.size(); ++i) EXPECT_EQ(0xCC, buffer[i]) << "byte " << i;
    }
}

TEST(OfflineInfo, FitsABufferThatEndsAtItsLastByte)
{
    testsupport::PluginDll dll;
    testsupport::GuardedBuffer buffer(sizeof(BdaExtOfflineInfo));
    EXPECT_TRUE(dll.GetOfflineInfo(nullptr, buffer.As<BdaExtOfflineInfo>()));
    EXPECT_EQ(0, std::memcmp(buffer.Data(), kOfflineInfo.data(), kOfflineInfo.size()));
}

}  // namespace
