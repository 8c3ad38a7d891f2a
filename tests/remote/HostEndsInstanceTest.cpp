// A host that acts on a key by ending the instance at once, inside
// SendCommand on the poll thread, and lets go of the DLL right behind it, as
// a host's "Power Off" may: the destruction cannot wait for the thread it
// runs on, the thread leaves the loop once the host's call returns, and
// nothing is left behind.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

#include "remote/KelvHWRC.h"
#include "sim/SimCiComponent.h"
#include "support/PluginDll.h"
#include "RemoteWorld.h"

namespace {

using remotetest::ThreadEnds;
using remotetest::WaitFor;

// What a receiver that ends itself saw, and when it went.
struct EndWatch {
    // Set once StartPolling has returned: the first poll waits for it, so
    // that StartPolling's closing trace comes before the poll's.
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE destroyed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD destroyedOn = 0;
    DWORD polledOn = 0;
    int polls = 0;
    bool aliveAfterDestroy = false;
    LONG filterReferencesAfterDestroy = -1;
    ~EndWatch()
    {
        CloseHandle(destroyed);
        CloseHandle(started);
    }
};

// Its first poll does what the instance's destruction does inside a host
// call on the poll thread: stops polling and lets go of the receiver.
class SelfEndingReceiver final : public KelvHWRC {
public:
    SelfEndingReceiver(sim::SimKsFilter& filter, std::unique_ptr<SelfEndingReceiver>& owner, EndWatch& watch)
        : KelvHWRC(filter.Unknown()), m_filter(filter), m_owner(owner), m_watch(watch)
    {
    }
    ~SelfEndingReceiver()
    {
        m_watch.destroyedOn = GetCurrentThreadId();
        SetEvent(m_watch.destroyed);
    }

    HRESULT GetRemoteData() override
    {
        WaitForSingleObject(m_watch.started, 10000);
        ++m_watch.polls;
        m_watch.polledOn = GetCurrentThreadId();
        StopPolling();
        KelvHWRC::Destroy(std::move(m_owner));
        m_watch.aliveAfterDestroy = WaitForSingleObject(m_watch.destroyed, 0) == WAIT_TIMEOUT;
        m_watch.filterReferencesAfterDestroy = m_filter.RefCount();
        return S_OK;
    }

private:
    sim::SimKsFilter& m_filter;
    std::unique_ptr<SelfEndingReceiver>& m_owner;
    EndWatch& m_watch;
};

// The receiver outlives the poll that let go of it, gives the property set
// back at once, and is freed by its own thread once the loop has ended.
TEST(HostEndsInstance, TheReceiverIsFreedByItsThreadAfterThePoll)
{
    devicetest::DeviceWorld world;
    sim::SimKsFilter filter(L"Kelvora BDA DVB-S Capture");
    EndWatch watch;
    std::unique_ptr<SelfEndingReceiver> owner;
    owner = std::make_unique<SelfEndingReceiver>(filter, owner, watch);
    owner->SetPollInterval(5);
    ASSERT_EQ(S_OK, owner->StartPolling());
    SetEvent(watch.started);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(watch.destroyed, 20000));
    EXPECT_TRUE(ThreadEnds(watch.polledOn));

    EXPECT_EQ(nullptr, owner);
    EXPECT_EQ(1, watch.polls);
    EXPECT_TRUE(watch.aliveAfterDestroy);
    EXPECT_EQ(0, watch.filterReferencesAfterDestroy);
    EXPECT_EQ(watch.polledOn, watch.destroyedOn);
    EXPECT_TRUE(devicetest::Released(filter));
    std::vector<std::string> traces = world.Traces();
    std::erase_if(traces, [](const std::string& t) { return !t.starts_with("KelvHWRC::"); });
    EXPECT_EQ((std::vector<std::string>{
                  "KelvHWRC::StartPolling +", "KelvHWRC::StartPolling -", "KelvHWRC::StopPolling +",
                  "KelvHWRC::StopPolling called on the poll thread: it stops once the host's call returns",
                  "KelvHWRC::StopPolling -"}),
              traces);
}

