// logread's reader on logs written out here: whole ones, and a table of
// damaged ones (cut, junk, wrong encoding, an instance that never ended, a
// hang) with what their summaries must say.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogReader.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// A log as the plug-in writes it: the byte-order mark, then each text
// behind a time stamp and CR LF. A text may lead with "+<ms> " to move the
// clock on by that much before the line; each line is 1 ms after the last.
struct LogWriter {
    int ms = 12 * 3600000;
    std::string bytes = "\xEF\xBB\xBF";
    const char* end = "\r\n";

    LogWriter& operator()(const std::vector<std::string>& texts)
    {
        for (std::string text : texts) {
            if (text.size() > 1 && text[0] == '+' && text.find(' ') != std::string::npos &&
                text[1] >= '0' && text[1] <= '9') {
                ms += std::stoi(text.substr(1, text.find(' ') - 1));
                text = text.substr(text.find(' ') + 1);
            }
            ms = (ms + 1) % (24 * 3600000);
            char stamp[32];
            std::snprintf(stamp, sizeof(stamp), "%02d:%02d:%02d.%03d - ", ms / 3600000, ms / 60000 % 60,
                          ms / 1000 % 60, ms % 1000);
            bytes += stamp + text + end;
        }
        return *this;
    }
};

const std::vector<std::string> kStart = {"", "Start logging..."};

// The attach of a Z889 on the capture route, as its constructor traces it.
const std::vector<std::string> kZ889Attach = {
    "CDeviceFinder::FindFilterFriendlyName +",
    "CDeviceFinder::FindFilterFriendlyName Filter name = Kelvora Z889 BDA DVB-S Tuner",
    "CDeviceFinder::FindFilterFriendlyName -",
    "CKelvoraBdaExt::FindCaptureFilterByTunerFilter +",
    "CKelvoraBdaExt::FindCaptureFilterByTunerFilter Filter name = Kelvora Z889 BDA DVB-S Capture",
    "CKelvoraBdaExt::FindCaptureFilterByTunerFilter Filter name = Kelvora Z889 BDA DVB-S Tuner",
    "CKelvoraBdaExt::FindCaptureFilterByTunerFilter Find Tuner filter",
    "CKelvoraBdaExt::FindCaptureFilterByTunerFilter ppCaptureFilter = 000000000021F940",
    "CKelvoraBdaExt::FindCaptureFilterByTunerFilter Capture Filter name = Kelvora Z889 BDA DVB-S Capture",
    "CDeviceFinder::FindFilterWithFriendlyName +",
    "CDeviceFinder::FindFilterWithFriendlyName Found filter!!!",
    "CDeviceFinder::FindFilterWithFriendlyName -",
    "CKelvoraBdaExt::FindCaptureFilterByTunerFilter bFoundCapture = 1",
    "CKelvoraBdaExt::FindCaptureFilterByTunerFilter -",
    "CKelvoraBdaExt::CKelvoraBdaExt m_bFoundCorrespondingCaptureFilter = TRUE, m_pCapturefilter = 000000000021F940",
    "@device:pnp:\\\\?\\usb#vid_07ca&pid_0889#5&1a2b&0&1#{fd0a5af4-b41d-11d2-9c95-00c04f7971e0}\\{9b365890}",
    "Kelvora USB device found",
    "AddDevice entry",
    "CKSDeviceList::SelectDevice: 0 ",
    "Match Capture Filter DisplayName = usb#vid_07ca&pid_0889#5&1a2b&0&1#",
    "CKelvoraBdaExt::CKelvoraBdaExt Z889 supports HW remote control",
    "Z889HWRC::SelectAP +",
    "Z889HWRC::SelectAP -",
    "KelvHWRC::StartPolling +",
    "KelvHWRC::StartPolling -",
    "Clear entry",
    "Clear entry",
};

