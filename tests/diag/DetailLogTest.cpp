// The detail log: with DetailLogs absent the log of a whole walk is the log
// this plug-in has always written; with it on, the walk's detail lines say
// what the fixed lines cannot.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "diag/DetailWalk.h"
#include "support/DllAttachment.h"
#include "support/PluginDll.h"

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

// The detail lines of the walk, by the thread that writes them: the host's
// and the CI component's in their order, the remote's poll thread's in
// theirs, and the watchdog's.
const std::vector<std::string> kHostDetail = {
    "[detail] create failed missing=IBDA_Topology result=0x80004002",
    "[detail] remote aptype at=attach read=0 set=3 result=0x00000000",
    "[detail] diseqc sent request=0 length=4 bytes=E01038F0 enable=1 repeats=1 result=0x00000000",
    "[detail] pmt ignored reason=no-channel count=1 program=0x1234 length=21 filter=-1",
    "[detail] debug text=\"Create IID_ICIAPI succeeded!\"",
    "[detail] ci launch path=\"usb#vid_07ca&pid_0889#5&1a2b&0&1#\" result=0x00000000",
    "[detail] ci status type=1 param=0 host=shown state=1 text=\"\"",
    "[detail] ci status type=2 param=0 name=\"Kelvora CAM\\x0D\\x0A01:02:03.004 - CKelvoraBdaExt::DoDiseqCommand Error: "
    "forged 100\\x25\" host=not-shown reason=module-name",
    "[detail] ci status type=3 param=7 host=shown state=2 text=\"CI module initialization OK.\"",
    "[detail] pmt channel service=0x1234 pid=0x0100 filter=5",
    "[detail] pmt ignored reason=other-program count=1 program=0x4321 length=30 filter=5",
    "[detail] pmt ignored reason=too-short count=1 program=none length=6 filter=5",
    "[detail] pmt ignored reason=too-long count=1 program=0x1234 length=70000 filter=5",
    // The other two of the three, counted, when the channel's goes over.
    "[detail] pmt ignored reason=other-program count=2 program=0x4321 length=30 filter=5",
    "[detail] pmt sent program=0x1234 length=21 filter=5 result=0x00000000",
    "[detail] pmt ignored reason=already-sent count=1 program=0x1234 length=21 filter=-1",
    "[detail] mmi open slot=0 ok=1",
    "[detail] mmi menu items=3 host=shown title=\"Main\\x1B[2J menu\\x0D\\x0A\" subtitle=\"Kelvora CAM 2.1\" "
    "bottom=\"Choose 50\\x25 or go back\"",
    "[detail] mmi item n=1 text=\"Smart card\"",
    "[detail] mmi item n=2 text=\"Sub\\x85scriptions\"",
    "[detail] mmi item n=3 text=\"" + std::string(100, 'x') + "\"...",
    "[detail] mmi answer choice=3 step=select result=0x00000000",
    "[detail] mmi enquiry length=4 blind=1 host=shown",
    "[detail] mmi answer enquiry length=4 blind=1 sent=1 result=0x00000000",
    "[detail] mmi list items=1 host=shown title=\"Parental control\" subtitle=\"\" bottom=\"\"",
    "[detail] mmi item n=1 text=\"Rating: 16\"",
    "[detail] mmi answer choice=0 step=top-menu result=0x00000000",
    "[detail] mmi object type=9 ignored",
    "[detail] mmi close slot=0 ok=1",
    "[detail] pmt channel service=0x1234 pid=0x0100 filter=6",
    "[detail] pmt ignored reason=ci-off count=1 program=0x1234 length=21 filter=6",
    "[detail] remote aptype at=detach restored=0 result=0x00000000",
};
const std::vector<std::string> kPollDetail = {
    "[detail] remote invalid state=1 address=0x04FB command=0x06 check=0x00",
    "[detail] remote invalid state=5 address=0x04FB command=0x06 check=0xF9",
    "[detail] remote no-command address=0x1234 command=0x01",
};
const std::string kWatchdogDetail = "[detail] mmi watchdog repeat waited-ms=15000 result=0x00000000";

