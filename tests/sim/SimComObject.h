// The base of every simulated COM object: it answers QueryInterface for the
// interfaces it is built from (each can be switched off), and it counts its
// references so that a test can prove the plug-in took and gave back exactly
// what it should.
//
// A simulated object is owned by the test (or by another simulation), never
// by its reference count: it is not freed when the count reaches 0, and a
// Release at 0 is recorded as an over-release instead of being undone.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

namespace sim {

struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const { return memcmp(&a, &b, sizeof(GUID)) < 0; }
};

// The counting part, apart from the interfaces, so tests can hold it by base.
class RefCounted {
public:
    LONG RefCount() const { return m_refs.load(); }
    LONG OverReleases() const { return m_overReleases.load(); }

protected:
    ULONG AddRefImpl() { return static_cast<ULONG>(++m_refs); }
    ULONG ReleaseImpl()
    {
        LONG current = m_refs.load();
        while (true) {
            if (current <= 0) {
                ++m_overReleases;
                return 0;
            }
            if (m_refs.compare_exchange_weak(current, current - 1)) return static_cast<ULONG>(current - 1);
        }
    }

private:
    std::atomic<LONG> m_refs{0};
    std::atomic<LONG> m_overReleases{0};
};

template <class... Interfaces>
class SimComObject : public RefCounted, public Interfaces... {
public:
    SimComObject() = default;
    SimComObject(const SimComObject&) = delete;
    SimComObject& operator=(const SimComObject&) = delete;
    virtual ~SimComObject() = default;

    // Makes QueryInterface refuse this interface (or offer it again).
    void Refuse(REFIID iid, bool refuse = true)
    {
        std::lock_guard lock(m_mutex);
        if (refuse)
            m_refused.insert(iid);
        else
            m_refused.erase(iid);
    }

    // How many times QueryInterface was asked for this interface.
    int QueryCount(REFIID iid) const
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_queried.find(iid);
        return found != m_queried.end() ? found->second : 0;
    }

    // IUnknown as the plug-in sees it, first interface first.
    IUnknown* Unknown() { return static_cast<FirstInterface*>(this); }

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        {
            std::lock_guard lock(m_mutex);
            ++m_queried[iid];
            if (m_refused.count(iid) != 0) return E_NOINTERFACE;
        }
        if (IsEqualIID(iid, IID_IUnknown))
            *out = Unknown();
        else if (!((TryInterface<Interfaces>(iid, out)) || ...))
            *out = FindExtraInterface(iid);
        if (*out == nullptr) return E_NOINTERFACE;
        AddRefImpl();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return AddRefImpl(); }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseImpl(); }

protected:
    // Base interfaces of the listed ones (IPersist of IBaseFilter, say).
    virtual void* FindExtraInterface(REFIID) { return nullptr; }

private:
    using FirstInterface = std::tuple_element_t<0, std::tuple<Interfaces...>>;

    template <class I>
    bool TryInterface(REFIID iid, void** out)
    {
        if (!IsEqualIID(iid, __uuidof(I))) return false;
        *out = static_cast<I*>(this);
        return true;
    }

    mutable std::mutex m_mutex;
    std::set<GUID, GuidLess> m_refused;
    // A count for each interface asked for: a long run (the benchmark's)
    // neither grows it nor allocates once each interface has been asked.
    std::map<GUID, int, GuidLess> m_queried;
};

}  // namespace sim
