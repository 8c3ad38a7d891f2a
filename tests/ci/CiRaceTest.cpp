// Orders forced into the windows between the CI's steps: a hook of the host
// or the component runs a tune, a switch-off or a destruction inside another
// call, or holds a callback there while another thread destroys.
#include "CiWorld.h"
#include "MemoryFaults.h"
#include "RaceHost.h"

#include <atomic>

namespace {

using namespace citest;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

const std::string kKept = "CKelvoraBdaExt::~CKelvoraBdaExt Error:";
const std::vector<uint8_t> kMenu = sim::CiMmiMenuObject(2, 0, {"Top", "", "", "One"});

// Holds a callback where it is entered until the test lets it go (or the
// bound runs out).
class Holder {
public:
    explicit Holder(DWORD boundMs = 20000) : m_boundMs(boundMs) {}
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    // A test that stops early lets its callback go.
    ~Holder() { Release(); }
    void Hold()
    {
        SetEvent(m_entered.Get());
        WaitForSingleObject(m_release.Get(), m_boundMs);
    }
    bool Entered() const { return WaitForSingleObject(m_entered.Get(), 20000) == WAIT_OBJECT_0; }
    void Release() { SetEvent(m_release.Get()); }

private:
    DWORD m_boundMs;
    UniqueHandle m_entered{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    UniqueHandle m_release{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

// An MMI object handed straight to an MMI callback, as a component does that
// delivers through a pointer it has (or is being given), in a buffer that
// ends at an inaccessible page.
void DeliverTo(const void* mmiCallBack, const std::vector<uint8_t>& object)
{
    testsupport::GuardedBuffer buffer(object.size());
    std::memcpy(buffer.Data(), object.data(), object.size());
    auto* callback = static_cast<sim::SimCiMmiCallBack*>(const_cast<void*>(mmiCallBack));
    callback->UpdateMMI(buffer.Data());
}

// True once the watchdog thread runs its loop (it has come through its
// start, which needs the loader lock): it takes up a wake of its event.
bool WatchdogLoops(const KelvoraBdaExtProbe& probe)
{
    return WaitFor([&] {
        SetEvent(probe.WatchdogWake());
        Sleep(5);
        return WaitForSingleObject(probe.WatchdogWake(), 0) == WAIT_TIMEOUT;
    }, 20);
}

// A CI world whose host runs hooks; the instance is created on it.
struct Race : CiWorld {
    HookedHost hooked;
    IBdaExtInterface* instance = nullptr;

    explicit Race(bool ciOn = true, bool moduleReady = true)
    {
        instance = Create(&hooked);
        EXPECT_NE(nullptr, instance);
        if (instance == nullptr) return;
        if (ciOn) {
            EXPECT_TRUE(instance->CI_EnableCI(1));
        }
        if (ciOn && moduleReady) {
            EXPECT_TRUE(component.SendStatus(3));
        }
    }
    ~Race()
    {
        hooked.SetHook(nullptr);
        component.SetCallHook(nullptr);
        component.SetRegisterHook(nullptr);
        Destroy(instance);
    }
    void DestroyNow()
    {
        Destroy(instance);
        instance = nullptr;
        hooked.Gone();
    }
    void Tune(uint16_t serviceId, uint16_t pid) { instance->SetChannel(Channel(serviceId, pid, 1.0, 1, 1).Record(), 1); }
    void Deliver(uint16_t programNumber)
    {
        const std::vector<uint8_t> section = Section(programNumber);
        instance->OnSectionData(section.data(), static_cast<int32_t>(section.size()));
    }
    FilterBooks Filters() const { return FilterBooks(hooked.SectionFilterCalls()); }
    std::vector<uint16_t> SentPrograms() const
    {
        std::vector<uint16_t> programs;
        for (const CiCall& c : component.Calls(CiCall::SendPMT)) programs.push_back(c.programNumber);
        return programs;
    }
    bool KeptMemory() const
    {
        for (const std::string& t : Traces())
            if (t.starts_with(kKept)) return true;
        return false;
    }
};

// A zap while the old channel's section goes to the module: the new
// channel's filter stays on, and its own section follows.
TEST(CiRace, AZapWhileTheSectionGoesToTheModuleKeepsTheNewChannelsFilter)
{
    Race r;
    r.hooked.SetNextFilterHandle(10);
    r.Tune(0x0101, 0x0100);
    bool zapped = false;
    r.component.SetCallHook([&](const CiCall& call) {
        if (call.kind == CiCall::SendPMT && !zapped) {
            zapped = true;
            r.Tune(0x0202, 0x0200);
        }
    });
    r.Deliver(0x0101);
    ASSERT_TRUE(zapped);
    EXPECT_EQ((std::set<int32_t>{11}), r.Filters().running);
    r.Deliver(0x0202);
    EXPECT_EQ((std::vector<uint16_t>{0x0101, 0x0202}), r.SentPrograms());
    EXPECT_TRUE(r.Filters().running.empty());
    r.DestroyNow();
    EXPECT_TRUE(r.Filters().EachStoppedOnce());
}

// A tune that comes while the switch-off stops the old filter: its filter is
// the current one of a CI that is off, and the destruction stops it.
TEST(CiRace, AFilterStartedWhileTheCiIsSwitchedOffIsNotForgotten)
{
    Race r;
    r.hooked.SetNextFilterHandle(20);
    r.Tune(0x0101, 0x0100);
    bool tuned = false;
    r.hooked.SetHook([&](HookedHost::Call call) {
        if (call == HookedHost::StopFilter && !tuned) {
            tuned = true;
            r.Tune(0x0202, 0x0200);
        }
    });
    ASSERT_TRUE(r.instance->CI_EnableCI(0));
    r.hooked.SetHook(nullptr);
    ASSERT_TRUE(tuned);
    EXPECT_EQ(21, KelvoraBdaExtProbe(r.instance).PmtFilter());
    EXPECT_EQ((std::set<int32_t>{21}), r.Filters().running);
    r.DestroyNow();
    EXPECT_TRUE(r.Filters().EachStoppedOnce());
    EXPECT_EQ(0, r.hooked.CallsAfterGone());
}

// A channel set while the CI is off (never on, or switched off before):
// the destruction stops its filter, so no section reaches a freed instance.
TEST(CiRace, DestructionStopsAFilterSetWhileTheCiIsOff)
{
    for (const bool wasOn : {false, true}) {
        SCOPED_TRACE(wasOn ? "switched off" : "never on");
        Race r(wasOn);
        if (wasOn) {
            ASSERT_TRUE(r.instance->CI_EnableCI(0));
        }
        r.Tune(0x0101, 0x0100);
        ASSERT_EQ(1u, r.Filters().running.size());
        r.DestroyNow();
        EXPECT_TRUE(r.Filters().running.empty());
        EXPECT_TRUE(r.Filters().EachStoppedOnce());
    }
}

// A registration of the MMI callback that the switch-off overtakes (its
// RegisterMMICallBack(null) lands first) is undone: the component is not
// left holding a callback into the instance. Both registrations: at the
// module-ready message, and the late one once the launch has given the
// MMI interface.
TEST(CiRace, ARegistrationOvertakenByASwitchOffIsUndone)
{
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "after the launch" : "at module-ready");
        Race r(false);
        if (late) {
            r.component.SetCallHook([&](const CiCall& call) {
                if (call.kind == CiCall::LaunchCIAPI) r.component.SendStatus(3);
            });
        } else {
            ASSERT_TRUE(r.instance->CI_EnableCI(1));
        }
        bool switchedOff = false;
        r.component.SetRegisterHook([&](const CiCall& call) {
            if (call.kind == CiCall::RegisterMMICallBack && call.pointer != nullptr && !switchedOff) {
                switchedOff = true;
                r.instance->CI_EnableCI(0);
            }
        });
        if (late) {
            ASSERT_TRUE(r.instance->CI_EnableCI(1));
        } else {
            ASSERT_TRUE(r.component.SendStatus(3));
        }
        r.component.SetRegisterHook(nullptr);
        r.component.SetCallHook(nullptr);
        ASSERT_TRUE(switchedOff);
        EXPECT_FALSE(r.component.MmiCallBackRegistered());
        EXPECT_FALSE(r.instance->CI_IsEnabled());
        // No watchdog was set going behind the switch-off.
        EXPECT_EQ(0, KelvoraBdaExtProbe(r.instance).WatchdogRun());
        r.DestroyNow();
        const int delivered = r.component.Delivered();
        r.component.PostMmi(sim::CiMmiMenuObject(2, 0, {"Late", "", ""}));
        r.component.WaitUntilIdle();
        EXPECT_EQ(delivered, r.component.Delivered());
        EXPECT_TRUE(Released(r.component));
    }
}

// A status callback held inside the component (in RegisterMMICallBack at
// module-ready, short of its call into the host) while another thread
// destroys: the destruction waits for it, and has closed the callbacks
// first, so neither that status nor a menu that a careless component still
// delivers meanwhile reaches the host. Back from the component, the callback
// touches nothing freed. The component here does not wait, when it is
// unregistered, for the callbacks it is delivering.
TEST(CiRace, DestructionWaitsForACallbackHeldInsideTheComponentAndKeepsItFromTheHost)
{
    Race r(true, false);
    const KelvoraBdaExtProbe probe(r.instance);
    r.component.SetUnregisterWaits(false);
    const void* mmiCallBack = probe.MmiCallBack();
    Holder held;
    r.component.SetCallHook([&](const CiCall& call) {
        if (call.kind == CiCall::RegisterMMICallBack && call.pointer != nullptr) held.Hold();
    });
    r.component.PostStatus(sim::CiStatusMessage(3));
    ASSERT_TRUE(held.Entered());

    const size_t statuses = r.hooked.Statuses().size();
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        r.DestroyNow();
        destroyed = true;
    });
    ASSERT_TRUE(WaitFor([&] { return destroyed || probe.CallbacksClosed(); }, 20));
    // The destruction now waits for the held callback.
    DeliverTo(mmiCallBack, kMenu);
    Sleep(300);
    EXPECT_FALSE(destroyed) << "the destruction did not wait for the callback";
    held.Release();
    destroyer.join();
    r.component.WaitUntilIdle();
    r.component.SetCallHook(nullptr);
    EXPECT_EQ(statuses, r.hooked.Statuses().size()) << "a status reached the host during the destruction";
    EXPECT_TRUE(r.hooked.Menus().empty()) << "a menu reached the host during the destruction";
    EXPECT_EQ(0, r.hooked.CallsAfterGone());
    EXPECT_FALSE(r.KeptMemory());
    EXPECT_FALSE(r.component.MmiCallBackRegistered());
    EXPECT_TRUE(WaitFor([&] { return Released(r.component); }, 10));
}

