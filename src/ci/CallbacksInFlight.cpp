// The process-wide list of the CI callbacks in flight.
#include "ci/CallbacksInFlight.h"

#include "ci/CiFlags.h"

namespace {

// Guards the list head, the links of the frames and the writes of m_bOrphaned.
constinit SRWLOCK g_inFlightLock = SRWLOCK_INIT;
constinit CCallbackInFlight* g_pInFlight = nullptr;
constexpr DWORD kPollMs = 1;

}  // namespace

CCallbackInFlight::CCallbackInFlight(const void* owner) : m_owner(owner), m_threadId(GetCurrentThreadId())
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

int CCallbackInFlight::CountOthersLocked(const void* owner, DWORD thisThread, bool orphanThisThread)
{
    int others = 0;
    for (CCallbackInFlight* frame = g_pInFlight; frame != nullptr; frame = frame->m_pNext) {
        if (frame->m_owner != owner) continue;
        // Frames of this thread cannot return before the caller does, so counting them would hold
        // the wait until its timeout.
        if (frame->m_threadId != thisThread)
            ++others;
        else if (orphanThisThread)
            frame->m_bOrphaned = true;
    }
    return others;
}

int CCallbackInFlight::WaitForOthers(const void* owner, DWORD timeoutMs)
{
    const DWORD thisThread = GetCurrentThreadId();
    const ULONGLONG start = GetTickCount64();
    // Only the first pass orphans: this thread stays in the loop and adds no frames between
    // passes.
    for (bool first = true;; first = false) {
        int others = 0;
        {
            ExclusiveLock lock(g_inFlightLock);
            others = CountOthersLocked(owner, thisThread, first);
        }
        // Tested after a count, so a timeout of 0 still counts once and never sleeps.
        if (others == 0 || GetTickCount64() - start >= timeoutMs) return others;
        Sleep(kPollMs);
    }
}
