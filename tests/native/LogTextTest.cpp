// The pieces of a log line: its time stamp, the '%' guard, and the cuts that
// keep overlong text whole to the last character.
#include <gtest/gtest.h>

#include <string>

#include "diag/LogText.h"

namespace {

std::u16string Stamp(unsigned h, unsigned m, unsigned s, unsigned ms)
{
    char16_t out[diag::kTimeStampCapacity];
    const size_t n = diag::FormatTimeStamp(out, h, m, s, ms);
    EXPECT_EQ(0, out[n]);
    return std::u16string(out, n);
}

TEST(NativeLogText, TimeStampIsFifteenUnitsWithZeroPaddedFields)
{
    EXPECT_EQ(u"00:00:00.000 - ", Stamp(0, 0, 0, 0));
    EXPECT_EQ(u"12:03:04.005 - ", Stamp(12, 3, 4, 5));
    EXPECT_EQ(u"23:59:59.999 - ", Stamp(23, 59, 59, 999));
    EXPECT_EQ(u"09:10:07.040 - ", Stamp(9, 10, 7, 40));
    // printf's precision is a minimum: a field never loses digits.
    EXPECT_EQ(u"65535:65535:65535.65535 - ", Stamp(65535, 65535, 65535, 65535));
}

TEST(NativeLogText, EveryPercentBecomesAnUnderscoreAndNothingElseChanges)
{
    std::u16string text = u"%100%% a%sb%n\u00e9%";
    diag::ReplacePercent(text.data(), text.size());
    EXPECT_EQ(u"_100__ a_sb_n\u00e9_", text);
    std::u16string untouched = u"no percent";
    diag::ReplacePercent(untouched.data(), 2);  // only the units it is given
    EXPECT_EQ(u"no percent", untouched);
}

TEST(NativeLogText, Utf16CutNeverSplitsASurrogatePair)
{
    const std::u16string text = u"ab\U0001F600c";  // a b <high> <low> c
    struct Case {
        size_t maxUnits;
        size_t expected;
    };
    for (const Case& c : {Case{10, 5}, Case{5, 5}, Case{4, 4}, Case{3, 2}, Case{2, 2}, Case{0, 0}})
        EXPECT_EQ(c.expected, diag::Utf16CutLength(text.data(), text.size(), c.maxUnits)) << c.maxUnits;
    // A lone high surrogate at the cut is not half of anything.
    const std::u16string lone = u"a\xD800x";
    EXPECT_EQ(2u, diag::Utf16CutLength(lone.data(), lone.size(), 2));
}

TEST(NativeLogText, Utf8BudgetKeepsWholeCharactersOnly)
{
    // UTF-8 sizes: a 1, é 2, € 3, 😀 4 (a pair), a lone surrogate 3 (U+FFFD).
    const std::u16string text = u"a\u00e9\u20ac\U0001F600\xDC00z";
    struct Case {
        size_t maxBytes;
        size_t expectedUnits;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 1}, Case{3, 2}, Case{5, 2}, Case{6, 3}, Case{9, 3},
                          Case{10, 5}, Case{12, 5}, Case{13, 6}, Case{14, 7}, Case{100, 7}})
        EXPECT_EQ(c.expectedUnits, diag::Utf16PrefixFittingUtf8(text.data(), text.size(), c.maxBytes)) << c.maxBytes;
    // A high surrogate at the very end has no partner and counts as U+FFFD.
    const std::u16string tail = u"a\xD83D";
    EXPECT_EQ(1u, diag::Utf16PrefixFittingUtf8(tail.data(), tail.size(), 3));
    EXPECT_EQ(2u, diag::Utf16PrefixFittingUtf8(tail.data(), tail.size(), 4));
}

}  // namespace
