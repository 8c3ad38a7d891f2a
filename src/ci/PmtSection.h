// What the CA PMT forwarding reads of a section the host delivers: its
// program number, and whether the component's 16-bit length can carry it.
#pragma once

#include <cstdint>

namespace ci {

enum class SectionFit {
    Ignored,      // null, or too short to hold a program number (8 bytes)
    TooLong,      // more bytes than a CIPmtBuffer's 16-bit length describes
    Forwardable,
};

struct PmtSectionView {
    SectionFit fit;
    uint16_t programNumber;  // bytes 3 and 4, big-endian; 0 when Ignored
};

PmtSectionView ReadPmtSection(const uint8_t* section, int32_t length);

}  // namespace ci
