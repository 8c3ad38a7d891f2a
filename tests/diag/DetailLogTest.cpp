// The detail log: with DetailLogs absent the log of a whole walk is the log
// this plug-in has always written; with it on, the walk's detail lines say
// what the fixed lines cannot.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "diag/DetailWalk.h"

namespace {

// The walk's log as the plug-in wrote it before the detail log existed,
// kept beside this file.
std::wstring FixturePath()
{
    const std::string folder = KELVORA_DIAG_TEST_DIR;
    return L"Z:" + std::wstring(folder.begin(), folder.end()) + L"/walk-key-absent.log";
}

TEST(DetailLog, WithTheKeyAbsentAWalksLogIsTheOneWrittenBeforeByteForByte)
{
    diagtest::WalkWorld world(false);
    diagtest::Walk(world);
    const std::string bytes = testsupport::ReadFileBytes(world.ini.LogPath());
    const std::string fixture = testsupport::ReadFileBytes(FixturePath());
    if (fixture.empty()) {
        // A new fixture, to be looked at and kept.
        HANDLE file = CreateFileW(L"walk-key-absent.log", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
        FAIL() << "no fixture; this run's log is in walk-key-absent.log";
    }
    const std::vector<std::string> expected = diagtest::NormalisedLog(fixture);
    EXPECT_GT(expected.size(), 50u);
    EXPECT_EQ(expected, diagtest::NormalisedLog(bytes));
}

}  // namespace