// A PCI card found on the tuner route (no receiver component in front).
const std::vector<std::string> kPciAttach = {
    "CDeviceFinder::FindFilterFriendlyName +",
    "CDeviceFinder::FindFilterFriendlyName Filter name = Kelvora PCIe Tuner",
    "CDeviceFinder::FindFilterFriendlyName -",
    "CKelvoraBdaExt::FindCaptureFilterByTunerFilter +",
    "CKelvoraBdaExt::FindCaptureFilterByTunerFilter Filter name = Kelvora PCIe Tuner",
    "CKelvoraBdaExt::FindCaptureFilterByTunerFilter Find Tuner filter",
    "CKelvoraBdaExt::FindCaptureFilterByTunerFilter ppCaptureFilter = 0000000000000000",
    "CKelvoraBdaExt::FindCaptureFilterByTunerFilter Capture Filter name = ",
    "CDeviceFinder::FindFilterWithFriendlyName +",
    "CDeviceFinder::FindFilterWithFriendlyName -",
    "CKelvoraBdaExt::FindCaptureFilterByTunerFilter bFoundCapture = 0",
    "CKelvoraBdaExt::FindCaptureFilterByTunerFilter -",
    "CKelvoraBdaExt::CKelvoraBdaExt m_bFoundCorrespondingCaptureFilter = FALSE, m_pCapturefilter = 0000000000000000",
    "CDeviceFinder::FindFilterWithFriendlyName +",
    "CDeviceFinder::FindFilterWithFriendlyName Found filter!!!",
    "CDeviceFinder::FindFilterWithFriendlyName -",
    "CKelvoraBdaExt::CKelvoraBdaExt m_bSameTunerCaptureFilter = 1",
    "Kelvora PCI/PCIe device found",
    "AddDevice entry",
    "CKSDeviceList::SelectDevice: 0 ",
    "Match Tuner Filter DisplayName = pci#ven_1131&dev_7160&subsys_02021461&rev_03#4&2a0f&0&0010#",
    "Clear entry",
    "Clear entry",
};

const std::vector<std::string> kZ889Detach = {
    "KelvHWRC::StopPolling +",
    "+500 KelvHWRC::StopPolling -",
    "Z889HWRC::UnSelectAP +",
    "Z889HWRC::UnSelectAP -",
    "CKelvoraBdaExt::CI_EnableCI +, enable = 0",
    "CKelvoraBdaExt::CI_EnableCI m_bIsCiEnabled = 0",
};

std::vector<std::string> Poll(const std::string& reading, std::vector<std::string> then = {})
{
    std::vector<std::string> lines = {"+200 Z889HWRC::GetRemoteData +"};
    if (!reading.empty()) lines.push_back(reading);
    for (const std::string& line : then) lines.push_back("Z889HWRC::GetRemoteData " + line);
    lines.push_back("Z889HWRC::GetRemoteData -");
    return lines;
}

std::vector<std::string> Diseqc(int length, int type = 5, int repeat = 0)
{
    std::vector<std::string> lines = {
        "CKelvoraBdaExt::DoDiseqCommand +",
        "CKelvoraBdaExt::DoDiseqCommand m_Repeat = " + std::to_string(repeat),
        "CKelvoraBdaExt::DoDiseqCommand m_Delay = 0",
        "CKelvoraBdaExt::DoDiseqCommand m_ulRange = 0",
        "CKelvoraBdaExt::DoDiseqCommand m_DiseqType = " + std::to_string(type),
        "CKelvoraBdaExt::DoDiseqCommand RawCommandLength = " + std::to_string(length),
    };
    if (length <= 0) return lines;
    if (length > 6) {
        lines.push_back("CKelvoraBdaExt::DoDiseqCommand Error: command is too long");
        return lines;
    }
    lines.push_back("CKelvoraBdaExt::DoDiseqCommand Send DiSEqC commnad by IBDA_DiseqcCommand interface");
    lines.push_back("CKelvoraBdaExt::DoDiseqCommand -");
    return lines;
}

