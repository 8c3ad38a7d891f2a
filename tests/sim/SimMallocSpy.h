// A spy on the COM task allocator, the allocator of BSTRs and of CoTaskMem
// strings: it counts allocations and can make a chosen one fail, as when
// memory runs out. Registered with the real COM runtime for the lifetime of
// a SimMallocSpyRegistration; BSTR caching is switched off so that every
// BSTR really comes from the allocator.
#pragma once

#include <objidl.h>

#include <atomic>

#include "sim/SimComObject.h"

namespace sim {

class SimMallocSpy : public SimComObject<IMallocSpy> {
public:
    // The n-th allocation from now (1 is the next one) fails; 0 fails none.
    void FailAllocation(long n)
    {
        m_count = 0;
        m_failAt = n;
        m_failed = false;
    }
    long Allocations() const { return m_count; }
    bool Failed() const { return m_failed; }

    STDMETHODIMP_(SIZE_T) PreAlloc(SIZE_T request) override;
    STDMETHODIMP_(void*) PostAlloc(void* actual) override { return actual; }
    STDMETHODIMP_(void*) PreFree(void* request, BOOL) override { return request; }
    STDMETHODIMP_(void) PostFree(BOOL) override {}
    STDMETHODIMP_(SIZE_T) PreRealloc(void* request, SIZE_T size, void** newRequest, BOOL) override;
    STDMETHODIMP_(void*) PostRealloc(void* actual, BOOL) override { return actual; }
    STDMETHODIMP_(void*) PreGetSize(void* request, BOOL) override { return request; }
    STDMETHODIMP_(SIZE_T) PostGetSize(SIZE_T actual, BOOL) override { return actual; }
    STDMETHODIMP_(void*) PreDidAlloc(void* request, BOOL) override { return request; }
    STDMETHODIMP_(int) PostDidAlloc(void*, BOOL, int actual) override { return actual; }
    STDMETHODIMP_(void) PreHeapMinimize() override {}
    STDMETHODIMP_(void) PostHeapMinimize() override {}

private:
    bool CountAndDecide();

    std::atomic<long> m_count{0};
    std::atomic<long> m_failAt{0};
    std::atomic<bool> m_failed{false};
};

class SimMallocSpyRegistration {
public:
    explicit SimMallocSpyRegistration(SimMallocSpy& spy);
    SimMallocSpyRegistration(const SimMallocSpyRegistration&) = delete;
    SimMallocSpyRegistration& operator=(const SimMallocSpyRegistration&) = delete;
    ~SimMallocSpyRegistration();

    HRESULT Result() const { return m_result; }

private:
    HRESULT m_result;
};

}  // namespace sim
