#include "core/KelvoraBdaExt.h"

#include <new>

#include "core/OfflineInfo.h"
#include "devices/KSDeviceList.h"
#include "base/OutOfMemoryError.h"
#include "diag/DbgTrace.h"
#include "diag/DetailLog.h"

using Microsoft::WRL::ComPtr;

// NOLINTNEXTLINE(bugprone-reserved-identifier): the linker defines this name
extern "C" IMAGE_DOS_HEADER __ImageBase;  // this module's load address, the handle sent with each command

IBdaExtInterface* CKelvoraBdaExt::Create(const BdaExtCreateParams* params)
{
    bool bSuccess = false;
    CKelvoraBdaExt* instance = nullptr;
    try {
        instance = new (std::nothrow) CKelvoraBdaExt(params->pHost, params->pGraph, params->pTunerFilter, &bSuccess);
    } catch (...) {
        // The constructor has released what it took; the host gets no instance.
        instance = nullptr;
    }
    if (instance == nullptr) {
        if (DetailOn()) CreationFailed("memory", E_OUTOFMEMORY);
        return nullptr;
    }
    if (!bSuccess) {
        instance->ScalarDeletingDestructor(kBdaExtDeleteMemory);
        return nullptr;
    }
    return instance;
}

void* CKelvoraBdaExt::ScalarDeletingDestructor(unsigned int flags)
{
    bool freeMemory = true;
    // cppcheck-suppress danglingLifetime ; only the destructor on the next line reads it
    m_pbFreeMemory = &freeMemory;
    this->~CKelvoraBdaExt();
    if ((flags & kBdaExtDeleteMemory) && freeMemory) ::operator delete(this);
    return this;
}

CKelvoraBdaExt::CKelvoraBdaExt(IBdaExtHost* pHost, IFilterGraph* pGraph, IBaseFilter* pTunerFilter, bool* pbSuccess)
    : m_pHost(pHost)
{
    *pbSuccess = false;
    if (pGraph == nullptr) {
        if (DetailOn()) CreationFailed("graph", E_POINTER);
        return;
    }
    if (pTunerFilter == nullptr) {
        if (DetailOn()) CreationFailed("tuner-filter", E_POINTER);
        return;
    }

    FillOfflineInfo(&m_Info);

    ComPtr<IBDA_Topology> topology;
    HRESULT hr = pTunerFilter->QueryInterface(IID_PPV_ARGS(&topology));
    if (FAILED(hr)) {
        if (DetailOn()) CreationFailed("IBDA_Topology", hr);
        return;
    }

    // A driver that answers success without a node has none to give.
    ComPtr<IUnknown> controlNode;
    hr = topology->GetControlNode(0, 1, 0, &controlNode);
    if (FAILED(hr) || controlNode == nullptr) {
        if (DetailOn()) CreationFailed(FAILED(hr) ? "GetControlNode" : "control-node", hr);
        return;
    }

    // Without the frequency filter the creation fails, once the rest of
    // the attach has run.
    hr = controlNode.As(&m_pFrequencyFilter);
    *pbSuccess = SUCCEEDED(hr);

    // The discovery's two device lists live until the constructor ends,
    // which releases every interface they took, whichever way it ends.
    CKSDeviceList receiverList;
    CKSDeviceList tunerList;
    m_pTunerfilter = pTunerFilter;
    DiscoverFilters(pGraph, pTunerFilter, receiverList, tunerList);

    // On the Z889 model the receiver is prepared and polled; whatever it
    // answers, the instance stays usable, at worst without remote control.
    if (m_bSupportsHWRemote) {
        try {
            m_pHWRC = std::make_unique<Z889HWRC>(m_pLaunchCIAPIfilter, m_pHost, &__ImageBase);
        } catch (const std::bad_alloc&) {
        }
        if (m_pHWRC) {
            m_pHWRC->SelectAP();
            m_pHWRC->SetPollInterval(KelvHWRC::kDefaultPollInterval);
            m_pHWRC->StartPolling();
        }
    }

    // Of the tuner's BDA interfaces only m_pFrequencyFilter stays held.
    controlNode.Reset();
    topology.Reset();
    if (!*pbSuccess && DetailOn()) CreationFailed("IBDA_FrequencyFilter", hr);
}

void CKelvoraBdaExt::CreationFailed(const char* missing, HRESULT hr)
{
    DetailLine("create failed missing=%s result=0x%08lX", missing, DetailResult(hr));
}

