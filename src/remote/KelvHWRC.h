// The base of the tuners' remote-control receivers: the property-set
// interface of the filter it is built on, and one poll thread that calls the
// receiver's GetRemoteData at a fixed interval until it is told to stop.
//
// The owner calls, on its own thread: the constructor, SelectAP,
// SetPollInterval, StartPolling; and at its end StopPolling, UnSelectAP and
// the destructor. Only GetRemoteData runs on the poll thread.
#pragma once

#include <windows.h>
#include <strmif.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdint>

#include "base/UniqueHandle.h"

class KelvHWRC {
public:
    static constexpr DWORD kDefaultPollInterval = 200;

    // filter may be null, or lack IKsPropertySet: the object polls all the
    // same, and each poll then finds no interface.
    explicit KelvHWRC(IUnknown* filter);
    KelvHWRC(const KelvHWRC&) = delete;
    KelvHWRC& operator=(const KelvHWRC&) = delete;

    // The three operations of the table, in this order.
    virtual HRESULT GetRemoteData() = 0;  // one poll
    virtual HRESULT SelectAP();           // puts the receiver into the polled mode
    virtual HRESULT UnSelectAP();         // undoes SelectAP

    // S_OK: a thread was started; S_FALSE: one runs already; E_FAIL: none
    // could be started.
    HRESULT StartPolling();
    // Returns once the poll thread has left the object for good.
    void StopPolling();
    // Used from the thread's next sleep on.
    void SetPollInterval(DWORD milliseconds);

protected:
    // Not virtual: the owner destroys the derived object it created, after
    // StopPolling.
    ~KelvHWRC();

    Microsoft::WRL::ComPtr<IKsPropertySet> m_pKsPropertySet;

private:
    friend class KelvHWRCProbe;  // tests look at the fields

    static DWORD WINAPI PollThreadProc(LPVOID object);

    UniqueHandle m_hPollThread;                  // closed by the thread itself when it ends
    std::atomic<int32_t> m_bStopPolling{0};      // 1: the thread is to stop
    UniqueHandle m_hPollExitEvent;               // set by the thread as its last touch of the object
    std::atomic<uint32_t> m_dwPollInterval{kDefaultPollInterval};
};
static_assert(std::atomic<int32_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free);