// A host that hands the status, menu and enquiry callbacks to its UI thread
// and waits there for them (a SendMessage), while that UI thread destroys
// the instance: a callback inside its host call has made its last use of the
// instance (the host has a copy), so the destruction does not wait for it,
// gives the memory back, and the callback, back from the host, touches
// nothing freed. The component here does not make its unregistration wait
// for a delivery in progress (one that did would hold the destruction up
// itself).
TEST(CiRace, DestructionDoesNotWaitForACallbackInsideItsHostCall)
{
    struct Case {
        const char* name;
        HookedHost::Call call;
        bool mmi;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"OnCiStatus", HookedHost::Status, false, sim::CiStatusMessage(1)},
        {"ShowMmiMenu", HookedHost::Menu, true, kMenu},
        {"ShowMmiEnquiry", HookedHost::Enquiry, true, sim::CiMmiEnquiryObject(0, true, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Race r;
        r.component.SetUnregisterWaits(false);
        Holder held;
        r.hooked.SetHook([&](HookedHost::Call call) {
            if (call == c.call) held.Hold();
        });
        if (c.mmi)
            r.component.PostMmi(c.bytes);
        else
            r.component.PostStatus(c.bytes);
        ASSERT_TRUE(held.Entered());
        std::atomic<bool> destroyed{false};
        std::thread ui([&] {
            r.DestroyNow();
            destroyed = true;
        });
        const bool returned = WaitFor([&] { return destroyed.load(); }, 5);
        held.Release();
        ui.join();
        r.component.WaitUntilIdle();
        EXPECT_TRUE(returned) << "the destruction waited for the callback inside the host";
        EXPECT_FALSE(r.KeptMemory());
        EXPECT_EQ(0, r.hooked.CallsAfterGone());
        EXPECT_TRUE(Released(r.component));
    }
}

// A callback held inside the component past the destruction's limit of 10 s:
// the destruction returns with its error line and keeps the instance's
// memory; the callback, back from the component at last, touches none of it
// (the block is made inaccessible here before it returns) and leaves no
// callback of ours in the component.
TEST(CiRace, ACallbackThatOutlivesTheDestructionsWaitTouchesNothing)
{
    Race r(true, false);
    r.component.SetUnregisterWaits(false);
    Holder held(60000);
    r.component.SetCallHook([&](const CiCall& call) {
        if (call.kind == CiCall::RegisterMMICallBack && call.pointer != nullptr) held.Hold();
    });
    r.component.PostStatus(sim::CiStatusMessage(3));
    ASSERT_TRUE(held.Entered());
    void* const block = r.instance;
    const size_t statuses = r.hooked.Statuses().size();
    r.DestroyNow();

    EXPECT_TRUE(ContainsInOrder(r.Traces(), {kKept + " 1 CI callbacks have not returned within 10000 ms; "
                                                      "the instance's memory is kept for them"}));
    MEMORY_BASIC_INFORMATION region{};
    ASSERT_NE(0u, VirtualQuery(block, &region, sizeof(region)));
    EXPECT_EQ(static_cast<DWORD>(MEM_COMMIT), region.State) << "the instance's memory was freed";
    DWORD protection = 0;
    ASSERT_TRUE(VirtualProtect(block, sizeof(CKelvoraBdaExt), PAGE_NOACCESS, &protection));
    held.Release();
    r.component.WaitUntilIdle();
    r.component.SetCallHook(nullptr);
    EXPECT_FALSE(r.component.MmiCallBackRegistered());
    // The switch-off left the component's close to that callback's thread.
    EXPECT_FALSE(r.component.MsgCallBackRegistered());
    EXPECT_EQ(1u, r.component.Calls(CiCall::CloseCI).size());
    EXPECT_EQ(statuses, r.hooked.Statuses().size());
    EXPECT_EQ(0, r.hooked.CallsAfterGone());
    EXPECT_TRUE(Released(r.component));
}

// A component that, inside RegisterMMICallBack at module-ready, delivers a
// menu to the callback it is being handed before it stores it; the host
// destroys the instance inside that ShowMmiMenu, so the switch-off's
// RegisterMMICallBack(null) is stored before our callback. The destruction
// sets its own thread's callbacks aside at once (it does not wait for
// itself); back from the registration, the callback touches nothing of the
// freed instance and undoes the registration, so that the component holds
// no callback into it.
TEST(CiRace, DestructionInsideAMenuDeliveredFromWithinTheRegistration)
{
    Race r(true, false);
    std::atomic<bool> destroyed{false};
    double destroySeconds = -1;
    r.hooked.SetHook([&](HookedHost::Call call) {
        if (call != HookedHost::Menu || destroyed) return;
        const Clock::time_point start = Clock::now();
        r.DestroyNow();
        destroySeconds = SecondsSince(start);
        destroyed = true;
    });
    bool delivered = false;
    r.component.SetRegisterHook([&](const CiCall& call) {
        if (call.kind != CiCall::RegisterMMICallBack || call.pointer == nullptr || delivered) return;
        delivered = true;
        DeliverTo(call.pointer, kMenu);
    });
    ASSERT_TRUE(r.component.SendStatus(3));
    r.component.SetRegisterHook(nullptr);
    ASSERT_TRUE(destroyed);
    EXPECT_LT(destroySeconds, 5.0);
    EXPECT_FALSE(r.KeptMemory());
    EXPECT_FALSE(r.component.MmiCallBackRegistered());
    EXPECT_EQ(0, r.hooked.CallsAfterGone());
    EXPECT_TRUE(Released(r.component));
}

// The host destroys X inside ShowMmiMenu and, still inside that call,
// creates Y at X's address: X's callback, left on the component's thread,
// belongs to X's life, not to the address, and Y's destruction on another
// thread does not wait for it.
TEST(CiRace, AnInstanceAtADestroyedOnesAddressDoesNotWaitForTheOldOnesCallback)
{
    Race r;
    Holder held;
    bool once = false;
    r.hooked.SetHook([&](HookedHost::Call call) {
        if (call != HookedHost::Menu || once) return;
        once = true;
        r.DestroyNow();
        held.Hold();
    });
    const void* const address = r.instance;
    ReuseTheNextFreedBlock();
    r.component.PostMmi(kMenu);
    ASSERT_TRUE(held.Entered());
    r.hooked.Live();
    IBdaExtInterface* const y = r.Create(&r.hooked);
    EXPECT_EQ(address, y);
    std::atomic<bool> destroyed{false};
    std::thread other([&] {
        Destroy(y);
        destroyed = true;
    });
    const bool returned = WaitFor([&] { return destroyed.load(); }, 5);
    held.Release();
    other.join();
    r.component.WaitUntilIdle();
    EXPECT_TRUE(returned) << "the new instance's destruction waited for the old one's callback";
    EXPECT_FALSE(r.KeptMemory());
}

// The host destroys its last instance inside ShowMmiMenu on the component's
// thread and lets go of the DLL before it returns: the callback's frame,
// still on that thread's stack, keeps the DLL loaded, and the callback
// returns into code that is still there.
TEST(CiRace, UnloadingTheDllInsideACallbackOnTheComponentsThread)
{
    CiWorld w;
    HookedHost hooked;
    // The host's one reference on the DLL, which it lets go of below.
    testsupport::PluginDll dll;
    testsupport::CreateParams params(&hooked, &w.graph, &w.tuner, w.ini.IniPath());
    IBdaExtInterface* const instance = dll.Create(params.Get());
    ASSERT_NE(nullptr, instance);
    ASSERT_TRUE(instance->CI_EnableCI(1));
    ASSERT_TRUE(w.component.SendStatus(3));
    // The watchdog's thread holds a reference of its own until it ends. (The
    // DLL's instance has the layout that the probe knows.)
    HANDLE watchdog = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), KelvoraBdaExtProbe(instance).WatchdogHandle(),
                                GetCurrentProcess(), &watchdog, SYNCHRONIZE, FALSE, 0));
    const UniqueHandle watchdogThread(watchdog);

    std::atomic<bool> armed{true}, loadedAfterFree{false};
    hooked.SetHook([&](HookedHost::Call call) {
        if (call != HookedHost::Menu || !armed.exchange(false)) return;
        dll.Destroy(instance);
        FreeLibrary(dll.Module());
        WaitForSingleObject(watchdogThread.Get(), 10000);
        loadedAfterFree = GetModuleHandleW(L"BDA_Kelvora.dll") != nullptr;
    });
    const int delivered = w.component.Delivered();
    w.component.PostMmi(kMenu);
    ASSERT_TRUE(WaitFor([&] { return w.component.Delivered() == delivered + 1; }, 20));
    hooked.SetHook(nullptr);
    EXPECT_TRUE(loadedAfterFree);
    EXPECT_FALSE(w.component.MmiCallBackRegistered());
    EXPECT_TRUE(Released(w.component));
}

