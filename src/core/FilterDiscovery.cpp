// Finding the tuner's capture filter, the filter on which the CI component is
// launched, and the Z889 model, once per instance at attach.
#include <wrl/client.h>

#include <string>

#include "core/KelvoraBdaExt.h"
#include "devices/AnsiText.h"
#include "devices/DeviceCategories.h"
#include "devices/DeviceFinder.h"
#include "devices/DevicePath.h"
#include "devices/KSDeviceList.h"
#include "diag/DbgTrace.h"

using Microsoft::WRL::ComPtr;

namespace {

// All the vendor's kinds: its PCI and PCIe cards and its USB devices.
constexpr ULONG kVendorDevices = 0x7FFF;

// Walks a filled list for the first entry whose friendly name is `name`;
// true with that entry's device path when one is found. The name is
// converted once, at the first entry, after that entry's reads: a conversion
// that fails stops the walk where it always did.
bool FindEntryNamed(CKSDeviceList& list, const char (&name)[kFilterNameSize], std::string& path)
{
    UniqueBstr friendlyName;
    UniqueBstr converted;
    for (ULONG i = 0; i < list.m_ulDeviceCount; ++i) {
        list.SelectDevice(i);
        // Emptied first, so that a read that fails can never leave the
        // previous entry's values to be compared.
        friendlyName.Reset();
        path.clear();
        list.GetFriendlyName(list.m_ulSelectedDevice, friendlyName);
        list.GetDisplayName(list.m_ulSelectedDevice, path);
        if (converted.Get() == nullptr) converted = AnsiToBstr(name, kFilterNameSize);
        if (BstrNamesEqual(friendlyName.Get(), converted.Get())) return true;
    }
    path.clear();
    return false;
}

}  // namespace

void CKelvoraBdaExt::DiscoverFilters(IFilterGraph* pGraph, IBaseFilter* pTunerFilter, CKSDeviceList& receiverList,
                                     CKSDeviceList& tunerList)
{
    std::string path;

    CDeviceFinder::FindFilterFriendlyName(pTunerFilter, m_szTunerFilterName);
    FindCaptureFilterByTunerFilter(pGraph, pTunerFilter, m_bFoundCorrespondingCaptureFilter, m_pCapturefilter,
                                   m_szCaptureFilterName);
    DbgTrace("CKelvoraBdaExt::CKelvoraBdaExt m_bFoundCorrespondingCaptureFilter = %s, m_pCapturefilter = %p",
             m_bFoundCorrespondingCaptureFilter ? "TRUE" : "FALSE", static_cast<void*>(m_pCapturefilter));

    if (m_bFoundCorrespondingCaptureFilter) {
        CDeviceFinder::EnumDevices(kBdaReceiverComponentCategory, kVendorDevices, &receiverList);
        if (FindEntryNamed(receiverList, m_szCaptureFilterName, path)) {
            m_strCaptureFilterDisplayName = path;
            DbgTrace("Match Capture Filter DisplayName = %s", m_strCaptureFilterDisplayName.c_str());
            m_strLaunchCIAPIFilterDisplayName = m_strCaptureFilterDisplayName;
            m_pLaunchCIAPIfilter = m_pCapturefilter;
        }
    }

    m_bSameTunerCaptureFilter = 0;
    if (!m_bFoundCorrespondingCaptureFilter) {
        CDeviceFinder::FindFilterWithFriendlyName(kBdaReceiverComponentCategory, m_szTunerFilterName,
                                                  &m_bSameTunerCaptureFilter);
        DbgTrace("CKelvoraBdaExt::CKelvoraBdaExt m_bSameTunerCaptureFilter = %d",
                 static_cast<int>(m_bSameTunerCaptureFilter));
        if (m_bSameTunerCaptureFilter) {
            CDeviceFinder::EnumDevices(kBdaNetworkTunerCategory, kVendorDevices, &tunerList);
            if (FindEntryNamed(tunerList, m_szTunerFilterName, path)) {
                m_strTunerFilterDisplayName = path;
                DbgTrace("Match Tuner Filter DisplayName = %s", m_strTunerFilterDisplayName.c_str());
                m_strLaunchCIAPIFilterDisplayName = m_strTunerFilterDisplayName;
                m_pLaunchCIAPIfilter = m_pTunerfilter;
            }
        }
    }

    if (IsZ889DevicePath(m_strLaunchCIAPIFilterDisplayName.c_str())) {
        DbgTrace("CKelvoraBdaExt::CKelvoraBdaExt Z889 supports HW remote control");
        m_bSupportsHWRemote = 1;
    } else {
        m_bSupportsHWRemote = 0;
    }
}

