// Built into every test program: a fault that nobody handles, on any thread,
// ends the process with a failing exit code and says where. Without it,
// Wine's debugger takes the fault and lets the process end with 0, and the
// test runner counts the crashed test as passed.
#include <windows.h>

#include <cstdio>

namespace {

LONG WINAPI EndOnUnhandledFault(EXCEPTION_POINTERS* info)
{
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    std::fprintf(stderr, "unhandled exception 0x%08lx at %p on thread %lu\n",
                 static_cast<unsigned long>(record->ExceptionCode), record->ExceptionAddress,
                 static_cast<unsigned long>(GetCurrentThreadId()));
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

const LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = SetUnhandledExceptionFilter(&EndOnUnhandledFault);

}  // namespace
