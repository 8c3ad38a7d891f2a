// Trace lines as they reach the file: the time stamp, the text as formatted,
// the cuts of overlong text, and what a trace never does (allocate, hang on
// a file someone else writes, mix two threads' lines).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "AllocationCounter.h"
#include "base/UniqueHandle.h"
#include "diag/DbgTrace.h"
#include "diag/DiagLog.h"
#include "support/ImportHook.h"
#include "support/LogCapture.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

std::vector<std::string> TracedTexts(const testsupport::LoggingIni& ini)
{
    std::vector<std::string> texts = ini.Texts();
    // The set-up's two opening lines.
    EXPECT_GE(texts.size(), 2u);
    if (texts.size() >= 2) texts.erase(texts.begin(), texts.begin() + 2);
    return texts;
}

unsigned MillisecondOfDay(const SYSTEMTIME& t)
{
    return ((t.wHour * 60u + t.wMinute) * 60u + t.wSecond) * 1000u + t.wMilliseconds;
}

TEST(TraceLine, StartsWithTheLocalTimeAsHhMmSsMmmAndEndsWithCrLf)
{
    // The tests run in a zone whose offset from UTC is not a whole hour, so a
    // stamp of the system time (or of the wrong hour) cannot pass for local time.
    TIME_ZONE_INFORMATION zone{};
    GetTimeZoneInformation(&zone);
    ASSERT_NE(zone.Bias % 60, 0) << "the Wine tests are meant to run at a half-hour offset from UTC";

    testsupport::LoggingIni ini;
    testsupport::StartProcessLog(ini);
    SYSTEMTIME before, after;
    GetLocalTime(&before);
    DbgTrace("CKelvoraBdaExt::DoDiseqCommand +");
    GetLocalTime(&after);

    const std::string bytes = testsupport::ReadFileBytes(ini.LogPath());
    std::smatch m;
    const std::regex last(R"((\d\d):(\d\d):(\d\d)\.(\d\d\d) - CKelvoraBdaExt::DoDiseqCommand \+\r\n$)");
    ASSERT_TRUE(std::regex_search(bytes, m, last)) << bytes;
    const unsigned stamp =
        ((std::stoi(m[1]) * 60u + std::stoi(m[2])) * 60u + std::stoi(m[3])) * 1000u + std::stoi(m[4]);
    if (MillisecondOfDay(before) <= MillisecondOfDay(after)) {  // not across midnight
        EXPECT_LE(MillisecondOfDay(before), stamp);
        EXPECT_GE(MillisecondOfDay(after), stamp);
    }
    // Every line, the opening ones included, has the stamp and nothing else
    // around its text.
    EXPECT_TRUE(std::regex_match(bytes.substr(3), std::regex(R"((\d\d:\d\d:\d\d\.\d\d\d - [^\r\n]*\r\n)+)")));
}

TEST(TraceLine, TextIsFormattedAsPrintfWithEveryPercentShownAsUnderscore)
{
    testsupport::LoggingIni ini;
    testsupport::StartProcessLog(ini);
    DbgTrace("%s", "");
    DbgTrace("CDeviceFinder::EnumDevices found %d device(s) of kind %x: %s", -3, 0xBEEFu, "USB");
    DbgTrace("100%%");
    DbgTrace("name %s", "50% off %s%n%d");
    DbgTrace("ansi %s", "caf\xE9 \x80!");
    DbgTrace("utf-8 %s", "Z\xC3\xBCrich \xE2\x82\xAC");
    DbgTrace("%p|%p", reinterpret_cast<void*>(0x1234ABCDull), static_cast<void*>(nullptr));
    EXPECT_THAT(TracedTexts(ini), ElementsAre("",                                                  //
                                              "CDeviceFinder::EnumDevices found -3 device(s) of kind beef: USB",
                                              "100_",                                              //
                                              "name 50_ off _s_n_d",                               //
                                              "ansi caf\xEF\xBF\xBD \xEF\xBF\xBD!",                //
                                              "utf-8 Z\xC3\xBCrich \xE2\x82\xAC",                  //
                                              "000000001234abcd|0000000000000000"));
}

// The few direct writers of a line format wide text and take it as it is.
TEST(TraceLine, DirectWriteFormatsWideTextAndLeavesItsPercentSigns)
{
    testsupport::LoggingIni ini;
    testsupport::StartProcessLog(ini);
    DiagLog::Process().Write(L"CKelvoraBdaExt::CI_EnableCI %ls %d%%", L"on", 1);
    DiagLog::Process().Write(L"Gr\u00fc\u00dfe \U0001F600");
    EXPECT_THAT(TracedTexts(ini), ElementsAre("CKelvoraBdaExt::CI_EnableCI on 1%", "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80"));
}

TEST(TraceLine, TracesBeforeTheSetUpAreDropped)
{
    testsupport::LoggingIni ini;
    DbgTrace("too early");
    testsupport::StartProcessLog(ini);
    EXPECT_THAT(ini.Texts(), ElementsAre("", "Start logging..."));
}

