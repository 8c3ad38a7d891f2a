// The CI module's MMI dialogue with the host's user interface.
#include "core/KelvoraBdaExt.h"

// Without the CI component there is no module to talk to.
bool CKelvoraBdaExt::CI_OpenMmi(int32_t) { return false; }
bool CKelvoraBdaExt::CI_CloseMmi(int32_t) { return false; }
bool CKelvoraBdaExt::CI_MmiAnswer(uint8_t, int32_t, const char16_t*) { return false; }

HRESULT CKelvoraBdaExt::UpdateMMI(const CIMMIObject*)
{
    return 0;
}
