// The vendor CI component: an in-process COM server with two interfaces,
// and the two callbacks (without IUnknown) that the extension registers.
#pragma once

#include <windows.h>
#include <strmif.h>

#include "ci/CIRecords.h"

// Carries the CI traffic both ways: the session calls ICIAPI and ICIMMIAPI, and the component
// reports back through the two callback classes. The message callback is registered before
// LaunchCIAPI, the MMI callback once the module has reported ready. Switching off registers null
// in their place before CloseCI.
class ICIMsgCallBack {
public:
    virtual HRESULT UpdateCIStatus(const CIStatusMsg* msg) = 0;

protected:
    ~ICIMsgCallBack() = default;
};

class ICIMMICallBack {
public:
    virtual HRESULT UpdateMMI(const CIMMIObject* object) = 0;

protected:
    ~ICIMMICallBack() = default;
};

// The order of declaration is the binary contract: behind the three IUnknown slots,
// RegisterMsgCallBack is slot 3 and SendPMT slot 6, so a method inserted between them would
// misdirect calls.
struct ICIAPI : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE RegisterMsgCallBack(ICIMsgCallBack* callback) = 0;
    virtual HRESULT STDMETHODCALLTYPE LaunchCIAPI(const char* displayName, IBaseFilter* filter, DWORD reserved) = 0;
    virtual HRESULT STDMETHODCALLTYPE CloseCI() = 0;
    virtual HRESULT STDMETHODCALLTYPE SendPMT(CIPmtBuffer* pmt, DWORD one, WORD programNumber) = 0;
};

struct ICIMMIAPI : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE RegisterMMICallBack(ICIMMICallBack* callback) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnterMenu(BYTE slot) = 0;
    virtual HRESULT STDMETHODCALLTYPE CloseMMI(BYTE slot) = 0;
    virtual HRESULT STDMETHODCALLTYPE AnswerEnquiry(BYTE slot, const BYTE* answer, ULONGLONG count) = 0;
    virtual HRESULT STDMETHODCALLTYPE SelectMenuItem(BYTE slot, LONG choice) = 0;
};

// ComPtr::As takes the interface ID from __uuidof, which this supplies; the values must equal the
// IID constants below.
__CRT_UUID_DECL(ICIAPI, 0x7e57c354, 0x7b47, 0x4ec4, 0x8a, 0x88, 0xd5, 0x0f, 0xb1, 0x9c, 0xc6, 0x88)
__CRT_UUID_DECL(ICIMMIAPI, 0xc5bd61cc, 0xf79a, 0x4a5e, 0x99, 0xd0, 0x2e, 0x76, 0x3e, 0xe3, 0x72, 0xb6)

inline constexpr GUID CLSID_CIAPI = {0x68ace120, 0xe5b1, 0x48bd, {0xb8, 0x9f, 0x88, 0xdd, 0x96, 0xc2, 0x83, 0x8b}};
inline constexpr GUID IID_ICIAPI = {0x7e57c354, 0x7b47, 0x4ec4, {0x8a, 0x88, 0xd5, 0x0f, 0xb1, 0x9c, 0xc6, 0x88}};
inline constexpr GUID IID_ICIMMIAPI = {0xc5bd61cc, 0xf79a, 0x4a5e, {0x99, 0xd0, 0x2e, 0x76, 0x3e, 0xe3, 0x72, 0xb6}};