// Overlong text: cut where it no longer fits the line's UTF-8 form, on a
// character boundary, and the line still ends with CR LF.
TEST(TraceLine, OverlongTextIsCutOnACharacterBoundaryAndTheLineStillEnds)
{
    struct Case {
        const char* character;
        size_t keptBytes;  // 3,996 bytes of UTF-8 less the 15 of the stamp, in whole characters
    };
    const Case cases[] = {{"a", 3981}, {"\xC3\xA9", 3980}, {"\xE2\x82\xAC", 3981}, {"\xF0\x9F\x98\x80", 3980}};
    testsupport::LoggingIni ini;
    testsupport::StartProcessLog(ini);
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        std::string text;
        while (text.size() < 6000) text += c.character;
        DbgTrace("%s", text.c_str());
        expected.push_back(text.substr(0, c.keptBytes));
    }
    DbgTrace("after");
    expected.push_back("after");
    EXPECT_THAT(TracedTexts(ini), ElementsAreArray(expected));
}

// Another writer holds the log: one with read and write sharing, as a
// program that appends to it would open it. Writing stays exclusive whatever
// the other handle shares, so our bytes never interleave with its bytes.
class HeldLog {
public:
    explicit HeldLog(const std::wstring& path)
        : m_file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    bool Held() const { return m_file.Get() != INVALID_HANDLE_VALUE; }
    void Close() { m_file.Reset(); }

private:
    UniqueHandle m_file;
};


// A file held by anyone but a line of ours costs the line at once: one
// attempt to open it, no sleep, and the next line after it lets go is
// written.
TEST(TraceLine, LineIsLostAtOnceToAFileHeldElsewhereAndTheNextIsWritten)
{
    testsupport::LoggingIni ini;
    testsupport::StartProcessLog(ini);
    HeldLog other(ini.LogPath());
    ASSERT_TRUE(other.Held());
    long opens = 0, sleeps = 0;
    {
        const testsupport::FileCallCounter counter(GetModuleHandleW(nullptr));
        ASSERT_TRUE(counter.Hooked());
        DbgTrace("lost");
        opens = counter.Opens();
        sleeps = counter.Sleeps();
    }
    other.Close();
    DbgTrace("kept");

    EXPECT_EQ(1, opens);
    EXPECT_EQ(0, sleeps);
    EXPECT_THAT(TracedTexts(ini), ElementsAre("kept"));
}

// A line that finds another line of ours writing waits for it, and is
// written once that one is done; the turn is held here as a line holds it.
TEST(TraceLine, LineWaitsWhileAnotherLineOfOursWritesAndIsWritten)
{
    testsupport::LoggingIni ini;
    testsupport::StartProcessLog(ini);
    LogFileTurn& turn = DiagLog::Process().FileTurn();
    ASSERT_EQ(0, InterlockedExchange(&turn.taken, 1));
    std::thread tracer([] { DbgPrint("waited"); });
    while (turn.waiters == 0) Sleep(1);
    InterlockedExchange(&turn.taken, 0);
    tracer.join();
    DbgTrace("after");
    EXPECT_THAT(TracedTexts(ini), ElementsAre("waited", "after"));
    EXPECT_EQ(0, turn.waiters);
    EXPECT_EQ(0, turn.taken);
}

TEST(TraceLine, TwoThreadsTracingAtOnceGiveWholeLines)
{
    testsupport::LoggingIni ini;
    testsupport::StartProcessLog(ini);
    constexpr int kLines = 150;
    const std::string a(1500, 'A'), b(1500, 'B');
    auto trace = [](const std::string& body) {
        for (int i = 0; i < kLines; ++i) DbgTrace("%s %d", body.c_str(), i);
    };
    std::thread first(trace, std::cref(a)), second(trace, std::cref(b));
    first.join();
    second.join();

    int nextA = 0, nextB = 0;
    for (const std::string& text : TracedTexts(ini)) {
        if (text == a + " " + std::to_string(nextA)) {
            ++nextA;
        } else if (text == b + " " + std::to_string(nextB)) {
            ++nextB;
        } else {
            ADD_FAILURE() << "broken line of " << text.size() << " bytes: " << text.substr(0, 40) << "...";
        }
    }
    EXPECT_EQ(kLines, nextA);
    EXPECT_EQ(kLines, nextB);
}

TEST(TraceLine, TraceAllocatesNoHeapMemory)
{
    testsupport::LoggingIni ini;
    testsupport::StartProcessLog(ini);
    const std::string longText(5000, 'x');
    ASSERT_GT(diagtest::AllocationCounter::HookedImports(), 0);
    {
        // The counter sees an allocation made where the trace runs.
        diagtest::AllocationCounter counter;
        void* volatile probe = malloc(16);
        free(probe);
        ASSERT_EQ(1, counter.Count());
    }
    diagtest::AllocationCounter counter;
    DbgTrace("CDeviceFinder::EnumDevices +");
    DbgTrace("%s %d %x %p %u %ld %c 100%%", "name", -1, 255u, static_cast<void*>(&counter), 7u, 8L, 'c');
    DbgTrace("%s", longText.c_str());
    DbgTrace("caf\xE9 %s", "\xF0\x9F\x98\x80");
    EXPECT_EQ(0, counter.Count());
    EXPECT_EQ(4u, TracedTexts(ini).size());
}

}  // namespace
