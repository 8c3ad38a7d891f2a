#include "remote/KelvHWRC.h"

#include <objbase.h>

#include "base/ModuleThread.h"
#include "diag/DbgTrace.h"

KelvHWRC::KelvHWRC(IUnknown* filter)
{
    if (filter == nullptr) return;
    if (FAILED(filter->QueryInterface(__uuidof(IKsPropertySet),
                                      reinterpret_cast<void**>(m_pKsPropertySet.GetAddressOf())))) {
        DbgTrace("KelvHWRC::KelvHWRC Error: Query PrepertySet failed");
        m_pKsPropertySet.Reset();
    }
}

KelvHWRC::~KelvHWRC() = default;  // releases the interface, closes a thread handle still held

HRESULT KelvHWRC::SelectAP() { return S_OK; }

HRESULT KelvHWRC::UnSelectAP() { return S_OK; }

void KelvHWRC::SetPollInterval(DWORD milliseconds) { m_dwPollInterval = milliseconds; }

HRESULT KelvHWRC::StartPolling()
{
    DbgTrace("KelvHWRC::StartPolling +");
    if (m_hPollThread) return S_FALSE;

    // The exit event comes first: a thread without it could not tell
    // StopPolling that it has left, so without it no thread starts.
    UniqueHandle exitEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!exitEvent) return E_FAIL;
    DWORD threadId = 0;
    m_hPollThread.Reset(CreateThread(nullptr, 0, PollThreadProc, this, CREATE_SUSPENDED, &threadId));
    if (!m_hPollThread) return E_FAIL;
    m_dwPollThreadId = threadId;
    m_bStopPolling = 0;
    m_hPollExitEvent = std::move(exitEvent);
    ResumeThread(m_hPollThread.Get());
    DbgTrace("KelvHWRC::StartPolling -");
    return S_OK;
}

void KelvHWRC::StopPolling()
{
    DbgTrace("KelvHWRC::StopPolling +");
    if (m_hPollThread) {
        m_bStopPolling = 1;
        if (OnPollThread()) {
            // The host ends the owner from inside a call that a poll made:
            // the loop ends once that call has returned.
            DbgTrace("KelvHWRC::StopPolling called on the poll thread: it stops once the host's call returns");
        } else {
            // The thread may have cleared its handle by now; only the event is
            // looked at from here on.
            while (m_hPollExitEvent && WaitForSingleObject(m_hPollExitEvent.Get(), 0) != WAIT_OBJECT_0) Sleep(500);
            m_hPollExitEvent.Reset();
            m_dwPollThreadId = 0;
        }
    }
    DbgTrace("KelvHWRC::StopPolling -");
}

bool KelvHWRC::OnPollThread() const
{
    return m_dwPollThreadId != 0 && m_dwPollThreadId == GetCurrentThreadId();
}

void KelvHWRC::LeaveToPollThread(FreeFunction free)
{
    // Every reference goes back before the owner's end returns to the host.
    m_pKsPropertySet.Reset();
    m_pfnFreeAtExit = free;
}

DWORD WINAPI KelvHWRC::PollThreadProc(LPVOID object)
{
    // The thread keeps the module loaded until its very last instruction:
    // the host may unload the plug-in as soon as the owner has stopped
    // polling, while this thread is still leaving the COM apartment.
    CModuleThread thread;

    auto* self = static_cast<KelvHWRC*>(object);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    while (self->m_bStopPolling != 1) {
        self->GetRemoteData();
        Sleep(self->m_dwPollInterval);
    }
    self->m_hPollThread.Reset();
    if (const FreeFunction free = self->m_pfnFreeAtExit) {
        // Left to this thread by its owner's end on this very thread: nobody
        // waits for the exit event, and nothing below the loop touches the
        // object any more.
        free(self);
    } else {
        SetEvent(self->m_hPollExitEvent.Get());
    }
    // The object may be gone from here on.
    CoUninitialize();
    thread.Exit(0);
    return 0;
}
