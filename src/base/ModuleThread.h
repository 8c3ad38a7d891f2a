// Keeping this module loaded while code of ours is still on a thread's stack.
//
// The plug-in's own threads (the remote poll thread, the CI watchdog) hold a
// reference on the module from their start to their very last instruction,
// FreeLibraryAndExitThread: a host may unload the plug-in while one of them
// is still ending. A call of ours that must outlive the instance it served
// (a callback whose instance was destroyed under it) is covered by that
// reference when it runs on one of these threads. On any other thread no
// code of ours can let a reference go and still return into its caller, so
// there the module is pinned for the rest of the process.
#pragma once

#include <windows.h>

class CModuleThread {
public:
    // On the thread that starts: takes its reference on the module.
    CModuleThread();
    CModuleThread(const CModuleThread&) = delete;
    CModuleThread& operator=(const CModuleThread&) = delete;
    ~CModuleThread();

    // The thread's end: lets the reference go with FreeLibraryAndExitThread.
    // Returns only when no reference could be taken; the thread then simply
    // returns.
    void Exit(DWORD exitCode);

    // True when the thread is one of ours, holding the module until it ends.
    static bool HoldsModule(DWORD threadId);

private:
    void Leave();

    HMODULE m_module = nullptr;
    const DWORD m_threadId;
    bool m_bListed = false;
    CModuleThread* m_pPrev = nullptr;
    CModuleThread* m_pNext = nullptr;
};

// Keeps this module loaded until the process ends.
void PinModuleForProcess();
