// What the CI tests share: COM on the test's thread, the process log on, a
// recording host, a simulated tuner alone in its graph, the simulated CI
// component registered in this apartment, and a look at the CI state of an
// instance. The contract's facts are written out here, not taken from the
// plug-in's headers.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/InOrder.h"
#include "core/KelvoraBdaExt.h"
#include "sim/SimCiComponent.h"
#include "sim/SimDeviceEnum.h"
#include "sim/SimGraph.h"
#include "sim/SimHost.h"
#include "sim/SimTunerFilter.h"
#include "support/ComApartment.h"
#include "support/LogCapture.h"
#include "support/PluginDll.h"

// Reads the CI state of an instance.
class KelvoraBdaExtProbe {
public:
    explicit KelvoraBdaExtProbe(IBdaExtInterface* instance) : m_(static_cast<CKelvoraBdaExt*>(instance)) {}

    const void* MsgCallBack() const { return static_cast<ICIMsgCallBack*>(m_); }
    const void* MmiCallBack() const { return static_cast<ICIMMICallBack*>(m_); }
    CCiSession& Ci() const { return m_->m_ci; }
    bool HasCiApi() const { return Ci().m_pCIAPI != nullptr; }
    bool HasCiMmiApi() const { return Ci().m_pCIMMIAPI != nullptr; }
    bool Enabled() const { return Ci().m_bIsCiEnabled; }
    bool HasWatchdogHandle() const { return static_cast<bool>(Ci().m_hCIWatchdog); }
    HANDLE WatchdogHandle() const { return Ci().m_hCIWatchdog.Get(); }
    LONG WatchdogRun() const { return Ci().m_lWatchdogRun; }
    LONG WatchdogStopped() const { return Ci().m_lWatchdogStopped; }
    LONG MmiPending() const { return Ci().m_Mmi.m_lMmiPending; }
    int32_t MenuDepth() const { return Ci().m_Mmi.m_nMenuDepth; }
    bool MmiOpen() const { return Ci().m_Mmi.m_bMmiOpen; }
    int32_t PmtFilter() const { return Ci().m_nPmtFilter; }
    bool PmtArmed() const { return Ci().m_bPmtArmed; }
    const ChannelRecord& Channel() const { return Ci().m_Channel; }
    const ChannelTag& Tag() const { return Ci().m_ChannelTag; }
    const CiStatusRecord& Status() const { return Ci().m_CiStatus; }
    const MmiMenuRecord& SavedMenu() const { return Ci().m_Mmi.m_SavedMenu; }
    bool WatchdogLooping() const
    {
        AcquireSRWLockShared(&Ci().m_lock);
        const bool looping = Ci().m_bWatchdogLooping;
        ReleaseSRWLockShared(&Ci().m_lock);
        return looping;
    }
    // The destruction has begun to keep callbacks from the host.
    bool CallbacksClosed() const
    {
        AcquireSRWLockShared(&Ci().m_lock);
        const bool closed = Ci().m_bCallbacksClosed;
        ReleaseSRWLockShared(&Ci().m_lock);
        return closed;
    }
    SRWLOCK& CiLock() const { return Ci().m_lock; }
    HANDLE WatchdogWake() const { return Ci().m_hWatchdogWake.Get(); }

private:
    CKelvoraBdaExt* m_;
};

namespace citest {

using testsupport::ContainsInOrder;
using sim::CiCall;

inline const std::string kEnable = "CKelvoraBdaExt::CI_EnableCI";

// The status record's layout: cbSize 0, tag 4/12/16, param 20, state 24, text 28.
inline uint32_t U32(const void* record, size_t offset)
{
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, 4);
    return v;
}
inline int32_t I32(const void* record, size_t offset) { return static_cast<int32_t>(U32(record, offset)); }
inline double F64(const void* record, size_t offset)
{
    double v;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, 8);
    return v;
}
inline uint8_t U8(const void* record, size_t offset) { return static_cast<const uint8_t*>(record)[offset]; }
// The UTF-16 text at offset, up to its NUL or `units`.
inline std::u16string Text16(const void* record, size_t offset, size_t units = 256)
{
    std::u16string text;
    for (size_t i = 0; i < units; ++i) {
        char16_t c;
        std::memcpy(&c, static_cast<const uint8_t*>(record) + offset + 2 * i, 2);
        if (c == 0) break;
        text.push_back(c);
    }
    return text;
}
template <class T>
bool AllZero(const T& record)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&record);
    for (size_t i = 0; i < sizeof(T); ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// A channel record of 1926 bytes: service id at 4, PMT PID at 344, the tag
// at 863 (double), 871 (32-bit) and 875 (byte).
struct Channel {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(1926, 0);

    Channel(uint16_t serviceId, uint16_t pmtPid, double tagValue = 0, uint32_t tagNumber = 0, uint8_t tagByte = 0)
    {
        std::memcpy(&bytes[4], &serviceId, 2);
        std::memcpy(&bytes[344], &pmtPid, 2);
        std::memcpy(&bytes[863], &tagValue, 8);
        std::memcpy(&bytes[871], &tagNumber, 4);
        bytes[875] = tagByte;
    }
    const ChannelRecord* Record() const { return reinterpret_cast<const ChannelRecord*>(bytes.data()); }
};

// A PMT section whose program number (bytes 3 and 4, big-endian) is given.
inline std::vector<uint8_t> Section(uint16_t programNumber, size_t length = 32)
{
    std::vector<uint8_t> s(length, 0x5A);
    s[0] = 0x02;
    if (length > 4) {
        s[3] = static_cast<uint8_t>(programNumber >> 8);
        s[4] = static_cast<uint8_t>(programNumber);
    }
    return s;
}

inline std::string TracedPointer(const void* p)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%p", p);
    return text;
}

