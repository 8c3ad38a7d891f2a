/*
 * Shifts each byte in from the right: E0, 10 gives 0xE010.
 */
#include "diseqc/DiseqcPacking.h"

uint32_t PackDiseqCommand(const uint8_t* bytes, size_t count)
{
    uint32_t packed = 0;
    for (size_t i = 0; i < count; ++i) packed = (packed << 8) | bytes[i];
    return packed;
}
