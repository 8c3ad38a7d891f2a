/*
 * Makes and keeps simulated CI components behind a COM class factory. CreateInstance builds one,
 * wires in the current hooks, stores it and hands out the requested interface, while tests look at
 * the stored ones through raw pointers. One mutex guards the list and both hooks, and hooks run
 * outside it. A Registration must not outlive the factory it registers.
 */
#include "sim/SimCiComponents.h"

#include <algorithm>

namespace sim {

void SimCiComponents::SetCallHook(CallHook hook)
{
    std::lock_guard lock(m_mutex);
    m_callHook = std::move(hook);
}

void SimCiComponents::SetCreateHook(std::function<void(SimCiComponent&)> hook)
{
    std::lock_guard lock(m_mutex);
    m_createHook = std::move(hook);
}

std::vector<SimCiComponent*> SimCiComponents::All() const
{
    std::lock_guard lock(m_mutex);
    std::vector<SimCiComponent*> all;
    for (const std::unique_ptr<SimCiComponent>& c : m_components) all.push_back(c.get());
    return all;
}

SimCiComponent* SimCiComponents::Latest() const
{
    std::lock_guard lock(m_mutex);
    return m_components.empty() ? nullptr : m_components.back().get();
}

void SimCiComponents::Clear()
{
    // Swapping the list out lets the components be destroyed after the lock is released.
    std::vector<std::unique_ptr<SimCiComponent>> gone;
    {
        std::lock_guard lock(m_mutex);
        gone.swap(m_components);
    }
}

STDMETHODIMP SimCiComponents::CreateInstance(IUnknown* outer, REFIID iid, void** out)
{
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto component = std::make_unique<SimCiComponent>();
    SimCiComponent* made = component.get();
    made->CountCreation();
    std::function<void(SimCiComponent&)> createHook;
    {
        std::lock_guard lock(m_mutex);
        if (m_callHook) {
            // The lambda keeps its own copy, so calls need no lock and a later SetCallHook leaves
            // this component's hook as it is.
            CallHook hook = m_callHook;
            made->SetCallHook([made, hook](const CiCall& call) { hook(*made, call); });
        }
        createHook = m_createHook;
        // Stored before the create hook runs, so Latest() called there already finds it; made
        // stays valid because only the owning pointer moves.
        m_components.push_back(std::move(component));
    }
    if (createHook) createHook(*made);
    // If this fails, the component still stays in the list.
    return made->QueryInterface(iid, out);
}

SimCiComponents::Registration::Registration(SimCiComponents& components)
{
    m_result = CoRegisterClassObject(kClsidCiApi, components.Unknown(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                     &m_cookie);
}

SimCiComponents::Registration::~Registration()
{
    if (SUCCEEDED(m_result)) CoRevokeClassObject(m_cookie);
}

int SwitchCallsAfterClose(const SimCiComponent& component)
{
    const std::vector<CiCall> calls = component.Calls();
    const auto close = std::find_if(calls.begin(), calls.end(), [](const CiCall& c) { return c.kind == CiCall::CloseCI; });
    if (close == calls.end()) return 0;
    // Launch, close, launch, close gives 2: the first close is skipped, the second counts.
    return static_cast<int>(std::count_if(close + 1, calls.end(), [](const CiCall& c) {
        return c.kind == CiCall::RegisterMsgCallBack || c.kind == CiCall::RegisterMMICallBack ||
               c.kind == CiCall::LaunchCIAPI || c.kind == CiCall::CloseCI;
    }));
}

bool IsOpen(const SimCiComponent& component)
{
    // Order is ignored: a component launched again after a close still counts as not open.
    return !component.Calls(CiCall::LaunchCIAPI).empty() && component.Calls(CiCall::CloseCI).empty();
}

}  // namespace sim
