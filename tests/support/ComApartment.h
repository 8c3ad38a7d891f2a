// COM on the test's thread, as the host initialises it before it attaches a tuner.
#pragma once

#include <objbase.h>

namespace testsupport {

class ComApartment {
public:
    explicit ComApartment(DWORD model = COINIT_APARTMENTTHREADED) { m_result = CoInitializeEx(nullptr, model); }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment()
    {
        if (SUCCEEDED(m_result)) CoUninitialize();
    }

private:
    HRESULT m_result;
};

}  // namespace testsupport
