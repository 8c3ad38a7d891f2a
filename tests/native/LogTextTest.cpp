// The pieces of a log line: its time stamp, the '%' guard, the cuts that
// keep overlong text whole to the last character, and the widening of ASCII
// trace text.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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

namespace {

// What the widening must give: the text up to its NUL, widened, '%' as '_',
// unless a byte that is not printable ASCII comes first (0x80 and above, a
// control byte, 0x7F), which is left to the decoder and the escapes.
diag::AsciiWidening ReferenceWidening(const std::string& text, std::u16string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0) return {i, true};
        if (c >= 0x7F || c < 0x20) return {i, false};
        out.push_back(c == '%' ? u'_' : static_cast<char16_t>(c));
    }
    return {text.size(), false};
}

// Runs the widening on exactly `text.size()` bytes in a buffer of that size,
// so that the sanitizer sees any read or write behind either end.
void ExpectWideningAsReference(const std::string& text)
{
    std::vector<char> in(text.begin(), text.end());
    std::vector<char16_t> out(text.size() + 1, u'?');  // +1: never empty for data()
    std::u16string expected;
    const diag::AsciiWidening want = ReferenceWidening(text, expected);
    const diag::AsciiWidening got = diag::WidenAscii(in.data(), in.size(), out.data());
    ASSERT_EQ(want.complete, got.complete) << testing::PrintToString(text);
    ASSERT_EQ(want.units, got.units) << testing::PrintToString(text);
    EXPECT_EQ(expected, std::u16string(out.data(), got.units)) << testing::PrintToString(text);
    if (got.complete) {
        EXPECT_EQ(0, out[got.units]);
    }
    for (size_t i = got.units + (got.complete ? 1 : 0); i < text.size(); ++i)
        EXPECT_EQ(u'?', out[i]) << "written behind the text at " << i;
}

TEST(NativeLogText, AsciiWideningStopsAtTheNulOrTheFirstByteNotPrintableAscii)
{
    // Every length around the 16-byte blocks, with the NUL, a '%' or a byte
    // of 0x80 and above at the end, and the capacity ending right there.
    for (size_t length = 0; length <= 50; ++length) {
        std::string text;
        for (size_t i = 0; i < length; ++i) text.push_back(static_cast<char>('A' + i % 26));
        ExpectWideningAsReference(text + '\0');
        ExpectWideningAsReference(text + std::string("%\0tail", 6));
        ExpectWideningAsReference(text + std::string("\x80rest\0", 6));
        ExpectWideningAsReference(text + std::string("\xFF\0", 2));
        ExpectWideningAsReference(text + std::string("\r\nforged\0", 9));
        ExpectWideningAsReference(text + std::string("\x1B[2J\0", 5));
        ExpectWideningAsReference(text + std::string("\x7F\0", 2));
        ExpectWideningAsReference(text);  // no NUL within capacity
    }
    // The last printable bytes pass, the first control bytes stop it; a '%'
    // in every place of a block.
    ExpectWideningAsReference(std::string(" ~\x1F", 3) + '\0');
    ExpectWideningAsReference(std::string(40, '%') + '\0');
}

TEST(NativeLogText, AsciiWideningMatchesTheByteByByteRuleOnMixedText)
{
    // A fixed pseudo-random mix: mostly ASCII, some '%', now and then a NUL
    // or a byte above 0x7F, in buffers up to a full trace.
    uint32_t state = 12345;
    auto next = [&] { return state = state * 1103515245u + 12345u, state >> 16; };
    for (int round = 0; round < 400; ++round) {
        const size_t size = 1 + next() % (round < 300 ? 80 : 4000);
        std::string text;
        for (size_t i = 0; i < size; ++i) {
            const uint32_t pick = next() % 200;
            text.push_back(pick == 0   ? '\0'
                           : pick == 1 ? static_cast<char>(0x80 + next() % 128)
                           : pick == 2 ? static_cast<char>(next() % 32)
                           : pick < 20 ? '%'
                                       : static_cast<char>(' ' + next() % 95));
        }
        ExpectWideningAsReference(text);
    }
}

}  // namespace
