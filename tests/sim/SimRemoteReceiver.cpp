/*
 * Answers property requests from settings and a script that the test prepares, and records what
 * was asked. The test queues steps; each read of the remote data that passes the checks takes the
 * front one, notes the calling thread, raises the poll count and wakes WaitForPolls. Settings,
 * script and counters share one mutex, so a test can change them between two polls.
 */
#include "sim/SimRemoteReceiver.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace sim {

RemoteReading RemoteReading::Key(uint16_t address, uint8_t command, uint8_t keyState)
{
    RemoteReading reading;
    reading.bytes[24] = keyState;
    reading.bytes[25] = static_cast<uint8_t>(address >> 8);
    reading.bytes[26] = static_cast<uint8_t>(address);
    reading.bytes[27] = command;
    // The complement is taken as int and cut back to one byte: command 0x12 gives 0xED.
    reading.bytes[28] = static_cast<uint8_t>(~command);
    return reading;
}

void SimRemoteReceiver::SetApType(uint8_t type)
{
    std::lock_guard lock(m_mutex);
    m_apType = type;
}

uint8_t SimRemoteReceiver::ApType() const
{
    std::lock_guard lock(m_mutex);
    return m_apType;
}

std::vector<uint8_t> SimRemoteReceiver::ApTypeWrites() const
{
    std::lock_guard lock(m_mutex);
    return m_apWrites;
}

int SimRemoteReceiver::ApTypeReads() const
{
    std::lock_guard lock(m_mutex);
    return m_apReads;
}

void SimRemoteReceiver::SetApTypeSupport(DWORD flags)
{
    std::lock_guard lock(m_mutex);
    m_apSupport = flags;
}

void SimRemoteReceiver::SetRemoteDataSupport(DWORD flags)
{
    std::lock_guard lock(m_mutex);
    m_dataSupport = flags;
}

void SimRemoteReceiver::FailApTypeGet(HRESULT hr)
{
    std::lock_guard lock(m_mutex);
    // A success code such as S_OK ends the failure again, since Get tests the stored value with
    // FAILED.
    m_apGetResult = hr;
}

void SimRemoteReceiver::FailApTypeSet(HRESULT hr)
{
    std::lock_guard lock(m_mutex);
    m_apSetResult = hr;
}

void SimRemoteReceiver::QueueReading(const RemoteReading& reading, int polls)
{
    std::lock_guard lock(m_mutex);
    for (int i = 0; i < polls; ++i) m_script.push_back({S_OK, reading});
}

void SimRemoteReceiver::QueueFailure(HRESULT hr, int polls)
{
    std::lock_guard lock(m_mutex);
    for (int i = 0; i < polls; ++i) m_script.push_back({hr, RemoteReading::NoKey()});
}

void SimRemoteReceiver::QueuePress(uint16_t address, uint8_t command, int polls)
{
    std::lock_guard lock(m_mutex);
    // Three polls give key states 1, 2, 2 and then the reading without a key; with 0 polls only
    // that last one is queued.
    for (int i = 0; i < polls; ++i)
        m_script.push_back({S_OK, RemoteReading::Key(address, command, i == 0 ? 1 : 2)});
    m_script.push_back({S_OK, RemoteReading::NoKey()});
}

size_t SimRemoteReceiver::Pending() const
{
    std::lock_guard lock(m_mutex);
    return m_script.size();
}

void SimRemoteReceiver::ClearScript()
{
    std::lock_guard lock(m_mutex);
    m_script.clear();
}

int SimRemoteReceiver::Polls() const
{
    std::lock_guard lock(m_mutex);
    return m_polls;
}

bool SimRemoteReceiver::WaitForPolls(int count, DWORD timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    // The count runs from construction, not from this call, so to wait for two more polls pass
    // Polls() + 2. False means the time ran out first.
    return m_polled.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_polls >= count; });
}

std::vector<DWORD> SimRemoteReceiver::PollThreads() const
{
    std::lock_guard lock(m_mutex);
    return m_pollThreads;
}

void SimRemoteReceiver::ReleasePollThreads()
{
    std::lock_guard lock(m_mutex);
    // The ids stay listed. From here on the system may reuse the id of an ended thread, and a new
    // thread that gets it would not be listed again.
    m_pollThreadHandles.clear();
}

