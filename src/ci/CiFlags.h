// The CI state's 32-bit flags change by one atomic compare-exchange each, so
// that two threads never both take a flag's one transition.
#pragma once

#include <windows.h>

// 0 becomes 1; any other value stays. Returns the value found.
inline LONG SetFlagIfClear(volatile LONG* flag)
{
    return InterlockedCompareExchange(flag, 1, 0);
}

// 1 becomes 0; any other value stays. Returns the value found.
inline LONG ClearFlagIfSet(volatile LONG* flag)
{
    return InterlockedCompareExchange(flag, 0, 1);
}

// Holds an SRW lock exclusively for a scope.
class ExclusiveLock {
public:
    explicit ExclusiveLock(SRWLOCK& lock) : m_lock(lock) { AcquireSRWLockExclusive(&m_lock); }
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;
    ~ExclusiveLock() { ReleaseSRWLockExclusive(&m_lock); }

private:
    SRWLOCK& m_lock;
};
