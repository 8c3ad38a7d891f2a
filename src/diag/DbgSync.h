// The process-wide log lock behind DbgStartSync/DbgEndSync, and the sink of
// the few messages that go to the debugger instead of the log. Both are out
// in the open so that tests can hold the lock, count its waiters and read
// the debugger messages without a debugger.
#pragma once

#include <windows.h>

struct DbgSyncState {
    // 1 free, 0 taken; changed only by exchange.
    volatile LONG lockWord = 1;
    // Callers waiting for the lock; changed by increment and decrement,
    // read plainly.
    volatile LONG waiterCount = 0;
};

// The process's one lock.
DbgSyncState& DbgSync();

// Where debugger messages go; production sends them to OutputDebugStringA.
using DebugOutputSink = void (*)(const char* text);

// Installs sink (nullptr: OutputDebugStringA again); returns the one before.
DebugOutputSink SetDebugOutputSink(DebugOutputSink sink);

void DebugOutput(const char* text);