std::string Summary(const std::string& bytes, bool problemsOnly = false, size_t piece = 0)
{
    logread::LogReader reader(logread::Options{{"test.log"}});
    if (piece == 0) piece = bytes.size() + 1;
    for (size_t at = 0; at < bytes.size(); at += piece)
        reader.Feed(bytes.data() + at, std::min(piece, bytes.size() - at));
    reader.Finish();
    return reader.Report(problemsOnly);
}

// A whole Z889 session: attach, DiSEqC, CI on and off, keys, detach.
std::string Z889Session()
{
    LogWriter log;
    log(kStart)(kZ889Attach)(Diseqc(4, 5, 1))(Diseqc(7))(Diseqc(0));
    log({"CKelvoraBdaExt::CI_EnableCI +, enable = 1", "CKelvoraBdaExt::CI_EnableCI m_bIsCiEnabled = 0",
         "CKelvoraBdaExt::CI_EnableCI m_strLaunchCIAPIFilterDisplayName = usb#vid_07ca&pid_0889#5&1a2b&0&1#",
         "CKelvoraBdaExt::CI_EnableCI m_pLaunchCIAPIfilter = 000000000021F940", "CKelvoraBdaExt::CI_EnableCI -"});
    // Mute pressed briefly, VOL+ held for five polls, a key of no map.
    log(Poll("[0x04fb, 0x06], RepeatCnt = 0"))(Poll("[0x0000, 0x00], RepeatCnt = 0", {"Key Released", "SendKey keyRelease"}));
    log(Poll("[0x04fb, 0x04], RepeatCnt = 0"))(Poll("[0x04fb, 0x04], RepeatCnt = 1"))(Poll("[0x04fb, 0x04], RepeatCnt = 2"));
    log(Poll("[0x04fb, 0x04], RepeatCnt = 3", {"SendKey repeat"}))(Poll("[0x04fb, 0x04], RepeatCnt = 1"));
    log(Poll("[0x0000, 0x00], RepeatCnt = 0", {"Key Released"}))(Poll("[0x0000, 0x00], RepeatCnt = 0", {"SendKey keyRelease"}));
    log(Poll("[0x1234, 0x06], RepeatCnt = 0"))(Poll("[0x0000, 0x00], RepeatCnt = 0", {"Key Released", "SendKey keyRelease"}));
    log({"CKelvoraBdaExt::CI_EnableCI +, enable = 0", "CKelvoraBdaExt::CI_EnableCI m_bIsCiEnabled = 1",
         "CKelvoraBdaExt::CI_EnableCI -"});
    log(kZ889Detach);
    return log.bytes;
}

TEST(LogReader, TellsAWholeSessionInWords)
{
    const std::string summary = Summary(Z889Session());
    for (const char* shown : {
             "input: no damage found",
             "Instance #1, attached at line 3",
             "tuner filter    \"Kelvora Z889 BDA DVB-S Tuner\"",
             "capture filter  \"Kelvora Z889 BDA DVB-S Capture\", a receiver component of the system",
             "launch filter   the capture filter",
             "device path     usb#vid_07ca&pid_0889#5&1a2b&0&1#",
             "model           Z889 USB stick, with the infrared remote",
             "AP type         at attach set to 3; at detach the type read at attach written back",
             "DiSEqC: 3 requests, 1 sent, 2 refused",
             "4 bytes, type 5, repeat 1: sent to the driver",
             "7 bytes, type 5, repeat 0: refused, too long (at most 6)",
             "refused, no bytes",
             "switched on: the CI component was started on the device usb#vid_07ca&pid_0889#5&1a2b&0&1#\n",
             "  switched off\n",
             "switched off by the instance's destruction (it was off)",
             "commands: Mute, VOL+",
             "keys read that no key map lists, nothing sent: 1234 06",
             "its CI switched off at line",
         })
        EXPECT_THAT(summary, HasSubstr(shown)) << summary;
    EXPECT_THAT(summary, HasSubstr("0 not recognised"));
    EXPECT_THAT(summary, Not(HasSubstr("never")));

    // The problems alone: the two refused requests, nothing of the rest.
    const std::string problems = Summary(Z889Session(), true);
    EXPECT_THAT(problems, HasSubstr("problems: 2"));
    EXPECT_THAT(problems, HasSubstr("a DiSEqC request of 7 bytes was refused"));
    EXPECT_THAT(problems, HasSubstr("a DiSEqC request of length 0 was refused"));
    EXPECT_THAT(problems, Not(HasSubstr("Instance #1")));
    EXPECT_THAT(problems, Not(HasSubstr("input:")));
}

