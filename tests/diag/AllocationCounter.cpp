/*
 * Puts a counting function in front of each listed allocator in the program's import table and
 * tallies the calls made by one chosen thread. The redirection is done once per process and stays
 * in place; constructing an AllocationCounter zeroes the tally and selects its thread, and
 * destroying it selects none. Tally and thread are shared by all instances, so a second counter
 * alive at the same time would restart the first one's count.
 */
#include "AllocationCounter.h"

#include <windows.h>

#include <oleauto.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "support/ImportHook.h"

namespace diagtest {

namespace {

std::atomic<long> g_count{0};
std::atomic<DWORD> g_thread{0};
int g_hooked = 0;

// Runs before the real allocator, so calls that fail count too. A malloc followed by a realloc
// gives 2, and freeing adds nothing.
void Counted()
{
    if (g_thread.load() == GetCurrentThreadId()) ++g_count;
}

// Null until InstallOnce runs. Each must hold the real function by the time its Hook function is
// called.
decltype(&malloc) g_malloc;
decltype(&calloc) g_calloc;
decltype(&realloc) g_realloc;
decltype(&_strdup) g_strdup;
decltype(&_wcsdup) g_wcsdup;
decltype(&_aligned_malloc) g_alignedMalloc;
decltype(&HeapAlloc) g_heapAlloc;
decltype(&HeapReAlloc) g_heapReAlloc;
decltype(&LocalAlloc) g_localAlloc;
decltype(&GlobalAlloc) g_globalAlloc;
decltype(&CoTaskMemAlloc) g_coTaskMemAlloc;
decltype(&SysAllocString) g_sysAllocString;
decltype(&SysAllocStringLen) g_sysAllocStringLen;
decltype(&SysAllocStringByteLen) g_sysAllocStringByteLen;

void* HookMalloc(size_t n) { Counted(); return g_malloc(n); }
void* HookCalloc(size_t c, size_t n) { Counted(); return g_calloc(c, n); }
void* HookRealloc(void* p, size_t n) { Counted(); return g_realloc(p, n); }
char* HookStrdup(const char* s) { Counted(); return g_strdup(s); }
wchar_t* HookWcsdup(const wchar_t* s) { Counted(); return g_wcsdup(s); }
void* HookAlignedMalloc(size_t n, size_t a) { Counted(); return g_alignedMalloc(n, a); }
LPVOID WINAPI HookHeapAlloc(HANDLE h, DWORD f, SIZE_T n) { Counted(); return g_heapAlloc(h, f, n); }
LPVOID WINAPI HookHeapReAlloc(HANDLE h, DWORD f, LPVOID p, SIZE_T n) { Counted(); return g_heapReAlloc(h, f, p, n); }
HLOCAL WINAPI HookLocalAlloc(UINT f, SIZE_T n) { Counted(); return g_localAlloc(f, n); }
HGLOBAL WINAPI HookGlobalAlloc(UINT f, SIZE_T n) { Counted(); return g_globalAlloc(f, n); }
LPVOID WINAPI HookCoTaskMemAlloc(SIZE_T n) { Counted(); return g_coTaskMemAlloc(n); }
BSTR WINAPI HookSysAllocString(const OLECHAR* s) { Counted(); return g_sysAllocString(s); }
BSTR WINAPI HookSysAllocStringLen(const OLECHAR* s, UINT n) { Counted(); return g_sysAllocStringLen(s, n); }
BSTR WINAPI HookSysAllocStringByteLen(LPCSTR s, UINT n) { Counted(); return g_sysAllocStringByteLen(s, n); }

struct Hook {
    const char* name;
    void* replacement;
    void** original;
};

// F is deduced from both arguments, so a replacement whose type differs from the saved pointer's
// doesn't compile. The casts to void* would otherwise hide the mismatch.
template <class F>
Hook Make(const char* name, F replacement, F* original)
{
    return Hook{name, reinterpret_cast<void*>(replacement), reinterpret_cast<void**>(original)};
}

void InstallOnce()
{
    // A local static is initialised once, with other threads waiting for it. A second pass could
    // save a Hook function as its own original and recurse.
    static const bool installed = [] {
        const Hook hooks[] = {
            Make("malloc", &HookMalloc, &g_malloc),
            Make("calloc", &HookCalloc, &g_calloc),
            Make("realloc", &HookRealloc, &g_realloc),
            Make("_strdup", &HookStrdup, &g_strdup),
            Make("_wcsdup", &HookWcsdup, &g_wcsdup),
            Make("_aligned_malloc", &HookAlignedMalloc, &g_alignedMalloc),
            Make("HeapAlloc", &HookHeapAlloc, &g_heapAlloc),
            Make("HeapReAlloc", &HookHeapReAlloc, &g_heapReAlloc),
            Make("LocalAlloc", &HookLocalAlloc, &g_localAlloc),
            Make("GlobalAlloc", &HookGlobalAlloc, &g_globalAlloc),
            Make("CoTaskMemAlloc", &HookCoTaskMemAlloc, &g_coTaskMemAlloc),
            Make("SysAllocString", &HookSysAllocString, &g_sysAllocString),
            Make("SysAllocStringLen", &HookSysAllocStringLen, &g_sysAllocStringLen),
            Make("SysAllocStringByteLen", &HookSysAllocStringByteLen, &g_sysAllocStringByteLen),
        };
        for (const Hook& hook : hooks)
            g_hooked += testsupport::RedirectImport(GetModuleHandleW(nullptr), hook.name, hook.replacement, hook.original);
        return true;
    }();
    (void)installed;
}

}  // namespace

AllocationCounter::AllocationCounter()
{
    InstallOnce();
    g_count = 0;
    // Set last, so that nothing allocated during installation is counted.
    g_thread = GetCurrentThreadId();
}

// No running thread has the id 0, so the hooks go on forwarding without counting.
AllocationCounter::~AllocationCounter() { g_thread = 0; }

long AllocationCounter::Count() const { return g_count.load(); }

int AllocationCounter::HookedImports()
{
    // Makes the total valid even before a counter has been constructed.
    InstallOnce();
    return g_hooked;
}

}  // namespace diagtest
