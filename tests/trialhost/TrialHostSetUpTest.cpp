// trialhost.exe around its scenario: its work folder held against a second
// run, what it tells when something around the run fails (each with its
// reason), what the plug-in did with an input that gave nothing, the INI
// file it writes, and its version.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TrialHostRun.h"
#include "support/LogCapture.h"

namespace {

using testing::HasSubstr;
using trialhosttest::Outcome;
using trialhosttest::RunTrialHost;
using trialhosttest::StartedTrialHost;
using trialhosttest::WorkFolder;
using trialhosttest::WriteScenario;

std::string Narrow(const std::wstring& text)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring LogOf(const testsupport::TempFolder& work) { return WorkFolder(work) + L"\\Logs\\BDA_Kelvora.log"; }

// A second run in a folder that a run is using is refused at once, naming
// the folder and the run; the first's log keeps its own lines alone.
TEST(TrialHost, SecondRunInAFolderInUseIsRefusedAndTheFirstLogStaysWhole)
{
    testsupport::TempFolder work;
    StartedTrialHost first({L"--scenario", WriteScenario(work, "attach\nwait 3000\ndetach\n", L"first.scn")}, work,
                           L"first");
    ASSERT_TRUE(first.WaitFor("[  2] wait 3000")) << first.OutSoFar();

    // Refused, it leaves its record alone too (it may be the first run's).
    const std::wstring record = WriteScenario(work, "# the first run's record\n", L"record.scn");
    const Outcome second =
        RunTrialHost({L"--scenario", WriteScenario(work, "attach\n"), L"--record", record}, work);
    EXPECT_EQ(3u, second.exitCode) << second.out;
    EXPECT_EQ("# the first run's record\n", testsupport::ReadFileBytes(record));
    EXPECT_THAT(second.err, HasSubstr("another trial host runs in the work folder " +
                                      Narrow(WorkFolder(work)) + "\\ (process "));
    EXPECT_THAT(second.err, HasSubstr("first.scn"));
    EXPECT_EQ("", second.out);

    const Outcome done = first.Finish();
    EXPECT_EQ(0u, done.exitCode) << done.err << done.out;
    const std::vector<std::string> log = testsupport::LogTexts(testsupport::ReadFileBytes(LogOf(work)));
    EXPECT_EQ(1, std::count(log.begin(), log.end(), "Start logging..."));
    // The first run's count of its log lines is the whole file's.
    EXPECT_TRUE(done.Shows("BDA_Kelvora.log (" + std::to_string(log.size()) + " lines)")) << done.out;
}

// The lock goes with its run, also with one that ends as a crash does.
TEST(TrialHost, RunThatWasKilledLeavesNoLockBehind)
{
    testsupport::TempFolder work;
    {
        StartedTrialHost killed({L"--scenario", WriteScenario(work, "attach\nwait 20000\n", L"long.scn")}, work,
                                L"killed");
        ASSERT_TRUE(killed.WaitFor("[  2] wait 20000")) << killed.OutSoFar();
        killed.Kill();
    }
    const Outcome next = RunTrialHost({L"--scenario", WriteScenario(work, "attach\n")}, work);
    EXPECT_EQ(0u, next.exitCode) << next.err << next.out;
}

struct Told {
    const char* name;
    std::vector<std::wstring> args;  // "<dir>" begins a path in the test's folder; "<script>" the script's file
    std::string script;
    DWORD exitCode;
    std::string said;               // on standard output or error
    const wchar_t* fileInWork = nullptr;  // a file made in the work folder first
    bool defaultWork = false;             // run without --work, in the test's folder
};

void PrintTo(const Told& c, std::ostream* os) { *os << c.name; }

class Message : public testing::TestWithParam<Told> {};

TEST_P(Message, SaysWhatHappenedAndWhy)
{
    testsupport::TempFolder work;
    const std::wstring script = WriteScenario(work, GetParam().script);
    WriteScenario(work, "not a folder\n", L"afile");
    if (GetParam().defaultWork) WriteScenario(work, "not a folder\n", L"trialhost-work");
    std::vector<std::wstring> args = GetParam().args;
    for (std::wstring& arg : args) {
        if (arg == L"<script>") arg = script;
        if (arg.rfind(L"<dir>", 0) == 0) arg = work.Path() + arg.substr(5);
    }
    if (GetParam().fileInWork != nullptr) {
        CreateDirectoryW(WorkFolder(work).c_str(), nullptr);
        WriteScenario(work, "x", std::wstring(L"work\\") + GetParam().fileInWork);
    }
    const Outcome run = GetParam().defaultWork ? trialhosttest::RunTrialHostInDefaultWork(args, work)
                                               : RunTrialHost(args, work);
    EXPECT_EQ(GetParam().exitCode, run.exitCode) << run.err << run.out;
    EXPECT_THAT(run.out + run.err, HasSubstr(GetParam().said)) << run.err << run.out;
    // No message leaves the scenario the worse.
    EXPECT_EQ(GetParam().script, testsupport::ReadFileBytes(script));
}

const std::string kInMenu = "attach\nci on\nmodule ready\nmmi open\n";

INSTANTIATE_TEST_SUITE_P(
    TrialHost, Message,
    testing::Values(
        Told{"WorkIsAFile", {L"--work", L"<dir>afile", L"--scenario", L"<script>"}, "attach\n", 3,
             "afile is a file, not a folder"},
        Told{"DefaultWorkIsAFile", {L"--scenario", L"<script>"}, "attach\n", 3,
             "trialhost-work is a file, not a folder; name a folder that can be written with --work", nullptr, true},
        Told{"WorkBelowAFile", {L"--work", L"<dir>afile\\work", L"--scenario", L"<script>"}, "attach\n", 3,
             "afile\\work cannot be made: "},
        Told{"ScenarioIsAFolder", {L"--scenario", L"<dir>"}, "", 2, "\\: it is a folder, not a file"},
        Told{"ScenarioMissing", {L"--scenario", L"<dir>missing.scn"}, "", 2, "missing.scn: File not found (error 2)"},
        Told{"ScenarioNamedNul", {L"--scenario", L"<dir>nul.scn"}, "", 2,
             "nul.scn: NUL is a Windows device name, with any extension: Windows opens the device, not a file"},
        Told{"ScenarioNamedCon", {L"--scenario", L"<dir>Con.scn"}, "", 2, "CON is a Windows device name"},
        Told{"RecordNamedAux", {L"--interactive", L"--record", L"<dir>aux.txt"}, "", 2, "AUX is a Windows device name"},
        Told{"ModelTwice", {L"--model", L"pci", L"--model=usb"}, "", 2, "--model is given twice"},
        Told{"RecordIntoTheScenario", {L"--scenario", L"<script>", L"--record", L"<script>"}, "attach\n# mine\n", 2,
             "--record names the scenario's own file"},
        Told{"RecordIntoTheScenarioOtherwiseSpelt", {L"--scenario", L"<script>", L"--record", L"<dir>.\\TEST.SCN"},
             "attach\n# mine\n", 2, "--record names the scenario's own file"},
        Told{"RecordInAMissingFolder", {L"--interactive", L"--record", L"<dir>missing\\r.scn"}, "", 2,
             "cannot write the record "},
        Told{"RecordIsAFolder", {L"--interactive", L"--record", L"<dir>"}, "", 2, "it is a folder, not a file"},
        Told{"LogsIsAFile", {L"--scenario", L"<script>"}, "attach\n", 0,
             "log of this run: none: the plug-in's logging failed: ", L"Logs"},
        Told{"DiseqcOfSevenBytes", {L"--scenario", L"<script>"}, "attach\ndiseqc E0 10 38 F0 00 11 22\n", 0,
             "refused: a DiSEqC message has at most 6 bytes, this one has 7 (the log: \"Error: command is too long\")"},
        Told{"KeyOfNoKeyMap", {L"--scenario", L"<script>"}, "attach\nkey 04FC 06\n", 0,
             "no host command: no key map has the address 04FC"},
        Told{"ChoiceBeyondTheMenu", {L"--scenario", L"<script>"}, kInMenu + "choose 9\n", 0,
             "(the menu shown has 3 items: the plug-in hands the choice to the module unchecked"},
        Told{"StatusOfARemovedModule", {L"--scenario", L"<script>"}, kInMenu + "module removed\n", 0,
             "(the text is the status before's: for a module removed or inserted the plug-in changes the state "
             "alone)"}),
    [](const testing::TestParamInfo<Told>& info) { return info.param.name; });

// host.ini switches the detail log on when asked, and an earlier run's key
// does not outlive the run that asked for it.
TEST(TrialHost, DetailLogOptionWritesItsKeyIntoTheIniFile)
{
    testsupport::TempFolder work;
    const std::wstring script = WriteScenario(work, "attach\n");
    const std::wstring ini = WorkFolder(work) + L"\\host.ini";
    const auto detailKey = [&] {
        wchar_t value[16] = L"";
        GetPrivateProfileStringW(L"Debug", L"DetailLogs", L"absent", value, 16, ini.c_str());
        return std::wstring(value);
    };
    const Outcome on = RunTrialHost({L"--scenario", script, L"--detail-log"}, work);
    EXPECT_EQ(0u, on.exitCode) << on.err;
    EXPECT_TRUE(on.Shows("host.ini (logging on, detail log on)")) << on.out;
    EXPECT_EQ(L"1", detailKey());
    const Outcome off = RunTrialHost({L"--scenario", script}, work);
    EXPECT_EQ(0u, off.exitCode) << off.err;
    EXPECT_EQ(L"absent", detailKey());
}

std::string VersionOf(const std::wstring& path)
{
    DWORD ignored = 0;
    std::vector<unsigned char> info(GetFileVersionInfoSizeW(path.c_str(), &ignored));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (info.empty() || !GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(info.size()), info.data()) ||
        !VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length))
        return "none";
    return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) +
           "." + std::to_string(HIWORD(fixed->dwFileVersionLS));
}

