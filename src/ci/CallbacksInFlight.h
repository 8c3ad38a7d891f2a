// The CI component's callbacks that are running in a CI session, so that the
// session's destruction can wait for those on other threads.
//
// A callback marks itself in flight for its whole call, its last host call
// included. The marks live in process-wide storage, not in the session: a
// callback whose host call returns touches no memory of the session any
// more, so a host may destroy the instance from inside that host call, on
// the component's own thread. The destruction does not wait for the
// callbacks of its own thread (they are below it on the stack); it marks
// them orphaned instead, and such a callback, once back from the component
// or the host, leaves without touching the session.
#pragma once

#include <windows.h>

class CCallbackInFlight {
public:
    // Marks a callback of `owner` in flight on the calling thread.
    explicit CCallbackInFlight(const void* owner);
    CCallbackInFlight(const CCallbackInFlight&) = delete;
    CCallbackInFlight& operator=(const CCallbackInFlight&) = delete;
    // Touches process-wide storage only.
    ~CCallbackInFlight();

    // True once the owner was destroyed on this thread, inside a call this
    // callback made: nothing of the owner may be touched any more.
    bool Orphaned() const { return m_bOrphaned; }

    // For the owner's destruction: orphans the owner's callbacks on the
    // calling thread and waits, at most timeoutMs, until none is in flight
    // on another thread. Answers how many still are (0: the owner's memory
    // may go). The wait sleeps without holding any lock.
    static int WaitForOthers(const void* owner, DWORD timeoutMs);

private:
    // How many callbacks of owner are in flight on threads other than this one.
    static int CountOthersLocked(const void* owner, DWORD thisThread, bool orphanThisThread);

    const void* const m_owner;
    const DWORD m_threadId;
    bool m_bOrphaned = false;
    CCallbackInFlight* m_pPrev = nullptr;
    CCallbackInFlight* m_pNext = nullptr;
};
