#include "ConsoleCodePage.h"

#include <windows.h>

#include <atomic>

namespace trialhost {

namespace {

std::atomic<UINT> g_saved{0};  // the console's own code page; 0: none to give back

}  // namespace

Utf8Console::Utf8Console()
{
    const UINT codePage = GetConsoleOutputCP();
    if (codePage == 0 || !SetConsoleOutputCP(CP_UTF8)) return;
    g_saved.store(codePage);
}

void RestoreOutputCodePage()
{
    const UINT codePage = g_saved.exchange(0);
    if (codePage != 0) SetConsoleOutputCP(codePage);
}

}  // namespace trialhost
