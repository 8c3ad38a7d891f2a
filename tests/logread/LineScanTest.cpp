// The reader's byte-level pieces: the line splitter, time stamps, UTF-8, the
// trace-text matcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "LineScan.h"

namespace {

using logread::Fields;
using logread::Match;

// Lines of every length, some with a byte above 0x7F at their start, middle
// or end, cut at span and block edges: each comes out whole however the bytes
// are fed, and is called ASCII only when it is.
TEST(LineScan, SplitsLinesAndTellsAsciiOnes)
{
    std::string text;
    std::vector<std::string> expected;
    for (size_t n = 0; n < 9000; n += n < 140 ? 1 : 97) {
        std::string line(n, 'a');
        if (n > 0 && n % 5 == 0) line[(n / 5) % 3 == 0 ? 0 : (n / 5) % 3 == 1 ? n / 2 : n - 1] = '\xE9';
        if (n % 7 == 0) line += '\r';
        expected.push_back(line);
        text += line + "\n";
    }
    text += "\xC3\xA9 cut";  // no line end
    for (const size_t piece : {text.size(), size_t{1}, size_t{63}, size_t{4097}}) {
        logread::LineSplitter splitter;
        std::vector<logread::Line> lines;
        std::vector<std::string> bytes;
        const auto sink = [&](const logread::Line& l) {
            lines.push_back(l);
            bytes.emplace_back(l.bytes);
        };
        for (size_t at = 0; at < text.size(); at += piece)
            splitter.Feed(text.data() + at, std::min(piece, text.size() - at), sink);
        splitter.Finish(sink);
        ASSERT_EQ(expected.size() + 1, lines.size()) << piece;
        for (size_t i = 0; i < expected.size(); ++i) {
            const std::string& e = expected[i];
            const bool crlf = !e.empty() && e.back() == '\r';
            const std::string body = crlf ? e.substr(0, e.size() - 1) : e;
            EXPECT_EQ(i + 1, lines[i].number);
            EXPECT_EQ(body.size(), lines[i].length) << i;
            EXPECT_EQ(body.substr(0, logread::kMaxLineBytes), bytes[i]) << i;
            EXPECT_EQ(crlf, lines[i].crlf) << i;
            EXPECT_TRUE(lines[i].ended);
            if (body.find('\xE9') != std::string::npos) {
                EXPECT_FALSE(lines[i].ascii) << i << " " << piece;
            }
        }
        EXPECT_EQ("\xC3\xA9 cut", bytes.back());
        EXPECT_FALSE(lines.back().ended);
        EXPECT_FALSE(lines.back().ascii);
    }
}

// The line ends of any bytes, in stretches longer than the counter's lanes
// hold and of every short length.
TEST(LineScan, CountsLineEnds)
{
    std::string bytes;
    for (size_t i = 0; i < 9000; ++i) bytes += (i * 7919) % 13 == 0 ? '\n' : static_cast<char>(i * 31);
    bytes += std::string(5000, '\n');
    for (size_t from : {size_t{0}, size_t{1}, size_t{15}})
        for (size_t n = 0; from + n <= bytes.size(); n += n < 70 ? 1 : 1237) {
            const auto expected = static_cast<size_t>(std::count(bytes.begin() + from, bytes.begin() + from + n, '\n'));
            EXPECT_EQ(expected, logread::CountLineEnds(bytes.data() + from, n)) << from << " " << n;
        }
}

// Another log's start where a reader of its own may begin: a byte-order
// mark and an empty line at a line's start, behind a line that would leave
// nothing waiting, before "Start logging...", all whole among the bytes.
TEST(LineScan, FindsALogsStartThatAReaderMayBeginAt)
{
    const std::string before = "12:00:00.001 - CKelvoraBdaExt::DoDiseqCommand -\r\n";
    const std::string start = "\xEF\xBB\xBF" "12:00:01.000 - \r\n12:00:01.000 - Start logging...\r\n";
    const std::string after = "12:00:01.001 - Kelvora USB device found\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        size_t found;  // npos: none
    };
    const size_t at = before.size();
    const size_t none = std::string::npos;
    const std::string lf = "12:00:00.001 - CKelvoraBdaExt::DoDiseqCommand -\n\xEF\xBB\xBF" "12:00:01.000 - \n12:00:01.000 - Start logging...\n";
    const Case cases[] = {
        {"a log's start", before + start + after, at},
        {"with LF line ends", lf, at - 1},
        {"the second of two", before + start + before + start, at},
        {"behind an empty line, which waits for it", before + "12:00:00.002 - \r\n" + start, none},
        {"behind a line that holds a mark", "12:00:00.001 - x\xEF\xBB\xBF" "12:00:00.002 - Clear entry\r\n" + start, none},
        {"behind a line too short to tell", "12:00:00.001 - \r\n" + start, none},
        {"a mark inside a line", before + "x" + start, none},
        {"no Start logging behind it", before + "\xEF\xBB\xBF" "12:00:01.000 - \r\n" + after, none},
        {"Start logging not whole here", before + start.substr(0, start.size() - 1), none},
        {"the empty line without its stamp", before + "\xEF\xBB\xBF" "\r\n12:00:01.000 - Start logging...\r\n", none},
        {"a text on the marked line", before + "\xEF\xBB\xBF" "12:00:01.000 - x\r\n12:00:01.000 - Start logging...\r\n", none},
        {"a cut mark", before + "\xEF\xBB" "12:00:01.000 - \r\n12:00:01.000 - Start logging...\r\n", none},
    };
    // The bytes may begin inside a line: the line before is whole only
    // behind a line end.
    const std::string lead = "s\r\n";
    for (const Case& c : cases) {
        const std::string bytes = lead + c.bytes;
        EXPECT_EQ(c.found == none ? none : lead.size() + c.found, logread::FindLogStart(bytes.data(), bytes.size(), 0))
            << c.name;
    }
    const std::string first = before + start + after;
    EXPECT_EQ(none, logread::FindLogStart(first.data(), first.size(), 0));
    const std::string two = lead + before + start + before + start;
    EXPECT_EQ(lead.size() + 2 * at + start.size(), logread::FindLogStart(two.data(), two.size(), lead.size() + at + 1));
}

