// The log's size limit: past it the file becomes the previous log and a
// fresh one begins with the usual opening lines. The limit is made small
// here, for the one log object each test sets up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "base/UniqueHandle.h"
#include "diag/DiagLog.h"
#include "support/LogCapture.h"

namespace {

using testing::ElementsAre;

const std::string kMark = "\xEF\xBB\xBF";
constexpr ULONGLONG kLimit = 2000;

std::wstring OldLogPath(const testsupport::LoggingIni& ini) { return ini.Folder().File(L"Logs\\BDA_Kelvora.old.log"); }

// "line N" padded to 100 characters of text: 117 bytes with stamp and CR LF.
std::wstring Line(int n)
{
    std::wstring text = L"line " + std::to_wstring(n) + L" ";
    text.resize(100, L'.');
    return text;
}

std::vector<int> Numbers(const std::vector<std::string>& texts)
{
    std::vector<int> numbers;
    for (const std::string& text : texts)
        if (text.rfind("line ", 0) == 0) numbers.push_back(std::stoi(text.substr(5)));
    return numbers;
}

std::vector<int> Range(int from, int to)
{
    std::vector<int> numbers;
    for (int n = from; n < to; ++n) numbers.push_back(n);
    return numbers;
}

bool SetUpSmallLog(DiagLog& log, const testsupport::LoggingIni& ini)
{
    log.SetSizeLimit(kLimit);
    log.Init(ini.IniPath().c_str(), L"BDA_Kelvora");
    return log.Enabled();
}

TEST(LogSize, PastTheLimitTheFileBecomesThePreviousLogAndAFreshOneBegins)
{
    testsupport::LoggingIni ini;
    DiagLog log;
    ASSERT_TRUE(SetUpSmallLog(log, ini));
    EXPECT_EQ(OldLogPath(ini), log.OldLogPath());

    // The opening lines take 3 + 17 + 33 bytes: 16 lines of 117 fill 1,925.
    for (int n = 0; n < 16; ++n) log.WriteText(Line(n).c_str());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(OldLogPath(ini).c_str()));
    log.WriteText(Line(16).c_str());

    const std::string old = testsupport::ReadFileBytes(OldLogPath(ini));
    const std::string current = testsupport::ReadFileBytes(ini.LogPath());
    EXPECT_LE(old.size(), kLimit);
    EXPECT_EQ(kMark, old.substr(0, 3));
    EXPECT_EQ(Range(0, 16), Numbers(testsupport::LogTexts(old)));
    EXPECT_EQ(kMark, current.substr(0, 3));
    EXPECT_THAT(testsupport::LogTexts(current), ElementsAre("", "Start logging...", testing::StartsWith("line 16 ")));

    // Once more: the previous log is replaced by the one before it filled.
    for (int n = 17; n < 40; ++n) log.WriteText(Line(n).c_str());
    const std::vector<int> kept = Numbers(testsupport::LogTexts(testsupport::ReadFileBytes(OldLogPath(ini))));
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(16, kept.front());
    std::vector<int> all = kept;
    const std::vector<int> now = Numbers(ini.Texts());
    all.insert(all.end(), now.begin(), now.end());
    EXPECT_EQ(Range(16, 40), all) << "a line lost at a change of file";
}

// A reader that holds the log sharing writing but not deletion keeps it
// from being moved: the lines go on into it, none lost, and the first line
// after the reader lets go moves it.
TEST(LogSize, AFileThatCannotBeMovedTakesTheLinesUntilItCan)
{
    testsupport::LoggingIni ini;
    DiagLog log;
    ASSERT_TRUE(SetUpSmallLog(log, ini));
    {
        UniqueHandle reader(CreateFileW(ini.LogPath().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_NE(INVALID_HANDLE_VALUE, reader.Get());
        for (int n = 0; n < 20; ++n) log.WriteText(Line(n).c_str());
    }
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(OldLogPath(ini).c_str()));
    EXPECT_EQ(Range(0, 20), Numbers(ini.Texts()));
    log.WriteText(Line(20).c_str());
    EXPECT_EQ(Range(0, 20), Numbers(testsupport::LogTexts(testsupport::ReadFileBytes(OldLogPath(ini)))));
    EXPECT_EQ(Range(20, 21), Numbers(ini.Texts()));
}

}  // namespace