// The host destroys the instance from inside a callback on the component's
// own thread: the destruction does not wait for itself, and the callback,
// back from the host, touches nothing of the freed instance.
TEST(CiRace, AHostThatDestroysInsideACallbackOnTheComponentsThread)
{
    for (const bool menu : {true, false}) {
        SCOPED_TRACE(menu ? "inside ShowMmiMenu" : "inside OnCiStatus");
        Race r;
        const int delivered = r.component.Delivered();
        std::atomic<bool> destroyed{false};
        double destroySeconds = 0;
        r.hooked.SetHook([&](HookedHost::Call call) {
            if (call != (menu ? HookedHost::Menu : HookedHost::Status) || destroyed) return;
            const Clock::time_point start = Clock::now();
            r.DestroyNow();
            destroySeconds = SecondsSince(start);
            destroyed = true;
        });
        if (menu)
            r.component.PostMmi(sim::CiMmiMenuObject(2, 0, {"Top", "", "", "One"}));
        else
            r.component.PostStatus(sim::CiStatusMessage(1));
        ASSERT_TRUE(WaitFor([&] { return r.component.Delivered() == delivered + 1; }, 20));
        ASSERT_TRUE(destroyed);
        EXPECT_LT(destroySeconds, 5.0);
        EXPECT_FALSE(r.KeptMemory());
        EXPECT_FALSE(r.component.MmiCallBackRegistered());
        EXPECT_FALSE(r.component.MsgCallBackRegistered());
        EXPECT_TRUE(Released(r.component));
    }
}

