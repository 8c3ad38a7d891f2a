// The process-wide log lock: a spin lock with a wait budget, so that a
// holder that never lets go delays each trace by about 20 ms and no more.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "diag/DbgSync.h"
#include "diag/DbgTrace.h"
#include "support/LogCapture.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testing::Each;
using testing::ElementsAre;
using testing::UnorderedElementsAre;

const char kTimeOut[] = "Critical Error: DbgStartSync time out!";

// The debugger output, caught for the length of a test.
class DebuggerCapture {
public:
    DebuggerCapture() { m_previous = SetDebugOutputSink(&Record); }
    ~DebuggerCapture() { SetDebugOutputSink(m_previous); }

    static std::vector<std::string> Messages()
    {
        std::lock_guard<std::mutex> lock(Mutex());
        return Store();
    }

    // The lock's waiter count as each message was written: a waiter that
    // times out is still counted while it says so.
    static std::vector<LONG> WaitersAtMessages()
    {
        std::lock_guard<std::mutex> lock(Mutex());
        return Waiters();
    }

private:
    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<std::string>& Store()
    {
        static std::vector<std::string> store;
        return store;
    }
    static std::vector<LONG>& Waiters()
    {
        static std::vector<LONG> waiters;
        return waiters;
    }
    static void Record(const char* text)
    {
        const LONG waiting = DbgSync().waiterCount;
        std::lock_guard<std::mutex> lock(Mutex());
        Store().push_back(text);
        Waiters().push_back(waiting);
    }

    DebugOutputSink m_previous;
};

std::vector<std::string> TracedTexts(const testsupport::LoggingIni& ini)
{
    std::vector<std::string> texts = ini.Texts();
    if (texts.size() >= 2) texts.erase(texts.begin(), texts.begin() + 2);
    return texts;
}

void HoldLock() { InterlockedExchange(&DbgSync().lockWord, 0); }

TEST(LogLock, WaiterGivesUpOnAHolderThatNeverFreesItAndStillWritesItsLine)
{
    testsupport::LoggingIni ini;
    testsupport::StartProcessLog(ini);
    DebuggerCapture debugger;
    HoldLock();

    const auto start = steady_clock::now();
    DbgTrace("CKelvoraBdaExt::CI_EnableCI +");
    const auto waited = steady_clock::now() - start;

    EXPECT_GE(waited, milliseconds(15));
    EXPECT_LT(waited, milliseconds(500));
    EXPECT_THAT(DebuggerCapture::Messages(), ElementsAre(kTimeOut));
    EXPECT_THAT(TracedTexts(ini), ElementsAre("CKelvoraBdaExt::CI_EnableCI +"));
    EXPECT_EQ(0, DbgSync().waiterCount);
    // Freed behind the holder's back, so the next trace does not wait.
    EXPECT_EQ(1, DbgSync().lockWord);
}

TEST(LogLock, WaiterCountIsBackAtZeroAfterManyTimeOuts)
{
    testsupport::LoggingIni ini;
    testsupport::StartProcessLog(ini);
    DebuggerCapture debugger;
    constexpr int kThreads = 4;
    std::atomic<bool> stop{false};
    // A holder that takes the lock back as soon as anybody frees it.
    std::thread holder([&] {
        while (!stop) {
            HoldLock();
            Sleep(0);
        }
    });
    Sleep(5);
    std::vector<std::thread> waiters;
    for (int i = 0; i < kThreads; ++i) waiters.emplace_back([i] { DbgTrace("waiter %d", i); });
    for (std::thread& t : waiters) t.join();
    stop = true;
    holder.join();
    DbgEndSync();

    // Every waiter that timed out was counted while it waited, and is
    // counted no more.
    EXPECT_THAT(DebuggerCapture::WaitersAtMessages(), Each(testing::Ge(1)));
    EXPECT_EQ(0, DbgSync().waiterCount);
    // A waiter may slip in while the holder retakes a lock freed by a
    // timed-out one; at least the first of them timed out.
    EXPECT_GE(DebuggerCapture::Messages().size(), 1u);
    EXPECT_THAT(DebuggerCapture::Messages(), Each(kTimeOut));
    // Waiters that timed out together write without the lock, at the same
    // moment: each waits for the others' lines and none is lost.
    EXPECT_THAT(TracedTexts(ini), UnorderedElementsAre("waiter 0", "waiter 1", "waiter 2", "waiter 3"));
}

TEST(LogLock, LockFreedWithinTheBudgetIsTakenWithoutComplaint)
{
    testsupport::LoggingIni ini;
    testsupport::StartProcessLog(ini);
    DebuggerCapture debugger;
    HoldLock();
    // The holder lets go as soon as it sees us waiting.
    std::thread holder([] {
        while (DbgSync().waiterCount == 0) Sleep(0);
        DbgEndSync();
    });
    DbgStartSync();
    // Ours now: the holder's release came within the budget.
    EXPECT_EQ(0, DbgSync().lockWord);
    EXPECT_EQ(0, DbgSync().waiterCount);
    DbgPrint("after the wait");
    DbgEndSync();
    holder.join();

    EXPECT_THAT(DebuggerCapture::Messages(), ElementsAre());
    EXPECT_THAT(TracedTexts(ini), ElementsAre("after the wait"));
    EXPECT_EQ(1, DbgSync().lockWord);
}

TEST(LogLock, FreeLockIsTakenAtOnceAndLeavesOtherWaitersCounted)
{
    DebuggerCapture debugger;
    // Somebody else is counted as waiting: a newcomer backs off 3 ms first.
    InterlockedIncrement(&DbgSync().waiterCount);
    const auto start = steady_clock::now();
    DbgStartSync();
    const auto waited = steady_clock::now() - start;
    EXPECT_EQ(0, DbgSync().lockWord);
    EXPECT_EQ(1, DbgSync().waiterCount);
    EXPECT_GE(waited, milliseconds(2));
    DbgEndSync();
    InterlockedDecrement(&DbgSync().waiterCount);

    DbgStartSync();
    EXPECT_EQ(0, DbgSync().lockWord);
    EXPECT_EQ(0, DbgSync().waiterCount);
    DbgEndSync();
    EXPECT_EQ(1, DbgSync().lockWord);
    EXPECT_THAT(DebuggerCapture::Messages(), ElementsAre());
}

}  // namespace
