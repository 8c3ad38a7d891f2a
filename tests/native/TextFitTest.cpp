// Cutting UTF-16 names so that their narrow form fits a fixed buffer, with a
// UTF-8 measure standing in for the code page.
#include <gtest/gtest.h>

#include <string>

#include "devices/TextFit.h"

namespace {

size_t Utf8Size(const std::u16string& text, size_t units)
{
    size_t bytes = 0;
    for (size_t i = 0; i < units; ++i) {
        const char16_t c = text[i];
        if (c < 0x80)
            bytes += 1;
        else if (c < 0x800)
            bytes += 2;
        else if (c >= 0xD800 && c <= 0xDBFF)
            bytes += 4;  // with its low half, which then counts nothing
        else if (c >= 0xDC00 && c <= 0xDFFF)
            bytes += 0;
        else
            bytes += 3;
    }
    return bytes;
}

size_t Fit(const std::u16string& text, size_t capacity, int* calls = nullptr)
{
    return FittingPrefixLength(text.data(), text.size(), capacity, [&](size_t units) {
        if (calls != nullptr) ++*calls;
        return Utf8Size(text, units);
    });
}

TEST(NativeTextFit, KeepsWholeCharactersThatFit)
{
    EXPECT_EQ(5u, Fit(u"Tuner", 127));
    EXPECT_EQ(5u, Fit(u"Tuner", 5));
    EXPECT_EQ(4u, Fit(u"Tuner", 4));
    EXPECT_EQ(0u, Fit(u"", 127));
    EXPECT_EQ(0u, Fit(u"Tuner", 0));
    // Two-byte and three-byte characters are never split.
    EXPECT_EQ(2u, Fit(u"\u00e9\u00e9\u00e9", 5));
    EXPECT_EQ(1u, Fit(u"\u65e5\u672c", 5));
}

TEST(NativeTextFit, NeverSplitsASurrogatePair)
{
    // U+1F4FA twice: each pair takes four bytes.
    const std::u16string tv = u"a\U0001F4FA\U0001F4FA";
    EXPECT_EQ(3u, Fit(tv, 5));
    EXPECT_EQ(3u, Fit(tv, 8));
    EXPECT_EQ(5u, Fit(tv, 9));
    EXPECT_EQ(1u, Fit(tv, 4));
}

TEST(NativeTextFit, LongNamesCutToCapacityWithFewMeasurements)
{
    const std::u16string name(2000, u'\u00e9');
    int calls = 0;
    EXPECT_EQ(63u, Fit(name, 127, &calls));
    EXPECT_LE(calls, 16);
}

}  // namespace
