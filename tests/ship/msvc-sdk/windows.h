// The few declarations of the Windows SDK that the host developer's guide's
// sample uses, as the SDK declares them for a 64-bit build, so that the
// sample compiles in Microsoft mode on a machine without the SDK. Compiled
// only, never linked or run; the mingw build compiles the same sample
// against the real headers.
#pragma once

#define WINAPI __stdcall
#define MAX_PATH 260

struct HINSTANCE__ {
    int unused;
};
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef __int64(WINAPI* FARPROC)();

extern "C" {
__declspec(dllimport) HMODULE WINAPI LoadLibraryW(const wchar_t* lpLibFileName);
__declspec(dllimport) FARPROC WINAPI GetProcAddress(HMODULE hModule, const char* lpProcName);
__declspec(dllimport) wchar_t* WINAPI lstrcpynW(wchar_t* lpString1, const wchar_t* lpString2, int iMaxLength);
}
