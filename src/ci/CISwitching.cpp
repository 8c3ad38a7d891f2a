// Switching the Common Interface on and off, and the module's status.
#include "core/KelvoraBdaExt.h"

bool CKelvoraBdaExt::CI_EnableCI(uint8_t)
{
    // The CI component is not wired in yet: the CI stays off.
    return false;
}

bool CKelvoraBdaExt::CI_IsEnabled()
{
    return m_bIsCiEnabled;
}

HRESULT CKelvoraBdaExt::UpdateCIStatus(const CIStatusMsg*)
{
    return E_NOTIMPL;
}
