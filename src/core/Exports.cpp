// The plug-in's three exports and its module entry point.
#include <windows.h>

#include "BdaExt.h"
#include "core/KelvoraBdaExt.h"
#include "core/OfflineInfo.h"
#include "diag/DbgTrace.h"
#include "diag/DetailLog.h"
#include "diag/DiagLog.h"

namespace {
bool g_bLogStarted = false;
}

extern "C" IBdaExtInterface* BdaExt_CreateInstanceParams(const BdaExtCreateParams* params)
{
    // A null record counts for nothing, not even as the creation that sets
    // the log up: the next one with a record still does.
    if (params == nullptr) {
        DbgTrace("BdaExt_CreateInstanceParams Error: NULL pointer detected!");
        return nullptr;
    }
    // The host makes the first creation of a process on one thread at a time.
    if (!g_bLogStarted) {
        g_bLogStarted = true;
        DiagLog::Process().Init(reinterpret_cast<const wchar_t*>(params->szIniPath()), L"BDA_Kelvora");
        StartDetailLog(reinterpret_cast<const wchar_t*>(params->szIniPath()));
    }
    return CKelvoraBdaExt::Create(params);
}

extern "C" void BdaExt_DestroyInstance(IBdaExtInterface* instance)
{
    if (instance != nullptr) instance->ScalarDeletingDestructor(kBdaExtDeleteMemory);
}

extern "C" bool BdaExt_GetOfflineInfo(void* /*reserved*/, BdaExtOfflineInfo* info)
{
    if (info == nullptr) {
        DbgTrace("BdaExt_GetOfflineInfo Error: NULL pointer detected!");
        return false;
    }
    FillOfflineInfo(info);
    return true;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
