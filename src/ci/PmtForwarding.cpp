// Handing the CA PMT of the current channel to the CI module.
#include "core/KelvoraBdaExt.h"

void CKelvoraBdaExt::SetChannel(const ChannelRecord*, int32_t)
{
    // Nothing to forward to until the CI component is wired in.
}

void CKelvoraBdaExt::OnSectionData(const uint8_t*, int32_t) {}
