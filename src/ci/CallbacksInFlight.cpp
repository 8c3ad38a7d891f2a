// The process-wide list of the CI callbacks in flight.
#include "ci/CallbacksInFlight.h"

#include "base/ModuleThread.h"
#include "ci/CiFlags.h"

namespace {

constinit SRWLOCK g_inFlightLock = SRWLOCK_INIT;
constinit CCallbackInFlight* g_pInFlight = nullptr;
constinit volatile LONG64 g_lastLife = 0;
constexpr DWORD kPollMs = 1;

}  // namespace

uint64_t CCallbackInFlight::NewLife()
{
    return static_cast<uint64_t>(InterlockedIncrement64(&g_lastLife));
}

CCallbackInFlight::CCallbackInFlight(uint64_t life) : m_life(life), m_threadId(GetCurrentThreadId())
{
    ExclusiveLock lock(g_inFlightLock);
    m_pNext = g_pInFlight;
    if (m_pNext != nullptr) m_pNext->m_pPrev = this;
    g_pInFlight = this;
}

CCallbackInFlight::~CCallbackInFlight()
{
    ExclusiveLock lock(g_inFlightLock);
    // Without a predecessor this frame is the head, so the head itself moves on.
    if (m_pPrev != nullptr)
        m_pPrev->m_pNext = m_pNext;
    else
        g_pInFlight = m_pNext;
    if (m_pNext != nullptr) m_pNext->m_pPrev = m_pPrev;
}

int CCallbackInFlight::WaitForOthers(uint64_t life, DWORD timeoutMs)
{
    const DWORD thisThread = GetCurrentThreadId();
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        int waitedFor = 0;
        bool done = false;
        bool pin = false;
        {
            ExclusiveLock lock(g_inFlightLock);
            for (const CCallbackInFlight* frame = g_pInFlight; frame != nullptr; frame = frame->m_pNext)
                if (frame->m_life == life && frame->m_threadId != thisThread && !frame->m_bAtHostCall) ++waitedFor;
            done = waitedFor == 0 || GetTickCount64() - start >= timeoutMs;
            // Counted and orphaned under one hold of the lock, so that no
            // callback slips between the two.
            for (CCallbackInFlight* frame = g_pInFlight; done && frame != nullptr; frame = frame->m_pNext) {
                if (frame->m_life != life) continue;
                frame->m_bOrphaned = true;
                if (!CModuleThread::HoldsModule(frame->m_threadId)) pin = true;
            }
        }
        if (done) {
            if (pin) PinModuleForProcess();
            return waitedFor;
        }
        Sleep(kPollMs);
    }
}
