// Switching the Common Interface on and off, and the module's status.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

#include "ci/CallbacksInFlight.h"
#include "ci/CiFlags.h"
#include "ci/CiSession.h"
#include "diag/DbgSync.h"
#include "diag/DbgTrace.h"
#include "diag/DetailLog.h"
#include "diag/DiagLog.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr char16_t kModuleReadyText[] = u"CI module initialization OK.";

}  // namespace

CCiSession::CCiSession(IBdaExtHost* pHost, ICIMsgCallBack* pMsgCallBack, ICIMMICallBack* pMmiCallBack)
    : m_pHost(pHost), m_pMsgCallBack(pMsgCallBack), m_pMmiCallBack(pMmiCallBack)
{
    // The watchdog's wake event comes with its first thread: most instances
    // never start one, and a creation makes no kernel object it needs not.
}

bool CCiSession::CI_IsEnabled() const
{
    ExclusiveLock lock(m_lock);
    return m_bIsCiEnabled;
}

// The switch is decided and begun under one lock, against every other
// switch: a switch-on claims the component's switching calls, a switch-off
// takes the component out of the fields. Neither waits for another thread.
bool CCiSession::CI_EnableCI(bool enable, const std::string& launchDisplayName, IBaseFilter* launchFilter)
{
    DbgTrace("CKelvoraBdaExt::CI_EnableCI +, enable = %d", enable ? 1 : 0);
    SwitchClaim claim;
    TakenComponent taken;
    bool enabled = false;
    enum class Step { None, Skip, On, Off } step = Step::None;
    {
        ExclusiveLock lock(m_lock);
        enabled = m_bIsCiEnabled;
        if (enabled == enable) {
            step = Step::None;
        } else if (enable) {
            // Off, but a switch-on is still launching its component.
            step = m_pSwitchClaim != nullptr || m_pCIAPI ? Step::Skip : Step::On;
            if (step == Step::On) m_pSwitchClaim = &claim;
        } else {
            step = Step::Off;
            TakeComponentLocked(taken);
        }
    }
    DbgTrace("CKelvoraBdaExt::CI_EnableCI m_bIsCiEnabled = %d", enabled ? 1 : 0);
    switch (step) {
    case Step::None: return true;
    case Step::Skip:
        DiagLog::Process().Write(L"m_pCIAPI is already initialized, skip CI_EnableCI(true)!");
        return true;
    case Step::On: SwitchOn(claim, launchDisplayName, launchFilter); break;
    case Step::Off: SwitchOff(taken); break;
    }
    DbgTrace("CKelvoraBdaExt::CI_EnableCI -");
    return true;
}

void CCiSession::SwitchOn(SwitchClaim& claim, const std::string& launchDisplayName, IBaseFilter* launchFilter)
{
    ComPtr<ICIAPI> api;
    const HRESULT created = CoCreateInstance(CLSID_CIAPI, nullptr, CLSCTX_INPROC_SERVER, IID_ICIAPI,
                                             reinterpret_cast<void**>(api.GetAddressOf()));
    {
        ExclusiveLock lock(m_lock);
        m_pCIAPI = api;
        if (!api) m_pSwitchClaim = nullptr;  // the CI stays off
    }
    if (!api) {
        if (DetailOn()) DetailLine("ci create failed result=0x%08lX", DetailResult(FAILED(created) ? created : E_POINTER));
        return;
    }
    DebugOutput("Create IID_ICIAPI succeeded!");

    api->RegisterMsgCallBack(m_pMsgCallBack);
    DbgTrace("CKelvoraBdaExt::CI_EnableCI m_strLaunchCIAPIFilterDisplayName = %s", launchDisplayName.c_str());
    DbgTrace("CKelvoraBdaExt::CI_EnableCI m_pLaunchCIAPIfilter = %p", static_cast<void*>(launchFilter));
    const HRESULT launched = api->LaunchCIAPI(launchDisplayName.c_str(), launchFilter, 0);
    if (DetailOn())
        DetailLine("ci launch path=%s result=0x%08lX",
                   DetailQuoted(launchDisplayName.c_str(), launchDisplayName.size(), kDetailPathChars).c_str(),
                   DetailResult(launched));

    ComPtr<ICIMMIAPI> mmi;
    api.As(&mmi);
    {
        ExclusiveLock lock(m_lock);
        m_pCIMMIAPI = mmi;
        m_bIsCiEnabled = true;
    }
    // A module-ready message during the launch owed its registration to this claim.
    RegisterMmiCallBack(claim, mmi, api, false, nullptr);
}

