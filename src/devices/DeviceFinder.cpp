/*
 * Walks a device category of the system enumerator in two ways: one reports each matching device
 * to a callback, the other looks for a friendly name. Both open the category and the property bags
 * through the same helpers, and both skip a device whose bag will not open. The reporting walk
 * first turns the moniker's display name into a narrow path and classifies it, and binds a filter
 * only when the kind is wanted. Interfaces, strings and variants sit in scoped owners, so early
 * returns and exceptions release them.
 */
#include "devices/DeviceFinder.h"

#include <oleauto.h>
#include <wrl/client.h>

#include <memory>

#include "devices/AnsiText.h"
#include "devices/DeviceCategories.h"
#include "diag/DbgTrace.h"

using Microsoft::WRL::ComPtr;

namespace {

struct CoTaskMemDeleter {
    void operator()(void* p) const { CoTaskMemFree(p); }
};
using CoTaskString = std::unique_ptr<wchar_t, CoTaskMemDeleter>;

// A VARIANT cleared exactly once, whichever way the scope is left.
class ScopedVariant {
public:
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): VariantInit initialises the VARIANT
    ScopedVariant() { VariantInit(&m_value); }
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;
    ~ScopedVariant() { VariantClear(&m_value); }

    // Handed to Read while still VT_EMPTY, which accepts the value in whatever type the bag
    // stores; String checks that type afterwards.
    VARIANT* Get() { return &m_value; }
    // The string held, or null when the bag gave something else.
    BSTR String() const { return V_VT(&m_value) == VT_BSTR ? V_BSTR(&m_value) : nullptr; }

private:
    VARIANT m_value;
};

// The monikers of a category from the system device enumerator. An empty or
// unknown category answers S_FALSE, which ends the caller's search as well.
HRESULT OpenCategory(REFGUID category, ComPtr<IEnumMoniker>& monikers)
{
    ComPtr<ICreateDevEnum> devEnum;
    HRESULT hr = CoCreateInstance(kSystemDeviceEnumClsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(ICreateDevEnum),
                                  reinterpret_cast<void**>(devEnum.GetAddressOf()));
    if (FAILED(hr)) {
        DbgTrace("Error: CoCreateInstance() error!");
        return hr;
    }
    hr = devEnum->CreateClassEnumerator(category, monikers.ReleaseAndGetAddressOf(), 0);
    if (hr != S_OK || monikers == nullptr) {
        DbgTrace("Error: CreateClassEnumerator() error!");
        monikers.Reset();
        // Success with a null enumerator becomes E_FAIL, so that S_OK guarantees callers a usable
        // pointer.
        return hr != S_OK ? hr : E_FAIL;
    }
    return S_OK;
}

// A device whose property bag cannot be opened is passed over in silence.
ComPtr<IPropertyBag> BindPropertyBag(IMoniker* moniker)
{
    ComPtr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, __uuidof(IPropertyBag),
                                      reinterpret_cast<void**>(bag.GetAddressOf()))))
        bag.Reset();
    return bag;
}

}  // namespace

HRESULT CDeviceFinder::EnumDevices(REFGUID category, ULONG typeMask, IDeviceFoundCallback* pCallback)
{
    if (pCallback == nullptr) {
        DbgTrace("Error: pCallback should not be null!");
        return E_POINTER;
    }

    ComPtr<IEnumMoniker> monikers;
    HRESULT hr = OpenCategory(category, monikers);
    if (hr != S_OK) return hr;

    // Reused for every device: the callback copies what it keeps.
    char szDisplayName[kDisplayNameSize] = {};
    ComPtr<IMoniker> moniker;
    // Any answer but S_OK ends the walk, a failure included, and the function still returns S_OK.
    while (monikers->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        if (moniker == nullptr) continue;

        const ComPtr<IPropertyBag> bag = BindPropertyBag(moniker.Get());
        if (bag == nullptr) continue;

        // Classified before anything else: other makers' devices are never
        // bound.
        ULONG type = 0;
        if (FAILED(GetDisplayName(moniker.Get(), szDisplayName, &type)) || (type & typeMask) == 0) continue;

        // friendlyName points into this variant, so the variant has to live until OnDeviceFound
        // returns.
        ScopedVariant name;
        BSTR friendlyName = nullptr;
        if (bag->Read(L"FriendlyName", name.Get(), nullptr) != S_OK)
            DbgTrace("Warning: Read FriendlyName failed");
        else
            friendlyName = name.String();

        ComPtr<IBaseFilter> filter;
        hr = moniker->BindToObject(nullptr, nullptr, __uuidof(IBaseFilter),
                                   reinterpret_cast<void**>(filter.GetAddressOf()));
        // A device that will not bind is still reported, with a null filter, so the callback has
        // to check the pointer.
        if (FAILED(hr)) {
            DbgTrace("Warning: BindToObject failed, 0x%x", static_cast<unsigned>(hr));
            filter.Reset();
        }

        // The callback's result is ignored, so it cannot stop the walk. The filter and the name
        // are released at the end of this pass; a callback that keeps the filter must add its own
        // reference.
        pCallback->OnDeviceFound(DeviceFoundInfo{filter.Get(), friendlyName, szDisplayName});
    }
    return S_OK;
}

