// The poll thread of a receiver: started and stopped by its owner, polling
// at an interval that can change while it runs, in the multithreaded COM
// apartment, and gone from the object once StopPolling returns.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>
#include <type_traits>

#include "remote/KelvHWRC.h"
#include "RemoteWorld.h"

class KelvHWRCProbe {
public:
    static HANDLE Thread(const KelvHWRC& r) { return r.m_hPollThread.Get(); }
    static HANDLE ExitEvent(const KelvHWRC& r) { return r.m_hPollExitEvent.Get(); }
    static int32_t StopFlag(const KelvHWRC& r) { return r.m_bStopPolling.load(); }
    static uint32_t Interval(const KelvHWRC& r) { return r.m_dwPollInterval.load(); }
    static IKsPropertySet* PropertySet(const KelvHWRC& r) { return r.m_pKsPropertySet.Get(); }
};

namespace {

using remotetest::ThreadEnds;
using remotetest::WaitFor;
using testing::ElementsAre;

static_assert(std::is_polymorphic_v<KelvHWRC> && !std::has_virtual_destructor_v<KelvHWRC>);

// Counts its polls and notes where they ran; a poll can be held at a gate.
class CountingReceiver final : public KelvHWRC {
public:
    using KelvHWRC::KelvHWRC;
    ~CountingReceiver() = default;

    HRESULT GetRemoteData() override
    {
        APTTYPE type = APTTYPE_CURRENT;
        APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
        const bool mta = SUCCEEDED(CoGetApartmentType(&type, &qualifier)) && type == APTTYPE_MTA;
        std::unique_lock lock(m_mutex);
        ++m_polls;
        m_pollTicks.push_back(GetTickCount64());
        if (m_threads.empty() || m_threads.back() != GetCurrentThreadId()) m_threads.push_back(GetCurrentThreadId());
        m_allInMta = m_allInMta && mta;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_polls != m_holdAt; });
        return 0x200;
    }
    HRESULT SelectAP() override { return 0x201; }
    HRESULT UnSelectAP() override { return 0x202; }

    bool WaitForPolls(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_polls >= count; });
    }
    // The poll with this number waits inside GetRemoteData until Release.
    void HoldPoll(int number)
    {
        std::lock_guard lock(m_mutex);
        m_holdAt = number;
    }
    void Release()
    {
        std::lock_guard lock(m_mutex);
        m_holdAt = -1;
        m_changed.notify_all();
    }
    int Polls()
    {
        std::lock_guard lock(m_mutex);
        return m_polls;
    }
    ULONGLONG PollTick(int number)
    {
        std::lock_guard lock(m_mutex);
        return m_pollTicks.at(number - 1);
    }
    std::vector<DWORD> Threads()
    {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }
    bool AllInMta()
    {
        std::lock_guard lock(m_mutex);
        return m_allInMta;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_polls = 0;
    int m_holdAt = -1;
    bool m_allInMta = true;
    std::vector<ULONGLONG> m_pollTicks;
    std::vector<DWORD> m_threads;
};

struct Polling : devicetest::DeviceWorld {
    sim::SimKsFilter filter{L"Kelvora BDA DVB-S Capture"};

    std::vector<std::string> PollingTraces() const
    {
        std::vector<std::string> texts = Traces();
        std::erase_if(texts, [](const std::string& t) { return !t.starts_with("KelvHWRC::"); });
        return texts;
    }
};

// The table has the three operations in their order, and no destructor.
TEST(KelvHWRC, TableHoldsThePollThenSelectAndUnselect)
{
    Polling p;
    CountingReceiver receiver(p.filter.Unknown());
    KelvHWRC& base = receiver;
    using Slot = HRESULT (*)(KelvHWRC*);
    Slot* table = *reinterpret_cast<Slot**>(&base);
    EXPECT_EQ(0x200, table[0](&base));
    EXPECT_EQ(0x201, table[1](&base));
    EXPECT_EQ(0x202, table[2](&base));
}

