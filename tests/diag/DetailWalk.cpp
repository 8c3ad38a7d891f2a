#include "diag/DetailWalk.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ci/CiWorld.h"
#include "support/PluginDll.h"

namespace diagtest {

namespace {

constexpr wchar_t kZ889Path[] = L"usb#vid_07ca&pid_0889#5&1a2b&0&1#";

// The DiSEqC record of 76 bytes: RawCommand at 4 (12 bytes),
// RawCommandLength at 16, m_DiseqType at 20, m_Repeat at 64.
std::vector<uint8_t> DiseqcRecord(const std::vector<uint8_t>& bytes, int32_t repeat)
{
    std::vector<uint8_t> record(76, 0);
    std::memcpy(&record[4], bytes.data(), bytes.size());
    const int32_t length = static_cast<int32_t>(bytes.size());
    const int32_t type = 5;
    std::memcpy(&record[16], &length, 4);
    std::memcpy(&record[20], &type, 4);
    std::memcpy(&record[64], &repeat, 4);
    return record;
}

size_t CallCount(const sim::SimCiComponent& component, sim::CiCall::Kind kind)
{
    return component.Calls(kind).size();
}

}  // namespace

WalkWorld::WalkWorld(bool detailLogs)
    : ini(true, detailLogs), device(sim::KsDisplayName(kZ889Path), L"Kelvora Z889 BDA DVB-S Capture", &deviceFilter)
{
    devEnum.SetCategory(sim::kReceiverComponentCategory, {&device});
}

void Walk(WalkWorld& w)
{
    ASSERT_EQ(S_OK, w.ciRegistration.Result());
    auto& receiver = w.capture.Receiver();
    // The remote's readings, one a poll from the first poll on: a held key,
    // a reading whose check byte is wrong, one whose key state is unknown, a
    // key of an unknown remote.
    receiver.QueuePress(0x04FB, 0x04, 2);
    receiver.QueueReading(sim::RemoteReading::Key(0x04FB, 0x06).Check(0x00));
    receiver.QueueReading(sim::RemoteReading::Key(0x04FB, 0x06).KeyState(5));
    receiver.QueueReading(sim::RemoteReading::NoKey());
    receiver.QueuePress(0x1234, 0x01, 1);

    testsupport::PluginDll dll;
    // A creation on a filter without the tuner's topology fails; it is the
    // process's first, so it sets the log up all the same.
    {
        testsupport::CreateParams params(&w.host, &w.graph, &w.capture, w.ini.IniPath());
        EXPECT_EQ(nullptr, dll.Create(params.Get()));
    }
    testsupport::CreateParams params(&w.host, &w.graph, &w.tuner, w.ini.IniPath());
    IBdaExtInterface* instance = dll.Create(params.Get());
    ASSERT_NE(nullptr, instance);

    std::vector<uint8_t> diseqc = DiseqcRecord({0xE0, 0x10, 0x38, 0xF0}, 1);
    EXPECT_TRUE(instance->DoDiseqCommand(reinterpret_cast<BdaExtDiseqCommand*>(diseqc.data())));
    diseqc = DiseqcRecord({0xE0, 0x10, 0x38, 0xF0, 0x00, 0x00, 0x00}, 0);
    EXPECT_FALSE(instance->DoDiseqCommand(reinterpret_cast<BdaExtDiseqCommand*>(diseqc.data())));

    // A section before the CI is on, for a channel not yet set.
    std::vector<uint8_t> section = citest::Section(0x1234, 21);
    instance->OnSectionData(section.data(), static_cast<int32_t>(section.size()));

    EXPECT_TRUE(instance->CI_EnableCI(1));
    EXPECT_TRUE(w.component.SendStatus(1));
    EXPECT_TRUE(w.component.SendStatus(sim::CiStatusMessage(2, 0, kModuleName)));
    EXPECT_TRUE(w.component.SendStatus(3, 7));

    w.host.SetNextFilterHandle(5);
    const citest::Channel channel(0x1234, 0x0100);
    instance->SetChannel(channel.Record(), 1);
    for (int i = 0; i < 3; ++i) {
        section = citest::Section(0x4321, 30);
        instance->OnSectionData(section.data(), static_cast<int32_t>(section.size()));
    }
    section = citest::Section(0x1234, 6);
    instance->OnSectionData(section.data(), static_cast<int32_t>(section.size()));
    section = citest::Section(0x1234, 70000);
    instance->OnSectionData(section.data(), static_cast<int32_t>(section.size()));
    section = citest::Section(0x1234, 21);
    instance->OnSectionData(section.data(), static_cast<int32_t>(section.size()));
    instance->OnSectionData(section.data(), static_cast<int32_t>(section.size()));
    EXPECT_EQ(1u, CallCount(w.component, sim::CiCall::SendPMT));

    // The host opens the MMI; the module is slow to answer, so the watchdog
    // asks again, and the menu comes then.
    EXPECT_TRUE(instance->CI_OpenMmi(0));
    EXPECT_TRUE(citest::WaitFor([&] { return CallCount(w.component, sim::CiCall::EnterMenu) >= 2; }, 40));
    EXPECT_TRUE(w.component.SendMmi(sim::CiMmiMenuObject(
        2, 0, {kMenuTitle, "Kelvora CAM 2.1", "Choose 50% or go back", "Smart card", "Sub\x85scriptions", kLongItem})));
    EXPECT_TRUE(instance->CI_MmiAnswer(0, 3, u""));
    EXPECT_TRUE(w.component.SendMmi(sim::CiMmiEnquiryObject(0, true, 4)));
    EXPECT_TRUE(instance->CI_MmiAnswer(0, 0, kAnswer));
    EXPECT_TRUE(w.component.SendMmi(sim::CiMmiMenuObject(3, 0, {"Parental control", "", "", "Rating: 16"})));
    EXPECT_TRUE(instance->CI_MmiAnswer(0, 0, nullptr));
    EXPECT_TRUE(w.component.SendMmi({9, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(instance->CI_CloseMmi(0));

    // Every reading of the script has been polled, and one poll more.
    EXPECT_TRUE(citest::WaitFor([&] { return receiver.Pending() == 0; }));
    const int polls = receiver.Polls();
    EXPECT_TRUE(receiver.WaitForPolls(polls + 1));

    EXPECT_TRUE(instance->CI_EnableCI(0));
    // The channel's section with the CI off.
    instance->SetChannel(channel.Record(), 1);
    section = citest::Section(0x1234, 21);
    instance->OnSectionData(section.data(), static_cast<int32_t>(section.size()));
    dll.Destroy(instance);
}

std::vector<std::string> NormalisedLog(const std::string& bytes)
{
    std::vector<std::string> lines;
    if (bytes.empty()) return lines;
    lines.push_back(bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? "<byte-order mark>" : "<no byte-order mark>");
    std::vector<std::string> polls;
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); };
    size_t at = lines[0] == "<byte-order mark>" ? 3 : 0;
    while (at < bytes.size()) {
        size_t end = bytes.find("\r\n", at);
        const bool ended = end != std::string::npos;
        if (!ended) end = bytes.size();
        std::string line = bytes.substr(at, end - at);
        at = end + 2;
        if (!ended) line += "<no CR LF>";
        // "hh:mm:ss.mmm - "
        static const char kShape[] = "dd:dd:dd.ddd - ";
        bool stamped = line.size() >= 15;
        for (size_t i = 0; stamped && i < 15; ++i)
            stamped = kShape[i] == 'd' ? isDigit(line[i]) : line[i] == kShape[i];
        if (stamped) line.replace(0, 12, "hh:mm:ss.mmm");
        for (size_t i = 0; i + 16 <= line.size(); ++i) {
            size_t n = 0;
            while (n < 16 && isHex(line[i + n])) ++n;
            if (n == 16 && (i + 16 == line.size() || !isHex(line[i + 16])) && (i == 0 || !isHex(line[i - 1])))
                line.replace(i, 16, "<pointer>");
        }
        const std::string text = stamped ? line.substr(15) : line;
        if (text.starts_with("Z889HWRC::GetRemoteData") || text.starts_with("[0x"))
            polls.push_back(line);
        else
            lines.push_back(line);
    }
    // A poll that read nothing after one that read nothing: three lines
    // alone, as many as the walk's waits allowed.
    const std::string idle[3] = {"hh:mm:ss.mmm - Z889HWRC::GetRemoteData +", "hh:mm:ss.mmm - [0x0000, 0x00], RepeatCnt = 0",
                                 "hh:mm:ss.mmm - Z889HWRC::GetRemoteData -"};
    lines.push_back("<the poll thread's lines>");
    for (size_t i = 0; i < polls.size();) {
        if (i + 3 <= polls.size() && polls[i] == idle[0] && polls[i + 1] == idle[1] && polls[i + 2] == idle[2] &&
            (i + 3 == polls.size() || polls[i + 3] == idle[0])) {
            i += 3;
            continue;
        }
        lines.push_back(polls[i++]);
    }
    return lines;
}

}  // namespace diagtest