HRESULT CDeviceFinder::GetDisplayName(IMoniker* pMoniker, char* szDisplayName, ULONG* pType)
{
    if (pMoniker == nullptr) {
        DbgTrace("Error: NULL pointer detected!");
        return E_POINTER;
    }

    char szFullName[kDisplayNameSize];
    {
        LPOLESTR wide = nullptr;
        const HRESULT hr = pMoniker->GetDisplayName(nullptr, nullptr, &wide);
        // Takes ownership before the result is checked, so both early returns below free the
        // string too.
        CoTaskString owned(wide);
        if (FAILED(hr)) return hr;
        if (wide == nullptr) return E_FAIL;
        WideToAnsiCut(wide, wcslen(wide), szFullName, sizeof(szFullName));
    }
    // The display name is the device's text: never a format.
    DbgTrace("%s", szFullName);

    char szPath[kDisplayNameSize];
    const HRESULT hr = ExtractDisplayName(szFullName, szPath);
    if (FAILED(hr)) {
        DbgTrace("Error: GetDisplayName failed. 0x%X", static_cast<unsigned>(hr));
        return hr;
    }

    const ULONG type = ClassifyDevicePath(szPath);
    if (type == DEVICE_TYPE_PCI)
        DbgTrace("Kelvora PCI/PCIe device found");
    else if (type == DEVICE_TYPE_USB)
        DbgTrace("Kelvora USB device found");

    // Outputs are written only once everything has succeeded. After a failure they keep their
    // former values, which in EnumDevices may be the previous device's path.
    if (szDisplayName != nullptr) CopyCut(szDisplayName, kDisplayNameSize, szPath);
    if (pType != nullptr) *pType = type;
    return S_OK;
}

HRESULT CDeviceFinder::ExtractDisplayName(const char* szFullName, char* szDisplayName)
{
    if (szFullName == nullptr || szDisplayName == nullptr) {
        DbgTrace("Error: NULL pointer detected!");
        return E_POINTER;
    }
    return ExtractDevicePath(szFullName, szDisplayName, kDisplayNameSize) ? S_OK : E_FAIL;
}

HRESULT CDeviceFinder::FindFilterFriendlyName(IBaseFilter* pFilter, char (&szName)[kFilterNameSize])
{
    DbgTrace("CDeviceFinder::FindFilterFriendlyName +");
    if (pFilter == nullptr) {
        DbgTrace("Error: NULL pointer detected!");
        return E_POINTER;
    }

    FILTER_INFO info = {};
    // QueryFilterInfo hands back info.pGraph with a reference added, which must be released even
    // though only the name is wanted.
    const HRESULT hr = pFilter->QueryFilterInfo(&info);
    if (FAILED(hr)) {
        DbgTrace("CDeviceFinder::FindFilterFriendlyName Error: QueryFilterInfo");
        return hr;
    }
    // Adopted, not attached: this toolchain's ComPtr::Attach adds a reference.
    ComPtr<IFilterGraph> graph;
    *graph.GetAddressOf() = info.pGraph;

    WideToAnsiCut(info.achName, MAX_FILTER_NAME, szName, sizeof(szName));
    DbgTrace("CDeviceFinder::FindFilterFriendlyName Filter name = %s", szName);

    graph.Reset();
    DbgTrace("CDeviceFinder::FindFilterFriendlyName -");
    return S_OK;
}

HRESULT CDeviceFinder::FindFilterWithFriendlyName(REFGUID category, const char* szFriendlyName, LONG* pbFound,
                                                  bool bEmptyMatches)
{
    DbgTrace("CDeviceFinder::FindFilterWithFriendlyName +");
    if (pbFound == nullptr) {
        DbgTrace("Error: NULL pointer detected!");
        return E_POINTER;
    }
    *pbFound = 0;
    // Checked after the flag is cleared, so a null name still leaves the caller with a definite 0.
    if (szFriendlyName == nullptr) {
        DbgTrace("Error: NULL pointer detected!");
        return E_POINTER;
    }

    ComPtr<IEnumMoniker> monikers;
    HRESULT hr = OpenCategory(category, monikers);
    if (hr != S_OK) return hr;

    // The name sought is the same for every device: converted once, when
    // the first name read is compared, so that a conversion that cannot get
    // its memory fails where it always did.
    UniqueBstr wanted;
    ComPtr<IMoniker> moniker;
    // hr doubles as the return value: a match leaves it at S_OK through the break, while running
    // out of devices leaves S_FALSE. Both count as success, so the flag, not SUCCEEDED, tells
    // whether the name was found.
    while ((hr = monikers->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr)) == S_OK) {
        if (moniker == nullptr) continue;

        const ComPtr<IPropertyBag> bag = BindPropertyBag(moniker.Get());
        if (bag == nullptr) continue;

        ScopedVariant name;
        if (bag->Read(L"FriendlyName", name.Get(), nullptr) != S_OK) {
            DbgTrace("Warning: Read FriendlyName failed");
            // Unlike EnumDevices, which reports such a device with a null name, this walk leaves
            // it out.
            continue;
        }

        // A value that is not a string gives null here, which compares equal to an empty wanted
        // name; with bEmptyMatches such a device therefore counts as found.
        const UniqueBstr readName = CopyBstr(name.String());
        if (wanted.Get() == nullptr) wanted = AnsiToBstr(szFriendlyName, SIZE_MAX);
        if (BstrNamesEqual(wanted.Get(), readName.Get()) && (bEmptyMatches || szFriendlyName[0] != '\0')) {
            DbgTrace("CDeviceFinder::FindFilterWithFriendlyName Found filter!!!");
            *pbFound = 1;
            break;
        }
    }
    DbgTrace("CDeviceFinder::FindFilterWithFriendlyName -");
    return hr;
}
