// Untrusted texts in detail lines: quoted, escaped so that no text ends its
// line or forges one, cut to a bound with a mark; and the fixed lines'
// escapes of control characters.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "diag/DetailText.h"
#include "diag/LogText.h"

namespace {

// Gives QuoteUtf16 a buffer one cell longer than the capacity it is told, filled with '?': the
// last cell must still hold its '?' afterwards. The returned length leaves out the NUL, so out[n]
// has to be that NUL, even when nothing fitted.
std::string Quoted(const std::u16string& text, size_t maxChars = 100, size_t capacity = 1000)
{
    std::vector<char> out(capacity + 1, '?');
    const size_t n = diag::QuoteUtf16(text.data(), text.size(), maxChars, out.data(), capacity);
    EXPECT_EQ(0, out[n]);
    EXPECT_EQ('?', out[capacity]) << "written past the capacity";
    return std::string(out.data(), n);
}

std::string QuotedBytes(const std::string& text, size_t maxChars = 100)
{
    // Sized for 100 characters, the default bound; a test passing a larger maxChars has to enlarge
    // this too, or the buffer may cut the text before the bound does.
    char out[diag::QuotedCapacity(100)];
    const size_t n =
        diag::QuoteBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), maxChars, out, sizeof(out));
    return std::string(out, n);
}