int SimRemoteReceiver::BadRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_badRequests;
}

HRESULT SimRemoteReceiver::Set(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data,
                               DWORD dataSize)
{
    if (!IsEqualGUID(set, kRemoteControlPropertySet) || id != kRemoteApTypeProperty) return E_NOTIMPL;
    std::lock_guard lock(m_mutex);
    // Sizes are checked before support, so a malformed request is counted even while setting is
    // switched off.
    if (instance == nullptr || instanceSize != 1 || data == nullptr || dataSize != 1) {
        ++m_badRequests;
        return E_INVALIDARG;
    }
    if (!(m_apSupport & kSupportSet)) return E_NOTIMPL;
    // A failed set leaves the held value and the list of writes as they were.
    if (FAILED(m_apSetResult)) return m_apSetResult;
    m_apType = *static_cast<const uint8_t*>(data);
    m_apWrites.push_back(m_apType);
    return S_OK;
}

HRESULT SimRemoteReceiver::Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data,
                               DWORD dataSize, DWORD* returned)
{
    if (!IsEqualGUID(set, kRemoteControlPropertySet)) return E_NOTIMPL;
    std::unique_lock lock(m_mutex);
    if (id == kRemoteApTypeProperty) {
        if (instance == nullptr || instanceSize != 1 || data == nullptr || dataSize != 1) {
            ++m_badRequests;
            return E_INVALIDARG;
        }
        if (!(m_apSupport & kSupportGet)) return E_NOTIMPL;
        // Counted before the failure test, so ApTypeReads includes reads that were made to fail.
        ++m_apReads;
        if (FAILED(m_apGetResult)) return m_apGetResult;
        *static_cast<uint8_t*>(data) = m_apType;
        if (returned != nullptr) *returned = 1;
        return S_OK;
    }
    if (id != kRemoteDataProperty) return E_NOTIMPL;
    if (instance == nullptr || instanceSize != 32 || data == nullptr || dataSize != 32) {
        ++m_badRequests;
        return E_INVALIDARG;
    }
    // The request's record is all zero, as the receiver is asked.
    const auto* bytes = static_cast<const uint8_t*>(data);
    // A record that is not all zero is counted as bad but still answered. The test must come
    // before the memcpy below, which overwrites the same buffer.
    if (std::any_of(bytes, bytes + 32, [](uint8_t b) { return b != 0; })) ++m_badRequests;
    // Returning here uses up no script step and counts no poll.
    if (!(m_dataSupport & kSupportGet)) return E_NOTIMPL;

    Step step{S_OK, RemoteReading::NoKey()};
    if (!m_script.empty()) {
        step = m_script.front();
        m_script.pop_front();
    }
    // On a scripted failure neither the caller's buffer nor the returned size is touched.
    if (SUCCEEDED(step.result)) {
        std::memcpy(data, step.reading.bytes.data(), 32);
        if (returned != nullptr) *returned = 32;
    }
    const DWORD thread = GetCurrentThreadId();
    if (std::find(m_pollThreads.begin(), m_pollThreads.end(), thread) == m_pollThreads.end()) {
        m_pollThreads.push_back(thread);
        // An open handle keeps the thread's id from being reused, so the search by id above cannot
        // mistake a new thread for an ended one.
        m_pollThreadHandles.emplace_back(OpenThread(SYNCHRONIZE, FALSE, thread));
    }
    // Raised last, under the same lock: whoever sees the new count also finds this poll's thread
    // listed and its step gone from the script.
    ++m_polls;
    // Unlocked first, so that a woken waiter does not run straight into a held mutex.
    lock.unlock();
    m_polled.notify_all();
    return step.result;
}

HRESULT SimRemoteReceiver::QuerySupported(REFGUID set, DWORD id, DWORD* support)
{
    if (support == nullptr) return E_POINTER;
    *support = 0;
    if (!IsEqualGUID(set, kRemoteControlPropertySet)) return E_NOTIMPL;
    std::lock_guard lock(m_mutex);
    if (id == kRemoteApTypeProperty) *support = m_apSupport;
    else if (id == kRemoteDataProperty) *support = m_dataSupport;
    else return E_NOTIMPL;
    return S_OK;
}

}  // namespace sim
