// Conversions between the plug-in's narrow names and the UTF-16 names of
// DirectShow and the device monikers.
#pragma once

#include <windows.h>

#include <cstddef>

#include "base/UniqueBstr.h"

// The first `units` UTF-16 units of text (or fewer, up to a NUL) in the ANSI
// code page, into buffer of size bytes: cut at a character boundary when too
// long, always NUL-terminated.
void WideToAnsiCut(const wchar_t* text, size_t units, char* buffer, size_t size);

// The narrow text (at most maxBytes bytes, or up to its NUL) as a new BSTR,
// converted in the thread's ANSI code page. Throws OutOfMemoryError when the
// BSTR cannot be had.
UniqueBstr AnsiToBstr(const char* text, size_t maxBytes);

// A whole copy of a BSTR, embedded NULs included; null gives null. Throws
// OutOfMemoryError when the copy cannot be had.
UniqueBstr CopyBstr(BSTR source);

// True when the two names are equal for the user's default locale, case
// respected, a null name equal to an empty one.
bool BstrNamesEqual(BSTR first, BSTR second);