class EndingHost : public remotetest::ThreadNotingHost {
public:
    EndingHost() : m_ended(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~EndingHost() override { CloseHandle(m_ended); }

    // The next command ends the instance, then frees the host's own hold on
    // the DLL.
    void Arm(IBdaExtInterface* instance, PFN_BdaExt_DestroyInstance destroy, HMODULE module)
    {
        m_destroy = destroy;
        m_module = module;
        m_instance = instance;
    }

    void SendCommand(const char* commandName, void* hModule) override
    {
        ThreadNotingHost::SendCommand(commandName, hModule);
        IBdaExtInterface* const instance = m_instance.exchange(nullptr);
        if (instance == nullptr) return;
        m_destroy(instance);
        FreeLibrary(m_module);
        m_loadedAfterFree = GetModuleHandleW(L"BDA_Kelvora.dll") != nullptr;
        SetEvent(m_ended);
    }

    bool Ended(DWORD timeoutMs) const { return WaitForSingleObject(m_ended, timeoutMs) == WAIT_OBJECT_0; }
    bool LoadedAfterFree() const { return m_loadedAfterFree; }

private:
    HANDLE m_ended;
    std::atomic<IBdaExtInterface*> m_instance{nullptr};
    PFN_BdaExt_DestroyInstance m_destroy = nullptr;
    HMODULE m_module = nullptr;
    std::atomic<bool> m_loadedAfterFree{false};
};

// One attachment ended from inside SendCommand; true when it ran its course.
bool EndInsideSendCommand(remotetest::RemoteAttachment& r, EndingHost& host)
{
    const HMODULE module = LoadLibraryW(testsupport::PluginDllPath().c_str());
    EXPECT_NE(nullptr, module);
    if (module == nullptr) return false;
    const auto create = reinterpret_cast<PFN_BdaExt_CreateInstanceParams>(
        reinterpret_cast<void*>(GetProcAddress(module, "BdaExt_CreateInstanceParams")));
    const auto destroy = reinterpret_cast<PFN_BdaExt_DestroyInstance>(
        reinterpret_cast<void*>(GetProcAddress(module, "BdaExt_DestroyInstance")));
    testsupport::CreateParams params(&host, &r.graph, &r.tuner, r.ini.IniPath());
    IBdaExtInterface* instance = create(params.Get());
    EXPECT_NE(nullptr, instance);
    if (instance == nullptr) return false;

    // Armed before the key arrives: the command that ends the instance is
    // the release of this press, one poll after its reading.
    host.Arm(instance, destroy, module);
    r.Receiver().QueuePress(0x04FB, 0x01, 1);
    if (!host.Ended(20000)) {
        // The poll thread waits for itself inside the destruction and holds
        // the simulations: nothing can be cleaned up, so the run ends here.
        ADD_FAILURE() << "the destruction inside SendCommand did not return within 20 s";
        std::fflush(stdout);
        TerminateProcess(GetCurrentProcess(), 1);
    }
    const std::vector<DWORD> threads = host.CommandThreads();
    EXPECT_FALSE(threads.empty());
    if (threads.empty()) return false;
    EXPECT_TRUE(ThreadEnds(threads.back()));
    // The poll thread kept the DLL loaded until it was done with its code.
    EXPECT_TRUE(host.LoadedAfterFree());
    EXPECT_TRUE(WaitFor([] { return GetModuleHandleW(L"BDA_Kelvora.dll") == nullptr; }));
    return true;
}

TEST(HostEndsInstance, InsideSendCommandOnThePollThread)
{
    remotetest::RemoteAttachment r;
    r.Receiver().SetApType(5);
    EndingHost host;
    ASSERT_TRUE(EndInsideSendCommand(r, host));

    EXPECT_EQ(std::vector<std::string>{"Power Off"}, host.Commands());
    const int polls = r.Receiver().Polls();
    Sleep(600);  // three intervals: a thread still polling would have polled
    EXPECT_EQ(polls, r.Receiver().Polls());
    EXPECT_EQ(1u, r.Receiver().PollThreads().size());
    EXPECT_EQ((std::vector<uint8_t>{3, 5}), r.Receiver().ApTypeWrites());
    r.ExpectEverythingReleased();

    // The destruction runs on the poll thread, inside the poll that sent the
    // command; that poll ends once the host's call returns, and none follows.
    const std::vector<std::string> traces = r.ini.Texts();
    const auto unselected = std::find(traces.begin(), traces.end(), "Z889HWRC::UnSelectAP -");
    ASSERT_NE(traces.end(), unselected);
    const std::vector<std::string> stop = {
        "KelvHWRC::StopPolling +",
        "KelvHWRC::StopPolling called on the poll thread: it stops once the host's call returns",
        "KelvHWRC::StopPolling -", "Z889HWRC::UnSelectAP +"};
    EXPECT_TRUE(std::equal(stop.begin(), stop.end(), unselected - static_cast<std::ptrdiff_t>(stop.size())));
    std::vector<std::string> after(unselected + 1, traces.end());
    std::erase_if(after, [](const std::string& t) { return !remotetest::IsPollTrace(t); });
    EXPECT_EQ(std::vector<std::string>{"Z889HWRC::GetRemoteData -"}, after);
}

// Over and over: the thread's handle, its exit event and the receiver go
// with each attachment.
TEST(HostEndsInstance, InsideSendCommandLeavesNoHandle)
{
    remotetest::RemoteAttachment r;
    auto once = [&r] {
        r.Receiver().ClearScript();
        EndingHost host;
        const bool ended = EndInsideSendCommand(r, host);
        r.Receiver().ReleasePollThreads();  // the simulation's own handle on each
        return ended;
    };
    ASSERT_TRUE(once());  // once warm, the handles are counted
    DWORD handlesBefore = 0;
    GetProcessHandleCount(GetCurrentProcess(), &handlesBefore);
    constexpr int kCycles = 4;
    for (int i = 0; i < kCycles; ++i) ASSERT_TRUE(once()) << i;
    DWORD handlesAfter = 0;
    GetProcessHandleCount(GetCurrentProcess(), &handlesAfter);
    EXPECT_LT(handlesAfter, handlesBefore + kCycles) << handlesBefore;
    r.ExpectEverythingReleased();
}

}  // namespace