TEST(LineScan, TimeStamps)
{
    EXPECT_EQ(0, logread::ReadTimeStamp("00:00:00.000 - "));
    // A stamp is read as milliseconds since midnight, so the last one of a day is 86399999; -1
    // stands for no valid stamp.
    EXPECT_EQ(((23 * 60 + 59) * 60 + 59) * 1000 + 999, logread::ReadTimeStamp("23:59:59.999 - text"));
    for (const char* bad : {"24:00:00.000 - ", "12:60:00.000 - ", "12:00:60.000 - ", "12:00:00.000 -", "12:00:00,000 - ",
                            "1:00:00.000 - x", "12:00:00.000 : x", ""})
        EXPECT_EQ(-1, logread::ReadTimeStamp(bad)) << bad;
    EXPECT_EQ(((12 * 60 + 34) * 60 + 56) * 1000 + 789, logread::ReadTimeStamp("12:34:56.789 - "));
    EXPECT_EQ(907, logread::ReadMilliseconds("00:00:00.907 - "));
    // The slash is the character just below '0' in ASCII, so a digit test that is off by one at
    // the lower end would let it through.
    for (const char* bad : {"00:00:00.9a7 - ", "00:00:00.90/ - ", "00:00:00:907 - ", "00:00:00.907 _ ", "00:00:00.907 -x"})
        EXPECT_EQ(-1, logread::ReadMilliseconds(bad)) << bad;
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
}

