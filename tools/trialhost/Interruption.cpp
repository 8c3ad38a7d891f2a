#include "Interruption.h"

#include <atomic>
#include <cstdio>

#include "ConsoleOutput.h"
#include "base/UniqueHandle.h"

namespace trialhost {

namespace {

std::atomic<DWORD> g_event{~DWORD{0}};  // the first control event, ~0 for none
// Created before the handler is installed and kept for the process.
HANDLE g_interrupted = nullptr;
HANDLE g_handled = nullptr;

// The system gives a closing console's processes 5 s before it ends them.
constexpr DWORD kCloseWaitMs = 4500;

BOOL WINAPI OnControl(DWORD event)
{
    DWORD none = ~DWORD{0};
    const bool first = g_event.compare_exchange_strong(none, event);
    const bool key = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    if (first) {
        SetEvent(g_interrupted);
    } else if (key) {
        // The second: the one who pressed it does not want to wait.
        std::fputs("\ntrialhost: interrupted again: ending at once, the instance not detached\n", stderr);
        std::fflush(stderr);
        RestoreOutputCodePage();
        TerminateProcess(GetCurrentProcess(), kInterruptedExit);
    }
    // The console closes (or the session ends): the process ends when this
    // returns, so the run's end is waited for, within the system's grace.
    if (!key) WaitForSingleObject(g_handled, kCloseWaitMs);
    return TRUE;
}

}  // namespace

void CatchInterruptions()
{
    static const UniqueHandle interrupted(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    static const UniqueHandle handled(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    g_interrupted = interrupted.Get();
    g_handled = handled.Get();
    SetConsoleCtrlHandler(&OnControl, TRUE);
}

bool Interrupted() { return g_event.load() != ~DWORD{0}; }

HANDLE InterruptEvent() { return g_interrupted; }

const char* InterruptionName()
{
    switch (g_event.load()) {
    case CTRL_C_EVENT: return "Ctrl-C";
    case CTRL_BREAK_EVENT: return "Ctrl-Break";
    case CTRL_CLOSE_EVENT: return "the console was closed";
    default: return "the session ended";
    }
}

void InterruptionHandled()
{
    if (g_handled != nullptr) SetEvent(g_handled);
}

}  // namespace trialhost
