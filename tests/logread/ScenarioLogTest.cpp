// logread on the logs of the trial host's kept scenarios, run under Wine on
// the simulated tuners: its summary must tell what each scenario did (the
// attach as the model decides it, each DiSEqC request, the CI switchings,
// the commands the host received), and every line the plug-in wrote must be
// one it knows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/UniqueHandle.h"
#include "diag/DiagLog.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

using testing::HasSubstr;

// The exit code stays 0xFFFFFFFF when the program could not be started; out is then empty.
// Standard output and error are not told apart here.
struct Ran {
    DWORD exitCode = 0xFFFFFFFF;
    std::string out;
};

// Keeps the test program's own path up to and including the last backslash and adds the name, so
// the programs are found whatever the current folder is.
std::wstring Beside(const std::wstring& name)
{
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    const std::wstring path = exe;
    return path.substr(0, path.find_last_of(L'\\') + 1) + name;
}

// Runs a program beside this one with its output into a file of `work`.
Ran RunProgram(const std::wstring& program, const std::vector<std::wstring>& args, const testsupport::TempFolder& work)
{
    std::wstring command = L"\"" + Beside(program) + L"\"";
    for (const std::wstring& arg : args) command += L" \"" + arg + L"\"";
    const std::wstring outPath = work.File(program + L".out");
    // The inner block closes this process's handle to the output file before the file is read
    // back.
    Ran ran;
    {
        // The handle must be inheritable, and CreateProcessW must be told to let handles be
        // inherited, or the program could not write to it.
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        const UniqueHandle out(CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        // Both outputs share one handle and so one file position: messages land in the file in the
        // order they were written, neither over the other.
        startup.hStdOutput = out.Get();
        startup.hStdError = out.Get();
        PROCESS_INFORMATION started{};
        // CreateProcessW may write into the command line, hence data() on a string that is not
        // const.
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started))
            return ran;
        const UniqueHandle process(started.hProcess);
        const UniqueHandle thread(started.hThread);
        // After 100 seconds the program is ended with the code 0xFFFFFFFE, which tells a hang from
        // a failed start. TerminateProcess does not wait for the end, so the second wait is needed
        // before the exit code can be asked for.
        if (WaitForSingleObject(process.Get(), 100000) != WAIT_OBJECT_0) {
            TerminateProcess(process.Get(), 0xFFFFFFFE);
            WaitForSingleObject(process.Get(), INFINITE);
        }
        GetExitCodeProcess(process.Get(), &ran.exitCode);
    }
    ran.out = testsupport::ReadFileBytes(outPath);
    return ran;
}

// Takes a carriage return off the end of each line, so whole lines compare equal whether the text
// was written with CR LF or LF alone. Empty lines are kept.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// What the models of the simulated tuner are, and so what the attach is.
struct Model {
    const wchar_t* name;
    std::vector<std::string> attach;
    const char* launchPath;
};

const Model kZ889{L"z889",
                  {"launch filter   the capture filter", "device path     usb#vid_07ca&pid_0889#5&1a2b&0&1#",
                   "model           Z889 USB stick, with the infrared remote", "AP type         at attach set to 3",
                   "its CI switched off at line"},
                  "usb#vid_07ca&pid_0889#5&1a2b&0&1#"};
const Model kPci{L"pci",
                 {"launch filter   the capture filter",
                  "device path     pci#ven_1131&dev_7160&subsys_03001461&rev_03#4&1f2b&0&00e4#",
                  "model           PCI or PCIe card"},
                 "pci#ven_1131&dev_7160&subsys_03001461&rev_03#4&1f2b&0&00e4#"};
const Model kUsb{L"usb",
                 {"capture filter  none (the tuner filter comes first in the graph)",
                  "launch filter   the tuner filter", "device path     usb#vid_07ca&pid_a835#6&2c3d&0&2#",
                  "model           USB stick (no remote served)"},
                 "usb#vid_07ca&pid_a835#6&2c3d&0&2#"};

struct ScenarioCase {
    const char* file;
    const Model* model;
};

// googletest finds this by its name and uses it to print the parameter; otherwise it would show
// the bytes of the struct.
void PrintTo(const ScenarioCase& c, std::ostream* os) { *os << c.file; }

// What a scenario asks of the plug-in, read from its script: the DiSEqC
// requests as the summary words them, and the CI switchings.
struct Asked {
    std::vector<std::string> diseqc;
    int refused = 0;
    int ciOn = 0;
    int ciOff = 0;
};

