// The base of the tuners' remote-control receivers: the property-set
// interface of the filter it is built on, and one poll thread that calls the
// receiver's GetRemoteData at a fixed interval until it is told to stop.
//
// The owner calls, on its own thread: the constructor, SelectAP,
// SetPollInterval, StartPolling; and at its end StopPolling, UnSelectAP and
// Destroy. Only GetRemoteData runs on the poll thread, unless the host ends
// the owner from inside a call that a poll made: then the owner's end runs
// on the poll thread itself.
#pragma once

#include <windows.h>
#include <strmif.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>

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
    // Returns once the poll thread has left the object for good. On the poll
    // thread itself it cannot wait for itself: it only asks the loop to end,
    // which it does once the call that the thread is in has returned.
    void StopPolling();
    // Used from the thread's next sleep on.
    void SetPollInterval(DWORD milliseconds);

    // The owner's last step, after StopPolling: the receiver is destroyed at
    // once, unless this is its own poll thread. There the receiver is still
    // on the thread's stack, below the host's call: it gives the property set
    // back now, and the thread frees the object as its last touch of it, once
    // the host's call has returned and the loop has seen the stop. So a poll
    // uses the property set only before it calls the host.
    template <class Receiver>
    static void Destroy(std::unique_ptr<Receiver> receiver)
    {
        static_assert(std::is_base_of_v<KelvHWRC, Receiver>);
        if (receiver == nullptr || !receiver->OnPollThread()) return;  // destroyed on leaving here
        KelvHWRC* const object = receiver.release();
        object->LeaveToPollThread(&Free<Receiver>);
    }

protected:
    // Not virtual: the owner destroys the derived object it created, after
    // StopPolling, through Destroy, which knows the derived type.
    ~KelvHWRC();

    Microsoft::WRL::ComPtr<IKsPropertySet> m_pKsPropertySet;

private:
    friend class KelvHWRCProbe;  // tests look at the fields

    using FreeFunction = void (*)(KelvHWRC*);

    static DWORD WINAPI PollThreadProc(LPVOID object);
    bool OnPollThread() const;
    void LeaveToPollThread(FreeFunction free);
    template <class Receiver>
    static void Free(KelvHWRC* object)
    {
        const std::unique_ptr<Receiver> owned(static_cast<Receiver*>(object));
    }

    UniqueHandle m_hPollThread;                  // closed by the thread itself when it ends
    std::atomic<int32_t> m_bStopPolling{0};      // 1: the thread is to stop
    UniqueHandle m_hPollExitEvent;               // set by the thread as its last touch of the object
    std::atomic<uint32_t> m_dwPollInterval{kDefaultPollInterval};
    // The running thread's identifier, 0 while none runs; written by the
    // owner's thread before the thread starts and after it has left.
    DWORD m_dwPollThreadId = 0;
    // Set on the poll thread only, by Destroy there: the thread frees the
    // object with it when its loop ends, and nobody waits for its exit event.
    FreeFunction m_pfnFreeAtExit = nullptr;
};
static_assert(std::atomic<int32_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free);