// Off and on again, and a module-ready message while the ended watchdog's
// thread cannot exit (the loader lock is held): the message starts a new
// watchdog without waiting for that exit, and so holds up no other slot.
TEST(CiRace, AModuleReadyAfterOffAndOnDoesNotWaitForTheOldWatchdogsExit)
{
    Race r;
    const KelvoraBdaExtProbe probe(r.instance);
    ASSERT_TRUE(WatchdogLoops(probe));
    UniqueHandle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::atomic<bool> answered{false}, started{false};
    std::thread other([&] {
        started = true;
        WaitForSingleObject(go.Get(), INFINITE);
        r.instance->CI_IsEnabled();
        answered = true;
    });
    struct Joiner {
        HANDLE go;
        std::thread& thread;
        ~Joiner()
        {
            SetEvent(go);
            thread.join();
        }
    } joiner{go.Get(), other};
    ASSERT_TRUE(WaitFor([&] { return started.load(); }));

    // Threads can neither start nor end from here on.
    LoaderLock loaderLock;
    ASSERT_TRUE(loaderLock.Held());
    ASSERT_TRUE(r.instance->CI_EnableCI(0));
    ASSERT_TRUE(WaitFor([&] { return !probe.WatchdogLooping(); }, 10));
    ASSERT_TRUE(r.instance->CI_EnableCI(1));
    const size_t statuses = r.hooked.Statuses().size();
    r.component.PostStatus(sim::CiStatusMessage(3));
    EXPECT_TRUE(WaitFor([&] { return r.hooked.Statuses().size() == statuses + 1; }, 5));
    SetEvent(go.Get());
    EXPECT_TRUE(WaitFor([&] { return answered.load(); }, 5)) << "CI_IsEnabled waited behind the CI lock";
    loaderLock.Unlock();
    EXPECT_TRUE(probe.WatchdogLooping());
    r.DestroyNow();
    EXPECT_FALSE(r.KeptMemory());
}

