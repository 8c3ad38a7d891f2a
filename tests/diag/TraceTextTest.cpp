// The text of a trace where ASCII meets everything else: the fast ASCII
// widening hands over to the UTF-8 decoder at the first byte above 0x7F,
// wherever that byte stands, and the line comes out as the whole text
// decoded at once would give it. Also: traces formatted at the same time on
// several threads never share their text. And a name that holds line ends
// and terminal escapes is traced on one line, escaped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "diag/DbgTrace.h"
#include "sim/SimDeviceEnum.h"
#include "sim/SimGraph.h"
#include "sim/SimHost.h"
#include "sim/SimTunerFilter.h"
#include "support/ComApartment.h"
#include "support/LogCapture.h"
#include "support/PluginDll.h"

namespace {

using testing::ElementsAreArray;

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

std::vector<std::string> TracedTexts(const testsupport::LoggingIni& ini)
{
    std::vector<std::string> texts = ini.Texts();
    EXPECT_GE(texts.size(), 2u);  // the set-up's two opening lines
    if (texts.size() >= 2) texts.erase(texts.begin(), texts.begin() + 2);
    return texts;
}

TEST(TraceText, AsciiThenAnythingElseIsDecodedAsOneText)
{
    const std::string a15(15, 'a'), a16(16, 'a'), a17(17, 'a'), a40(40, 'a');
    struct Case {
        std::string argument;  // traced as "x%s"
        std::string expected;
    };
    const std::vector<Case> cases = {
        // The first byte above ASCII in every place around a 16-byte block.
        {a15 + "\xC3\xA9%", "x" + a15 + "\xC3\xA9_"},
        {a16 + "\xC3\xA9%", "x" + a16 + "\xC3\xA9_"},
        {a17 + "\xC3\xA9%", "x" + a17 + "\xC3\xA9_"},
        // An ANSI byte (not UTF-8) with ASCII and '%' on both sides.
        {a40 + "%\xE9%" + a40, "x" + a40 + "_" + kReplacement + "_" + a40},
        // A lead byte whose continuation is ASCII: the ASCII byte survives.
        {a16 + "\xE2\x82" + "z%", "x" + a16 + kReplacement + "z_"},
        // Four-byte UTF-8 at once, then ASCII again.
        {"\xF0\x9F\x98\x80" + a17 + "%", "x\xF0\x9F\x98\x80" + a17 + "_"},
        // Control characters, C0 and C1 (U+0085 in UTF-8), escaped where
        // they stand, in the ASCII part and behind it.
        {"\x1B[2J" + a16 + "\r\n\xC2\x85\xC3\xA9\t%", "x\\x1B[2J" + a16 + "\\x0D\\x0A\\x85\xC3\xA9\\x09_"},
    };
    testsupport::LoggingIni ini;
    testsupport::StartProcessLog(ini);
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        DbgTrace("x%s", c.argument.c_str());
        expected.push_back(c.expected);
    }
    // A NUL inside the formatted text ends the line there.
    DbgTrace("%s%c%s", a17.c_str(), 0, "behind");
    expected.push_back(a17);
    EXPECT_THAT(TracedTexts(ini), ElementsAreArray(expected));
}

// DbgPrint on its own takes no lock, and a lock that timed out lets two
// traces format at once: neither may see the other's text. A line can be
// lost to the other thread's open file, never mixed.
TEST(TraceText, TracesFormattedAtOnceKeepTheirOwnText)
{
    testsupport::LoggingIni ini;
    testsupport::StartProcessLog(ini);
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    std::vector<std::string> bodies;
    for (int t = 0; t < kThreads; ++t) bodies.push_back(std::string(3000 + 97 * t, static_cast<char>('A' + t)));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) DbgPrint("%s \xC3\xA9 %d", bodies[t].c_str(), i);
        });
    for (std::thread& thread : threads) thread.join();

    std::set<std::string> valid;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kLines; ++i) valid.insert(bodies[t] + " \xC3\xA9 " + std::to_string(i));
    const std::vector<std::string> texts = TracedTexts(ini);
    EXPECT_FALSE(texts.empty());
    for (const std::string& text : texts)
        EXPECT_EQ(1u, valid.count(text)) << "mixed line of " << text.size() << " bytes: " << text.substr(0, 60);
}

// A filter in the host's graph whose name forges a line of its own, a
// problem logread would report, with the terminal told to clear its screen
// and turn red: the shipped DLL traces the name on its own line, escaped.
TEST(TraceText, ANameWithLineEndsAndTerminalEscapesIsTracedOnOneLineEscaped)
{
    testsupport::ComApartment com;
    testsupport::LoggingIni ini;
    sim::SimHost host;
    sim::SimTunerFilter tuner;
    sim::SimKsFilter capture{L"Capture\r\n01:02:03.004 - CKelvoraBdaExt::DoDiseqCommand Error: forged line\x1b[2J\x1b[31m\x7f"};
    sim::SimGraph graph{{&capture, &tuner}};
    {
        testsupport::PluginDll dll;
        testsupport::CreateParams params(&host, &graph, &tuner, ini.IniPath());
        IBdaExtInterface* instance = dll.Create(params.Get());
        ASSERT_NE(nullptr, instance);
        dll.Destroy(instance);
    }
    const std::string escaped =
        "Capture\\x0D\\x0A01:02:03.004 - CKelvoraBdaExt::DoDiseqCommand Error: forged line\\x1B[2J\\x1B[31m\\x7F";
    const std::vector<std::string> texts = ini.Texts();
    EXPECT_THAT(texts, testing::Contains("CKelvoraBdaExt::FindCaptureFilterByTunerFilter Filter name = " + escaped));
    EXPECT_THAT(texts, testing::Contains("CKelvoraBdaExt::FindCaptureFilterByTunerFilter Capture Filter name = " + escaped));
    for (const std::string& text : texts) EXPECT_FALSE(text.starts_with("CKelvoraBdaExt::DoDiseqCommand")) << text;
    // No control byte but the line ends, each a CR LF.
    const std::string bytes = testsupport::ReadFileBytes(ini.LogPath());
    size_t ends = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\n') {
            EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r');
            ++ends;
        } else if (c != '\r') {
            EXPECT_FALSE(c < 0x20 || c == 0x7F) << "byte " << static_cast<int>(c) << " at " << i;
        }
    }
    EXPECT_EQ(ends, static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\r')));
    EXPECT_EQ(texts.size(), ends);
}

}  // namespace
