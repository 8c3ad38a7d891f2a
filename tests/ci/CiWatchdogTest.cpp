// The CI watchdog: started by the module-ready message, asking the module
// for its top-level menu again after 1,500 passes with a request pending,
// stopped by the switch-off and by the destruction.
#include "CiWorld.h"

namespace {

using namespace citest;
using Clock = std::chrono::steady_clock;

// A handle of our own on the instance's watchdog thread, that outlives the
// instance's.
class ThreadWatch {
public:
    explicit ThreadWatch(HANDLE thread)
    {
        if (thread != nullptr)
            DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &m_thread, SYNCHRONIZE, FALSE, 0);
    }
    ThreadWatch(const ThreadWatch&) = delete;
    ThreadWatch& operator=(const ThreadWatch&) = delete;
    ~ThreadWatch()
    {
        if (m_thread != nullptr) CloseHandle(m_thread);
    }
    bool Valid() const { return m_thread != nullptr; }
    bool Ended(DWORD waitMs = 0) const { return WaitForSingleObject(m_thread, waitMs) == WAIT_OBJECT_0; }

private:
    HANDLE m_thread = nullptr;
};

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One slow test for the timing: the request goes out again after 1,500
// passes of 10 ms, and a reply restarts the count.
TEST(CiWatchdog, AnUnansweredRequestIsRepeatedAsEnterMenuAfterFifteenSeconds)
{
    CiWorld w;
    IBdaExtInterface* instance = w.CreateEnabled();
    ASSERT_NE(nullptr, instance);
    const KelvoraBdaExtProbe probe(instance);
    auto enterMenus = [&] { return w.component.Calls(CiCall::EnterMenu).size(); };

    // A first request, answered after a few seconds: its count is dropped.
    ASSERT_TRUE(instance->CI_MmiAnswer(0, 1, u""));
    Sleep(5000);
    ASSERT_TRUE(w.component.SendMmi(sim::CiMmiMenuObject(3, 0, {"List", "", ""})));
    EXPECT_EQ(0u, enterMenus());

    // A second request, never answered.
    const Clock::time_point asked = Clock::now();
    ASSERT_TRUE(instance->CI_MmiAnswer(0, 2, u""));
    ASSERT_EQ(1, probe.MenuDepth());
    ASSERT_TRUE(WaitFor([&] { return enterMenus() == 1; }, 90));
    const double waited = SecondsSince(asked);
    // Each pass sleeps at least 10 ms; under load passes only get longer.
    EXPECT_GE(waited, 14.9);
    const CiCall call = w.component.Calls(CiCall::EnterMenu)[0];
    EXPECT_EQ(0, call.slot);
    EXPECT_NE(GetCurrentThreadId(), call.threadId);
    EXPECT_TRUE(WaitFor([&] { return probe.MenuDepth() == 0; }));
    // The flag stays: the menu is asked for again every 1,500 passes.
    EXPECT_EQ(1, probe.MmiPending());
    Destroy(instance);
    EXPECT_TRUE(Released(w.component));
}

TEST(CiWatchdog, SwitchingOffEndsTheLoopAndTheDestructionDoesNotWait)
{
    CiWorld w;
    IBdaExtInterface* instance = w.CreateEnabled();
    ASSERT_NE(nullptr, instance);
    const KelvoraBdaExtProbe probe(instance);
    ThreadWatch watchdog(probe.WatchdogHandle());
    ASSERT_TRUE(watchdog.Valid());
    ASSERT_FALSE(watchdog.Ended(50));

    EXPECT_TRUE(instance->CI_EnableCI(0));
    EXPECT_TRUE(watchdog.Ended(5000));
    EXPECT_TRUE(probe.HasWatchdogHandle());

    const Clock::time_point start = Clock::now();
    Destroy(instance);
    EXPECT_LT(SecondsSince(start), 5.0);
}

// Destruction with the watchdog running, idle or counting a pending
// request: the loop has made its last touch of the instance when the
// destruction returns (it waits for that, not for the thread's exit), and
// the thread ends right after.
TEST(CiWatchdog, DestructionStopsARunningWatchdogBeforeTheInstanceGoes)
{
    for (const bool pending : {false, true}) {
        SCOPED_TRACE(pending ? "request pending" : "idle");
        CiWorld w;
        IBdaExtInterface* instance = w.CreateEnabled();
        ASSERT_NE(nullptr, instance);
        if (pending) {
            ASSERT_TRUE(instance->CI_OpenMmi(0));
        }
        ThreadWatch watchdog(KelvoraBdaExtProbe(instance).WatchdogHandle());
        ASSERT_FALSE(watchdog.Ended(30));
        const Clock::time_point start = Clock::now();
        Destroy(instance);
        EXPECT_LT(SecondsSince(start), 5.0);
        EXPECT_TRUE(watchdog.Ended(5000));
    }
}

