#include "support/ImportHook.h"

#include <atomic>
#include <cstring>

namespace testsupport {

int RedirectImport(HMODULE module, const char* name, void* replacement, void** original)
{
    auto* base = reinterpret_cast<BYTE*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    int redirected = 0;
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name != 0; ++d) {
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const char* imported =
                reinterpret_cast<const char*>(reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name);
            if (std::strcmp(imported, name) != 0) continue;
            DWORD old = 0;
            VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &old);
            *original = reinterpret_cast<void*>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), old, &old);
            ++redirected;
        }
    }
    return redirected;
}

namespace {

std::atomic<DWORD> g_thread{0};
std::atomic<long> g_opens{0}, g_sleeps{0};
decltype(&CreateFileW) g_createFile;
decltype(&Sleep) g_sleep;

HANDLE WINAPI CountCreateFile(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                              DWORD flags, HANDLE templateFile)
{
    if (g_thread.load() == GetCurrentThreadId()) ++g_opens;
    return g_createFile(path, access, share, security, disposition, flags, templateFile);
}

void WINAPI CountSleep(DWORD ms)
{
    if (ms > 0 && g_thread.load() == GetCurrentThreadId()) ++g_sleeps;
    g_sleep(ms);
}

}  // namespace

FileCallCounter::FileCallCounter(HMODULE module)
{
    // A slot redirected before (the module seen again) keeps its counter.
    void* original = nullptr;
    const bool opens = RedirectImport(module, "CreateFileW", reinterpret_cast<void*>(&CountCreateFile), &original) > 0;
    if (opens && original != reinterpret_cast<void*>(&CountCreateFile))
        g_createFile = reinterpret_cast<decltype(&CreateFileW)>(original);
    const bool sleeps = RedirectImport(module, "Sleep", reinterpret_cast<void*>(&CountSleep), &original) > 0;
    if (sleeps && original != reinterpret_cast<void*>(&CountSleep)) g_sleep = reinterpret_cast<decltype(&Sleep)>(original);
    m_hooked = opens && sleeps;
    g_opens = 0;
    g_sleeps = 0;
    g_thread = GetCurrentThreadId();
}

FileCallCounter::~FileCallCounter() { g_thread = 0; }

long FileCallCounter::Opens() const { return g_opens.load(); }
long FileCallCounter::Sleeps() const { return g_sleeps.load(); }

}  // namespace testsupport
