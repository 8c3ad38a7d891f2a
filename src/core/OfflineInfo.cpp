/*
 * Fills a zeroed local record with the fixed capability values, then copies it whole to the
 * caller.
 */
#include "core/OfflineInfo.h"

#include <cstring>

void FillOfflineInfo(BdaExtOfflineInfo* info)
{
    BdaExtOfflineInfo record{};
    record.ulLength = sizeof(BdaExtOfflineInfo);
    const uint8_t features[8] = {1, 1, 1, 1, 1, 0, 1, 0};
    std::memcpy(record.abFeatures, features, sizeof(features));
    record.lReserved16 = -1;
    std::memcpy(info, &record, sizeof(record));
}