TEST(LogReader, TheSummaryDoesNotDependOnHowTheBytesArrive)
{
    const std::string log = Z889Session() + "12:00:59.000 - junk \xC3(\r\n\x01\x02 cut";
    const std::string whole = Summary(log);
    for (const size_t piece : {1u, 2u, 3u, 7u, 64u, 4096u}) EXPECT_EQ(whole, Summary(log, false, piece)) << piece;
    // A UTF-16 byte-order mark split over the first two pieces is still seen.
    const std::string utf16 = "\xFE\xFF\n\x8A\n";
    EXPECT_EQ(Summary(utf16), Summary(utf16, false, 1));
}

// However long the log, what is kept is bounded: the last 50 runs, 200
// problems a run, 20 entries of a list, each of the rest counted.
TEST(LogReader, KeepsABoundedPartAndCountsTheRest)
{
    LogWriter log;
    for (int run = 0; run < 60; ++run) log(kStart);
    log(kPciAttach);
    for (int i = 0; i < 300; ++i) log(Diseqc(7));
    const std::string summary = Summary(log.bytes);
    EXPECT_THAT(summary, HasSubstr("in 60 runs"));
    EXPECT_THAT(summary, HasSubstr("runs 1 to 10 (20 lines) not shown: only the last 50 are"));
    EXPECT_THAT(summary, Not(HasSubstr("Run 10:")));
    EXPECT_THAT(summary, HasSubstr("Run 11: lines 21 to 22"));
    EXPECT_THAT(summary, HasSubstr("DiSEqC: 300 requests, 0 sent, 300 refused"));
    EXPECT_THAT(summary, HasSubstr("    and 280 more\n"));
    EXPECT_THAT(summary, HasSubstr("problems: 300"));
    EXPECT_THAT(summary, HasSubstr("and 100 more, not shown"));
}

struct DamagedCase {
    const char* name;
    std::string log;
    std::vector<std::string> shown;
    std::vector<std::string> notShown = {};
};

void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }

class DamagedLog : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedLog, IsReadAsFarAsItGoesAndNamed)
{
    const std::string summary = Summary(GetParam().log);
    for (const std::string& text : GetParam().shown) EXPECT_THAT(summary, HasSubstr(text)) << summary;
    for (const std::string& text : GetParam().notShown) EXPECT_THAT(summary, Not(HasSubstr(text))) << summary;
}

std::string Lf()
{
    LogWriter log;
    log.end = "\n";
    return log(kStart)(kPciAttach).bytes;
}

std::string NoBom() { return LogWriter{}(kStart)(kPciAttach).bytes.substr(3); }

std::string Cut()
{
    std::string log = LogWriter{}(kStart)(kPciAttach)(Diseqc(4)).bytes;
    return log.substr(0, log.size() - 9);  // the last line loses its end
}

std::string Junk()
{
    LogWriter log;
    log(kStart)(kPciAttach);
    log.bytes += std::string("\x00\x00\x7F\xFF\xFEjunk\x00\r\n", 12);
    log.bytes += std::string(20000, '\x01') + "\r\n";  // longer than any line, no time stamp
    return log(Diseqc(4)).bytes;
}

