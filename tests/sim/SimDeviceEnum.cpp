/*
 * Serves lists of simulated devices through COM's own device-enumeration path. While a
 * registration object lives, the factory it registers passes creation requests to one shared
 * SimDeviceEnum. That object makes a new enumerator for each request on a non-empty category, and
 * the enumerator's monikers yield a display name, a property bag or a filter. Reference counts
 * free none of these objects, so their owners must keep them alive while callers hold pointers.
 */
#include "sim/SimDeviceEnum.h"

#include <objbase.h>
#include <oleauto.h>

#include <cstring>

#include "sim/SystemIds.h"

namespace sim {

std::wstring KsDisplayName(const std::wstring& devicePath)
{
    // The GUID follows devicePath directly, so the path must bring its own trailing '#'.
    return L"@device:pnp:\\\\?\\" + devicePath +
           L"{fd0a5af4-b41d-11d2-9c95-00c04f7971e0}\\{9b365890-165f-11d0-a195-0020afd156e4}";
}

STDMETHODIMP SimPropertyBag::Read(LPCOLESTR name, VARIANT* value, IErrorLog*)
{
    if (name == nullptr || value == nullptr) return E_POINTER;
    if (wcscmp(name, L"FriendlyName") != 0 || !m_friendlyName) return E_FAIL;
    // The caller owns this copy and frees it, normally with VariantClear; the old content of the
    // VARIANT is overwritten, not cleared.
    BSTR copy = SysAllocStringLen(m_friendlyName->c_str(), static_cast<UINT>(m_friendlyName->size()));
    if (copy == nullptr) return E_OUTOFMEMORY;
    V_VT(value) = VT_BSTR;
    V_BSTR(value) = copy;
    return S_OK;
}

SimMoniker::SimMoniker(std::wstring displayName, std::optional<std::wstring> friendlyName, IBaseFilter* filter)
    : m_displayName(std::move(displayName)), m_filter(filter)
{
    m_bag.SetFriendlyName(std::move(friendlyName));
}

void* SimMoniker::FindExtraInterface(REFIID iid)
{
    // IMoniker derives from both interfaces, but the base class matches only the listed IMoniker
    // itself.
    if (IsEqualIID(iid, IID_IPersist) || IsEqualIID(iid, IID_IPersistStream)) return static_cast<IMoniker*>(this);
    return nullptr;
}

STDMETHODIMP SimMoniker::BindToObject(IBindCtx*, IMoniker*, REFIID iid, void** out)
{
    ++m_bindToObjectCalls;
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (FAILED(m_objectResult)) return m_objectResult;
    if (m_filter == nullptr) return E_FAIL;
    return m_filter->QueryInterface(iid, out);
}

STDMETHODIMP SimMoniker::BindToStorage(IBindCtx*, IMoniker*, REFIID iid, void** out)
{
    ++m_bindToStorageCalls;
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (FAILED(m_storageResult)) return m_storageResult;
    return m_bag.QueryInterface(iid, out);
}

STDMETHODIMP SimMoniker::GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name)
{
    if (name == nullptr) return E_POINTER;
    *name = nullptr;
    if (FAILED(m_displayNameResult)) return m_displayNameResult;
    // The size includes the terminator: with 2-byte wchar_t, a 3-character name takes (3 + 1) * 2
    // = 8 bytes.
    const size_t bytes = (m_displayName.size() + 1) * sizeof(wchar_t);
    *name = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (*name == nullptr) return E_OUTOFMEMORY;
    std::memcpy(*name, m_displayName.c_str(), bytes);
    return S_OK;
}

STDMETHODIMP SimMonikerEnum::Next(ULONG count, IMoniker** out, ULONG* fetched)
{
    if (fetched != nullptr) *fetched = 0;
    if (out == nullptr) return E_POINTER;
    ULONG given = 0;
    while (given < count && m_next < m_monikers.size()) {
        out[given] = m_monikers[m_next++];
        out[given]->AddRef();
        ++given;
    }
    if (fetched != nullptr) *fetched = given;
    // With 3 monikers, Next(2) gives 2 and S_OK; a second Next(2) gives 1 and S_FALSE.
    return given == count ? S_OK : S_FALSE;
}

STDMETHODIMP SimMonikerEnum::Skip(ULONG count)
{
    // The position may pass the end; Next then gives nothing until Reset.
    m_next += count;
    return m_next <= m_monikers.size() ? S_OK : S_FALSE;
}

STDMETHODIMP SimMonikerEnum::Reset()
{
    m_next = 0;
    return S_OK;
}

void SimDeviceEnum::SetCategory(REFGUID category, std::vector<SimMoniker*> monikers)
{
    std::vector<IMoniker*>& list = m_categories[category];
    list.clear();
    for (SimMoniker* moniker : monikers) list.push_back(moniker);
}

bool SimDeviceEnum::EnumeratorsReleased() const
{
    // Released enumerators stay in the list, so their counts can still be read here.
    for (const auto& e : m_handedOut)
        if (e->RefCount() != 0 || e->OverReleases() != 0) return false;
    return true;
}

STDMETHODIMP SimDeviceEnum::CreateClassEnumerator(REFCLSID category, IEnumMoniker** out, DWORD)
{
    ++m_requests;
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    const auto found = m_categories.find(category);
    // S_FALSE passes SUCCEEDED, so callers must also check for the null enumerator.
    if (found == m_categories.end() || found->second.empty()) return S_FALSE;
    m_handedOut.push_back(std::make_unique<SimMonikerEnum>(found->second));
    *out = m_handedOut.back().get();
    (*out)->AddRef();
    return S_OK;
}

STDMETHODIMP SimDeviceEnumFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out)
{
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    if (FAILED(m_target.CreationResult())) return m_target.CreationResult();
    return m_target.QueryInterface(iid, out);
}

SimDeviceEnumRegistration::SimDeviceEnumRegistration(SimDeviceEnum& target) : m_factory(target)
{
    m_result = CoRegisterClassObject(kSystemDeviceEnumClsid, m_factory.Unknown(), CLSCTX_INPROC_SERVER,
                                     REGCLS_MULTIPLEUSE, &m_cookie);
}

SimDeviceEnumRegistration::~SimDeviceEnumRegistration()
{
    // Revoking comes before m_factory is destroyed, so COM gives up its pointer while the factory
    // still exists.
    if (SUCCEEDED(m_result)) CoRevokeClassObject(m_cookie);
}

}  // namespace sim