// Goes by the first word of each line; lines with any word other than "ci" or "diseqc" add
// nothing. A script that cannot be opened gives an Asked with nothing in it.
Asked ReadScenario(const std::string& path)
{
    Asked asked;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string action;
        words >> action;
        if (action == "ci") {
            std::string how;
            words >> how;
            (how == "on" ? asked.ciOn : asked.ciOff) += 1;
        }
        if (action != "diseqc") continue;
        // Type 5 and repeat 0 hold when the script does not name them. Each word that is neither
        // an option nor its value counts as one byte: "diseqc E0 10 38 F0 --repeat 2" gives "4
        // bytes, type 5, repeat 2: sent to the driver". Seven such words give a refused request,
        // as 6 bytes is the most.
        int bytes = 0, type = 5, repeat = 0;
        for (std::string word; words >> word;) {
            if (word == "--type") words >> type;
            else if (word == "--repeat") words >> repeat;
            else ++bytes;
        }
        const bool refused = bytes > 6;
        asked.refused += refused ? 1 : 0;
        asked.diseqc.push_back(std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") + ", type " +
                               std::to_string(type) + (type == 5 ? "" : " (commands not enabled)") + ", repeat " +
                               std::to_string(repeat) +
                               (refused ? ": refused, too long (at most 6)" : ": sent to the driver"));
    }
    return asked;
}

// The entries of one section of the summary ("  DiSEqC: ...", "  Remote: ...")
// that are "line N  time  text": their texts, in order.
std::vector<std::string> Entries(const std::vector<std::string>& summary, const std::string& section)
{
    std::vector<std::string> texts;
    bool in = false;
    for (const std::string& line : summary) {
        // A line indented by fewer than four blanks but at least two is a heading: it opens the
        // wanted section or closes it. Deeper lines leave the state as it is. rfind with position
        // 0 only tests the start of the line.
        if (line.rfind("  ", 0) == 0 && line.rfind("    ", 0) != 0) in = line.rfind("  " + section, 0) == 0;
        if (!in || line.rfind("    line ", 0) != 0) continue;
        const size_t text = line.find("  ", line.find_first_of("0123456789") );
        texts.push_back(line.substr(line.find("  ", text + 2) + 2));
    }
    return texts;
}

// Counts lines, not occurrences: a line holding the part twice counts once.
size_t Count(const std::vector<std::string>& lines, const std::string& part)
{
    size_t n = 0;
    for (const std::string& line : lines) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
}

class ScenarioLog : public testing::TestWithParam<ScenarioCase> {};

