#include "diag/DbgTrace.h"

#include <atomic>
#include <cstdarg>

#include "diag/DbgSync.h"
#include "diag/DiagLog.h"

namespace {

constinit DbgSyncState g_dbgSync;

void ToDebugger(const char* text) { OutputDebugStringA(text); }

constinit std::atomic<DebugOutputSink> g_debugOutput{&ToDebugger};

}  // namespace

DbgSyncState& DbgSync() { return g_dbgSync; }

DebugOutputSink SetDebugOutputSink(DebugOutputSink sink)
{
    return g_debugOutput.exchange(sink != nullptr ? sink : &ToDebugger);
}

void DebugOutput(const char* text) { g_debugOutput.load()(text); }

void DbgStartSync()
{
    // Budget in milliseconds slept. Latecomers behind other waiters back off
    // first so that the earlier ones get the lock.
    int budget = 0;
    if (g_dbgSync.waiterCount > 0) {
        Sleep(3);
        budget = 3;
    }
    if (InterlockedExchange(&g_dbgSync.lockWord, 0) == 1) return;

    InterlockedIncrement(&g_dbgSync.waiterCount);
    for (;;) {
        if (budget >= 20) {
            // A holder that never lets go must not stop the log: go on
            // without the lock.
            DebugOutput("Critical Error: DbgStartSync time out!");
            InterlockedDecrement(&g_dbgSync.waiterCount);
            return;
        }
        Sleep(2);
        budget += 2;
        // On a taken lock this writes 0 over 0 and changes nothing.
        if (InterlockedExchange(&g_dbgSync.lockWord, 0) == 1) {
            InterlockedDecrement(&g_dbgSync.waiterCount);
            return;
        }
    }
}

void DbgEndSync() { InterlockedExchange(&g_dbgSync.lockWord, 1); }

void DbgPrint(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    DiagLog::Process().PrintV(format, args);
    va_end(args);
}

void DbgTrace(const char* format, ...)
{
    DbgStartSync();
    va_list args;
    va_start(args, format);
    DiagLog::Process().PrintV(format, args);
    va_end(args);
    // Also after a time-out: the lock is then free again even if its holder
    // never frees it, so it costs at most one wait budget.
    DbgEndSync();
}
