// The devices one enumeration of a category reported, in a fixed table: for
// each its friendly name, its device path, and two interfaces of its filter.
// Used by one thread; filled once, read by index, destroyed.
#pragma once

#include <windows.h>
#include <strmif.h>
#include <wrl/client.h>

#include <string>

#include "devices/DeviceFinder.h"
#include "base/UniqueBstr.h"

inline constexpr ULONG MAX_KS_DEVICES = 10;

class CKSDeviceList : public IDeviceFoundCallback {
public:
    CKSDeviceList() = default;
    CKSDeviceList(const CKSDeviceList&) = delete;
    CKSDeviceList& operator=(const CKSDeviceList&) = delete;
    ~CKSDeviceList() override;

    HRESULT OnDeviceFound(DeviceFoundInfo info) override;

    // Appends one device; a device beyond the table's end is ignored.
    HRESULT AddDevice(const DeviceFoundInfo& info);
    // Releases every entry's interfaces and empties the list; names and
    // paths stay until overwritten or destroyed.
    HRESULT Clear();
    HRESULT SelectDevice(ULONG index);
    // Copies of an entry's values; the selection does not steer them.
    HRESULT GetFriendlyName(ULONG index, UniqueBstr& name) const;
    HRESULT GetDisplayName(ULONG index, std::string& path) const;

    ULONG m_ulDeviceCount = 0;
    ULONG m_ulSelectedDevice = 0;

private:
    HRESULT CheckReadable(ULONG index) const;

    Microsoft::WRL::ComPtr<IKsPropertySet> m_apPropertySet[MAX_KS_DEVICES];
    Microsoft::WRL::ComPtr<IBaseFilter> m_apFilter[MAX_KS_DEVICES];
    UniqueBstr m_abstrFriendlyName[MAX_KS_DEVICES];
    // In the list itself, cut to the size of the finder's buffer, which no
    // device path outgrows: filling the list costs no allocation per device.
    char m_astrDisplayName[MAX_KS_DEVICES][kDisplayNameSize] = {};
};
