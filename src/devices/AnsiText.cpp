/*
 * Converts text between UTF-16 and ANSI, and copies and compares BSTRs. Narrowing uses the system
 * code page while widening uses the calling thread's, so the two directions need not mirror each
 * other. A returned BSTR belongs to its wrapper, and a failed allocation throws instead of passing
 * for a null name.
 */
#include "devices/AnsiText.h"

#include <climits>
#include <cwchar>

#include "base/OutOfMemoryError.h"
#include "devices/TextFit.h"

void WideToAnsiCut(const wchar_t* text, size_t units, char* buffer, size_t size)
{
    if (size == 0) return;
    buffer[0] = '\0';
    if (text == nullptr) return;
    units = wcsnlen(text, units);
    // The conversion takes an int count, so a larger one is clamped before the cast.
    if (units > INT_MAX) units = INT_MAX;

    // Almost every name fits: converted in one call. Only a name that does
    // not is measured and cut below.
    if (units > 0 && size > 1) {
        // A counted conversion writes no NUL, hence the byte held back by size - 1. Too small a
        // buffer answers 0 and may leave partial bytes behind, which the reset below hides.
        const int written = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(units), buffer,
                                                static_cast<int>(size - 1 < INT_MAX ? size - 1 : INT_MAX), nullptr,
                                                nullptr);
        if (written > 0) {
            buffer[written] = '\0';
            return;
        }
        buffer[0] = '\0';
    }

    const auto narrowSize = [text](size_t prefix) -> size_t {
        if (prefix == 0) return 0;
        const int bytes =
            WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(prefix), nullptr, 0, nullptr, nullptr);
        // A failed measurement counts as SIZE_MAX, which exceeds any limit that size - 1 can give.
        return bytes > 0 ? static_cast<size_t>(bytes) : SIZE_MAX;
    };
    const size_t keep =
        FittingPrefixLength(reinterpret_cast<const char16_t*>(text), units, size - 1, narrowSize);
    int written = 0;
    if (keep > 0)
        written = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(keep), buffer, static_cast<int>(size - 1),
                                      nullptr, nullptr);
    buffer[written > 0 ? written : 0] = '\0';
}

UniqueBstr AnsiToBstr(const char* text, size_t maxBytes)
{
    const size_t bytes = text != nullptr ? strnlen(text, maxBytes) : 0;
    int units = 0;
    if (bytes > 0) {
        units = MultiByteToWideChar(CP_THREAD_ACP, 0, text, static_cast<int>(bytes), nullptr, 0);
        if (units < 0) units = 0;
    }
    // Zero units still allocates, so a null or empty text gives an empty BSTR, not a null one.
    UniqueBstr converted(SysAllocStringLen(nullptr, static_cast<UINT>(units)));
    if (converted.Get() == nullptr) ThrowOutOfMemory();
    if (units > 0) {
        const int written =
            MultiByteToWideChar(CP_THREAD_ACP, 0, text, static_cast<int>(bytes), converted.Get(), units);
        if (written != units) converted.Get()[written > 0 ? written : 0] = L'\0';
    }
    return converted;
}

UniqueBstr CopyBstr(BSTR source)
{
    if (source == nullptr) return UniqueBstr();
    UniqueBstr copy(SysAllocStringByteLen(reinterpret_cast<const char*>(source), SysStringByteLen(source)));
    if (copy.Get() == nullptr) ThrowOutOfMemory();
    return copy;
}

bool BstrNamesEqual(BSTR first, BSTR second)
{
    return VarBstrCmp(first, second, LOCALE_USER_DEFAULT, 0) == static_cast<HRESULT>(VARCMP_EQ);
}
