// A fresh simulated CI component for every creation, as the vendor's
// in-process server gives one: switching the CI off and on again leaves the
// old component closed beside the new one, so that a test can look at each
// after the fact. Registered in place of the component's class in the
// calling thread's apartment (Registration), as SimCiRegistration does for
// a single component.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/SimCiComponent.h"

namespace sim {

class SimCiComponents : public SimComObject<IClassFactory> {
public:
    using CallHook = std::function<void(SimCiComponent&, const CiCall&)>;

    // Every component made from now on calls this from its call hook.
    void SetCallHook(CallHook hook);
    // Runs inside CreateInstance, before the new component is handed out.
    void SetCreateHook(std::function<void(SimCiComponent&)> hook);

    // In the order of their creation; they live until Clear.
    std::vector<SimCiComponent*> All() const;
    // The last one made, or null.
    SimCiComponent* Latest() const;
    // Frees them all: only once nothing can call them any more.
    void Clear();

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

    class Registration {
    public:
        explicit Registration(SimCiComponents& components);
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration();
        HRESULT Result() const { return m_result; }

    private:
        DWORD m_cookie = 0;
        HRESULT m_result = E_FAIL;
    };

private:
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<SimCiComponent>> m_components;
    CallHook m_callHook;
    std::function<void(SimCiComponent&)> m_createHook;
};

// The calls of the kinds that switch a component (registrations, launch,
// close) that it got after its first CloseCI.
int SwitchCallsAfterClose(const SimCiComponent& component);
// Launched and not closed.
bool IsOpen(const SimCiComponent& component);

}  // namespace sim
