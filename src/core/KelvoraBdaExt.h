// The extension instance: one per tuner the host attaches. The host sees it
// through IBdaExtInterface; the CI component calls it back through the other
// two bases.
#pragma once

#include <windows.h>
#include <bdaiface.h>
#include <strmif.h>
#include <wrl/client.h>

#include <cstdint>
#include <memory>
#include <string>

#include "BdaExt.h"
#include "ci/CIApi.h"
#include "base/UniqueHandle.h"
#include "ci/CiSession.h"
#include "remote/Z889HWRC.h"

class CKSDeviceList;

class CKelvoraBdaExt final : public IBdaExtInterface, public ICIMsgCallBack, public ICIMMICallBack {
public:
    // The instance factory: null when the tuner cannot be served or memory
    // ran out. Never lets an exception out.
    static IBdaExtInterface* Create(const BdaExtCreateParams* params);

    // IBdaExtInterface
    bool GetInfo(BdaExtOfflineInfo* info) override;
    void ReservedCall1() override;
    void ReservedCall2() override;
    void SetChannel(const ChannelRecord* record, int32_t count) override;
    bool ReservedQuery4() override;
    bool DoDiseqCommand(BdaExtDiseqCommand* command) override;
    bool ReservedSwitch6(uint8_t value) override;
    bool CI_EnableCI(uint8_t enable) override;
    bool CI_IsEnabled() override;
    bool CI_OpenMmi(int32_t slot) override;
    bool CI_CloseMmi(int32_t slot) override;
    bool CI_MmiAnswer(uint8_t slot, int32_t choice, const char16_t* answer) override;
    void OnSectionData(const uint8_t* section, int32_t length) override;
    bool ReservedQuery13() override;
    bool ReservedQuery14() override;
    bool ReservedQuery15() override;
    bool ReservedQuery16() override;
    void* ScalarDeletingDestructor(unsigned int flags) override;

    // ICIMsgCallBack
    HRESULT UpdateCIStatus(const CIStatusMsg* msg) override;

    // ICIMMICallBack
    HRESULT UpdateMMI(const CIMMIObject* object) override;

private:
    friend class KelvoraBdaExtProbe;  // tests look at the fields

    CKelvoraBdaExt(IBdaExtHost* pHost, IFilterGraph* pGraph, IBaseFilter* pTunerFilter, bool* pbSuccess);
    ~CKelvoraBdaExt();
    CKelvoraBdaExt(const CKelvoraBdaExt&) = delete;
    CKelvoraBdaExt& operator=(const CKelvoraBdaExt&) = delete;
    // The detail line of a creation that returns no instance.
    static void CreationFailed(const char* missing, HRESULT hr);

    // Walks the host's graph and the system's device lists for the filters of
    // this tuner; runs once, inside the constructor, which owns the two lists.
    void DiscoverFilters(IFilterGraph* pGraph, IBaseFilter* pTunerFilter, CKSDeviceList& receiverList,
                         CKSDeviceList& tunerList);
    HRESULT FindCaptureFilterByTunerFilter(IFilterGraph* pGraph, IBaseFilter* pTunerFilter, LONG& bFoundCapture,
                                           IBaseFilter*& ppCaptureFilter, char (&szCaptureFilterName)[128]);

    BdaExtOfflineInfo m_Info{};
    IBdaExtHost* m_pHost = nullptr;                                // not owned
    Microsoft::WRL::ComPtr<IBDA_FrequencyFilter> m_pFrequencyFilter;
    Microsoft::WRL::ComPtr<IBDA_DiseqCommand> m_pDiseqCommand;
    SRWLOCK m_diseqLock = SRWLOCK_INIT;                            // serialises DiSEqC requests
    // The Common Interface: the component's interfaces, its flags and
    // records, the CA PMT, the MMI dialogue and the watchdog.
    CCiSession m_ci{m_pHost, this, this};
    // Set by the deletion: the destruction clears it when a watchdog thread
    // that never ended may still touch this memory.
    bool* m_pbFreeMemory = nullptr;
    LONG m_bFoundCorrespondingCaptureFilter = 0;
    LONG m_bSameTunerCaptureFilter = 0;
    IBaseFilter* m_pTunerfilter = nullptr;                         // not owned
    char m_szTunerFilterName[128] = {};
    std::string m_strTunerFilterDisplayName;
    IBaseFilter* m_pCapturefilter = nullptr;                       // not owned
    char m_szCaptureFilterName[128] = {};
    std::string m_strCaptureFilterDisplayName;
    std::string m_strLaunchCIAPIFilterDisplayName;
    IBaseFilter* m_pLaunchCIAPIfilter = nullptr;                   // not owned
    // The Z889 receiver, on the Z889 model only; built on the launch filter,
    // it is given the host object and the module handle.
    std::unique_ptr<Z889HWRC> m_pHWRC;
    LONG m_bSupportsHWRemote = 0;
};