TEST(NativeDetailText, EveryCharacterThatCouldBreakOrForgeALineIsEscaped)
{
    struct Case {
        std::u16string text;
        std::string quoted;
    };
    // U+009F is the last control character escaped; U+00A0, right behind it, passes as its UTF-8
    // bytes C2 A0. Backslash and quote are escaped too, so a text can't close its own quotes.
    const Case cases[] = {
        {u"Kelvora CAM", "\"Kelvora CAM\""},
        {u"", "\"\""},
        {u"a\r\nb", "\"a\\x0D\\x0Ab\""},
        {u"\x1b[31mred", "\"\\x1B[31mred\""},
        {u"100%", "\"100\\x25\""},
        {u"\x7f\u0085\u009f\u00a0", "\"\\x7F\\x85\\x9F\xC2\xA0\""},
        {u"back\\slash \"quote\"", "\"back\\\\slash \\\"quote\\\"\""},
        {u"line\u2028para\u2029", "\"line\\u2028para\\u2029\""},
        {u"\u202eevil\u2066x\u2069", "\"\\u202Eevil\\u2066x\\u2069\""},
        {u"Jugendschutz f\u00fcr \u20ac", "\"Jugendschutz f\xC3\xBCr \xE2\x82\xAC\""},
        {u"\U0001F600", "\"\xF0\x9F\x98\x80\""},
        {u"lone \xD800 high, lone \xDC00 low, \xDC00\xD800 reversed",
         "\"lone \\uD800 high, lone \\uDC00 low, \\uDC00\\uD800 reversed\""},
        {u"pair at the end \xD83D", "\"pair at the end \\uD83D\""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.quoted, Quoted(c.text)) << testing::PrintToString(c.quoted);
    // The text ends at its NUL.
    EXPECT_EQ("\"ab\"", Quoted(std::u16string(u"ab\0\r\nforged", 11)));
}

TEST(NativeDetailText, SingleBytesAreTheCharactersOfTheirValue)
{
    // Byte 0xFC becomes U+00FC, written as C3 BC, while 0x85 falls among the control characters
    // 0x80 to 0x9F and is escaped.
    EXPECT_EQ("\"Men\xC3\xBC \\x85 \xC3\xBF \\x0D\\x0A \\x25\"", QuotedBytes("Men\xFC \x85 \xFF \r\n %"));
    // The length 8 carries the NUL into the string; without it the constructor would stop there
    // itself and the test would prove nothing.
    EXPECT_EQ("\"cut\"", QuotedBytes(std::string("cut\0rest", 8)));
}

TEST(NativeDetailText, ALongTextIsCutAtItsBoundAndMarked)
{
    // A text exactly as long as the bound gets no mark; the dots appear only when something was
    // left out.
    EXPECT_EQ("\"abc\"", Quoted(u"abc", 3));
    EXPECT_EQ("\"abc\"...", Quoted(u"abcd", 3));
    // The bound counts characters, not the bytes of their escapes; a pair is one.
    EXPECT_EQ("\"\\x0D\\x0A\"...", Quoted(u"\r\n\r\n", 2));
    EXPECT_EQ("\"\xF0\x9F\x98\x80\"...", Quoted(u"\U0001F600\U0001F600", 1));
    EXPECT_EQ("\"\"...", Quoted(u"x", 0));
    EXPECT_EQ(std::string("\"") + std::string(100, 'x') + "\"...", QuotedBytes(std::string(300, 'x')));
}

TEST(NativeDetailText, ASmallBufferCutsBeforeAnEscapeRatherThanInsideIt)
{
    // Room for the quote, one escape and the closing quote, mark and NUL.
    EXPECT_EQ("\"\\x0D\"...", Quoted(u"\r\r", 100, 10));
    // One escape needs 1 + 4 + 1 + 3 + 1 = 10 bytes, so with 9 it is dropped whole.
    EXPECT_EQ("\"\"...", Quoted(u"\r", 100, 9));
    // Even empty quotes with the mark take 5 characters and a NUL, so 5 bytes give an empty
    // string.
    EXPECT_EQ("", Quoted(u"anything", 100, 5));
    // Starts at 6, the least that holds quotes and mark, so q[0] exists. Quoted whole, the text
    // takes 30 bytes with its NUL, so the range covers both tight and roomy buffers.
    for (size_t capacity = 6; capacity < 40; ++capacity) {
        const std::string q = Quoted(u"\u202e\r\n%\U0001F600 text", 100, capacity);
        EXPECT_LT(q.size(), capacity);
        EXPECT_EQ('"', q[0]);
    }
}

TEST(NativeDetailText, HexBytesHasTwoDigitsAByte)
{
    const uint8_t bytes[] = {0xE0, 0x10, 0x38, 0xF0, 0x0A};
    char out[11];
    EXPECT_EQ(10u, diag::HexBytes(bytes, 5, out, sizeof(out)));
    EXPECT_EQ(std::string("E01038F00A"), out);
    // Six bytes would hold five digits and the NUL, but the fifth is half a byte, so two bytes are
    // written.
    EXPECT_EQ(4u, diag::HexBytes(bytes, 5, out, 6));  // whole bytes only
    EXPECT_EQ(std::string("E010"), out);
}

// The fixed lines: control characters as \xHH in place, the rest as it was.
std::u16string Escaped(const std::u16string& text, size_t capacity)
{
    // The escapes grow the text inside its own buffer, one unit becoming four, so the capacity
    // counts the result and its NUL, not the input.
    std::vector<char16_t> buffer(capacity + 1, u'?');
    std::copy(text.begin(), text.end(), buffer.begin());
    const size_t n = diag::EscapeControls(buffer.data(), text.size(), capacity);
    EXPECT_LT(n, capacity);
    EXPECT_EQ(0, buffer[n]);
    EXPECT_EQ(u'?', buffer[capacity]) << "written past the capacity";
    return std::u16string(buffer.data(), n);
}

TEST(NativeLogText, ControlCharactersOfATraceAreWrittenEscapedInPlace)
{
    struct Case {
        std::u16string text;
        size_t capacity;
        std::u16string escaped;
    };
    // Unlike in quoted text, a backslash stays single here. With "ab" and two controls, 8 units
    // hold 2 + 4 and the NUL, but not a second escape; 6 units hold not even the first. The pair
    // behind "a" needs 4 units with the NUL, so at 3 it goes whole.
    const Case cases[] = {
        {u"Filter name = Tuner", 100, u"Filter name = Tuner"},
        {u"Tuner\r\n12:00:00.000 - forged", 100, u"Tuner\\x0D\\x0A12:00:00.000 - forged"},
        {u"\x1b]0;title\x07\x1b[2J", 100, u"\\x1B]0;title\\x07\\x1B[2J"},
        {u"\x7f\u0080\u009f\u00a0\\x", 100, u"\\x7F\\x80\\x9F\u00a0\\x"},
        {u"\t", 100, u"\\x09"},
        // Cut behind the last whole escape or character that fits.
        {u"ab\r\n", 8, u"ab\\x0D"},
        {u"ab\r\n", 6, u"ab"},
        {u"a\U0001F600", 3, u"a"},
        {u"a\U0001F600", 4, u"a\U0001F600"},
        {u"", 1, u""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.escaped, Escaped(c.text, c.capacity)) << testing::PrintToString(c.escaped);
}

}  // namespace
