// Links planted where the log goes, by someone who wants the host to create,
// empty, delete or write a file of their choosing: the log's folder, the log
// file, the fallback folder or the file in it. Under Wine the links are
// Linux symbolic links, which Wine follows as Windows follows junctions.
// Whatever is planted, nothing outside the log's own folder is created,
// emptied, deleted or written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "LogFiles.h"
#include "base/UniqueHandle.h"
#include "diag/DbgSync.h"
#include "diag/DiagLog.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "support/WineUnix.h"

namespace {

using testing::ElementsAre;

const std::string kVictim = "someone else's file\r\n";

// Collects what goes to the debugger while it lives.
std::vector<std::string>* g_debug = nullptr;
void Collect(const char* text) { g_debug->push_back(text); }

struct DebugCapture {
    std::vector<std::string> texts;
    DebugOutputSink previous;
    DebugCapture() : previous((g_debug = &texts, SetDebugOutputSink(&Collect))) {}
    ~DebugCapture()
    {
        SetDebugOutputSink(previous);
        g_debug = nullptr;
    }
};

using diagtest::LastWriteTime;

// The names in a folder, and each file's bytes.
std::vector<std::string> Contents(const testsupport::TempFolder& folder)
{
    std::vector<std::string> seen;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(folder.File(L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return seen;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        seen.push_back(std::string(name.begin(), name.end()) + ": " + testsupport::ReadFileBytes(folder.File(name)));
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return seen;
}

// Someone else's folder, with one file in it.
struct Elsewhere {
    testsupport::TempFolder folder;
    std::wstring victim = folder.File(L"victim.log");
    Elsewhere() { diagtest::WriteFileBytes(victim, kVictim); }
};

bool OwnedByTheProcessUser(const std::wstring& path)
{
    UniqueHandle file(CreateFileW(path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    alignas(SECURITY_DESCRIPTOR) BYTE descriptor[4096];
    DWORD needed = 0;
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    HANDLE token = nullptr;
    alignas(TOKEN_USER) BYTE user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    if (file.Get() == INVALID_HANDLE_VALUE ||
        !GetKernelObjectSecurity(file.Get(), OWNER_SECURITY_INFORMATION, descriptor, sizeof(descriptor), &needed) ||
        !GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) ||
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    const UniqueHandle tokenOwner(token);
    return GetTokenInformation(token, TokenUser, user, sizeof(user), &needed) &&
           EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user)->User.Sid);
}

enum class Planted { LogsFolder, LogFile, DanglingLogFile };

struct LinkCase {
    const char* name;
    Planted planted;
    int lastUiStart;  // 0 none; 1 after the victim's last write (it would be emptied); -1 before it (continued)
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class LinkBesideTheIni : public testing::TestWithParam<LinkCase> {};

// The log beside the INI file is refused, the debugger is told, and the log
// goes to the fallback folder, which is sound.
TEST_P(LinkBesideTheIni, IsNotFollowedAndTheLogGoesToTheFallbackFolder)
{
    const LinkCase& c = GetParam();
    const testsupport::FallbackFolderLease fallback;
    ASSERT_TRUE(fallback.Held());
    testsupport::LoggingIni ini;
    Elsewhere elsewhere;
    const std::wstring logs = ini.Folder().File(L"Logs");
    switch (c.planted) {
    case Planted::LogsFolder:
        ASSERT_TRUE(testsupport::PlantLink(logs, elsewhere.folder.File(L"")));
        break;
    case Planted::LogFile:
        ASSERT_TRUE(CreateDirectoryW(logs.c_str(), nullptr));
        ASSERT_TRUE(testsupport::PlantLink(ini.LogPath(), elsewhere.victim));
        break;
    case Planted::DanglingLogFile:
        ASSERT_TRUE(CreateDirectoryW(logs.c_str(), nullptr));
        ASSERT_TRUE(testsupport::PlantLink(ini.LogPath(), elsewhere.folder.File(L"made.log")));
        break;
    }
    if (c.lastUiStart != 0) ini.SetLastUiStart(LastWriteTime(elsewhere.victim) + c.lastUiStart * 10000000ll);
    const std::vector<std::string> before = Contents(elsewhere.folder);

    DebugCapture debug;
    {
        DiagLog log;
        log.Init(ini.IniPath().c_str(), L"BDA_Kelvora");
        log.WriteText(L"a line");
        EXPECT_TRUE(log.Enabled());
        EXPECT_EQ(fallback.Log(), log.LogPath());
    }
    EXPECT_EQ(before, Contents(elsewhere.folder));
    EXPECT_THAT(debug.texts,
                ElementsAre("DiagLog::Init: the log folder beside the INI file, or its log, is a link: not used"));
    EXPECT_THAT(testsupport::LogTexts(testsupport::ReadFileBytes(fallback.Log())),
                ElementsAre("", "Start logging...", "a line"));
    testsupport::RemoveUnix(c.planted == Planted::LogsFolder ? logs : ini.LogPath());
}

INSTANTIATE_TEST_SUITE_P(
    Logs, LinkBesideTheIni,
    testing::Values(LinkCase{"LogsFolderWithoutLastUiStart", Planted::LogsFolder, 0},
                    LinkCase{"LogsFolderWithALaterLastUiStart", Planted::LogsFolder, 1},
                    LinkCase{"LogFileWithoutLastUiStart", Planted::LogFile, 0},
                    LinkCase{"LogFileWithALaterLastUiStart", Planted::LogFile, 1},
                    LinkCase{"LogFileWithAnEarlierLastUiStart", Planted::LogFile, -1},
                    LinkCase{"DanglingLogFileWithoutLastUiStart", Planted::DanglingLogFile, 0},
                    LinkCase{"DanglingLogFileWithALaterLastUiStart", Planted::DanglingLogFile, 1}),
    [](const testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

// After the set-up: the log file replaced by a link, or deleted and a link
// that leads nowhere put in its place. The lines meanwhile are lost, nothing
// elsewhere changes, and once the link is gone the log is made anew.
TEST(LogLink, ALinkPutInPlaceOfTheLogLaterIsNotWrittenThrough)
{
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "a link that leads nowhere" : "a link to a file");
        testsupport::LoggingIni ini;
        Elsewhere elsewhere;
        DiagLog log;
        log.Init(ini.IniPath().c_str(), L"BDA_Kelvora");
        ASSERT_TRUE(log.Enabled());
        log.WriteText(L"before");
        const std::vector<std::string> before = Contents(elsewhere.folder);

        ASSERT_TRUE(DeleteFileW(ini.LogPath().c_str()));
        ASSERT_TRUE(testsupport::PlantLink(ini.LogPath(), dangling ? elsewhere.folder.File(L"made.log") : elsewhere.victim));
        log.WriteText(L"lost");
        log.WriteText(L"lost too");
        EXPECT_EQ(before, Contents(elsewhere.folder));

        ASSERT_TRUE(testsupport::RemoveUnix(ini.LogPath()));
        log.WriteText(L"after");
        EXPECT_THAT(ini.Texts(), ElementsAre("after"));
        EXPECT_EQ(before, Contents(elsewhere.folder));
    }
}

// The fallback folder as someone else left it: a link, a folder with a link
// for the log, a folder of another user. Logging is off for the run, the
// debugger says why, and nothing elsewhere changes.
TEST(LogLink, AFallbackFolderThatIsNotSoundTurnsLoggingOff)
{
    const testsupport::FallbackFolderLease fallback;
    ASSERT_TRUE(fallback.Held());
    struct Case {
        const char* name;
        const char* told;
    };
    const Case cases[] = {
        {"the folder a link", "DiagLog::Init: c:\\VistrelEngineLogs, or its log, is a link: logging off"},
        {"its log a link", "DiagLog::Init: c:\\VistrelEngineLogs, or its log, is a link: logging off"},
        {"its log a link that leads nowhere", "DiagLog::Init: c:\\VistrelEngineLogs, or its log, is a link: logging off"},
        {"the folder another user's", "DiagLog::Init: c:\\VistrelEngineLogs belongs to another user: logging off"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        fallback.Clean();
        Elsewhere elsewhere;
        switch (i) {
        case 0:
            ASSERT_TRUE(testsupport::PlantLink(fallback.Folder(), elsewhere.folder.File(L"")));
            break;
        case 1:
        case 2:
            ASSERT_TRUE(CreateDirectoryW(fallback.Folder().c_str(), nullptr));
            ASSERT_TRUE(testsupport::PlantLink(fallback.Log(), i == 1 ? elsewhere.victim : elsewhere.folder.File(L"made.log")));
            break;
        default:
            // Wine names the owner of a file that another Linux user owns
            // as nobody it knows; that takes a test run by root to make.
            ASSERT_TRUE(CreateDirectoryW(fallback.Folder().c_str(), nullptr));
            ASSERT_TRUE(testsupport::RunUnix("chown nobody '" + testsupport::UnixPath(fallback.Folder()) + "'"));
            if (OwnedByTheProcessUser(fallback.Folder())) {
                std::printf("not run as root: the case of another user's folder is left out\n");
                continue;
            }
            break;
        }
        const std::vector<std::string> before = Contents(elsewhere.folder);
        // The folder beside the INI file blocked by a file named Logs.
        testsupport::LoggingIni ini;
        diagtest::WriteFileBytes(ini.Folder().File(L"Logs"), "not a folder");
        DebugCapture debug;
        DiagLog log;
        log.Init(ini.IniPath().c_str(), L"BDA_Kelvora");
        log.WriteText(L"nowhere");
        EXPECT_FALSE(log.Enabled());
        EXPECT_STREQ(L"", log.LogPath());
        EXPECT_THAT(debug.texts, ElementsAre(c.told));
        EXPECT_EQ(before, Contents(elsewhere.folder));
    }
}

// A fallback folder that the plug-in makes has an access list of its own:
// nothing for anyone but the host's user, the administrators and the system.
TEST(LogLink, TheFallbackFolderIsMadeWithAnAccessListOfItsOwn)
{
    const testsupport::FallbackFolderLease fallback;
    ASSERT_TRUE(fallback.Held());
    testsupport::LoggingIni ini;
    diagtest::WriteFileBytes(ini.Folder().File(L"Logs"), "not a folder");
    DiagLog log;
    log.Init(ini.IniPath().c_str(), L"BDA_Kelvora");
    ASSERT_TRUE(log.Enabled());

    UniqueHandle folder(CreateFileW(fallback.Folder().c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_NE(INVALID_HANDLE_VALUE, folder.Get());
    alignas(SECURITY_DESCRIPTOR) BYTE descriptor[4096];
    DWORD needed = 0;
    ASSERT_TRUE(GetKernelObjectSecurity(folder.Get(), DACL_SECURITY_INFORMATION, descriptor, sizeof(descriptor), &needed));
    BOOL present = FALSE, defaulted = FALSE;
    ACL* acl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted));
    ASSERT_TRUE(present && acl != nullptr);
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        ASSERT_TRUE(GetAce(acl, i, reinterpret_cast<void**>(&ace)));
        if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        PSID sid = &ace->SidStart;
        const bool trusted = IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid) ||
                             IsWellKnownSid(sid, WinCreatorOwnerSid);
        if (trusted) continue;
        // The host's user may; anyone else may at most read.
        HANDLE token = nullptr;
        ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
        const UniqueHandle tokenOwner(token);
        alignas(TOKEN_USER) BYTE user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
        ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, sizeof(user), &needed));
        if (EqualSid(sid, reinterpret_cast<TOKEN_USER*>(user)->User.Sid)) continue;
        EXPECT_EQ(0u, ace->Mask & (FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY |
                                   FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL))
            << "ACE " << i;
    }
}

}  // namespace
