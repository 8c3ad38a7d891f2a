// Setting the log up from the host's INI file, on real files and the real
// profile API.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

#include "base/UniqueHandle.h"
#include "LogFiles.h"
#include "diag/DiagLog.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

using testing::ElementsAre;

const std::string kMark = "\xEF\xBB\xBF";

using diagtest::LastWriteTime;
using diagtest::WriteFileBytes;

void SetLastWriteTime(const std::wstring& path, uint64_t time)
{
    UniqueHandle file(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_NE(INVALID_HANDLE_VALUE, file.Get());
    const FILETIME t{static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
    ASSERT_TRUE(SetFileTime(file.Get(), nullptr, nullptr, &t));
}

// A log left by an earlier run, last written at kThen.
constexpr uint64_t kThen = 132223104000000000ull;  // 2020-01-01 00:00 UTC
constexpr uint64_t kSecond = 10000000ull;

void LeaveEarlierLog(const testsupport::LoggingIni& ini, const std::string& bytes)
{
    CreateDirectoryW(ini.Folder().File(L"Logs").c_str(), nullptr);
    WriteFileBytes(ini.LogPath(), bytes);
    SetLastWriteTime(ini.LogPath(), kThen);
    ASSERT_EQ(kThen, LastWriteTime(ini.LogPath()));
}

void SetUpLog(DiagLog& log, const std::wstring& iniPath) { log.Init(iniPath.c_str(), L"BDA_Kelvora"); }

struct EarlierLog {
    const char* name;
    std::string content;
    bool haveLastUiStart;
    uint64_t lastUiStart;
    std::string expectedStart;  // the file's bytes in front of the run's opening lines
};

void PrintTo(const EarlierLog& c, std::ostream* os) { *os << c.name; }

class EarlierLogAtSetUp : public testing::TestWithParam<EarlierLog> {};

TEST_P(EarlierLogAtSetUp, IsContinuedOrStartedAfreshWithTheMarkOnlyAtItsStart)
{
    const EarlierLog& c = GetParam();
    testsupport::LoggingIni ini;
    if (c.haveLastUiStart) ini.SetLastUiStart(c.lastUiStart);
    LeaveEarlierLog(ini, c.content);

    DiagLog log;
    SetUpLog(log, ini.IniPath());
    ASSERT_TRUE(log.Enabled());
    EXPECT_EQ(ini.LogPath(), log.LogPath());

    const std::string bytes = testsupport::ReadFileBytes(ini.LogPath());
    EXPECT_EQ(c.expectedStart, bytes.substr(0, c.expectedStart.size()));
    const std::string run = bytes.substr(std::min(bytes.size(), c.expectedStart.size()));
    EXPECT_THAT(testsupport::LogTexts(run), ElementsAre("", "Start logging..."));
    EXPECT_EQ(std::string::npos, bytes.find(kMark, 1)) << "a second byte-order mark";
}

const std::string kEarlier = kMark + "00:00:00.000 - earlier run\r\n";

INSTANTIATE_TEST_SUITE_P(
    Logs, EarlierLogAtSetUp,
    testing::Values(EarlierLog{"NoLastUiStartStartsAfresh", kEarlier, false, 0, kMark},
                    EarlierLog{"ZeroLastUiStartStartsAfresh", kEarlier, true, 0, kMark},
                    EarlierLog{"UiStartedAfterTheLastLineStartsAfresh", kEarlier, true, kThen + 1, kMark},
                    EarlierLog{"UiStartedAtTheLastLineContinues", kEarlier, true, kThen, kEarlier},
                    EarlierLog{"UiStartedBeforeTheLastLineContinues", kEarlier, true, kThen - kSecond, kEarlier},
                    EarlierLog{"ContinuedEmptyFileGetsTheMark", "", true, kThen - kSecond, kMark},
                    EarlierLog{"ContinuedOneByteFileGetsTheMarkOverIt", "x", true, kThen - kSecond, kMark},
                    EarlierLog{"ContinuedTwoByteFileKeepsItsBytes", "xy", true, kThen - kSecond, "xy"}),
    [](const testing::TestParamInfo<EarlierLog>& info) { return info.param.name; });

TEST(LogSetup, FreshLogIsTheMarkAndTheTwoOpeningLines)
{
    testsupport::LoggingIni ini;
    DiagLog log;
    SetUpLog(log, ini.IniPath());
    EXPECT_TRUE(log.Enabled());
    const std::string bytes = testsupport::ReadFileBytes(ini.LogPath());
    EXPECT_EQ(kMark, bytes.substr(0, 3));
    EXPECT_THAT(testsupport::LogTexts(bytes), ElementsAre("", "Start logging..."));
}

TEST(LogSetup, RunsOncePerLog)
{
    testsupport::LoggingIni ini, other;
    DiagLog log;
    SetUpLog(log, ini.IniPath());
    SetUpLog(log, other.IniPath());
    EXPECT_EQ(ini.LogPath(), log.LogPath());
    EXPECT_THAT(ini.Texts(), ElementsAre("", "Start logging..."));
    EXPECT_EQ("", testsupport::ReadFileBytes(other.LogPath()));
}

// Logging off leaves the disk as it was: no folder made, no log emptied or
// deleted, whatever "LastUIStart" says; lines are dropped.
TEST(LogSetup, LoggingOffTouchesNothing)
{
    testsupport::LoggingIni off(false), absent(false), earlier(false);
    WritePrivateProfileStringW(L"Debug", L"EnableLogs", nullptr, absent.IniPath().c_str());
    earlier.SetLastUiStart(kThen + kSecond);
    LeaveEarlierLog(earlier, kEarlier);

    for (const testsupport::LoggingIni* ini : {&off, &absent, &earlier}) {
        DiagLog log;
        SetUpLog(log, ini->IniPath());
        EXPECT_FALSE(log.Enabled());
        EXPECT_TRUE(log.Initialized());
        log.WriteText(L"dropped");
        log.Write(L"dropped");
    }
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(off.Folder().File(L"Logs").c_str()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(absent.Folder().File(L"Logs").c_str()));
    EXPECT_EQ(kEarlier, testsupport::ReadFileBytes(earlier.LogPath()));
    EXPECT_EQ(kThen, LastWriteTime(earlier.LogPath()));
}

// An INI file with logging on, reached through a path padded with ".\"
// so that the log path built from it has exactly logUnits units.
std::wstring IniPathForLogPathOf(const testsupport::TempFolder& folder, size_t logUnits)
{
    const size_t logTail = wcslen(L"Logs\\BDA_Kelvora.log");
    std::wstring dir = folder.Path();
    if ((logUnits - logTail - dir.size()) % 2 != 0) dir += L"od\\";
    CreateDirectoryW(dir.c_str(), nullptr);
    WritePrivateProfileStringW(L"Debug", L"EnableLogs", L"1", (dir + L"host.ini").c_str());
    while (dir.size() < logUnits - logTail) dir += L".\\";
    return dir + L"host.ini";
}

TEST(LogSetup, PathsThatDoNotFitLeaveLoggingOffAndOverrunNothing)
{
    struct Case {
        size_t logUnits;
        bool enabled;
    };
    // 999 units and the NUL fill the path exactly; the last also has an INI
    // path that does not fit on its own.
    for (const Case& c : {Case{999, true}, Case{1000, false}, Case{1200, false}}) {
        testsupport::TempFolder folder;
        const std::wstring iniPath = IniPathForLogPathOf(folder, c.logUnits);
        struct {
            DiagLog log;
            unsigned char canary[8192];
        } guarded;
        std::memset(guarded.canary, 0xCC, sizeof(guarded.canary));
        SetUpLog(guarded.log, iniPath);
        guarded.log.WriteText(L"long way");

        EXPECT_EQ(c.enabled, guarded.log.Enabled()) << c.logUnits;
        EXPECT_EQ(c.enabled ? c.logUnits : 0, wcslen(guarded.log.LogPath())) << c.logUnits;
        EXPECT_EQ(std::string(sizeof(guarded.canary), '\xCC'),
                  std::string(reinterpret_cast<const char*>(guarded.canary), sizeof(guarded.canary)));
        const std::wstring real = iniPath.substr(0, iniPath.find(L".\\"));
        if (c.enabled) {
            EXPECT_THAT(testsupport::LogTexts(testsupport::ReadFileBytes(real + L"Logs\\BDA_Kelvora.log")),
                        ElementsAre("", "Start logging...", "long way"));
        } else {
            EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((real + L"Logs").c_str())) << c.logUnits;
        }
    }
}

// A bare file name: the profile API looks for it in the Windows folder, the
// log goes to "Logs" in the current folder.
TEST(LogSetup, IniPathWithoutBackslashPutsTheLogUnderTheCurrentFolder)
{
    testsupport::TempFolder current;
    const std::wstring bareName = L"kelvora-diag-" + std::to_wstring(GetCurrentProcessId()) + L".ini";
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    const std::wstring inWindows = std::wstring(windows) + L"\\" + bareName;
    ASSERT_TRUE(WritePrivateProfileStringW(L"Debug", L"EnableLogs", L"1", bareName.c_str()));
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(current.Path().c_str()));

    DiagLog log;
    SetUpLog(log, bareName);
    log.WriteText(L"here");

    SetCurrentDirectoryW(previous);
    DeleteFileW(inWindows.c_str());
    EXPECT_TRUE(log.Enabled());
    EXPECT_STREQ(L"Logs\\BDA_Kelvora.log", log.LogPath());
    EXPECT_THAT(testsupport::LogTexts(testsupport::ReadFileBytes(current.File(L"Logs\\BDA_Kelvora.log"))),
                ElementsAre("", "Start logging...", "here"));
}