// Compares three accounts of one run: the script gives the requests and CI switchings, the trial
// host's output gives the commands received, and logread's summary of the plug-in's log must agree
// with both.
TEST_P(ScenarioLog, SummaryTellsWhatTheScenarioDid)
{
    const ScenarioCase& c = GetParam();
    const std::string script = std::string(TRIALHOST_SCENARIOS) + "/" + c.file;
    // The script file is read for default.scn too, although the host then plays its built-in
    // scenario. The two must ask for the same things, or the comparisons below fail.
    const Asked asked = ReadScenario(script);

    testsupport::TempFolder work;
    const std::wstring scriptPath(script.begin(), script.end());
    // The walk goes on every model as the built-in scenario (its keys find no
    // remote on the others); a user's script with keys runs on the Z889 alone.
    std::vector<std::wstring> arguments{L"--work", work.File(L"work"), L"--model", c.model->name};
    if (std::string(c.file) != "default.scn") {
        arguments.push_back(L"--scenario");
        // Wine shows the root of the Unix file system as drive Z:, so the script's Unix path needs
        // only that prefix. The path was widened byte by byte, which is right for ASCII alone.
        arguments.push_back(L"Z:" + scriptPath);
    }
    const Ran host = RunProgram(L"trialhost.exe", arguments, work);
    ASSERT_EQ(0u, host.exitCode) << host.out;
    const std::wstring log = work.File(L"work\\Logs\\BDA_Kelvora.log");

    const Ran read = RunProgram(L"logread.exe", {log}, work);
    ASSERT_EQ(0u, read.exitCode) << read.out;
    const std::vector<std::string> summary = Lines(read.out);

    // Every line is the plug-in's own, whole, and known to the reader.
    EXPECT_THAT(read.out, HasSubstr(" in 1 run, 0 not recognised,"));
    EXPECT_THAT(read.out, HasSubstr("input: no damage found"));
    EXPECT_THAT(read.out, HasSubstr("Instance #1, attached at line 3"));
    EXPECT_THAT(read.out, testing::Not(HasSubstr("Instance #2")));
    for (const std::string& shown : c.model->attach) EXPECT_THAT(read.out, HasSubstr(shown)) << read.out;

    // The whole lists are compared, so a request missing, added or out of order fails as well as
    // one worded differently.
    EXPECT_EQ(asked.diseqc, Entries(summary, "DiSEqC")) << read.out;
    const std::vector<std::string> ci = Entries(summary, "CI");
    EXPECT_EQ(static_cast<size_t>(asked.ciOn),
              Count(ci, std::string("switched on: the CI component was started on the device ") + c.model->launchPath));
    // Only entries that are exactly "switched off" count. On the Z889 the switching off at the
    // attach is expected among the attach texts instead.
    EXPECT_EQ(static_cast<long>(asked.ciOff), std::count(ci.begin(), ci.end(), "switched off")) << read.out;

    // The commands, as the host received them.
    std::vector<std::string> received;
    for (const std::string& line : Lines(host.out))
        if (line.rfind("  host command: ", 0) == 0) received.push_back(line.substr(16));
    EXPECT_EQ(received, Entries(summary, "Remote")) << host.out << read.out;

    // The problems alone: just the requests refused.
    const Ran problems = RunProgram(L"logread.exe", {L"--errors", log}, work);
    ASSERT_EQ(0u, problems.exitCode);
    const std::vector<std::string> problemLines = Lines(problems.out);
    // Contains wants a whole line equal to this one, so "  problems: 1" is not satisfied by "
    // problems: 12".
    EXPECT_THAT(problemLines, testing::Contains(asked.refused == 0 ? std::string("  problems: none")
                                                                   : "  problems: " + std::to_string(asked.refused)))
        << problems.out;
    EXPECT_EQ(static_cast<size_t>(asked.refused), Count(problemLines, "was refused, more than 6"));
}

INSTANTIATE_TEST_SUITE_P(TrialHost, ScenarioLog,
                         testing::Values(ScenarioCase{"default.scn", &kZ889}, ScenarioCase{"default.scn", &kPci},
                                         ScenarioCase{"default.scn", &kUsb}, ScenarioCase{"diseqc.scn", &kZ889},
                                         ScenarioCase{"channel.scn", &kZ889}, ScenarioCase{"mmi.scn", &kZ889},
                                         ScenarioCase{"remote.scn", &kZ889}, ScenarioCase{"details.scn", &kZ889},
                                         ScenarioCase{"destruction.scn", &kZ889},
                                         ScenarioCase{"watchdog.scn", &kZ889}),
                         [](const testing::TestParamInfo<ScenarioCase>& info) {
                             // googletest allows only letters, digits and underscores in such a
                             // name and wants each to be unique. Cutting at the dot removes the
                             // forbidden character, and the model keeps the default.scn cases
                             // apart: default_z889, default_pci, default_usb.
                             std::string name = info.param.file;
                             name = name.substr(0, name.find('.'));
                             const std::wstring model = info.param.model->name;
                             return name + "_" + std::string(model.begin(), model.end());
                         });

// Every scenario kept with the trial host is among the cases above.
TEST(ScenarioLog, EveryKeptScenarioIsRead)
{
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(TRIALHOST_SCENARIOS))
        kept.push_back(entry.path().filename().string());
    // Each entry of the folder must be in this list, whatever its extension. The list is separate
    // from the cases above, so a new scenario needs its name here and a case there.
    for (const std::string& file : kept)
        EXPECT_THAT((std::vector<std::string>{"default.scn", "diseqc.scn", "channel.scn", "mmi.scn", "remote.scn",
                                              "details.scn", "destruction.scn", "watchdog.scn"}),
                    testing::Contains(file));
}

