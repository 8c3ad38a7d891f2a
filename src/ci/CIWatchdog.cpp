// The watchdog that asks the module for its top-level menu again when an MMI
// request has gone unanswered.
#include "core/KelvoraBdaExt.h"

namespace {
constexpr DWORD kWatchdogStopBudgetMs = 10000;
constexpr DWORD kWatchdogStopStepMs = 10;
}

void CKelvoraBdaExt::StopCIWatchdog()
{
    if (m_lWatchdogRun == 0) return;
    InterlockedCompareExchange(&m_lWatchdogRun, 0, 1);
    DWORD budget = kWatchdogStopBudgetMs;
    while (m_lWatchdogStopped == 0 && budget > 0) {
        budget -= kWatchdogStopStepMs;
        Sleep(kWatchdogStopStepMs);
    }
    m_hCIWatchdog.Reset();
}
