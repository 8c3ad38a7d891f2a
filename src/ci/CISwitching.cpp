// Switching the Common Interface on and off, and the module's status.
#include <cstring>
#include <utility>

#include "ci/CallbacksInFlight.h"
#include "ci/CiFlags.h"
#include "ci/CiSession.h"
#include "diag/DbgTrace.h"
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

bool CCiSession::CI_EnableCI(bool enable, const std::string& launchDisplayName, IBaseFilter* launchFilter)
{
    DbgTrace("CKelvoraBdaExt::CI_EnableCI +, enable = %d", enable ? 1 : 0);
    const bool enabled = CI_IsEnabled();
    DbgTrace("CKelvoraBdaExt::CI_EnableCI m_bIsCiEnabled = %d", enabled ? 1 : 0);
    if (enabled == enable) return true;

    if (enable) {
        if (!SwitchOn(launchDisplayName, launchFilter)) return true;
    } else {
        SwitchOff();
    }
    DbgTrace("CKelvoraBdaExt::CI_EnableCI -");
    return true;
}

// False when a component exists already (another switch-on is under way).
bool CCiSession::SwitchOn(const std::string& launchDisplayName, IBaseFilter* launchFilter)
{
    bool present = false;
    {
        ExclusiveLock lock(m_lock);
        present = static_cast<bool>(m_pCIAPI);
    }
    if (present) return AlreadyInitialized();

    ComPtr<ICIAPI> api;
    CoCreateInstance(CLSID_CIAPI, nullptr, CLSCTX_INPROC_SERVER, IID_ICIAPI,
                     reinterpret_cast<void**>(api.GetAddressOf()));
    if (!api) return true;  // the CI stays off
    {
        ExclusiveLock lock(m_lock);
        present = static_cast<bool>(m_pCIAPI);
        if (!present) m_pCIAPI = api;
    }
    if (present) return AlreadyInitialized();  // ours was never launched; it just goes
    OutputDebugStringA("Create IID_ICIAPI succeeded!");

    api->RegisterMsgCallBack(m_pMsgCallBack);
    DbgTrace("CKelvoraBdaExt::CI_EnableCI m_strLaunchCIAPIFilterDisplayName = %s", launchDisplayName.c_str());
    DbgTrace("CKelvoraBdaExt::CI_EnableCI m_pLaunchCIAPIfilter = %p", static_cast<void*>(launchFilter));
    api->LaunchCIAPI(launchDisplayName.c_str(), launchFilter, 0);

    ComPtr<ICIMMIAPI> mmi;
    api.As(&mmi);
    bool registerOwed = false;
    uint32_t switchOffs = 0;
    {
        ExclusiveLock lock(m_lock);
        m_pCIMMIAPI = mmi;
        registerOwed = mmi && m_bMmiCallBackOwed;
        if (registerOwed) m_bMmiCallBackOwed = false;
        switchOffs = m_nSwitchOffs;
        m_bIsCiEnabled = true;
    }
    // The module was ready before its MMI interface was there.
    if (registerOwed) RegisterMmiCallBack(mmi, switchOffs, false, nullptr);
    return true;
}

bool CCiSession::AlreadyInitialized()
{
    DiagLog::Process().Write(L"m_pCIAPI is already initialized, skip CI_EnableCI(true)!");
    return false;
}

// Registers the MMI callback outside the lock, then starts the watchdog if
// asked. A switch-off that has passed meanwhile has unregistered the
// callback already, so the registration is undone and no watchdog starts:
// the component must not keep a callback into a session that is off (or
// gone). A callback's own frame tells whether the session was destroyed
// during the call; then the registration is undone all the same, touching
// nothing of the session.
void CCiSession::RegisterMmiCallBack(const ComPtr<ICIMMIAPI>& mmi, uint32_t switchOffs, bool startWatchdog,
                                     const CCallbackInFlight* inFlight)
{
    mmi->RegisterMMICallBack(m_pMmiCallBack);
    if (inFlight != nullptr && inFlight->Orphaned()) {
        // Its switch-off may have come before our registration took effect.
        mmi->RegisterMMICallBack(nullptr);
        return;
    }
    bool stands = false;
    {
        ExclusiveLock lock(m_lock);
        stands = m_nSwitchOffs == switchOffs;
        if (stands && startWatchdog) StartWatchdogLocked();
    }
    if (!stands) mmi->RegisterMMICallBack(nullptr);
}

void CCiSession::SwitchOff()
{
    ComPtr<ICIMMIAPI> mmi;
    ComPtr<ICIAPI> api;
    int32_t filter = -1;
    {
        ExclusiveLock lock(m_lock);
        // The filter goes out with the reset: one that a SetChannel on
        // another thread starts meanwhile is then the current filter of a CI
        // that is off, never one overwritten and forgotten.
        filter = std::exchange(m_nPmtFilter, -1);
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
        ++m_nSwitchOffs;
        // Moved out of the fields, so that the component sees one release
        // per interface: from here on no thread takes them up anew.
        mmi.Swap(m_pCIMMIAPI);
        api.Swap(m_pCIAPI);
    }
    StopSectionFilter(filter);
    // The loop ends within one pass; a switch-off does not wait for it.
    WakeWatchdog();

    if (mmi) {
        mmi->RegisterMMICallBack(nullptr);
        mmi.Reset();
    }
    if (api) {
        api->RegisterMsgCallBack(nullptr);
        api->CloseCI();
        api.Reset();
    }
}

HRESULT CCiSession::UpdateCIStatus(const CIStatusMsg* msg)
{
    CCallbackInFlight inFlight(m_nLife);
    IBdaExtHost* const host = m_pHost;
    CiStatusRecord status;  // NOLINT(cppcoreguidelines-pro-type-member-init): copied before the host sees it
    ComPtr<ICIMMIAPI> mmi;
    uint32_t switchOffs = 0;
    bool noComponent = false;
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
                return S_OK;
            case CI_STATUS_MODULE_READY:
                m_CiStatus.state = 2;
                std::memcpy(m_CiStatus.text, kModuleReadyText, sizeof(kModuleReadyText));
                mmi = m_pCIMMIAPI;
                switchOffs = m_nSwitchOffs;
                // The MMI callback first, then the watchdog; without the
                // interface the registration is owed to the switch-on.
                if (!mmi) {
                    m_bMmiCallBackOwed = true;
                    StartWatchdogLocked();
                }
                break;
            default:
                break;
            }
            status = m_CiStatus;
        }
    }
    if (noComponent) {
        OutputDebugStringA("UpdateCIStatus(): error: m_pCIAPI is NULL");
        return E_POINTER;
    }
    if (mmi) {
        RegisterMmiCallBack(mmi, switchOffs, true, &inFlight);
        // Destroyed meanwhile: on this thread, from a host call inside the
        // component's, or on another that gave up waiting for this one.
        if (inFlight.Orphaned()) return S_OK;
        mmi.Reset();
    }
    if (host != nullptr && OpenForHostCall(inFlight)) host->OnCiStatus(&status);
    return S_OK;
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