TEST(DetailLog, WithTheKeyOnAWalksLogHoldsTheFixedLinesAndADetailLineForEachThing)
{
    diagtest::WalkWorld world(true);
    diagtest::Walk(world);
    const std::string bytes = testsupport::ReadFileBytes(world.ini.LogPath());

    // The fixed lines are those written without the key, in their order.
    std::vector<std::string> fixed = diagtest::NormalisedLog(bytes);
    std::vector<std::string> host, poll, watchdog;
    std::erase_if(fixed, [&](const std::string& line) {
        const std::string text = line.substr(std::min<size_t>(15, line.size()));
        if (!text.starts_with("[detail] ")) return false;
        EXPECT_TRUE(line.starts_with("hh:mm:ss.mmm - ")) << line;
        if (text.starts_with("[detail] remote invalid") || text.starts_with("[detail] remote no-command"))
            poll.push_back(text);
        else if (text.starts_with("[detail] mmi watchdog"))
            watchdog.push_back(text);
        else
            host.push_back(text);
        return true;
    });
    EXPECT_EQ(diagtest::NormalisedLog(testsupport::ReadFileBytes(FixturePath())), fixed);
    EXPECT_EQ(kHostDetail, host);
    EXPECT_EQ(kPollDetail, poll);
    EXPECT_EQ(std::vector<std::string>{kWatchdogDetail}, watchdog);

    // The answer's characters are nowhere; every line is ended by CR LF
    // alone, so that no text of the module's made a line of its own.
    EXPECT_EQ(std::string::npos, bytes.find("q7z1"));
    for (size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1))
        EXPECT_EQ('\r', bytes[at - 1]);
    EXPECT_EQ(std::string::npos, bytes.find("\r\n01:02:03.004"));
}

std::vector<std::string> DetailTexts(const testsupport::LoggingIni& ini)
{
    std::vector<std::string> texts = ini.Texts();
    std::erase_if(texts, [](const std::string& text) { return !text.starts_with("[detail] "); });
    return texts;
}

// Each way a creation fails names what was missing and the result it got.
TEST(DetailLog, AFailedCreationNamesWhatWasMissingWithItsResult)
{
    testsupport::DllAttachment a;
    testsupport::LoggingIni ini(true, true);
    sim::SimTunerFilter noNode, failingNode, emptyNode, noFrequencyFilter;
    failingNode.FailGetControlNode(static_cast<HRESULT>(0x8007001F));
    emptyNode.AnswerWithoutNode();
    noFrequencyFilter.ControlNode().Refuse(__uuidof(IBDA_FrequencyFilter));
    sim::SimGraph graph{{&noNode, &failingNode, &emptyNode, &noFrequencyFilter}};
    sim::SimKsFilter notATuner{L"Kelvora BDA DVB-S Capture"};
    struct Case {
        IFilterGraph* graph;
        IBaseFilter* tuner;
    };
    for (const Case& c : {Case{nullptr, &noNode}, Case{&graph, nullptr}, Case{&graph, &notATuner},
                          Case{&graph, &failingNode}, Case{&graph, &emptyNode}, Case{&graph, &noFrequencyFilter}}) {
        testsupport::CreateParams params(&a.host, c.graph, c.tuner, ini.IniPath());
        EXPECT_EQ(nullptr, a.dll.Create(params.Get()));
    }
    EXPECT_EQ((std::vector<std::string>{
                  "[detail] create failed missing=graph result=0x80004003",
                  "[detail] create failed missing=tuner-filter result=0x80004003",
                  "[detail] create failed missing=IBDA_Topology result=0x80004002",
                  "[detail] create failed missing=GetControlNode result=0x8007001F",
                  "[detail] create failed missing=control-node result=0x00000000",
                  "[detail] create failed missing=IBDA_FrequencyFilter result=0x80004002",
              }),
              DetailTexts(ini));
}

// Without the driver's DiSEqC interface the request is accepted and nothing
// is sent: the detail line says so, with the bytes the host asked for.
TEST(DetailLog, ADiseqcMessageWithoutTheDriversInterfaceIsNotSent)
{
    testsupport::DllAttachment a;
    testsupport::LoggingIni ini(true, true);
    a.tuner.ControlNode().Refuse(__uuidof(IBDA_DiseqCommand));
    testsupport::CreateParams params(&a.host, &a.graph, &a.tuner, ini.IniPath());
    IBdaExtInterface* instance = a.dll.Create(params.Get());
    ASSERT_NE(nullptr, instance);
    // RawCommand at 4, RawCommandLength at 16, m_DiseqType at 20.
    uint8_t record[76] = {};
    const uint8_t bytes[] = {0xE0, 0x31, 0x6B, 0x0A, 0x00, 0xFF};
    std::memcpy(record + 4, bytes, sizeof(bytes));
    const int32_t length = 6, type = 5;
    std::memcpy(record + 16, &length, 4);
    std::memcpy(record + 20, &type, 4);
    EXPECT_TRUE(instance->DoDiseqCommand(reinterpret_cast<BdaExtDiseqCommand*>(record)));
    a.dll.Destroy(instance);
    EXPECT_EQ((std::vector<std::string>{"[detail] diseqc not-sent length=6 bytes=E0316B0A00FF reason=no-interface"}),
              DetailTexts(ini));
}

}  // namespace