// What the reader prints of a log or a file name: nothing in it can move the
// terminal or reorder the words around it.
TEST(LineScan, PrintableEscapesControlsAndBidiOverrides)
{
    const struct {
        std::string bytes;
        const char* shown;
    } cases[] = {
        {std::string("a\0b\xE9\r", 5), "a\\x00b\\xE9\\x0D"},           // C0, invalid UTF-8
        {"\x1B[2J\x7F", "\\x1B[2J\\x7F"},                                 // an escape sequence, DEL
        {"\xC2\x85next\xC2\x9B" "1m\xC2\x9F", "\\u0085next\\u009B1m\\u009F"},  // C1 controls
        {"\xE2\x80\xAA" "a\xE2\x80\xAEgol.exe\xE2\x81\xA6\xE2\x81\xA9", "\\u202Aa\\u202Egol.exe\\u2066\\u2069"},
        // Their neighbours stay: U+00A0, U+2029, U+202F, U+2065, U+206A, an accent, an emoji.
        {"\xC2\xA0\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xC3\xA9\xF0\x9F\x93\xBA",
         "\xC2\xA0\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xC3\xA9\xF0\x9F\x93\xBA"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.shown, logread::Printable(c.bytes)) << c.shown;
}

// A detail line's words and fields, quoted texts with escapes and a cut
// kept as written; anything else is not one.
TEST(LineScan, ReadsDetailLines)
{
    logread::DetailLine d;
    ASSERT_TRUE(logread::ParseDetail(
        "mmi menu items=3 host=shown title=\"Main \\\"menu\\\" \\x0D\\x0A12:00\" subtitle=\"\" bottom=\"A very long\"...", d));
    ASSERT_EQ(2, d.wordCount);
    EXPECT_EQ("mmi", d.words[0]);
    EXPECT_EQ("menu", d.words[1]);
    EXPECT_EQ("3", d.Token("items"));
    EXPECT_EQ("Main \\\"menu\\\" \\x0D\\x0A12:00", d.Find("title")->value);
    EXPECT_TRUE(d.Find("title")->quoted);
    EXPECT_FALSE(d.Find("title")->cut);
    EXPECT_EQ("", d.Find("subtitle")->value);
    EXPECT_TRUE(d.Find("bottom")->cut);
    EXPECT_EQ("", d.Token("title"));  // a quoted text is no token
    EXPECT_EQ(nullptr, d.Find("text"));

    ASSERT_TRUE(logread::ParseDetail("mmi object type=7 ignored", d));
    EXPECT_TRUE(d.Has("ignored"));
    ASSERT_TRUE(logread::ParseDetail("create failed missing=IBDA_Topology result=0x80004002", d));
    EXPECT_TRUE(d.Has("failed"));
    EXPECT_EQ("IBDA_Topology", d.Token("missing"));

    for (const char* bad : {"", "mmi  menu", "mmi menu ", "mmi menu title=\"open", "mmi menu title=\"a\\\"",
                            "mmi menu items=", "mmi menu items=3\"x\"", "mmi menu =3", "mmi menu title=\"a\"b",
                            "a b c d e f", "a b 1=1 2=2 3=3 4=4 5=5 6=6 7=7 8=8 9=9 10=10 11=11"})
        EXPECT_FALSE(logread::ParseDetail(bad, d)) << bad;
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
    // A %s may match nothing, while %d needs at least one digit after an optional minus, as the
    // refused texts below show. The whole text must match: the space behind "4 " is enough to
    // refuse it.
    ASSERT_TRUE(Match(" Filter name = ", " Filter name = %s", &f));
    EXPECT_EQ("", f.value[0]);
    EXPECT_TRUE(Match(" RawCommandLength = -1", " RawCommandLength = %d"));
    EXPECT_TRUE(Match(" m_pLaunchCIAPIfilter = (nil)", " m_pLaunchCIAPIfilter = %p"));
    for (const char* text : {" RawCommandLength = ", " RawCommandLength = -", " RawCommandLength = 4 ",
                             " RawCommandLength = x", " RawCommandLengt = 4"})
        EXPECT_FALSE(Match(text, " RawCommandLength = %d")) << text;
}

}  // namespace