// Makes the MMI callback registrations owed to the claim, one after the
// other, then lets the claim go (and starts the watchdog if asked). A
// switch-off that has taken the component meanwhile left its close to this
// thread, which makes it once its own call has returned; one made inside
// that call, on this thread, has closed it already, before the registration
// took effect, which is then undone. The component's calls go through the
// references of this thread, so that they are made also once the callback's
// own frame tells that the session was destroyed during the call (on this
// thread, or on another that gave up waiting), touching nothing of it.
void CCiSession::RegisterMmiCallBack(SwitchClaim& claim, const ComPtr<ICIMMIAPI>& mmi, const ComPtr<ICIAPI>& api,
                                     bool startWatchdog, const CCallbackInFlight* inFlight)
{
    for (;;) {
        {
            ExclusiveLock lock(m_lock);
            if (m_pSwitchClaim != &claim) break;  // a switch-off has taken the component
            if (!mmi || !m_bMmiCallBackOwed) {
                m_pSwitchClaim = nullptr;
                if (startWatchdog) StartWatchdogLocked();
                return;
            }
            m_bMmiCallBackOwed = false;
        }
        mmi->RegisterMMICallBack(m_pMmiCallBack);
        if (inFlight != nullptr && inFlight->Orphaned()) {
            if (claim.closeOwed)
                Close(mmi, api);
            else
                mmi->RegisterMMICallBack(nullptr);  // its switch-off may have come before it took effect
            return;
        }
    }
    if (claim.closeOwed)
        Close(mmi, api);
    else if (claim.closedInside && mmi)
        mmi->RegisterMMICallBack(nullptr);
}

void CCiSession::TakeComponentLocked(TakenComponent& taken)
{
    // The filter goes out with the reset: one that a SetChannel on another
    // thread starts meanwhile is then the current filter of a CI that is
    // off, never one overwritten and forgotten.
    taken.filter = std::exchange(m_nPmtFilter, -1);
    m_bIsCiEnabled = false;
    m_lWatchdogRun = 0;
    m_lWatchdogStopped = 1;
    m_bPmtArmed = true;
    // cppcheck-suppress memsetClassFloat ; the doubles are IEEE 754, whose zero bytes are 0.0
    std::memset(&m_Channel, 0, sizeof(m_Channel));
    // cppcheck-suppress memsetClassFloat ; the doubles are IEEE 754, whose zero bytes are 0.0
    std::memset(&m_CiStatus, 0, sizeof(m_CiStatus));
    m_Mmi.ResetLocked();
    m_bMmiCallBackOwed = false;
    // Moved out of the fields, so that the component sees one release per
    // interface: from here on no thread takes them up anew.
    taken.mmi.Swap(m_pCIMMIAPI);
    taken.api.Swap(m_pCIAPI);
    // A thread still making its switching calls on the component closes it
    // after them, with references of its own; this thread closes it unless
    // it is that thread itself, inside one of those calls.
    taken.close = true;
    if (SwitchClaim* claim = std::exchange(m_pSwitchClaim, nullptr)) {
        if (claim->threadId == GetCurrentThreadId()) {
            claim->closedInside = true;
        } else {
            claim->closeOwed = true;
            taken.close = false;
        }
    }
    if (DetailOn()) m_SectionTally.Flush(taken.ignored);
}

void CCiSession::SwitchOff(TakenComponent& taken)
{
    WriteSectionLines(taken.ignored);
    StopSectionFilter(taken.filter);
    // The loop ends within one pass; a switch-off does not wait for it.
    WakeWatchdog();
    if (taken.close) Close(taken.mmi, taken.api);
    taken.mmi.Reset();
    taken.api.Reset();
}

void CCiSession::Close(const ComPtr<ICIMMIAPI>& mmi, const ComPtr<ICIAPI>& api)
{
    if (mmi) mmi->RegisterMMICallBack(nullptr);
    if (api) {
        api->RegisterMsgCallBack(nullptr);
        api->CloseCI();
    }
}

