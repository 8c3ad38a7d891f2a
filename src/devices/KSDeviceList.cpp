/*
 * Fills a fixed table of devices and hands out copies by index, with parallel arrays sharing one
 * index per device. OnDeviceFound passes its report to AddDevice, which fills the slot at
 * m_ulDeviceCount and raises the count last. Both getters go through CheckReadable, which holds
 * the index against that count, so names left behind by Clear stay out of reach.
 */
#include "devices/KSDeviceList.h"

#include "devices/AnsiText.h"
#include "devices/DevicePath.h"
#include "diag/DbgTrace.h"

CKSDeviceList::~CKSDeviceList()
{
    Clear();
    // The names and paths go with their members.
}

HRESULT CKSDeviceList::OnDeviceFound(DeviceFoundInfo info)
{
    return AddDevice(info);
}

HRESULT CKSDeviceList::AddDevice(const DeviceFoundInfo& info)
{
    DbgTrace("AddDevice entry");
    if (m_ulDeviceCount >= MAX_KS_DEVICES) {
        DbgTrace("Warning: Device list full, %s ignored", info.pszDisplayName != nullptr ? info.pszDisplayName : "");
        // S_FALSE is a success code: a caller testing with FAILED goes on, although the device was
        // not stored.
        return S_FALSE;
    }

    const ULONG entry = m_ulDeviceCount;
    // GetAddressOf does not release what the pointer holds, so an old reference would leak without
    // the Reset.
    m_apPropertySet[entry].Reset();
    m_apFilter[entry].Reset();
    if (info.pFilter != nullptr) {
        // A filter without one of them still counts, with that pointer null.
        info.pFilter->QueryInterface(__uuidof(IKsPropertySet),
                                     reinterpret_cast<void**>(m_apPropertySet[entry].GetAddressOf()));
        info.pFilter->QueryInterface(__uuidof(IBaseFilter), reinterpret_cast<void**>(m_apFilter[entry].GetAddressOf()));
    }

    // The slot may still hold a name from before Clear. If the caller passes that very string,
    // Reset would free it before the copy.
    if (m_abstrFriendlyName[entry].Get() != info.bstrFriendlyName) {
        m_abstrFriendlyName[entry].Reset();
        m_abstrFriendlyName[entry] = CopyBstr(info.bstrFriendlyName);
    }
    CopyCut(m_astrDisplayName[entry], kDisplayNameSize, info.pszDisplayName != nullptr ? info.pszDisplayName : "");

    ++m_ulDeviceCount;
    return S_OK;
}

HRESULT CKSDeviceList::Clear()
{
    DbgTrace("Clear entry");
    for (ULONG i = 0; i < MAX_KS_DEVICES; ++i) {
        m_apPropertySet[i].Reset();
        m_apFilter[i].Reset();
    }
    m_ulDeviceCount = 0;
    m_ulSelectedDevice = 0;
    return S_OK;
}

HRESULT CKSDeviceList::SelectDevice(ULONG index)
{
    if (index >= m_ulDeviceCount) {
        DbgTrace("Error: Select invalid device %d", static_cast<int>(index));
        return E_INVALIDARG;
    }
    DbgTrace("CKSDeviceList::SelectDevice: %d ", static_cast<int>(index));
    m_ulSelectedDevice = index;
    return S_OK;
}

HRESULT CKSDeviceList::CheckReadable(ULONG index) const
{
    // An empty list gives E_FAIL whatever the index; with three devices, index 3 gives
    // E_INVALIDARG.
    if (m_ulDeviceCount == 0) {
        DbgTrace("Error: No device available");
        return E_FAIL;
    }
    if (index >= m_ulDeviceCount) {
        DbgTrace("Error: Invalid index %d", static_cast<int>(index));
        return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT CKSDeviceList::GetFriendlyName(ULONG index, UniqueBstr& name) const
{
    const HRESULT hr = CheckReadable(index);
    if (FAILED(hr)) return hr;
    // Resetting a name that already holds the stored pointer would free the list's own string.
    if (name.Get() != m_abstrFriendlyName[index].Get()) {
        name.Reset();
        name = CopyBstr(m_abstrFriendlyName[index].Get());
    }
    return S_OK;
}

HRESULT CKSDeviceList::GetDisplayName(ULONG index, std::string& path) const
{
    const HRESULT hr = CheckReadable(index);
    if (FAILED(hr)) return hr;
    path = m_astrDisplayName[index];
    return S_OK;
}