CKelvoraBdaExt::~CKelvoraBdaExt()
{
    // The poll thread has left the receiver once StopPolling returns; on
    // the poll thread itself (the host ends the instance inside SendCommand)
    // the thread frees the receiver once that call has returned.
    if (m_bSupportsHWRemote && m_pHWRC) {
        m_pHWRC->StopPolling();
        m_pHWRC->UnSelectAP();
        KelvHWRC::Destroy(std::move(m_pHWRC));
    }
    if (!m_ci.StopCIWatchdog() && m_pbFreeMemory != nullptr) *m_pbFreeMemory = false;
    m_pDiseqCommand.Reset();
    CKelvoraBdaExt::CI_EnableCI(false);
    // A filter asked for while the CI was off, or started behind a switch-off.
    m_ci.StopPmtFilter();
    if (!m_ci.EndCallbacks() && m_pbFreeMemory != nullptr) *m_pbFreeMemory = false;
    m_strLaunchCIAPIFilterDisplayName.clear();
    m_strLaunchCIAPIFilterDisplayName.shrink_to_fit();
    m_strCaptureFilterDisplayName.clear();
    m_strCaptureFilterDisplayName.shrink_to_fit();
    m_strTunerFilterDisplayName.clear();
    m_strTunerFilterDisplayName.shrink_to_fit();
    m_pFrequencyFilter.Reset();
    m_pDiseqCommand.Reset();
    // The CI component's interfaces went at the switch-off.
}

bool CKelvoraBdaExt::GetInfo(BdaExtOfflineInfo* info)
{
    if (info == nullptr) {
        DbgTrace("CKelvoraBdaExt::GetInfo Error: NULL pointer detected!");
        return false;
    }
    *info = m_Info;
    return true;
}

// The reserved slots are the host's; their arguments are never looked at.
void CKelvoraBdaExt::ReservedCall1() {}
void CKelvoraBdaExt::ReservedCall2() {}
bool CKelvoraBdaExt::ReservedQuery4() { return false; }
bool CKelvoraBdaExt::ReservedSwitch6(uint8_t value) { return value != 0; }
bool CKelvoraBdaExt::ReservedQuery13() { return false; }
bool CKelvoraBdaExt::ReservedQuery14() { return false; }
bool CKelvoraBdaExt::ReservedQuery15() { return false; }
bool CKelvoraBdaExt::ReservedQuery16() { return false; }

// The Common Interface: the slots and the component's callbacks forward to
// the CI session, which keeps the CI state.
bool CKelvoraBdaExt::CI_EnableCI(uint8_t enable)
{
    return m_ci.CI_EnableCI(enable != 0, m_strLaunchCIAPIFilterDisplayName, m_pLaunchCIAPIfilter);
}
bool CKelvoraBdaExt::CI_IsEnabled() { return m_ci.CI_IsEnabled(); }
HRESULT CKelvoraBdaExt::UpdateCIStatus(const CIStatusMsg* msg) { return m_ci.UpdateCIStatus(msg); }
void CKelvoraBdaExt::SetChannel(const ChannelRecord* record, int32_t count) { m_ci.SetChannel(record, count); }
void CKelvoraBdaExt::OnSectionData(const uint8_t* section, int32_t length) { m_ci.OnSectionData(section, length); }
// The host may end the instance inside the call; the detail line uses
// nothing of it.
bool CKelvoraBdaExt::CI_OpenMmi(int32_t slot)
{
    const bool ok = m_ci.Mmi().CI_OpenMmi(slot);
    if (DetailOn()) DetailLine("mmi open slot=%ld ok=%d", static_cast<long>(slot), ok ? 1 : 0);
    return ok;
}
bool CKelvoraBdaExt::CI_CloseMmi(int32_t slot)
{
    const bool ok = m_ci.Mmi().CI_CloseMmi(slot);
    if (DetailOn()) DetailLine("mmi close slot=%ld ok=%d", static_cast<long>(slot), ok ? 1 : 0);
    return ok;
}
bool CKelvoraBdaExt::CI_MmiAnswer(uint8_t slot, int32_t choice, const char16_t* answer)
{
    return m_ci.Mmi().CI_MmiAnswer(slot, choice, answer);
}
HRESULT CKelvoraBdaExt::UpdateMMI(const CIMMIObject* object) { return m_ci.Mmi().UpdateMMI(object); }