// A host that separates the INI path's folders with '/', as Windows allows:
// the log goes beside the INI file all the same.
TEST(LogSetup, SlashesSeparateTheIniPathsFoldersAsBackslashesDo)
{
    testsupport::LoggingIni ini;
    std::wstring slashed = ini.IniPath();
    for (wchar_t& c : slashed)
        if (c == L'\\') c = L'/';
    DiagLog log;
    SetUpLog(log, slashed);
    log.WriteText(L"beside");
    EXPECT_TRUE(log.Enabled());
    EXPECT_EQ(slashed.substr(0, slashed.size() - wcslen(L"host.ini")) + L"Logs\\BDA_Kelvora.log", log.LogPath());
    EXPECT_THAT(ini.Texts(), ElementsAre("", "Start logging...", "beside"));
}

// The fallback folder is one for the whole machine: the tests that use it
// take turns, and leave it as they found it.
TEST(LogSetup, FallbackFolderTakesTheLogWhenTheFolderBesideTheIniCannot)
{
    const testsupport::FallbackFolderLease fallback;
    ASSERT_TRUE(fallback.Held());
    if (GetFileAttributesW(DiagLog::kFallbackFolder) != INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "the fallback folder cannot be removed";

    // A file named Logs: neither the folder nor the log inside it can be made.
    testsupport::LoggingIni ini;
    WriteFileBytes(ini.Folder().File(L"Logs"), "not a folder");
    {
        DiagLog log;
        SetUpLog(log, ini.IniPath());
        log.WriteText(L"fallen back");
        EXPECT_TRUE(log.Enabled());
        EXPECT_EQ(fallback.Log(), log.LogPath());
        const std::string bytes = testsupport::ReadFileBytes(fallback.Log());
        EXPECT_EQ(kMark, bytes.substr(0, 3));
        EXPECT_THAT(testsupport::LogTexts(bytes), ElementsAre("", "Start logging...", "fallen back"));
    }
    fallback.Clean();

    // The fallback blocked the same way: logging stays off, silently.
    WriteFileBytes(DiagLog::kFallbackFolder, "not a folder either");
    {
        DiagLog log;
        SetUpLog(log, ini.IniPath());
        log.WriteText(L"nowhere");
        EXPECT_FALSE(log.Enabled());
        EXPECT_STREQ(L"", log.LogPath());
    }
}

}  // namespace
