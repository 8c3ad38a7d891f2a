// The system's device lists, simulated: a device enumerator (ICreateDevEnum)
// that serves, per device category, monikers of simulated devices. Each
// moniker has a display name, a property bag whose "FriendlyName" can be
// read or not, and binds to a simulated filter (or fails to).
//
// SimDeviceEnumRegistration puts the enumerator in place of the system's
// with CoRegisterClassObject, so that CoCreateInstance of the system device
// enumerator reaches it through the real COM runtime.
#pragma once

#include <strmif.h>
#include <ocidl.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/SimComObject.h"
#include "sim/SimFilter.h"
#include "sim/SimRemoteReceiver.h"

namespace sim {

// The full display name of a kernel-streaming device whose device path is
// `devicePath` (from the bus name to the '#' before the interface GUID).
std::wstring KsDisplayName(const std::wstring& devicePath);

class SimPropertyBag : public SimComObject<IPropertyBag> {
public:
    // No name: every Read fails.
    void SetFriendlyName(std::optional<std::wstring> name) { m_friendlyName = std::move(name); }

    STDMETHODIMP Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override;
    STDMETHODIMP Write(LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }

private:
    std::optional<std::wstring> m_friendlyName;
};

class SimMoniker : public SimComObject<IMoniker> {
public:
    // filter null: BindToObject fails.
    SimMoniker(std::wstring displayName, std::optional<std::wstring> friendlyName, IBaseFilter* filter = nullptr);

    SimPropertyBag& Bag() { return m_bag; }
    void FailBindToStorage(HRESULT hr = E_FAIL) { m_storageResult = hr; }
    void FailBindToObject(HRESULT hr = E_FAIL) { m_objectResult = hr; }
    void FailGetDisplayName(HRESULT hr = E_FAIL) { m_displayNameResult = hr; }
    int BindToObjectCalls() const { return m_bindToObjectCalls; }
    int BindToStorageCalls() const { return m_bindToStorageCalls; }

    // IPersist, IPersistStream
    STDMETHODIMP GetClassID(CLSID*) override { return E_NOTIMPL; }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(IStream*) override { return E_NOTIMPL; }
    STDMETHODIMP Save(IStream*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    // IMoniker
    STDMETHODIMP BindToObject(IBindCtx*, IMoniker*, REFIID iid, void** out) override;
    STDMETHODIMP BindToStorage(IBindCtx*, IMoniker*, REFIID iid, void** out) override;
    STDMETHODIMP Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP ComposeWith(IMoniker*, BOOL, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP Enum(BOOL, IEnumMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP IsEqual(IMoniker*) override { return E_NOTIMPL; }
    STDMETHODIMP Hash(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return E_NOTIMPL; }
    STDMETHODIMP Inverse(IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP CommonPrefixWith(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP RelativePathTo(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override;
    STDMETHODIMP ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG*, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP IsSystemMoniker(DWORD*) override { return E_NOTIMPL; }

protected:
    void* FindExtraInterface(REFIID iid) override;

private:
    std::wstring m_displayName;
    SimPropertyBag m_bag;
    IBaseFilter* m_filter;
    HRESULT m_storageResult = S_OK;
    HRESULT m_objectResult = S_OK;
    HRESULT m_displayNameResult = S_OK;
    int m_bindToObjectCalls = 0;
    int m_bindToStorageCalls = 0;
};

class SimMonikerEnum : public SimComObject<IEnumMoniker> {
public:
    explicit SimMonikerEnum(std::vector<IMoniker*> monikers) : m_monikers(std::move(monikers)) {}

    STDMETHODIMP Next(ULONG count, IMoniker** out, ULONG* fetched) override;
    STDMETHODIMP Skip(ULONG count) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumMoniker**) override { return E_NOTIMPL; }

private:
    std::vector<IMoniker*> m_monikers;
    size_t m_next = 0;
};

class SimDeviceEnum : public SimComObject<ICreateDevEnum> {
public:
    // The monikers of a category, in enumeration order; the test owns them.
    void SetCategory(REFGUID category, std::vector<SimMoniker*> monikers);
    // The class factory's CreateInstance fails with this result.
    void FailCreation(HRESULT hr = E_FAIL) { m_creationResult = hr; }
    HRESULT CreationResult() const { return m_creationResult; }
    int ClassEnumeratorRequests() const { return m_requests; }

    // True when every enumerator handed out has been released exactly.
    bool EnumeratorsReleased() const;

    // ICreateDevEnum: S_FALSE and no enumerator for an empty or unknown category.
    STDMETHODIMP CreateClassEnumerator(REFCLSID category, IEnumMoniker** out, DWORD flags) override;

private:
    std::map<GUID, std::vector<IMoniker*>, GuidLess> m_categories;
    std::vector<std::unique_ptr<SimMonikerEnum>> m_handedOut;
    HRESULT m_creationResult = S_OK;
    int m_requests = 0;
};

class SimDeviceEnumFactory : public SimComObject<IClassFactory> {
public:
    explicit SimDeviceEnumFactory(SimDeviceEnum& target) : m_target(target) {}

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    SimDeviceEnum& m_target;
};

// Registered for the lifetime of the object, on the calling thread's apartment.
class SimDeviceEnumRegistration {
public:
    explicit SimDeviceEnumRegistration(SimDeviceEnum& target);
    SimDeviceEnumRegistration(const SimDeviceEnumRegistration&) = delete;
    SimDeviceEnumRegistration& operator=(const SimDeviceEnumRegistration&) = delete;
    ~SimDeviceEnumRegistration();

    HRESULT Result() const { return m_result; }
    SimDeviceEnumFactory& Factory() { return m_factory; }

private:
    SimDeviceEnumFactory m_factory;
    DWORD m_cookie = 0;
    HRESULT m_result = E_FAIL;
};

// A device's filter with the kernel-streaming property interface: it serves
// the remote-control receiver and refuses every other property request.
class SimKsFilter : public SimFilterImpl<IKsPropertySet> {
public:
    using SimFilterImpl::SimFilterImpl;

    SimRemoteReceiver& Receiver() { return m_receiver; }

    STDMETHODIMP Set(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data,
                     DWORD dataSize) override
    {
        return m_receiver.Set(set, id, instance, instanceSize, data, dataSize);
    }
    STDMETHODIMP Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data, DWORD dataSize,
                     DWORD* returned) override
    {
        return m_receiver.Get(set, id, instance, instanceSize, data, dataSize, returned);
    }
    STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD* support) override
    {
        return m_receiver.QuerySupported(set, id, support);
    }

private:
    SimRemoteReceiver m_receiver;
};

}  // namespace sim