inline std::vector<CiCall::Kind> Kinds(const std::vector<CiCall>& calls)
{
    std::vector<CiCall::Kind> kinds;
    for (const CiCall& c : calls) kinds.push_back(c.kind);
    return kinds;
}

// Waits up to `seconds` for the condition; true once it holds.
inline bool WaitFor(const std::function<bool()>& condition, double seconds = 30)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Sleep(2);
    }
    return true;
}

inline bool Released(const sim::RefCounted& object) { return object.RefCount() == 0 && object.OverReleases() == 0; }

struct CiWorld {
    testsupport::ComApartment com;
    testsupport::LoggingIni ini;
    // No devices: the discovery finds no launch filter.
    sim::SimDeviceEnum devEnum;
    sim::SimDeviceEnumRegistration devEnumRegistration{devEnum};
    sim::SimHost host;
    sim::SimTunerFilter tuner;
    sim::SimGraph graph{{&tuner}};
    sim::SimCiComponent component;
    std::unique_ptr<sim::SimCiRegistration> registration = std::make_unique<sim::SimCiRegistration>(component);

    // detailLogs: the detail log on as well.
    explicit CiWorld(bool detailLogs = false) : ini(true, detailLogs) { testsupport::StartProcessLog(ini); }

    void Unregister() { registration.reset(); }

    IBdaExtInterface* Create(IBdaExtHost* withHost)
    {
        testsupport::CreateParams params(withHost, &graph, &tuner);
        return CKelvoraBdaExt::Create(params.Get());
    }
    IBdaExtInterface* Create() { return Create(&host); }

    // An instance with the CI on and, unless told otherwise, the module ready.
    IBdaExtInterface* CreateEnabled(bool moduleReady = true)
    {
        IBdaExtInterface* instance = Create();
        EXPECT_NE(nullptr, instance);
        if (instance == nullptr) return nullptr;
        EXPECT_TRUE(instance->CI_EnableCI(1));
        if (moduleReady) {
            EXPECT_TRUE(component.SendStatus(3));
        }
        return instance;
    }

    // The traces since the log was set up, without its two opening lines.
    std::vector<std::string> Traces() const
    {
        std::vector<std::string> texts = ini.Texts();
        if (texts.size() >= 2) texts.erase(texts.begin(), texts.begin() + 2);
        return texts;
    }
};

inline void Destroy(IBdaExtInterface* instance)
{
    if (instance != nullptr) instance->ScalarDeletingDestructor(kBdaExtDeleteMemory);
}

}  // namespace citest

namespace citest {

// Collects the texts that OutputDebugStringA writes on any thread while it
// lives: the text travels in the exception the system raises for it, which a
// vectored handler sees first.
class DebugOutputCapture {
public:
    DebugOutputCapture()
    {
        Current() = this;
        m_handler = AddVectoredExceptionHandler(1, &Handler);
    }
    DebugOutputCapture(const DebugOutputCapture&) = delete;
    DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;
    ~DebugOutputCapture()
    {
        RemoveVectoredExceptionHandler(m_handler);
        Current() = nullptr;
    }

    std::vector<std::string> Texts() const
    {
        std::lock_guard lock(m_mutex);
        return m_texts;
    }

private:
    static DebugOutputCapture*& Current()
    {
        static DebugOutputCapture* current = nullptr;
        return current;
    }
    static LONG CALLBACK Handler(EXCEPTION_POINTERS* info)
    {
        constexpr DWORD kDbgPrintException = 0x40010006;
        const EXCEPTION_RECORD* record = info->ExceptionRecord;
        DebugOutputCapture* self = Current();
        if (self != nullptr && record->ExceptionCode == kDbgPrintException && record->NumberParameters >= 2) {
            const char* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
            const size_t length = static_cast<size_t>(record->ExceptionInformation[0]);
            std::string s(text, length);
            while (!s.empty() && s.back() == '\0') s.pop_back();
            std::lock_guard lock(self->m_mutex);
            self->m_texts.push_back(s);
        }
        return EXCEPTION_CONTINUE_SEARCH;
    }

    void* m_handler = nullptr;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_texts;
};

}  // namespace citest
