/*
 * Counts allocator calls by patching the import address table of the running executable. The first
 * use swaps each matching slot for a hook and keeps the previous address; from then on a call goes
 * through the hook, which may add to a shared count and then forwards to the kept address. One
 * count and one thread id serve the whole process, so a second counter made while another lives
 * resets the count and takes over the thread. The hooks stay in place after a counter is gone and
 * just forward.
 */
#include "AllocationCounter.h"

#include <windows.h>

#include <oleauto.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace diagtest {

namespace {

// Atomic because the hooks can run on any thread while the counter's thread resets or reads these.
std::atomic<long> g_count{0};
std::atomic<DWORD> g_thread{0};
int g_hooked = 0;

void Counted()
{
    // Runs before the allocation itself, so a request that then fails is counted too, and a
    // realloc adds one like a malloc.
    if (g_thread.load() == GetCurrentThreadId()) ++g_count;
}

// Null until the patching loop fills them, just before the matching hook becomes reachable through
// a slot.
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

// Both arguments share F, so a hook whose signature or calling convention differs from the
// function it replaces does not compile; the casts afterwards lose that check.
template <class F>
Hook Make(const char* name, F replacement, F* original)
{
    return Hook{name, reinterpret_cast<void*>(replacement), reinterpret_cast<void**>(original)};
}

void InstallOnce()
{
    // The static initialiser runs once even if threads race here. A second pass would save the
    // hooks as their own originals, and each call would recurse without end.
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
        // A null name yields the executable's own module, so import tables of other DLLs are left
        // alone.
        auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
        auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
        auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name != 0; ++d) {
            // The loader overwrites the slots with addresses, so names come from the parallel
            // lookup table; both pointers must advance together.
            auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
            auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
            for (; names->u1.AddressOfData != 0; ++names, ++slots) {
                // An import by ordinal carries no name, and its value must not be read as an
                // offset to one.
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
                const char* name =
                    reinterpret_cast<const char*>(reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name);
                for (const Hook& hook : hooks) {
                    if (std::strcmp(name, hook.name) != 0) continue;
                    DWORD old = 0;
                    // The original is stored before the slot changes, as a hook entered earlier
                    // would call through null.
                    VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &old);
                    *hook.original = reinterpret_cast<void*>(slots->u1.Function);
                    slots->u1.Function = reinterpret_cast<ULONG_PTR>(hook.replacement);
                    VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), old, &old);
                    // Counts slots, not names: malloc imported through two descriptors adds 2.
                    ++g_hooked;
                }
            }
        }
        return true;
    }();
    (void)installed;
}

}  // namespace

AllocationCounter::AllocationCounter()
{
    InstallOnce();
    // Zeroed after the install and before the thread is set, so neither setup nor earlier calls
    // show up in the count.
    g_count = 0;
    g_thread = GetCurrentThreadId();
}

// No running thread has id 0, so counting stops.
AllocationCounter::~AllocationCounter() { g_thread = 0; }

long AllocationCounter::Count() const { return g_count.load(); }

int AllocationCounter::HookedImports()
{
    InstallOnce();
    return g_hooked;
}

}  // namespace diagtest
