/*
 * Classes a section by its length and, unless it is ignored, reads its program number.
 */
#include "ci/PmtSection.h"

namespace ci {

namespace {
constexpr int32_t kMinSectionLength = 8;
constexpr int32_t kMaxSectionLength = 0xFFFF;
}  // namespace

PmtSectionView ReadPmtSection(const uint8_t* section, int32_t length)
{
    if (section == nullptr || length < kMinSectionLength) return {SectionFit::Ignored, 0};
    const auto programNumber = static_cast<uint16_t>(section[3] << 8 | section[4]);
    // 65535 bytes still fit; 65536 give TooLong, with the number kept.
    return {length > kMaxSectionLength ? SectionFit::TooLong : SectionFit::Forwardable, programNumber};
}

}  // namespace ci