// A host that destroys while it holds the loader lock (from its own DLL's
// unload): the destruction waits for the watchdog loop's end, not for its
// thread's exit, and gives the memory back.
TEST(CiRace, DestroyingUnderTheLoaderLockDoesNotWaitForTheWatchdogThreadsExit)
{
    Race r;
    ASSERT_TRUE(WatchdogLoops(KelvoraBdaExtProbe(r.instance)));
    HANDLE watchdog = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), KelvoraBdaExtProbe(r.instance).WatchdogHandle(),
                                GetCurrentProcess(), &watchdog, SYNCHRONIZE, FALSE, 0));
    UniqueHandle thread(watchdog);
    double seconds = 0;
    {
        LoaderLock loaderLock;
        ASSERT_TRUE(loaderLock.Held());
        const Clock::time_point start = Clock::now();
        r.DestroyNow();
        seconds = SecondsSince(start);
        EXPECT_NE(WAIT_OBJECT_0, WaitForSingleObject(thread.Get(), 0));
    }
    EXPECT_LT(seconds, 5.0);
    EXPECT_FALSE(r.KeptMemory());
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread.Get(), 10000));
}

// At module-ready the MMI callback is registered before the watchdog starts.
TEST(CiRace, TheModuleReadyRegistersTheMmiCallbackBeforeTheWatchdogStarts)
{
    Race r(true, false);
    const KelvoraBdaExtProbe probe(r.instance);
    bool seen = false, watchdogThen = true;
    r.component.SetCallHook([&](const CiCall& call) {
        if (call.kind != CiCall::RegisterMMICallBack || call.pointer == nullptr) return;
        seen = true;
        watchdogThen = probe.HasWatchdogHandle() || probe.WatchdogRun() != 0;
    });
    ASSERT_TRUE(r.component.SendStatus(3));
    r.component.SetCallHook(nullptr);
    ASSERT_TRUE(seen);
    EXPECT_FALSE(watchdogThen);
    EXPECT_TRUE(probe.HasWatchdogHandle());
    EXPECT_EQ(1, probe.WatchdogRun());
}

