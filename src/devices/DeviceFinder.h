// Finds the vendor's kernel-streaming devices in the system's device
// categories and answers two questions about filters: a filter's name, and
// whether a category holds a device of a given friendly name. Holds no
// state; COM is initialised by the calling thread.
#pragma once

#include <windows.h>
#include <strmif.h>

#include "devices/DevicePath.h"

// Size of the buffers that take a display name or a device path.
inline constexpr size_t kDisplayNameSize = 260;
// Size of the buffers that take a filter's name.
inline constexpr size_t kFilterNameSize = 128;

// One device found. The finder keeps ownership: the filter reference, the
// name and the path buffer are valid during the call only.
struct DeviceFoundInfo {
    IBaseFilter* pFilter;        // null when the device cannot be bound
    BSTR bstrFriendlyName;       // null when it cannot be read
    const char* pszDisplayName;  // the device path
};

class IDeviceFoundCallback {
public:
    virtual ~IDeviceFoundCallback() = default;
    virtual HRESULT OnDeviceFound(DeviceFoundInfo info) = 0;
};

class CDeviceFinder {
public:
    // Reports each device of the category whose kind is in typeMask, in the
    // system enumerator's order.
    static HRESULT EnumDevices(REFGUID category, ULONG typeMask, IDeviceFoundCallback* pCallback);

    // The device path (into a buffer of kDisplayNameSize bytes; may be null)
    // and the kind (may be null) of a device moniker.
    static HRESULT GetDisplayName(IMoniker* pMoniker, char* szDisplayName, ULONG* pType);

    // The device path of a full narrow display name, into a buffer of
    // kDisplayNameSize bytes.
    static HRESULT ExtractDisplayName(const char* szFullName, char* szDisplayName);

    // The filter's name in the ANSI code page.
    static HRESULT FindFilterFriendlyName(IBaseFilter* pFilter, char (&szName)[kFilterNameSize]);

    // *pbFound becomes 1 when a device of the category has exactly this
    // friendly name (narrow, in the thread's ANSI code page), else 0. Unless
    // bEmptyMatches, an empty name matches no device, not even one whose
    // friendly name is empty; the walk and its traces are the same.
    static HRESULT FindFilterWithFriendlyName(REFGUID category, const char* szFriendlyName, LONG* pbFound,
                                              bool bEmptyMatches = true);
};
