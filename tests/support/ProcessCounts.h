// What the process holds, for tests that check that it all comes back: its
// threads and its kernel handles.
#pragma once

#include <windows.h>
#include <tlhelp32.h>

#include <cstdint>

#include "base/UniqueHandle.h"

namespace testsupport {

inline int ThreadsOfThisProcess()
{
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (snapshot.Get() == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    int count = 0;
    for (BOOL more = Thread32First(snapshot.Get(), &entry); more; more = Thread32Next(snapshot.Get(), &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    return count;
}

// The handles this process holds, found by asking after each handle value in
// turn. (GetProcessHandleCount is not filled in on every system this runs
// on, and the system-wide handle list is not safe to read while processes
// come and go.)
inline long HandlesOfThisProcess()
{
    long count = 0;
    for (uintptr_t value = 4; value < 4 * 16384; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    }
    return count;
}

}  // namespace testsupport
