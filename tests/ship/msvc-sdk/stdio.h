// The two functions of the C runtime's stdio.h that the sample host uses,
// as a 64-bit Microsoft build declares them (see windows.h beside it).
#pragma once

#include <stddef.h>

extern "C" {
int __cdecl printf(const char* format, ...);
int __cdecl snprintf(char* buffer, size_t count, const char* format, ...);
}
