// Many threads of one process tracing at once, as a busy host with several
// tuners does: every line reaches the file, whole, and none is lost.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "diag/DbgSync.h"
#include "diag/DbgTrace.h"
#include "support/LogCapture.h"

namespace {

std::atomic<long> g_timeOuts{0};
void CountTimeOut(const char*) { ++g_timeOuts; }

// True when bytes is well-formed UTF-8: no stray continuation bytes, no
// overlong forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(const std::string& bytes)
{
    for (size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        size_t n;
        unsigned cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            n = 1, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3, cp = c & 0x07;
        } else {
            return false;
        }
        if (i + n >= bytes.size()) return false;
        for (size_t k = 1; k <= n; ++k) {
            const unsigned char d = static_cast<unsigned char>(bytes[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += n + 1;
    }
    return true;
}

// Eight threads, a thousand traces each, of the kinds of text the plug-in
// writes: short entry and exit lines, non-ASCII text, a long dump.
TEST(LogStress, EightThreadsTracingAThousandLinesEachLoseNoLineAndBreakNone)
{
    constexpr int kThreads = 8;
    constexpr int kTraces = 1000;
    testsupport::LoggingIni ini;
    testsupport::StartProcessLog(ini);
    const DebugOutputSink previous = SetDebugOutputSink(&CountTimeOut);
    const std::string dump(600, 'd');

    std::atomic<int> ready{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready < kThreads) Sleep(0);
            for (int i = 0; i < kTraces; ++i) {
                switch (i % 4) {
                case 0: DbgTrace("CKelvoraBdaExt::DoDiseqCommand + %d %d", t, i); break;
                case 1: DbgTrace("CKelvoraBdaExt::DoDiseqCommand - %d %d", t, i); break;
                case 2: DbgTrace("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80 %d %d", t, i); break;
                default: DbgTrace("dump %s %d %d", dump.c_str(), t, i); break;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    SetDebugOutputSink(previous);
    std::printf("%d traces in %lld ms, %ld lock time-outs\n", kThreads * kTraces,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()),
                g_timeOuts.load());

    std::string bytes = testsupport::ReadFileBytes(ini.LogPath());
    ASSERT_EQ(0, bytes.compare(0, 3, "\xEF\xBB\xBF"));
    bytes.erase(0, 3);
    ASSERT_TRUE(IsUtf8(bytes));
    ASSERT_TRUE(bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0);

    const std::regex line(R"(\d\d:\d\d:\d\d\.\d\d\d - (CKelvoraBdaExt::DoDiseqCommand \+|CKelvoraBdaExt::DoDiseqCommand -)"
                          R"(|Gr\xC3\xBC\xC3\x9F)" "e \xE2\x82\xAC \xF0\x9F\x98\x80"
                          R"(|dump d{600}) (\d) (\d+))");
    const std::regex openingLine(R"(\d\d:\d\d:\d\d\.\d\d\d - (Start logging\.\.\.)?)");
    // Lines of one thread come in the order it traced them; a gap is a lost
    // line.
    std::vector<int> last(kThreads, -1);
    int opening = 0, broken = 0, lost = 0, misordered = 0;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find("\r\n", at);
        ASSERT_NE(std::string::npos, end);
        const std::string text = bytes.substr(at, end - at);
        at = end + 2;
        // Neither half of CR LF may stand alone inside a line.
        std::smatch m;
        if (text.find_first_of("\r\n") == std::string::npos && std::regex_match(text, m, line)) {
            const int t = std::stoi(m[2]);
            const int i = std::stoi(m[3]);
            if (t >= kThreads || i >= kTraces || i <= last[t]) {
                ++misordered;
                continue;
            }
            lost += i - last[t] - 1;
            last[t] = i;
        } else if (opening < 2 && std::regex_match(text, m, openingLine) && m[1].matched == (opening == 1)) {
            ++opening;
        } else if (++broken <= 5) {
            ADD_FAILURE() << "broken line: " << text.substr(0, 60);
        }
    }
    for (int t = 0; t < kThreads; ++t) lost += kTraces - 1 - last[t];
    EXPECT_EQ(2, opening);
    EXPECT_EQ(0, broken);
    EXPECT_EQ(0, misordered);
    EXPECT_EQ(0, lost);
    EXPECT_EQ(0, DbgSync().waiterCount);
    EXPECT_EQ(1, DbgSync().lockWord);
}

}  // namespace