// A slow log (here one that another program holds open, so that every line
// waits for it) does not stall the CI calls of other threads: no line is
// written while the CI lock is held. The line written is the one of a
// switch-on that finds the component of another switch-on still launching.
TEST(CiRace, ASlowLogHoldsUpNoOtherThreadsCiCall)
{
    Race r(false);
    const KelvoraBdaExtProbe probe(r.instance);
    std::atomic<bool> stop{false};
    std::atomic<long long> longestHeldUs{0};
    std::thread monitor([&] {
        bool held = false;
        Clock::time_point firstHeld, lastHeld;
        while (!stop) {
            const Clock::time_point now = Clock::now();
            if (TryAcquireSRWLockExclusive(&probe.CiLock())) {
                ReleaseSRWLockExclusive(&probe.CiLock());
                held = false;
            } else {
                if (!held) firstHeld = now;
                held = true;
                lastHeld = now;
                const long long us =
                    std::chrono::duration_cast<std::chrono::microseconds>(lastHeld - firstHeld).count();
                if (us > longestHeldUs) longestHeldUs = us;
            }
            SwitchToThread();
        }
    });
    bool secondDone = false;
    r.component.SetCallHook([&](const CiCall& call) {
        if (call.kind != CiCall::LaunchCIAPI || secondDone) return;
        // The log is held from here on: every line waits for it, then is lost.
        UniqueHandle held(CreateFileW(r.ini.LogPath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        std::thread second([&] { secondDone = r.instance->CI_EnableCI(1); });
        second.join();
    });
    ASSERT_TRUE(r.instance->CI_EnableCI(1));
    r.component.SetCallHook(nullptr);
    stop = true;
    monitor.join();
    ASSERT_TRUE(secondDone);
    EXPECT_EQ(1, r.component.Creations());
    EXPECT_LT(longestHeldUs.load(), 25000) << "the CI lock was held while a line was written";
}

// A component that counts every AddRef and Release made on it.
class CountingComponent : public sim::SimCiComponent {
public:
    STDMETHODIMP_(ULONG) AddRef() override
    {
        ++addRefs;
        return SimCiComponent::AddRef();
    }
    STDMETHODIMP_(ULONG) Release() override
    {
        ++releases;
        return SimCiComponent::Release();
    }
    std::atomic<int> addRefs{0}, releases{0};
};

// The switch-off moves each interface out of its field: the component sees
// one Release per interface and no AddRef.
TEST(CiRace, TheSwitchOffReleasesEachInterfaceOnce)
{
    CiWorld w;
    w.Unregister();
    CountingComponent counting;
    sim::SimCiRegistration registration(counting);
    IBdaExtInterface* instance = w.Create();
    ASSERT_NE(nullptr, instance);
    ASSERT_TRUE(instance->CI_EnableCI(1));
    ASSERT_TRUE(counting.SendStatus(3));
    counting.addRefs = 0;
    counting.releases = 0;
    ASSERT_TRUE(instance->CI_EnableCI(0));
    EXPECT_EQ(0, counting.addRefs.load());
    EXPECT_EQ(2, counting.releases.load());
    EXPECT_TRUE(Released(counting));
    Destroy(instance);
}

// A null channel record with a positive count is ignored with an error
// trace: the filter, the armed state and the tag stay as they were.
TEST(PmtForwarding, ANullChannelRecordIsIgnoredWithAnErrorTrace)
{
    Race r;
    r.Tune(0x0101, 0x0100);
    const KelvoraBdaExtProbe probe(r.instance);
    const size_t filterCalls = r.hooked.SectionFilterCalls().size();
    r.instance->SetChannel(nullptr, 1);
    EXPECT_EQ(filterCalls, r.hooked.SectionFilterCalls().size());
    EXPECT_TRUE(probe.PmtArmed());
    EXPECT_EQ(0x0101, probe.Channel().serviceId);
    EXPECT_EQ(1.0, probe.Tag().tagValue);
    EXPECT_THAT(r.Traces(), testing::Contains("CKelvoraBdaExt::SetChannel Error: NULL pointer detected!"));
}

}  // namespace
