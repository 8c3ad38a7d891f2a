#include "sim/SimMallocSpy.h"

#include <objbase.h>
#include <oleauto.h>

namespace sim {

bool SimMallocSpy::CountAndDecide()
{
    const long n = ++m_count;
    if (m_failAt != 0 && n == m_failAt) {
        m_failed = true;
        return false;
    }
    return true;
}

STDMETHODIMP_(SIZE_T) SimMallocSpy::PreAlloc(SIZE_T request)
{
    // A 0 for a non-zero request makes the allocation fail.
    return CountAndDecide() ? request : 0;
}

STDMETHODIMP_(SIZE_T) SimMallocSpy::PreRealloc(void* request, SIZE_T size, void** newRequest, BOOL)
{
    *newRequest = request;
    return CountAndDecide() ? size : 0;
}

namespace {

// oleaut32 keeps freed BSTRs for reuse; with the cache on, a BSTR may come
// back without asking the allocator. Not declared by the SDK headers.
void SwitchOffBstrCache()
{
    using Fn = void(WINAPI*)();
    if (HMODULE oleaut = GetModuleHandleW(L"oleaut32.dll"))
        if (auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(oleaut, "SetOaNoCache")))) fn();
}

}  // namespace

SimMallocSpyRegistration::SimMallocSpyRegistration(SimMallocSpy& spy)
{
    SwitchOffBstrCache();
    m_result = CoRegisterMallocSpy(&spy);
}

SimMallocSpyRegistration::~SimMallocSpyRegistration()
{
    if (SUCCEEDED(m_result)) CoRevokeMallocSpy();
}

}  // namespace sim