struct FilterCase {
    const char* name;
    int filter;  // 0: none; 1: with the property set; 2: without it
    bool errorTraced;
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class KelvHWRCFilters : public testing::TestWithParam<FilterCase> {};

// Whatever the filter offers, the receiver polls in the multithreaded
// apartment, and StopPolling returns only once the thread has let go.
TEST_P(KelvHWRCFilters, TakeThePropertySetAndPollAllTheSame)
{
    Polling p;
    if (GetParam().filter == 2) p.filter.Refuse(remotetest::kKsPropertySetIid);
    {
        CountingReceiver receiver(GetParam().filter == 0 ? nullptr : p.filter.Unknown());
        EXPECT_EQ(GetParam().filter == 1, KelvHWRCProbe::PropertySet(receiver) != nullptr);
        EXPECT_EQ(GetParam().filter == 1 ? 1 : 0, p.filter.RefCount());
        EXPECT_EQ(GetParam().filter == 0 ? 0 : 1, p.filter.QueryCount(remotetest::kKsPropertySetIid));
        EXPECT_EQ(KelvHWRC::kDefaultPollInterval, KelvHWRCProbe::Interval(receiver));
        EXPECT_EQ(nullptr, KelvHWRCProbe::Thread(receiver));
        EXPECT_EQ(nullptr, KelvHWRCProbe::ExitEvent(receiver));

        receiver.SetPollInterval(5);
        EXPECT_EQ(S_OK, receiver.StartPolling());
        ASSERT_TRUE(receiver.WaitForPolls(3));
        receiver.StopPolling();
        const int polls = receiver.Polls();
        EXPECT_EQ(nullptr, KelvHWRCProbe::Thread(receiver));
        EXPECT_EQ(nullptr, KelvHWRCProbe::ExitEvent(receiver));
        EXPECT_EQ(1, KelvHWRCProbe::StopFlag(receiver));
        ASSERT_EQ(1u, receiver.Threads().size());
        EXPECT_NE(GetCurrentThreadId(), receiver.Threads()[0]);
        EXPECT_TRUE(receiver.AllInMta());
        EXPECT_TRUE(ThreadEnds(receiver.Threads()[0]));
        EXPECT_EQ(polls, receiver.Polls());
    }
    EXPECT_TRUE(devicetest::Released(p.filter));
    const std::string error = "KelvHWRC::KelvHWRC Error: Query PrepertySet failed";
    const std::vector<std::string> traces = p.Traces();  // one copy: begin and end of the same vector
    EXPECT_EQ(GetParam().errorTraced ? 1 : 0, std::count(traces.begin(), traces.end(), error));
}

INSTANTIATE_TEST_SUITE_P(Receivers, KelvHWRCFilters,
                         testing::Values(FilterCase{"NoFilter", 0, false}, FilterCase{"WithPropertySet", 1, false},
                                         FilterCase{"WithoutPropertySet", 2, true}),
                         [](const testing::TestParamInfo<FilterCase>& info) { return info.param.name; });

TEST(KelvHWRC, SecondStartStartsNothing)
{
    Polling p;
    CountingReceiver receiver(p.filter.Unknown());
    receiver.SetPollInterval(5);
    ASSERT_EQ(S_OK, receiver.StartPolling());
    const HANDLE thread = KelvHWRCProbe::Thread(receiver);
    const HANDLE exitEvent = KelvHWRCProbe::ExitEvent(receiver);
    EXPECT_EQ(S_FALSE, receiver.StartPolling());
    EXPECT_EQ(thread, KelvHWRCProbe::Thread(receiver));
    EXPECT_EQ(exitEvent, KelvHWRCProbe::ExitEvent(receiver));
    ASSERT_TRUE(receiver.WaitForPolls(5));
    receiver.StopPolling();
    EXPECT_EQ(1u, receiver.Threads().size());
    EXPECT_THAT(p.PollingTraces(), ElementsAre("KelvHWRC::StartPolling +", "KelvHWRC::StartPolling -",
                                               "KelvHWRC::StartPolling +", "KelvHWRC::StopPolling +",
                                               "KelvHWRC::StopPolling -"));
}

TEST(KelvHWRC, StopWithoutStartOnlyTraces)
{
    Polling p;
    CountingReceiver receiver(p.filter.Unknown());
    receiver.StopPolling();
    EXPECT_EQ(0, KelvHWRCProbe::StopFlag(receiver));
    EXPECT_EQ(0, receiver.Polls());
    EXPECT_THAT(p.PollingTraces(), ElementsAre("KelvHWRC::StopPolling +", "KelvHWRC::StopPolling -"));
}

TEST(KelvHWRC, StopThenStartRunsAFreshThread)
{
    Polling p;
    CountingReceiver receiver(p.filter.Unknown());
    receiver.SetPollInterval(5);
    ASSERT_EQ(S_OK, receiver.StartPolling());
    ASSERT_TRUE(receiver.WaitForPolls(2));
    receiver.StopPolling();
    const int polls = receiver.Polls();
    ASSERT_TRUE(ThreadEnds(receiver.Threads()[0]));

    ASSERT_EQ(S_OK, receiver.StartPolling());
    EXPECT_EQ(0, KelvHWRCProbe::StopFlag(receiver));
    EXPECT_NE(nullptr, KelvHWRCProbe::ExitEvent(receiver));
    ASSERT_TRUE(receiver.WaitForPolls(polls + 2));
    receiver.StopPolling();
    const std::vector<DWORD> threads = receiver.Threads();
    ASSERT_EQ(2u, threads.size());
    EXPECT_NE(threads[0], threads[1]);
    EXPECT_TRUE(ThreadEnds(threads[1]));
}

// A stop that comes before the new thread first looks at the flag: held
// back by the loader lock, which every new thread takes before it runs.
TEST(KelvHWRC, StopBeforeTheFirstPollPollsNever)
{
    using LockLoader = LONG(NTAPI*)(ULONG, ULONG*, ULONG_PTR*);
    using UnlockLoader = LONG(NTAPI*)(ULONG, ULONG_PTR);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto lockLoader =
        reinterpret_cast<LockLoader>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrLockLoaderLock")));
    const auto unlockLoader =
        reinterpret_cast<UnlockLoader>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrUnlockLoaderLock")));
    ASSERT_TRUE(lockLoader != nullptr && unlockLoader != nullptr);

    Polling p;
    CountingReceiver receiver(p.filter.Unknown());
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread stopper([&] {
        SetEvent(ready);
        WaitForSingleObject(go, INFINITE);
        receiver.StopPolling();
    });
    // The stopper must be past its own start before the lock is taken.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready, 20000));

    ULONG_PTR cookie = 0;
    ASSERT_EQ(0, lockLoader(0, nullptr, &cookie));
    const HRESULT started = receiver.StartPolling();
    Sleep(200);  // time enough to poll for a thread that were not held back
    SetEvent(go);
    const bool stopRequested = WaitFor([&] { return KelvHWRCProbe::StopFlag(receiver) == 1; });
    unlockLoader(0, cookie);
    stopper.join();
    CloseHandle(go);
    CloseHandle(ready);

    EXPECT_EQ(S_OK, started);
    EXPECT_TRUE(stopRequested);
    EXPECT_EQ(0, receiver.Polls());
    EXPECT_EQ(nullptr, KelvHWRCProbe::Thread(receiver));
    EXPECT_EQ(nullptr, KelvHWRCProbe::ExitEvent(receiver));
}

// The interval is read afresh for every sleep: a change while the thread
// is inside a poll holds for the sleep that follows.
TEST(KelvHWRC, NewIntervalHoldsFromTheNextSleep)
{
    Polling p;
    CountingReceiver receiver(p.filter.Unknown());
    receiver.SetPollInterval(5);
    receiver.HoldPoll(3);
    ASSERT_EQ(S_OK, receiver.StartPolling());
    ASSERT_TRUE(receiver.WaitForPolls(3));
    receiver.SetPollInterval(1500);
    const ULONGLONG released = GetTickCount64();
    receiver.Release();
    ASSERT_TRUE(receiver.WaitForPolls(4));
    EXPECT_GE(receiver.PollTick(4) - released, 1400u);
    receiver.SetPollInterval(5);
    // The long sleep after poll 4 ends; then short ones again.
    ASSERT_TRUE(receiver.WaitForPolls(20));
    EXPECT_LT(receiver.PollTick(20) - receiver.PollTick(5), 1400u * 15);
    receiver.StopPolling();
}

}  // namespace