std::string Latin1()
{
    LogWriter log;
    log(kStart);
    std::vector<std::string> attach = kPciAttach;
    attach[1] = "CDeviceFinder::FindFilterFriendlyName Filter name = Kelvora T\xE9l\xE9 Tuner";
    return log(attach).bytes;
}

std::string Utf16()
{
    const std::string narrow = LogWriter{}(kStart).bytes.substr(3);
    std::string wide = "\xFF\xFE";
    for (const char c : narrow) wide += std::string{c, '\0'};
    return wide;
}

std::string NeverEnded() { return LogWriter{}(kStart)(kZ889Attach)(Poll("[0x0000, 0x00], RepeatCnt = 0")).bytes; }

std::string Hang()
{
    // A DiSEqC request whose driver call hangs for five seconds while the
    // remote goes on polling, then a switch-off that never returns.
    LogWriter log;
    log(kStart)(kZ889Attach);
    std::vector<std::string> request = Diseqc(4);
    request.pop_back();
    log(request);
    for (int i = 0; i < 25; ++i) log(Poll("[0x0000, 0x00], RepeatCnt = 0"));
    log({"CKelvoraBdaExt::DoDiseqCommand -", "KelvHWRC::StopPolling +"});
    for (int i = 0; i < 15; ++i) log(Poll("[0x0000, 0x00], RepeatCnt = 0"));
    return log.bytes;
}

std::string StoppedInDestruction()
{
    LogWriter log;
    log(kStart)(kZ889Attach)({"KelvHWRC::StopPolling +", "+500 KelvHWRC::StopPolling -", "Z889HWRC::UnSelectAP +",
                              "Z889HWRC::UnSelectAP -"});
    return log(kStart).bytes;  // the next run of the log begins
}

std::string TwoRunsAcrossMidnight()
{
    LogWriter log;
    log.ms = 23 * 3600000 + 59 * 60000 + 59000;
    log(kStart)(kPciAttach)({"+2000 CKelvoraBdaExt::CI_EnableCI +, enable = 0",
                             "CKelvoraBdaExt::CI_EnableCI m_bIsCiEnabled = 0"});
    return log(kStart)(kPciAttach).bytes;
}

std::string CiMissing()
{
    LogWriter log;
    log(kStart)(kPciAttach)({"CKelvoraBdaExt::CI_EnableCI +, enable = 1", "CKelvoraBdaExt::CI_EnableCI m_bIsCiEnabled = 0",
                             "CKelvoraBdaExt::CI_EnableCI -", "This is no line of the plug-in",
                             "Z889HWRC::GetRemoteData nor this", "BdaExt_GetOfflineInfo Error: NULL pointer detected!"});
    return log.bytes;
}

std::string NoLaunchFilter()
{
    std::vector<std::string> attach(kPciAttach.begin(), kPciAttach.begin() + 13);
    attach.push_back("CDeviceFinder::FindFilterWithFriendlyName +");
    attach.push_back("CDeviceFinder::FindFilterWithFriendlyName -");
    attach.push_back("CKelvoraBdaExt::CKelvoraBdaExt m_bSameTunerCaptureFilter = 0");
    attach.push_back("Clear entry");
    attach.push_back("Clear entry");
    LogWriter log;
    log(kStart)(attach)({"CKelvoraBdaExt::CI_EnableCI +, enable = 1", "CKelvoraBdaExt::CI_EnableCI m_bIsCiEnabled = 0",
                         "CKelvoraBdaExt::CI_EnableCI m_strLaunchCIAPIFilterDisplayName = ",
                         "CKelvoraBdaExt::CI_EnableCI m_pLaunchCIAPIfilter = 0000000000000000",
                         "CKelvoraBdaExt::CI_EnableCI -"});
    return log.bytes;
}