// On the poll thread, one step further: inside SendCommand the host answers
// the module's menu, the component shows the next menu at once on that
// thread, and inside ShowMmiMenu the host ends the instance and lets go of
// the DLL. The CI callback left on the poll thread's stack needs no pin of
// its own: the poll thread holds the DLL until it ends, and then the DLL
// goes.
class MenuEndingHost : public remotetest::ThreadNotingHost {
public:
    void Arm(IBdaExtInterface* instance, PFN_BdaExt_DestroyInstance destroy, HMODULE module)
    {
        m_destroy = destroy;
        m_module = module;
        m_answering = instance;
        m_ending = instance;
    }

    void SendCommand(const char* commandName, void* hModule) override
    {
        ThreadNotingHost::SendCommand(commandName, hModule);
        if (IBdaExtInterface* const instance = m_answering.exchange(nullptr)) instance->CI_MmiAnswer(0, 1, u"");
    }
    void ShowMmiMenu(const MmiMenuRecord* menu) override
    {
        ThreadNotingHost::ShowMmiMenu(menu);
        IBdaExtInterface* const instance = m_ending.exchange(nullptr);
        if (instance == nullptr) return;
        m_destroy(instance);
        FreeLibrary(m_module);
        m_loadedAfterFree = GetModuleHandleW(L"BDA_Kelvora.dll") != nullptr;
        m_endedOn = GetCurrentThreadId();
    }

    std::atomic<bool> m_loadedAfterFree{false};
    std::atomic<DWORD> m_endedOn{0};

private:
    std::atomic<IBdaExtInterface*> m_answering{nullptr}, m_ending{nullptr};
    PFN_BdaExt_DestroyInstance m_destroy = nullptr;
    HMODULE m_module = nullptr;
};

TEST(HostEndsInstance, InsideAMenuShownOnThePollThread)
{
    remotetest::RemoteAttachment r;
    sim::SimCiComponent component;
    sim::SimCiRegistration registration(component);
    ASSERT_EQ(S_OK, registration.Result());
    MenuEndingHost host;
    // The host's one reference on the DLL, which it lets go of inside ShowMmiMenu.
    testsupport::PluginDll dll;
    testsupport::CreateParams params(&host, &r.graph, &r.tuner, r.ini.IniPath());
    IBdaExtInterface* const instance = dll.Create(params.Get());
    ASSERT_NE(nullptr, instance);
    ASSERT_TRUE(instance->CI_EnableCI(1));
    ASSERT_TRUE(component.SendStatus(3));
    const std::vector<uint8_t> menu = sim::CiMmiMenuObject(2, 0, {"Smart card", "", "", "Card information"});
    component.SetCallHook([&](const sim::CiCall& call) {
        if (call.kind == sim::CiCall::SelectMenuItem) component.DeliverHere(true, menu);
    });

    host.Arm(instance, dll.Destroy, dll.Module());
    r.Receiver().QueuePress(0x04FB, 0x01, 1);
    ASSERT_TRUE(WaitFor([&] { return host.m_endedOn != 0; }));
    const std::vector<DWORD> commandThreads = host.CommandThreads();
    ASSERT_FALSE(commandThreads.empty());
    EXPECT_EQ(commandThreads.back(), host.m_endedOn.load());
    EXPECT_TRUE(host.m_loadedAfterFree);
    EXPECT_TRUE(ThreadEnds(host.m_endedOn));
    EXPECT_TRUE(WaitFor([] { return GetModuleHandleW(L"BDA_Kelvora.dll") == nullptr; }))
        << "the DLL stayed loaded after the poll thread ended";
    component.SetCallHook(nullptr);
    EXPECT_FALSE(component.MmiCallBackRegistered());
    r.ExpectEverythingReleased();
}
