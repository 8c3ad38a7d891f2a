// The tuner driver's remote-control receiver, as a device filter serves it
// through IKsPropertySet: the AP type (property 11, one byte, get and set)
// and the receiver's last code (property 44, a 32-byte record), in the
// remote-control property set.
//
// Readings come from a script, one per poll; once it has run out, every poll
// reads no key. A poll is answered on the thread that asks, as a driver
// answers, and a test can wait for the n-th. Any thread may use the object.
#pragma once

#include <windows.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "base/UniqueHandle.h"

namespace sim {

// {CBD57BB7-22E9-4A18-9FBD-2ACBCC3AE6B6}
inline constexpr GUID kRemoteControlPropertySet = {
    0xCBD57BB7, 0x22E9, 0x4A18, {0x9F, 0xBD, 0x2A, 0xCB, 0xCC, 0x3A, 0xE6, 0xB6}};
inline constexpr DWORD kRemoteApTypeProperty = 11;
inline constexpr DWORD kRemoteDataProperty = 44;
inline constexpr DWORD kSupportGet = 1;
inline constexpr DWORD kSupportSet = 2;

// One 32-byte reading as the driver fills it: key state at 24, address high
// and low byte at 25 and 26, command at 27, its complement at 28.
struct RemoteReading {
    std::array<uint8_t, 32> bytes{};

    // No code: key state 0, all zero.
    static RemoteReading NoKey() { return {}; }
    // A valid NEC code; key state 1 for a first frame, 2 for a held one.
    static RemoteReading Key(uint16_t address, uint8_t command, uint8_t keyState = 1);

    RemoteReading& KeyState(uint8_t state)
    {
        bytes[24] = state;
        return *this;
    }
    RemoteReading& Check(uint8_t check)
    {
        bytes[28] = check;
        return *this;
    }
};

class SimRemoteReceiver {
public:
    // The AP type the driver holds now; 0 to begin with.
    void SetApType(uint8_t type);
    uint8_t ApType() const;
    // Every value written to the AP type, in order, and the number of reads.
    std::vector<uint8_t> ApTypeWrites() const;
    int ApTypeReads() const;
    // What QuerySupported answers for each property (both: get and set for
    // the AP type, get for the readings), and failures of get and set.
    void SetApTypeSupport(DWORD flags);
    void SetRemoteDataSupport(DWORD flags);
    void FailApTypeGet(HRESULT hr = E_FAIL);
    void FailApTypeSet(HRESULT hr = E_FAIL);

    // The script: readings and failed reads, one for each poll, in order.
    void QueueReading(const RemoteReading& reading, int polls = 1);
    void QueueFailure(HRESULT hr = E_FAIL, int polls = 1);
    // A key pressed and held for `polls` polls, then let go: its code for
    // that many polls (first frame, then held frames), then one poll with no
    // code. Queued at once, so the poll thread sees the press unbroken.
    void QueuePress(uint16_t address, uint8_t command, int polls = 1);
    size_t Pending() const;
    void ClearScript();

    // Polls are the reads of property 44 that QuerySupported let through,
    // failed ones included.
    int Polls() const;
    bool WaitForPolls(int count, DWORD timeoutMs = 20000) const;
    // The threads that polled, each once, in the order of their first poll.
    // The receiver keeps a handle on each until ReleasePollThreads, so that
    // no later thread gets the id of one that has ended meanwhile.
    std::vector<DWORD> PollThreads() const;
    void ReleasePollThreads();
    // Requests with the wrong sizes or buffers for their property.
    int BadRequests() const;

    // What the filter's IKsPropertySet hands over; other property sets and
    // properties are not supported.
    HRESULT Set(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data, DWORD dataSize);
    HRESULT Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data, DWORD dataSize,
                DWORD* returned);
    HRESULT QuerySupported(REFGUID set, DWORD id, DWORD* support);

private:
    struct Step {
        HRESULT result;
        RemoteReading reading;
    };

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_polled;
    uint8_t m_apType = 0;
    std::vector<uint8_t> m_apWrites;
    int m_apReads = 0;
    DWORD m_apSupport = kSupportGet | kSupportSet;
    DWORD m_dataSupport = kSupportGet;
    HRESULT m_apGetResult = S_OK;
    HRESULT m_apSetResult = S_OK;
    std::deque<Step> m_script;
    int m_polls = 0;
    std::vector<DWORD> m_pollThreads;
    std::vector<UniqueHandle> m_pollThreadHandles;
    int m_badRequests = 0;
};

}  // namespace sim
