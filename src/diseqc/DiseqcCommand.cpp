// Raw DiSEqC messages to satellite equipment, through the tuner's BDA
// DiSEqC interface.
#include "core/KelvoraBdaExt.h"

bool CKelvoraBdaExt::DoDiseqCommand(BdaExtDiseqCommand*)
{
    return false;
}
