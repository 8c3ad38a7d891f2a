// The CI component's callbacks that are running in a CI session, so that the
// session's destruction can wait for those on other threads.
//
// A callback marks itself in flight until it returns. The marks live in
// process-wide storage, not in the session, and belong to one life of the
// session, not to its address (a session created later may get the same
// address). The destruction waits for the callbacks of other threads that
// are still in our code; one that has reached its call into the host has
// made its last use of the session there (the host gets copies), so that a
// host may block inside that call on the very thread that destroys. It does
// not wait for the callbacks of its own thread (they are below it on the
// stack). Once it is through waiting, every callback of that life still in
// flight is orphaned: back from the component or the host, it leaves
// without touching the session, and the module stays loaded for it.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

class CCallbackInFlight {
public:
    // A number for one life of an owner, never given out again.
    static uint64_t NewLife();

    // Marks a callback of the owner's life `life` in flight on the calling thread.
    explicit CCallbackInFlight(uint64_t life);
    CCallbackInFlight(const CCallbackInFlight&) = delete;
    CCallbackInFlight& operator=(const CCallbackInFlight&) = delete;
    // Touches process-wide storage only.
    ~CCallbackInFlight();

    // True once the owner's destruction is through with this callback (the
    // owner was destroyed on this thread inside a call this callback made,
    // or its destruction gave up waiting): nothing of the owner may be
    // touched any more.
    bool Orphaned() const { return m_bOrphaned.load(); }

    // The callback is about to make its last use of the owner, its call into
    // the host: the owner's destruction no longer waits for it. Marked under
    // the owner's lock, where the destruction has not begun.
    void ReachHostCall() { m_bAtHostCall = true; }

    // For the owner's destruction: waits, at most timeoutMs, until no
    // callback of the life is in flight on another thread short of its host
    // call; then orphans every callback of the life still in flight and, for
    // those on threads that do not hold the module themselves, pins the
    // module. Answers how many were still short of their host call (0: the
    // owner's memory may go). The wait sleeps without holding any lock.
    static int WaitForOthers(uint64_t life, DWORD timeoutMs);

private:
    const uint64_t m_life;
    const DWORD m_threadId;
    std::atomic<bool> m_bOrphaned{false};
    std::atomic<bool> m_bAtHostCall{false};
    CCallbackInFlight* m_pPrev = nullptr;
    CCallbackInFlight* m_pNext = nullptr;
};
