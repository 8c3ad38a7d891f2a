// Sections come from the host's section filter: any bytes, any claimed
// length up to what the buffer holds. The reader looks at no byte past the
// length it is given and reports a program number only for a section that
// holds one.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ci/PmtSection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    int32_t claimed;
    std::memcpy(&claimed, data, sizeof(claimed));
    const uint8_t* section = data + 4;
    const size_t held = size - 4;
    // Never claim more than the buffer holds, as the host delivers it.
    const int32_t length = claimed < 0 ? claimed : static_cast<int32_t>(static_cast<size_t>(claimed) % (held + 1));
    const ci::PmtSectionView view = ci::ReadPmtSection(section, length);
    if (length < 8) {
        if (view.fit != ci::SectionFit::Ignored || view.programNumber != 0) abort();
    } else {
        if (view.fit != ci::SectionFit::Forwardable) abort();
        if (view.programNumber != (section[3] << 8 | section[4])) abort();
    }
    return 0;
}
