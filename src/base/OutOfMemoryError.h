// The one exception the plug-in raises: memory for a string or BSTR could
// not be had. It never crosses an export; the creation turns it into null.
#pragma once

#include <cstdint>

class OutOfMemoryError {
public:
    static constexpr int32_t kResult = static_cast<int32_t>(0x8007000E);  // E_OUTOFMEMORY

    int32_t Result() const { return kResult; }
};

[[noreturn]] inline void ThrowOutOfMemory()
{
    throw OutOfMemoryError{};
}