std::string RemoteFailing()
{
    LogWriter log;
    std::vector<std::string> attach = kZ889Attach;
    attach.insert(attach.begin() + 21, "KelvHWRC::KelvHWRC Error: Query PrepertySet failed");
    log(kStart)(attach);
    for (int i = 0; i < 3; ++i) log(Poll("", {}));
    log({"+200 Z889HWRC::GetRemoteData +", "Z889HWRC::GetRemoteData Error: Can't get remote code",
         "Z889HWRC::GetRemoteData -"});
    return log(kZ889Detach).bytes;
}

INSTANTIATE_TEST_SUITE_P(
    LogReader, DamagedLog,
    testing::Values(
        DamagedCase{"Empty", "", {"the file is empty"}},
        DamagedCase{"LfLineEnds",
                    Lf(),
                    {"LF without CR at the end of 25 lines: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 and 15 more",
                     "launch filter   the tuner filter", "device path     pci#ven_1131&dev_7160&subsys_02021461&rev_03#4&2a0f&0&0010#"},
                    {"no byte-order mark"}},
        DamagedCase{"NoByteOrderMark",
                    NoBom(),
                    {"no byte-order mark at its start", "launch filter   the tuner filter", "model           PCI or PCIe card"}},
        DamagedCase{"CutLastLine",
                    Cut(),
                    {"the last line, 33, is cut: it has no line end", "4 bytes, type 5, repeat 0: its end is not in the log"}},
        DamagedCase{"BinaryJunk",
                    Junk(),
                    {"no time stamp (junk, or a line's start lost) in 2 lines: 26, 27",
                     "invalid UTF-8 in 1 line: 26", "longer than any line of the plug-in (read in part): 27",
                     "4 bytes, type 5, repeat 0: sent to the driver"}},
        DamagedCase{"Latin1Name",
                    Latin1(),
                    {"invalid UTF-8 in 1 line: 4", "tuner filter    \"Kelvora T\\xE9l\\xE9 Tuner\""}},
        DamagedCase{"Utf16", Utf16(), {"the file is in UTF-16 (little-endian), not UTF-8", "read decoded", "Run 1: lines 1 to 2"}, {"no time stamp"}},
        DamagedCase{"InstanceNeverEnded", NeverEnded(), {"instance #1 (Z889) was never destroyed", "detached        not in the log"}},
        DamagedCase{"Hang",
                    Hang(),
                    {"a gap of 5.", "inside CKelvoraBdaExt::DoDiseqCommand",
                     "KelvHWRC::StopPolling begun at line", "never returned: no line of it in the 3."}},
        DamagedCase{"DestructionStopped",
                    StoppedInDestruction(),
                    {"instance #1 was destroyed without its CI switch-off", "without its CI switch-off", "2 runs"}},
        DamagedCase{"TwoRunsAcrossMidnight",
                    TwoRunsAcrossMidnight(),
                    {"2 runs", "Run 1: lines 1 to 27, 23:59:59.001 to 00:00:01.027 (2.0 s)", "Run 2: lines 28 to 52",
                     "switch-off while off"}},
        DamagedCase{"CiComponentMissing",
                    CiMissing(),
                    {"the CI component could not be created: the CI stays off", "not recognised: 2 lines: 29, 30",
                     "\"BdaExt_GetOfflineInfo Error: NULL pointer detected!\"",
                     "2 not recognised"}},
        DamagedCase{"NoLaunchFilter",
                    NoLaunchFilter(),
                    {"launch filter   none: no receiver component bears the capture or the tuner filter's name",
                     "instance #1 found no launch filter",
                     "the CI component was launched with no device path"}},
        DamagedCase{"RemoteFailing",
                    RemoteFailing(),
                    {"the launch filter offers no remote-control property set",
                     "the remote's code could not be read: \"Error: Can't get remote code\"", "1 failed read",
                     "remote          no property set on the launch filter"}},
        DamagedCase{"NoStartLine",
                    LogWriter{}(kZ889Detach).bytes,
                    {"its start is not in the log", "no instance attached"}}));

}  // namespace