HRESULT CCiSession::UpdateCIStatus(const CIStatusMsg* msg)
{
    // No record: refused before anything is touched.
    if (msg == nullptr) return E_POINTER;
    CCallbackInFlight inFlight(m_nLife);
    IBdaExtHost* const host = m_pHost;
    CiStatusRecord status;  // NOLINT(cppcoreguidelines-pro-type-member-init): copied before the host sees it
    SwitchClaim claim;
    ComPtr<ICIMMIAPI> mmi;
    ComPtr<ICIAPI> api;
    bool noComponent = false;
    bool nameOnly = false;
    {
        ExclusiveLock lock(m_lock);
        m_CiStatus.cbSize = sizeof(CiStatusRecord);
        WriteChannelTag(m_CiStatus, m_ChannelTag);
        m_CiStatus.param = msg->param;
        if (!m_pCIAPI) {
            noComponent = true;  // told below, without the lock
        } else {
            switch (msg->type) {
            case CI_STATUS_MODULE_REMOVED:
                m_CiStatus.state = 0;
                m_Mmi.OnModuleRemovedLocked();
                break;
            case CI_STATUS_MODULE_INSERTED:
                m_CiStatus.state = 1;
                break;
            case CI_STATUS_MODULE_NAME:
                nameOnly = true;  // never passed on
                break;
            case CI_STATUS_MODULE_READY:
                m_CiStatus.state = 2;
                std::memcpy(m_CiStatus.text, kModuleReadyText, sizeof(kModuleReadyText));
                // The MMI callback first, then the watchdog. Without the
                // interface, or while another thread makes the switching
                // calls, the registration is owed to the one that makes them.
                m_bMmiCallBackOwed = true;
                if (m_pCIMMIAPI && m_pSwitchClaim == nullptr) {
                    m_pSwitchClaim = &claim;
                    mmi = m_pCIMMIAPI;
                    api = m_pCIAPI;
                } else {
                    StartWatchdogLocked();
                }
                break;
            default:
                break;
            }
            status = m_CiStatus;
        }
    }
    if (nameOnly) {
        if (DetailOn()) StatusDetail(msg, nullptr, "module-name");
        return S_OK;
    }
    if (noComponent) {
        if (DetailOn()) StatusDetail(msg, nullptr, "no-component");
        DebugOutput("UpdateCIStatus(): error: m_pCIAPI is NULL");
        return E_POINTER;
    }
    if (mmi) {
        RegisterMmiCallBack(claim, mmi, api, true, &inFlight);
        // Destroyed meanwhile: on this thread, from a host call inside the
        // component's, or on another that gave up waiting for this one.
        if (inFlight.Orphaned()) return S_OK;
        mmi.Reset();
        api.Reset();
    }
    const bool shown = host != nullptr && OpenForHostCall(inFlight);
    // The component's message and the copy alone: once the host call is
    // reached, nothing of the session may be touched.
    if (DetailOn()) StatusDetail(msg, shown ? &status : nullptr, "closed");
    if (shown) host->OnCiStatus(&status);
    return S_OK;
}

// A status message as it came and what the host is shown of it (nothing
// when `shown` is null, for the reason given).
void CCiSession::StatusDetail(const CIStatusMsg* msg, const CiStatusRecord* shown, const char* reason)
{
    char name[sizeof(" name=") + diag::QuotedCapacity(kDetailTextChars)] = "";
    if (msg->type == CI_STATUS_MODULE_NAME)
        snprintf(name, sizeof(name), " name=%s",
                 DetailQuoted(msg->szModuleName, kDetailTextChars + 1, kDetailTextChars).c_str());
    if (shown != nullptr)
        DetailLine("ci status type=%u param=%u%s host=shown state=%lu text=%s", static_cast<unsigned>(msg->type),
                   static_cast<unsigned>(msg->param), name, static_cast<unsigned long>(shown->state),
                   DetailQuoted(shown->text, std::size(shown->text), kDetailTextChars).c_str());
    else
        DetailLine("ci status type=%u param=%u%s host=not-shown reason=%s", static_cast<unsigned>(msg->type),
                   static_cast<unsigned>(msg->param), name, reason);
}

bool CCiSession::OpenForHostCall(CCallbackInFlight& inFlight) const
{
    ExclusiveLock lock(m_lock);
    if (m_bCallbacksClosed) return false;
    inFlight.ReachHostCall();
    return true;
}

ComPtr<ICIMMIAPI> CCiSession::MmiInterface()
{
    ExclusiveLock lock(m_lock);
    return m_pCIMMIAPI;
}
