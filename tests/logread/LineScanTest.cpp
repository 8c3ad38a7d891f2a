// The reader's byte-level pieces: time stamps, UTF-8, the trace-text matcher.
#include <gtest/gtest.h>

#include "LineScan.h"

namespace {

using logread::Fields;
using logread::Match;

TEST(LineScan, TimeStamps)
{
    EXPECT_EQ(0, logread::ReadTimeStamp("00:00:00.000 - "));
    EXPECT_EQ(((23 * 60 + 59) * 60 + 59) * 1000 + 999, logread::ReadTimeStamp("23:59:59.999 - text"));
    for (const char* bad : {"24:00:00.000 - ", "12:60:00.000 - ", "12:00:60.000 - ", "12:00:00.000 -", "12:00:00,000 - ",
                            "1:00:00.000 - x", "12:00:00.000 : x", ""})
        EXPECT_EQ(-1, logread::ReadTimeStamp(bad)) << bad;
}

TEST(LineScan, Utf8)
{
    const size_t none = std::string_view::npos;
    EXPECT_EQ(none, logread::FindInvalidUtf8("plain ASCII text longer than eight bytes"));
    EXPECT_EQ(none, logread::FindInvalidUtf8("T\xC3\xA9l\xC3\xA9 \xEF\xBF\xBD \xF0\x9F\x93\xBA"));
    EXPECT_EQ(1u, logread::FindInvalidUtf8("T\xE9l\xE9"));                   // Latin-1
    EXPECT_EQ(10u, logread::FindInvalidUtf8("0123456789\xC3"));              // cut sequence
    EXPECT_EQ(0u, logread::FindInvalidUtf8("\xC0\xAF"));                     // overlong
    EXPECT_EQ(0u, logread::FindInvalidUtf8("\xED\xA0\x80"));                 // surrogate
    EXPECT_EQ(0u, logread::FindInvalidUtf8("\xF4\x90\x80\x80"));             // above U+10FFFF
    EXPECT_EQ("a\\x00b\\xE9\\x0D", logread::Printable(std::string_view("a\0b\xE9\r", 5)));
}

TEST(LineScan, MatchesTraceTexts)
{
    Fields f;
    ASSERT_TRUE(Match("[0x04fb, 0x06], RepeatCnt = 3", "[0x%04x, 0x%02x], RepeatCnt = %d", &f));
    EXPECT_EQ("04fb", f.value[0]);
    EXPECT_EQ("06", f.value[1]);
    EXPECT_EQ("3", f.value[2]);
    ASSERT_TRUE(Match(" m_bFoundCorrespondingCaptureFilter = TRUE, m_pCapturefilter = 00000000001AF940",
                      " m_bFoundCorrespondingCaptureFilter = %s, m_pCapturefilter = %p", &f));
    EXPECT_EQ("TRUE", f.value[0]);
    ASSERT_TRUE(Match(" Filter name = ", " Filter name = %s", &f));
    EXPECT_EQ("", f.value[0]);
    EXPECT_TRUE(Match(" RawCommandLength = -1", " RawCommandLength = %d"));
    EXPECT_TRUE(Match(" m_pLaunchCIAPIfilter = (nil)", " m_pLaunchCIAPIfilter = %p"));
    for (const char* text : {" RawCommandLength = ", " RawCommandLength = -", " RawCommandLength = 4 ",
                             " RawCommandLength = x", " RawCommandLengt = 4"})
        EXPECT_FALSE(Match(text, " RawCommandLength = %d")) << text;
}

}  // namespace