// A file that cannot be opened, or a folder: exit status 2 and the system's
// words (or what it is), nothing read.
TEST(LogReadProgram, SaysWhyAFileCannotBeRead)
{
    testsupport::TempFolder work;
    const Ran missing = RunProgram(L"logread.exe", {work.File(L"no such.log")}, work);
    EXPECT_EQ(2u, missing.exitCode);
    EXPECT_THAT(missing.out, testing::StartsWith("logread: cannot open "));
    EXPECT_THAT(missing.out, HasSubstr("no such.log: "));
    EXPECT_THAT(missing.out, testing::Not(HasSubstr(": error 2")));  // the system's words, not a number
    // "no such.log: " is 13 characters, so at least 4 more must follow it. A line end alone, 2
    // characters at most, does not pass for a reason.
    EXPECT_GT(missing.out.size(), missing.out.find("no such.log: ") + 16);
    const Ran folder = RunProgram(L"logread.exe", {work.File(L".")}, work);
    EXPECT_EQ(2u, folder.exitCode);
    EXPECT_THAT(folder.out, HasSubstr(": it is a folder, not a file"));
}

TEST(LogReadProgram, TellsItsVersionAndUsage)
{
    testsupport::TempFolder work;
    // The two adjacent literals join into one wide string, which works only while
    // KELVORA_VERSION_FILE is itself a string literal.
    std::string version = testsupport::ReadFileBytes(L"Z:" KELVORA_VERSION_FILE);
    version = version.substr(0, version.find_first_of("\r\n"));
    const Ran v = RunProgram(L"logread.exe", {L"--version"}, work);
    EXPECT_EQ(0u, v.exitCode);
    EXPECT_THAT(v.out, testing::MatchesRegex("logread " + version + "\r?\n"));
    // The version resource that Explorer shows says the same.
    const std::wstring program = Beside(L"logread.exe");
    DWORD ignored = 0;
    // The size is 0 when the program has no version resource, which leaves the vector empty and
    // ends the test at the next line.
    std::vector<unsigned char> info(GetFileVersionInfoSizeW(program.c_str(), &ignored));
    ASSERT_FALSE(info.empty()) << "logread.exe has no version resource";
    // VerQueryValueW sets this to point into info rather than to a copy, so info must not change
    // or go away while it is used.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, static_cast<DWORD>(info.size()), info.data()) &&
                VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // Each 32-bit field packs two numbers, the higher in the upper half. 0x00010004 and 0x00020000
    // give "1.4.2"; the fourth number, in the lower half of the second field, is not compared.
    EXPECT_EQ(version, std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                           std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                           std::to_string(HIWORD(fixed->dwFileVersionLS)));
    for (const wchar_t* help : {L"/?", L"-h", L"--help"}) {
        const Ran h = RunProgram(L"logread.exe", {help}, work);
        EXPECT_EQ(0u, h.exitCode);
        EXPECT_THAT(h.out, testing::StartsWith("usage: logread"));
    }
    EXPECT_EQ(2u, RunProgram(L"logread.exe", {L"--bogus"}, work).exitCode);
}

// Given the log, the log moved aside at its size limit is read before it.
TEST(LogReadProgram, ReadsTheLogMovedAsideFirst)
{
    testsupport::TempFolder work;
    const std::string log = "\xEF\xBB\xBF" "12:00:00.000 - \r\n12:00:00.000 - Start logging...\r\n";
    for (const wchar_t* name : {L"BDA_Kelvora.log", L"BDA_Kelvora.old.log"}) {
        // The path object lets the stream open a wide name. The stream closes at the end of each
        // turn, so both files are complete before the program reads them.
        std::ofstream out(std::filesystem::path(work.File(name)), std::ios::binary);
        out << log;
    }
    const Ran read = RunProgram(L"logread.exe", {work.File(L"BDA_Kelvora.log")}, work);
    EXPECT_EQ(0u, read.exitCode);
    EXPECT_THAT(read.out, HasSubstr("BDA_Kelvora.old.log, then "));
    EXPECT_THAT(read.out, HasSubstr("4 lines in 1 run"));
}