// A switch-off right before the destruction: the loop may still be in its
// last pass, which the destruction must wait for although the run flag is 0.
TEST(CiWatchdog, AQuickSwitchOffThenDestroyWaitsForTheLoopsLastPass)
{
    CiWorld w;
    for (int i = 0; i < 40; ++i) {
        IBdaExtInterface* instance = w.CreateEnabled();
        ASSERT_NE(nullptr, instance);
        // A pending request keeps the loop in its 10 ms sleeps.
        ASSERT_TRUE(instance->CI_OpenMmi(0));
        ThreadWatch watchdog(KelvoraBdaExtProbe(instance).WatchdogHandle());
        Sleep(i % 7);
        instance->CI_EnableCI(0);
        Destroy(instance);
        ASSERT_TRUE(watchdog.Ended(5000)) << "cycle " << i;
    }
    EXPECT_TRUE(Released(w.component));
}

// After a switch-off and a new switch-on, the next module-ready message
// starts a new watchdog; the ended thread's handle is closed once.
TEST(CiWatchdog, AModuleReadyAfterANewSwitchOnStartsAWatchdogAgain)
{
    CiWorld w;
    IBdaExtInterface* instance = w.CreateEnabled();
    ASSERT_NE(nullptr, instance);
    const KelvoraBdaExtProbe probe(instance);
    ThreadWatch first(probe.WatchdogHandle());
    ASSERT_TRUE(instance->CI_EnableCI(0));
    ASSERT_TRUE(first.Ended(5000));

    ASSERT_TRUE(instance->CI_EnableCI(1));
    ASSERT_TRUE(w.component.SendStatus(3));
    ThreadWatch second(probe.WatchdogHandle());
    ASSERT_TRUE(second.Valid());
    EXPECT_FALSE(second.Ended(50));
    EXPECT_EQ(1, probe.WatchdogRun());
    EXPECT_EQ(0, probe.WatchdogStopped());

    // The new watchdog serves requests as the first did.
    ASSERT_TRUE(instance->CI_OpenMmi(0));
    EXPECT_EQ(1, probe.MmiPending());

    const Clock::time_point start = Clock::now();
    Destroy(instance);
    EXPECT_LT(SecondsSince(start), 5.0);
    EXPECT_TRUE(second.Ended(5000));
}

// A switch-off and a switch-on with a module-ready message before the old
// loop noticed: the loop goes on, and only one watchdog runs.
TEST(CiWatchdog, AQuickRestartKeepsOneWatchdog)
{
    CiWorld w;
    IBdaExtInterface* instance = w.CreateEnabled();
    ASSERT_NE(nullptr, instance);
    const KelvoraBdaExtProbe probe(instance);
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(instance->CI_EnableCI(0));
        ASSERT_TRUE(instance->CI_EnableCI(1));
        ASSERT_TRUE(w.component.SendStatus(3));
        ThreadWatch watchdog(probe.WatchdogHandle());
        ASSERT_TRUE(watchdog.Valid());
        EXPECT_FALSE(watchdog.Ended(2)) << "cycle " << i;
    }
    Destroy(instance);
    EXPECT_TRUE(Released(w.component));
}

// A watchdog held inside the component's EnterMenu beyond the 10 s the
// destruction waits: the destruction goes on, says why in the log, and keeps
// the memory the thread will still write.
TEST(CiWatchdog, AWatchdogThatDoesNotEndKeepsTheInstancesMemory)
{
    CiWorld w;
    UniqueHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    UniqueHandle entered(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    IBdaExtInterface* instance = w.CreateEnabled();
    ASSERT_NE(nullptr, instance);
    // The open's own EnterMenu comes on this thread and passes; the
    // watchdog's is held.
    const DWORD testThread = GetCurrentThreadId();
    w.component.SetCallHook([&, testThread](const CiCall& call) {
        if (call.kind == CiCall::EnterMenu && call.threadId != testThread) {
            SetEvent(entered.Get());
            WaitForSingleObject(release.Get(), INFINITE);
        }
    });
    ASSERT_TRUE(instance->CI_OpenMmi(0));
    ThreadWatch watchdog(KelvoraBdaExtProbe(instance).WatchdogHandle());
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(entered.Get(), 100000));

    const Clock::time_point start = Clock::now();
    Destroy(instance);
    EXPECT_GE(SecondsSince(start), 9.9);
    EXPECT_FALSE(watchdog.Ended());
    EXPECT_THAT(w.Traces(), testing::Contains("CKelvoraBdaExt::~CKelvoraBdaExt Error: the CI watchdog has not ended "
                                              "within 10000 ms; the instance's memory is kept for it"));

    // Let it go: it writes to the kept memory and ends.
    SetEvent(release.Get());
    EXPECT_TRUE(watchdog.Ended(10000));
    w.component.SetCallHook(nullptr);
    EXPECT_TRUE(WaitFor([&] { return Released(w.component); }));
}

}  // namespace
