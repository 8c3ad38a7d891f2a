// The remote control of a Z889 tuner through the shipped DLL, as a host
// attaches it: keys become commands on the poll thread, and destroying the
// instance ends polling and restores the receiver before it returns.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "support/InOrder.h"
#include "support/PluginDll.h"
#include "RemoteWorld.h"

namespace {

using remotetest::RemoteAttachment;
using remotetest::ThreadEnds;
using remotetest::WaitFor;
using testing::Each;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;

using testsupport::ContainsInOrder;

struct DllRemote : RemoteAttachment {
    using RemoteAttachment::RemoteAttachment;

    IBdaExtInterface* Create(testsupport::PluginDll& dll)
    {
        testsupport::CreateParams params(&host, &graph, &tuner, ini.IniPath());
        return dll.Create(params.Get());
    }
};

TEST(RemoteAttach, AHeldKeyReachesTheHostOnThePollThreadUntilDestruction)
{
    DllRemote r;
    r.Receiver().QueuePress(0x04FB, 0x06, 10);
    {
        testsupport::PluginDll dll;
        IBdaExtInterface* instance = r.Create(dll);
        ASSERT_NE(nullptr, instance);
        EXPECT_THAT(r.Receiver().ApTypeWrites(), ElementsAre(3));

        // Ten polls with the code, one without, and two more: three repeats
        // and nothing at the release.
        ASSERT_TRUE(r.Receiver().WaitForPolls(13));
        EXPECT_THAT(r.host.Commands(), ElementsAre("Mute", "Mute", "Mute"));
        const std::vector<DWORD> pollThreads = r.Receiver().PollThreads();
        ASSERT_EQ(1u, pollThreads.size());
        EXPECT_NE(GetCurrentThreadId(), pollThreads[0]);
        EXPECT_THAT(r.host.CommandThreads(), Each(pollThreads[0]));
        EXPECT_EQ(static_cast<void*>(dll.Module()), r.host.LastModuleHandle());

        r.Receiver().QueuePress(0x04FB, 0x02, 1);
        dll.Destroy(instance);
        const int polls = r.Receiver().Polls();
        const size_t commands = r.host.Commands().size();
        EXPECT_THAT(r.Receiver().ApTypeWrites(), ElementsAre(3, 0));
        EXPECT_TRUE(ThreadEnds(pollThreads[0]));
        Sleep(600);  // three intervals: a poll thread still running would have polled
        EXPECT_EQ(polls, r.Receiver().Polls());
        EXPECT_EQ(commands, r.host.Commands().size());
    }
    r.ExpectEverythingReleased();

    // The two device lists of the discovery go at the end of the
    // constructor, after the receiver has been started.
    const std::vector<std::string> traces = remotetest::WithoutPollTraces(r.ini.Texts());
    EXPECT_TRUE(ContainsInOrder(traces, {"CKelvoraBdaExt::CKelvoraBdaExt Z889 supports HW remote control",
                                         "Z889HWRC::SelectAP +", "Z889HWRC::SelectAP -", "KelvHWRC::StartPolling +",
                                         "KelvHWRC::StartPolling -", "Clear entry", "Clear entry",
                                         "KelvHWRC::StopPolling +", "KelvHWRC::StopPolling -",
                                         "Z889HWRC::UnSelectAP +", "Z889HWRC::UnSelectAP -"}));
}

// The receiver is polled five times a second: the mean spacing of ten polls
// is 200 ms. Load only stretches the sleeps, and a late wake-up of this
// thread moves one end of the span alone, so the bounds are loose above.
TEST(RemoteAttach, PollsComeEvery200Milliseconds)
{
    DllRemote r;
    testsupport::PluginDll dll;
    IBdaExtInterface* instance = r.Create(dll);
    ASSERT_NE(nullptr, instance);
    ASSERT_TRUE(r.Receiver().WaitForPolls(1));
    const ULONGLONG first = GetTickCount64();
    constexpr int kSpans = 10;
    ASSERT_TRUE(r.Receiver().WaitForPolls(1 + kSpans));
    const double mean = static_cast<double>(GetTickCount64() - first) / kSpans;
    EXPECT_GE(mean, 190.0);
    EXPECT_LE(mean, 320.0);
    dll.Destroy(instance);
}

// A control node without the frequency filter fails the creation only after
// the receiver has been started, and its destruction undoes all of it.
TEST(RemoteAttach, AFailedCreationStartsTheReceiverAndUndoesIt)
{
    DllRemote r;
    r.Receiver().SetApType(5);
    r.Receiver().QueuePress(0x04FB, 0x06, 2);
    r.tuner.ControlNode().Refuse(__uuidof(IBDA_FrequencyFilter));
    {
        testsupport::PluginDll dll;
        EXPECT_EQ(nullptr, r.Create(dll));
    }
    EXPECT_THAT(r.Receiver().ApTypeWrites(), ElementsAre(3, 5));
    for (const DWORD thread : r.Receiver().PollThreads()) EXPECT_TRUE(ThreadEnds(thread));
    r.ExpectEverythingReleased();
    EXPECT_TRUE(ContainsInOrder(remotetest::WithoutPollTraces(r.ini.Texts()),
                                {"Z889HWRC::SelectAP -", "KelvHWRC::StartPolling -", "Clear entry",
                                 "KelvHWRC::StopPolling +", "KelvHWRC::StopPolling -", "Z889HWRC::UnSelectAP +",
                                 "Z889HWRC::UnSelectAP -"}));
}

// The receiver found in the polled mode is set to it all the same, and
// left in it at the end.
TEST(RemoteAttach, AnApTypeOfThreeIsSetAtCreationAndKeptAtDestruction)
{
    DllRemote r;
    r.Receiver().SetApType(3);
    {
        testsupport::PluginDll dll;
        IBdaExtInterface* instance = r.Create(dll);
        ASSERT_NE(nullptr, instance);
        EXPECT_THAT(r.Receiver().ApTypeWrites(), ElementsAre(3));
        dll.Destroy(instance);
    }
    EXPECT_THAT(r.Receiver().ApTypeWrites(), ElementsAre(3));
    EXPECT_TRUE(ContainsInOrder(r.ini.Texts(), {"KelvHWRC::StopPolling -", "Z889HWRC::UnSelectAP +",
                                                "Z889HWRC::UnSelectAP Not need to restore previous AP.",
                                                "Z889HWRC::UnSelectAP -"}));
    r.ExpectEverythingReleased();
}

TEST(RemoteAttach, AnotherModelHasNoReceiver)
{
    DllRemote r(devicetest::kUsbPath);
    r.Receiver().QueuePress(0x04FB, 0x06, 1);
    {
        testsupport::PluginDll dll;
        IBdaExtInterface* instance = r.Create(dll);
        ASSERT_NE(nullptr, instance);
        dll.Destroy(instance);
    }
    EXPECT_EQ(0, r.Receiver().ApTypeReads());
    EXPECT_EQ(0, r.Receiver().Polls());
    for (const std::string& t : r.ini.Texts()) {
        EXPECT_FALSE(t.starts_with("KelvHWRC::")) << t;
        EXPECT_FALSE(t.starts_with("Z889HWRC::")) << t;
    }
    r.ExpectEverythingReleased();
}

// The poll thread keeps the DLL loaded until its very end: it still leaves
// the COM apartment after the destruction has returned, and a host may
// unload the DLL at once. Seen here by a host that lets go of the DLL while
// the instance lives, then holds it again only for the destruction call.
TEST(RemoteAttach, ThePollThreadKeepsTheDllLoadedUntilItEnds)
{
    DllRemote r;
    const HMODULE module = LoadLibraryW(testsupport::PluginDllPath().c_str());
    ASSERT_NE(nullptr, module);
    const auto create = reinterpret_cast<PFN_BdaExt_CreateInstanceParams>(
        reinterpret_cast<void*>(GetProcAddress(module, "BdaExt_CreateInstanceParams")));
    const auto destroy = reinterpret_cast<PFN_BdaExt_DestroyInstance>(
        reinterpret_cast<void*>(GetProcAddress(module, "BdaExt_DestroyInstance")));
    ASSERT_TRUE(create != nullptr && destroy != nullptr);
    testsupport::CreateParams params(&r.host, &r.graph, &r.tuner, r.ini.IniPath());
    IBdaExtInterface* instance = create(params.Get());
    ASSERT_NE(nullptr, instance);
    ASSERT_TRUE(r.Receiver().WaitForPolls(1));
    const DWORD pollThread = r.Receiver().PollThreads().at(0);

    // The host's own reference given back while the instance lives: the
    // poll thread's keeps the DLL loaded.
    FreeLibrary(module);
    ASSERT_EQ(module, GetModuleHandleW(L"BDA_Kelvora.dll"));
    // A host holds a reference across every call into the DLL, destruction
    // included: the destroying thread runs the DLL's code after the poll
    // thread has let go of it.
    ASSERT_EQ(module, LoadLibraryW(testsupport::PluginDllPath().c_str()));
    destroy(instance);
    FreeLibrary(module);
    EXPECT_TRUE(ThreadEnds(pollThread));
    EXPECT_TRUE(WaitFor([] { return GetModuleHandleW(L"BDA_Kelvora.dll") == nullptr; }));
    r.ExpectEverythingReleased();
}

// Tuners attached and detached over and over on several host threads at
// once, with keys arriving: no reference, handle or thread is left.
TEST(RemoteSoak, CreateAndDestroyLeaveNothingBehind)
{
    constexpr int kThreads = 8;
    constexpr int kCycles = 30;

    // One device list for all, reached from every thread of the
    // multithreaded apartment; the creations take turns with it.
    testsupport::ComApartment com(COINIT_MULTITHREADED);
    testsupport::LoggingIni ini;
    sim::SimDeviceEnum devEnum;
    sim::SimDeviceEnumRegistration registration(devEnum);
    ASSERT_EQ(S_OK, registration.Result());
    sim::SimKsFilter deviceFilter(L"Kelvora BDA DVB-S Capture");
    sim::SimMoniker device(sim::KsDisplayName(devicetest::kZ889Path), L"Kelvora BDA DVB-S Capture", &deviceFilter);
    devEnum.SetCategory(sim::kReceiverComponentCategory, {&device});
    std::mutex creating;
    testsupport::PluginDll dll;

    struct Tuner {
        remotetest::ThreadNotingHost host;
        sim::SimTunerFilter tuner{L"Kelvora BDA DVB-S Tuner"};
        sim::SimKsFilter capture{L"Kelvora BDA DVB-S Capture"};
        sim::SimGraph graph{{&capture, &tuner}};
        std::atomic<int> failures{0};
    };
    std::vector<std::unique_ptr<Tuner>> tuners;
    for (int i = 0; i < kThreads; ++i) tuners.push_back(std::make_unique<Tuner>());

    auto cycle = [&](Tuner& t, int n) {
        t.capture.Receiver().ClearScript();
        t.capture.Receiver().QueuePress(0x05FA, static_cast<uint8_t>(0x01 + n % 0x13), 1);
        const int polls = t.capture.Receiver().Polls();
        IBdaExtInterface* instance = nullptr;
        {
            std::lock_guard lock(creating);
            testsupport::CreateParams params(&t.host, &t.graph, &t.tuner, ini.IniPath());
            instance = dll.Create(params.Get());
        }
        // Every other cycle sees the release, and with it a command.
        if (instance == nullptr || !t.capture.Receiver().WaitForPolls(polls + 1 + n % 2)) ++t.failures;
        dll.Destroy(instance);
        if (t.capture.RefCount() != 0 || t.tuner.ControlNode().RefCount() != 0) ++t.failures;
    };

    cycle(*tuners[0], 1);  // once warm, the handles are counted
    DWORD handlesBefore = 0;
    GetProcessHandleCount(GetCurrentProcess(), &handlesBefore);
    {
        std::vector<std::thread> hosts;
        for (int i = 0; i < kThreads; ++i)
            hosts.emplace_back([&, i] {
                testsupport::ComApartment threadCom(COINIT_MULTITHREADED);
                for (int n = 0; n < kCycles; ++n) cycle(*tuners[i], n);
            });
        for (std::thread& host : hosts) host.join();
    }

    for (int i = 0; i < kThreads; ++i) {
        Tuner& t = *tuners[i];
        EXPECT_EQ(0, t.failures.load()) << i;
        // Every other cycle waits for the release; a host thread held up
        // between its wait and the destruction may let another one through.
        const size_t commands = t.host.Commands().size();
        EXPECT_GE(commands, static_cast<size_t>(kCycles / 2 + (i == 0 ? 1 : 0))) << i;
        EXPECT_LE(commands, static_cast<size_t>(kCycles + 1)) << i;
        const std::vector<DWORD> threads = t.capture.Receiver().PollThreads();
        EXPECT_EQ(static_cast<size_t>(kCycles + (i == 0 ? 1 : 0)), threads.size()) << i;
        for (const DWORD thread : threads) EXPECT_TRUE(ThreadEnds(thread));
        EXPECT_TRUE(devicetest::Released(t.tuner) && devicetest::Released(t.tuner.ControlNode()) &&
                    devicetest::Released(t.capture) && devicetest::Released(t.graph));
        EXPECT_EQ(0, t.capture.Receiver().BadRequests());
        t.capture.Receiver().ReleasePollThreads();
    }
    DWORD handlesAfter = 0;
    GetProcessHandleCount(GetCurrentProcess(), &handlesAfter);
    EXPECT_LE(handlesAfter, handlesBefore + 4) << handlesBefore;
    EXPECT_TRUE(devicetest::Released(deviceFilter) && devicetest::Released(device) &&
                devicetest::Released(device.Bag()));
    EXPECT_TRUE(devEnum.RefCount() == 0 && devEnum.EnumeratorsReleased());
}

}  // namespace
