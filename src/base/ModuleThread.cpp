// The plug-in's threads that hold the module, and the pin for the others.
#include "base/ModuleThread.h"

namespace {

constinit SRWLOCK g_threadsLock = SRWLOCK_INIT;
constinit CModuleThread* g_pThreads = nullptr;

// An address inside this module.
LPCWSTR ModuleAddress() { return reinterpret_cast<LPCWSTR>(&PinModuleForProcess); }

}  // namespace

CModuleThread::CModuleThread() : m_threadId(GetCurrentThreadId())
{
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, ModuleAddress(), &m_module)) {
        m_module = nullptr;
        return;
    }
    AcquireSRWLockExclusive(&g_threadsLock);
    m_pNext = g_pThreads;
    if (m_pNext != nullptr) m_pNext->m_pPrev = this;
    g_pThreads = this;
    m_bListed = true;
    ReleaseSRWLockExclusive(&g_threadsLock);
}

CModuleThread::~CModuleThread() { Leave(); }

void CModuleThread::Leave()
{
    AcquireSRWLockExclusive(&g_threadsLock);
    if (m_bListed) {
        if (m_pPrev != nullptr)
            m_pPrev->m_pNext = m_pNext;
        else
            g_pThreads = m_pNext;
        if (m_pNext != nullptr) m_pNext->m_pPrev = m_pPrev;
        m_bListed = false;
    }
    ReleaseSRWLockExclusive(&g_threadsLock);
}

void CModuleThread::Exit(DWORD exitCode)
{
    // Off the list first: FreeLibraryAndExitThread runs no destructor.
    Leave();
    if (m_module != nullptr) FreeLibraryAndExitThread(m_module, exitCode);
}

bool CModuleThread::HoldsModule(DWORD threadId)
{
    AcquireSRWLockShared(&g_threadsLock);
    bool holds = false;
    for (const CModuleThread* thread = g_pThreads; thread != nullptr && !holds; thread = thread->m_pNext)
        holds = thread->m_threadId == threadId;
    ReleaseSRWLockShared(&g_threadsLock);
    return holds;
}

void PinModuleForProcess()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN, ModuleAddress(),
                       &module);
}
