// What the remote-control tests share: a tuner whose capture filter is a
// device with the simulated receiver behind its property set, in a graph of
// its own, with the device listed under the system's receiver components.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devices/DeviceWorld.h"
#include "sim/SimGraph.h"
#include "sim/SimHost.h"
#include "sim/SimTunerFilter.h"

namespace remotetest {

// IKsPropertySet, written out: {31EFAC30-515C-11D0-A9AA-00AA0061BE93}.
inline constexpr IID kKsPropertySetIid = {0x31EFAC30, 0x515C, 0x11D0, {0xA9, 0xAA, 0x00, 0xAA, 0x00, 0x61, 0xBE, 0x93}};

// A host that also notes the thread of every command.
class ThreadNotingHost : public sim::SimHost {
public:
    void SendCommand(const char* commandName, void* hModule) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_threads.push_back(GetCurrentThreadId());
        }
        SimHost::SendCommand(commandName, hModule);
    }
    std::vector<DWORD> CommandThreads() const
    {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<DWORD> m_threads;
};

// Waits, with a generous time-out, for a condition another thread brings about.
inline bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs = 20000)
{
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    while (!condition()) {
        if (GetTickCount64() > end) return false;
        Sleep(5);
    }
    return true;
}

// True once the thread has ended (it may already be gone altogether).
inline bool ThreadEnds(DWORD threadId, DWORD timeoutMs = 20000)
{
    HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, threadId);
    if (thread == nullptr) return true;
    const DWORD result = WaitForSingleObject(thread, timeoutMs);
    CloseHandle(thread);
    return result == WAIT_OBJECT_0;
}

// Z889 by default; any other path gives a tuner without remote control.
struct RemoteAttachment : devicetest::DeviceWorld {
    ThreadNotingHost host;
    sim::SimTunerFilter tuner{L"Kelvora BDA DVB-S Tuner"};
    sim::SimKsFilter capture{L"Kelvora BDA DVB-S Capture"};
    sim::SimGraph graph{{&capture, &tuner}};
    sim::SimKsFilter deviceFilter{L"Kelvora BDA DVB-S Capture"};
    sim::SimMoniker device;

    explicit RemoteAttachment(const std::wstring& path = devicetest::kZ889Path)
        : device(sim::KsDisplayName(path), L"Kelvora BDA DVB-S Capture", &deviceFilter)
    {
        devEnum.SetCategory(sim::kReceiverComponentCategory, {&device});
    }

    sim::SimRemoteReceiver& Receiver() { return capture.Receiver(); }

    // Every simulated object has been given back all it handed out.
    void ExpectEverythingReleased()
    {
        using devicetest::Released;
        EXPECT_TRUE(Released(tuner) && Released(tuner.ControlNode()) && Released(capture) && Released(graph) &&
                    Released(deviceFilter) && Released(device) && Released(device.Bag()) && EnumeratorReleased())
            << "capture " << capture.RefCount() << ", control node " << tuner.ControlNode().RefCount();
        EXPECT_EQ(0, capture.Receiver().BadRequests());
    }
};

// Traces of the poll thread, which run beside those of the host's thread.
inline bool IsPollTrace(const std::string& text)
{
    return text.starts_with("Z889HWRC::GetRemoteData") || text.starts_with("[0x");
}

inline std::vector<std::string> WithoutPollTraces(std::vector<std::string> texts)
{
    std::erase_if(texts, IsPollTrace);
    return texts;
}

}  // namespace remotetest