std::wstring BesideTheTests(const wchar_t* name)
{
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    const std::wstring path = exe;
    return path.substr(0, path.find_last_of(L'\\') + 1) + name;
}

// --version says what the version resource of trialhost.exe says, and the
// banner shows the plug-in's own beside its path.
TEST(TrialHost, VersionOfTheTrialHostAndOfThePlugIn)
{
    testsupport::TempFolder work;
    const std::string version = VersionOf(BesideTheTests(L"trialhost.exe"));
    const Outcome asked = RunTrialHost({L"--version"}, work);
    EXPECT_EQ(0u, asked.exitCode);
    EXPECT_EQ("trialhost " + version, asked.OutLines().at(0));
    const Outcome run = RunTrialHost({L"--scenario", WriteScenario(work, "attach\n")}, work);
    EXPECT_TRUE(run.Shows("BDA_Kelvora.dll (file version " + VersionOf(BesideTheTests(L"BDA_Kelvora.dll")) + ".0)"))
        << run.out;
}

// Windows' loader would look for plugin.dll; the file is loaded as named.
TEST(TrialHost, PlugInNamedWithoutTheDllEndingIsLoadedAsNamed)
{
    testsupport::TempFolder work;
    const std::wstring copy = work.File(L"plugin");
    ASSERT_TRUE(CopyFileW(BesideTheTests(L"BDA_Kelvora.dll").c_str(), copy.c_str(), FALSE));
    const Outcome run = RunTrialHost({L"--dll", copy, L"--scenario", WriteScenario(work, "attach\n")}, work);
    EXPECT_EQ(0u, run.exitCode) << run.err;
    EXPECT_TRUE(run.Shows("BdaExt_CreateInstanceParams -> instance ")) << run.out;
}

}  // namespace
