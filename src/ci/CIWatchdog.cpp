// The watchdog that asks the module for its top-level menu again when an MMI
// request has gone unanswered for 1,500 passes of 10 ms. While no request is
// pending it waits on its wake event and costs nothing.
#include <cstdio>

#include "base/ModuleThread.h"
#include "ci/CiFlags.h"
#include "ci/CiSession.h"
#include "diag/DbgTrace.h"
#include "diag/DetailLog.h"

using Microsoft::WRL::ComPtr;

namespace {
constexpr LONG kPassMs = 10;
constexpr LONG kRequestTimeoutMs = 15000;
constexpr DWORD kStopBudgetMs = 10000;
}  // namespace

DWORD WINAPI CCiSession::CIWatchdogThreadProc(LPVOID session)
{
    // The thread keeps the module loaded until its very last instruction:
    // the destruction waits only for the loop's end, not for the thread's
    // exit (which needs the loader lock, and a host may destroy while it
    // holds that), and the host may unload the plug-in right after.
    CModuleThread thread;
    static_cast<CCiSession*>(session)->CIWatchdog();
    // The session may be gone from here on.
    thread.Exit(0);
    return 0;
}

void CCiSession::CIWatchdog()
{
    LONG counter = 0;
    LONG replies = m_Mmi.MmiReplies();
    for (;;) {
        if (m_lWatchdogRun == 0) {
            ExclusiveLock lock(m_lock);
            // cppcheck-suppress oppositeInnerCondition ; volatile: another thread may have set it since
            if (m_lWatchdogRun != 0) continue;  // set again by a module-ready message
            SetFlagIfClear(&m_lWatchdogStopped);
            m_bWatchdogLooping = false;
            return;  // releasing the lock is the loop's last access to the session
        }
        if (m_Mmi.MmiReplies() != replies) {
            // A reply came since the last pass, maybe with a new request
            // right behind it: the new request's count starts afresh.
            replies = m_Mmi.MmiReplies();
            counter = 0;
        }
        if (m_Mmi.MmiPending() != 0) {
            counter += kPassMs;
            if (counter >= kRequestTimeoutMs) {
                // Our own reference: a switch-off meanwhile cannot release it under the call.
                const ComPtr<ICIMMIAPI> mmi = MmiInterface();
                const HRESULT asked = mmi ? mmi->EnterMenu(0) : S_OK;
                {
                    ExclusiveLock lock(m_lock);
                    m_Mmi.OnWatchdogTimeoutLocked();
                }
                if (DetailOn()) {
                    char result[16] = "none";
                    if (mmi) snprintf(result, sizeof(result), "0x%08lX", DetailResult(asked));
                    DetailLine("mmi watchdog repeat waited-ms=%ld result=%s", static_cast<long>(counter), result);
                }
                counter = 0;
            }
            Sleep(kPassMs);
        } else {
            counter = 0;
            // Without its event (it could not be made) the loop polls.
            if (m_hWatchdogWake)
                WaitForSingleObject(m_hWatchdogWake.Get(), INFINITE);
            else
                Sleep(kPassMs);
        }
    }
}

void CCiSession::WakeWatchdog()
{
    // The event is made under the lock, before the first thread that waits
    // on it: without it there is no one to wake.
    ExclusiveLock lock(m_lock);
    WakeWatchdogLocked();
}

void CCiSession::WakeWatchdogLocked()
{
    if (m_hWatchdogWake) SetEvent(m_hWatchdogWake.Get());
}

void CCiSession::StartWatchdogLocked()
{
    // Once the destruction has stopped the watchdog, a late module-ready
    // message (the callbacks go only at the switch-off behind it) must not
    // set the loop going again.
    if (m_bWatchdogClosed) return;
    SetFlagIfClear(&m_lWatchdogRun);
    ClearFlagIfSet(&m_lWatchdogStopped);
    if (m_bWatchdogLooping) {
        WakeWatchdogLocked();  // still looping: it goes on with the run flag set again
        return;
    }
    // The loop of an earlier switch-on has left the session; its thread may
    // still be ending, which is not waited for (under the lock, and for a
    // thread's exit, which waits for the loader lock). Its handle is closed
    // once, and a new thread takes over.
    m_hCIWatchdog.Reset();
    if (!m_hWatchdogWake) m_hWatchdogWake.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    // Without a thread, a later module-ready message tries again.
    HANDLE thread = CreateThread(nullptr, 0, CIWatchdogThreadProc, this, 0, nullptr);
    if (thread == nullptr) return;
    m_hCIWatchdog.Reset(thread);
    m_bWatchdogLooping = true;
}

bool CCiSession::StopCIWatchdog()
{
    {
        ExclusiveLock lock(m_lock);
        m_bWatchdogClosed = true;
        ClearFlagIfSet(&m_lWatchdogRun);
    }
    WakeWatchdog();
    // The loop's end is awaited, its last touch of the session, not the
    // thread's exit: a host that destroys while it holds the loader lock
    // would keep the thread from exiting. The loop may also still be in its
    // last pass after a switch-off. Without a thread (none started, or its
    // creation failed) there is nothing to wait for.
    for (DWORD waited = 0;; waited += static_cast<DWORD>(kPassMs)) {
        {
            ExclusiveLock lock(m_lock);
            if (!m_bWatchdogLooping) break;
        }
        if (waited >= kStopBudgetMs) {
            DbgTrace("CKelvoraBdaExt::~CKelvoraBdaExt Error: the CI watchdog has not ended within %lu ms; "
                     "the instance's memory is kept for it",
                     static_cast<unsigned long>(kStopBudgetMs));
            // The thread may still wait on its event: leave the event open.
            m_hWatchdogWake.Release();
            m_hCIWatchdog.Reset();
            return false;
        }
        Sleep(kPassMs);
    }
    m_hCIWatchdog.Reset();
    return true;
}

bool CCiSession::EndCallbacks()
{
    {
        ExclusiveLock lock(m_lock);
        m_bCallbacksClosed = true;
    }
    const int left = CCallbackInFlight::WaitForOthers(m_nLife, kStopBudgetMs);
    if (left == 0) return true;
    DbgTrace("CKelvoraBdaExt::~CKelvoraBdaExt Error: %d CI callbacks have not returned within %lu ms; "
             "the instance's memory is kept for them",
             left, static_cast<unsigned long>(kStopBudgetMs));
    return false;
}

CCiSession::~CCiSession() = default;