// The plug-in's own log moved aside at its size limit in the middle of a
// run (the limit made small): read from the log, the two files are one run.
TEST(LogReadProgram, ReadsALogMovedAsideInTheMiddleOfARun)
{
    testsupport::LoggingIni ini;
    DiagLog log;
    // This limit and the number of lines written below have to fit together: the move must come
    // after the attach and before the last lines, since the attach is expected in file 1 and the
    // switching off of the CI in file 2.
    log.SetSizeLimit(5000);
    log.Init(ini.IniPath().c_str(), L"BDA_Kelvora");
    ASSERT_TRUE(log.Enabled());
    const auto write = [&log](const std::vector<std::wstring>& texts) {
        for (const std::wstring& text : texts) log.WriteText(text.c_str());
    };
    write({L"CDeviceFinder::FindFilterFriendlyName +",
           L"CDeviceFinder::FindFilterFriendlyName Filter name = Kelvora Z889 BDA DVB-S Tuner",
           L"CDeviceFinder::FindFilterFriendlyName -",
           L"CKelvoraBdaExt::FindCaptureFilterByTunerFilter +",
           L"CKelvoraBdaExt::FindCaptureFilterByTunerFilter Capture Filter name = Kelvora Z889 BDA DVB-S Capture",
           L"CKelvoraBdaExt::FindCaptureFilterByTunerFilter bFoundCapture = 1",
           L"CKelvoraBdaExt::FindCaptureFilterByTunerFilter -",
           L"CKelvoraBdaExt::CKelvoraBdaExt m_bFoundCorrespondingCaptureFilter = TRUE, m_pCapturefilter = 000000000021F940",
           L"Kelvora USB device found", L"AddDevice entry", L"CKSDeviceList::SelectDevice: 0 ",
           L"Match Capture Filter DisplayName = usb#vid_07ca&pid_0889#5&1a2b&0&1#",
           L"CKelvoraBdaExt::CKelvoraBdaExt Z889 supports HW remote control", L"Z889HWRC::SelectAP +",
           L"Z889HWRC::SelectAP -", L"KelvHWRC::StartPolling +", L"KelvHWRC::StartPolling -", L"Clear entry",
           L"Clear entry"});
    // Three lines make one poll, so this writes 90 lines but the summary must count 30 polls,
    // those before and after the move added up.
    for (int i = 0; i < 30; ++i)
        write({L"Z889HWRC::GetRemoteData +", L"[0x0000, 0x00], RepeatCnt = 0", L"Z889HWRC::GetRemoteData -"});
    write({L"KelvHWRC::StopPolling +", L"KelvHWRC::StopPolling -", L"Z889HWRC::UnSelectAP +", L"Z889HWRC::UnSelectAP -",
           L"CKelvoraBdaExt::CI_EnableCI +, enable = 0", L"CKelvoraBdaExt::CI_EnableCI m_bIsCiEnabled = 0"});
    // Without a file moved aside the rest would test only the reading of a single log, so the test
    // ends here if the limit was not reached.
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(log.OldLogPath()));

    const Ran read = RunProgram(L"logread.exe", {ini.LogPath()}, ini.Folder());
    EXPECT_EQ(0u, read.exitCode);
    for (const char* shown : {"BDA_Kelvora.old.log, then ", " in 1 run, 0 not recognised, 0 problems",
                              "it goes on from one file into the next", "Instance #1, attached at line 1:3",
                              "its CI switched off at line 2:", "Remote: 30 polls", "input: no damage found"})
        EXPECT_THAT(read.out, HasSubstr(shown)) << read.out;
}

// The trial host with the detail log on: every detail line of a walk is one
// the reader knows, and tells what the fixed lines cannot; the enquiry's
// answers typed (0000, 1234) appear nowhere.
TEST(ScenarioLog, DetailLinesOfAWalkAreReadWhole)
{
    testsupport::TempFolder work;
    const std::string script = std::string(TRIALHOST_SCENARIOS) + "/mmi.scn";
    const Ran host = RunProgram(L"trialhost.exe",
                                {L"--work", work.File(L"work"), L"--model", L"z889", L"--detail-log", L"--scenario",
                                 L"Z:" + std::wstring(script.begin(), script.end())},
                                work);
    ASSERT_EQ(0u, host.exitCode) << host.out;
    const Ran read = RunProgram(L"logread.exe", {work.File(L"work\\Logs\\BDA_Kelvora.log")}, work);
    ASSERT_EQ(0u, read.exitCode) << read.out;
    // With the detail log the AP type is "read as" a value, where the cases above, run without it,
    // expect "set to 3".
    for (const char* shown : {" in 1 run, 0 not recognised, 0 problems", "AP type         at attach read as ",
                              "module: status type 3, the module ready", "MMI menu \"Main menu\"",
                              "the host answered the enquiry: 4 characters, blind, sent to the module"})
        EXPECT_THAT(read.out, HasSubstr(shown)) << read.out;
    // The answers are checked against the reader's summary; the line expected above gives only
    // their length and that the entry was blind.
    for (const char* answer : {"0000", "1234"}) EXPECT_THAT(read.out, testing::Not(HasSubstr(answer)));
}

}  // namespace
