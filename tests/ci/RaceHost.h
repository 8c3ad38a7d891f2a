// What the forced-order and randomized CI tests share: a recording host that
// can run a hook inside its calls and notes the calls that come after the
// test declared the instance gone, the books of the host's section filters,
// and the process's loader lock, held as a host holds it while its own DLL
// unloads.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "sim/SimHost.h"

namespace citest {

class HookedHost : public sim::SimHost {
public:
    enum Call { StartFilter, StopFilter, Menu, Enquiry, Status, Command };
    using Hook = std::function<void(Call)>;

    // Runs inside every call after it is recorded; null removes it.
    void SetHook(Hook hook)
    {
        std::lock_guard lock(m_hookMutex);
        m_hook = std::move(hook);
    }
    // From now on every call counts as one after destruction, until Live.
    void Gone() { m_gone = true; }
    void Live() { m_gone = false; }
    int CallsAfterGone() const { return m_callsAfterGone.load(); }

    int32_t StartSectionFilter(uint16_t pmtPid, uint16_t programNumber) override
    {
        const bool late = m_gone;
        const int32_t handle = SimHost::StartSectionFilter(pmtPid, programNumber);
        Run(StartFilter, late);
        return handle;
    }
    void StopSectionFilter(int32_t handle) override
    {
        const bool late = m_gone;
        SimHost::StopSectionFilter(handle);
        Run(StopFilter, late);
    }
    void ShowMmiMenu(const MmiMenuRecord* menu) override
    {
        const bool late = m_gone;
        SimHost::ShowMmiMenu(menu);
        Run(Menu, late);
    }
    void ShowMmiEnquiry(const MmiEnquiryRecord* enquiry) override
    {
        const bool late = m_gone;
        SimHost::ShowMmiEnquiry(enquiry);
        Run(Enquiry, late);
    }
    void OnCiStatus(const CiStatusRecord* status) override
    {
        const bool late = m_gone;
        SimHost::OnCiStatus(status);
        Run(Status, late);
    }
    void SendCommand(const char* commandName, void* hModule) override
    {
        const bool late = m_gone;
        SimHost::SendCommand(commandName, hModule);
        Run(Command, late);
    }

private:
    // `late`: the call came in after Gone.
    void Run(Call call, bool late)
    {
        if (late) ++m_callsAfterGone;
        Hook hook;
        {
            std::lock_guard lock(m_hookMutex);
            hook = m_hook;
        }
        if (hook) hook(call);
    }

    std::mutex m_hookMutex;
    Hook m_hook;
    std::atomic<bool> m_gone{false};
    std::atomic<int> m_callsAfterGone{0};
};

// The host's section filters as its calls tell them.
struct FilterBooks {
    std::map<int32_t, int> starts, stops;
    std::set<int32_t> running;
    bool stopOfUnknown = false;

    explicit FilterBooks(const std::vector<sim::SimHost::SectionFilterCall>& calls)
    {
        for (const sim::SimHost::SectionFilterCall& c : calls) {
            if (c.start) {
                ++starts[c.handle];
                running.insert(c.handle);
            } else {
                ++stops[c.handle];
                if (running.erase(c.handle) == 0) stopOfUnknown = true;
            }
        }
    }
    // Every filter started was stopped exactly once, and nothing else was.
    bool EachStoppedOnce() const
    {
        if (stopOfUnknown) return false;
        for (const auto& [handle, count] : starts)
            if (count != 1 || stops.count(handle) == 0 || stops.at(handle) != 1) return false;
        return stops.size() == starts.size();
    }
};

// The process's loader lock, taken by the constructor's thread; the
// destructor (on the same thread) lets it go. Threads cannot start or end
// meanwhile.
class LoaderLock {
public:
    LoaderLock()
    {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        m_lock = reinterpret_cast<LockFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrLockLoaderLock")));
        m_unlock = reinterpret_cast<UnlockFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrUnlockLoaderLock")));
        ULONG disposition = 0;
        if (m_lock != nullptr && m_unlock != nullptr && m_lock(0, &disposition, &m_cookie) == 0) m_held = true;
    }
    LoaderLock(const LoaderLock&) = delete;
    LoaderLock& operator=(const LoaderLock&) = delete;
    ~LoaderLock() { Unlock(); }

    bool Held() const { return m_held; }
    void Unlock()
    {
        if (m_held) m_unlock(0, m_cookie);
        m_held = false;
    }

private:
    using LockFn = LONG(NTAPI*)(ULONG, ULONG*, ULONG_PTR*);
    using UnlockFn = LONG(NTAPI*)(ULONG, ULONG_PTR);
    LockFn m_lock = nullptr;
    UnlockFn m_unlock = nullptr;
    ULONG_PTR m_cookie = 0;
    bool m_held = false;
};

}  // namespace citest