HRESULT CKelvoraBdaExt::FindCaptureFilterByTunerFilter(IFilterGraph* pGraph, IBaseFilter* pTunerFilter,
                                                        LONG& bFoundCapture, IBaseFilter*& ppCaptureFilter,
                                                        char (&szCaptureFilterName)[128])
{
    DbgTrace("CKelvoraBdaExt::FindCaptureFilterByTunerFilter +");
    bFoundCapture = 0;

    ComPtr<IEnumFilters> filters;
    const HRESULT hr = pGraph->EnumFilters(&filters);
    if (FAILED(hr)) return hr;
    if (filters == nullptr) return E_FAIL;

    // The filter read last before the tuner, held without a reference: the
    // graph keeps its filters alive for the whole attachment.
    IBaseFilter* previousFilter = nullptr;
    char previousName[kFilterNameSize] = {};

    ComPtr<IBaseFilter> filter;
    while (filters->Next(1, filter.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        if (filter == nullptr) continue;

        FILTER_INFO info = {};
        if (FAILED(filter->QueryFilterInfo(&info))) {
            DbgTrace("CKelvoraBdaExt::FindCaptureFilterByTunerFilter Error: QueryFilterInfo");
            continue;
        }
        // Adopted, not attached: this toolchain's ComPtr::Attach adds a reference.
        ComPtr<IFilterGraph> infoGraph;
        *infoGraph.GetAddressOf() = info.pGraph;

        char name[kFilterNameSize];
        WideToAnsiCut(info.achName, MAX_FILTER_NAME, name, sizeof(name));
        DbgTrace("CKelvoraBdaExt::FindCaptureFilterByTunerFilter Filter name = %s", name);

        const bool isTuner = filter.Get() == pTunerFilter;
        if (isTuner) {
            DbgTrace("CKelvoraBdaExt::FindCaptureFilterByTunerFilter Find Tuner filter");
            ppCaptureFilter = previousFilter;
            DbgTrace("CKelvoraBdaExt::FindCaptureFilterByTunerFilter ppCaptureFilter = %p",
                     static_cast<void*>(ppCaptureFilter));
            CopyCut(szCaptureFilterName, sizeof(szCaptureFilterName), previousName);
            DbgTrace("CKelvoraBdaExt::FindCaptureFilterByTunerFilter Capture Filter name = %s", szCaptureFilterName);
            // No filter in front of the tuner leaves the name empty: the
            // search runs all the same, and the empty name names no device
            // (not even one whose friendly name is empty or unreadable), so
            // the CI is never launched on a null filter.
            CDeviceFinder::FindFilterWithFriendlyName(kBdaReceiverComponentCategory, szCaptureFilterName,
                                                      &bFoundCapture, false);
            DbgTrace("CKelvoraBdaExt::FindCaptureFilterByTunerFilter bFoundCapture = %d",
                     static_cast<int>(bFoundCapture));
        }

        infoGraph.Reset();
        CopyCut(previousName, sizeof(previousName), name);
        previousFilter = filter.Get();
        filter.Reset();
        if (isTuner) break;
    }

    filters.Reset();
    DbgTrace("CKelvoraBdaExt::FindCaptureFilterByTunerFilter -");
    return S_OK;
}
