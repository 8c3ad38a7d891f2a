#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "ci/PmtSection.h"

using ci::ReadPmtSection;
using ci::SectionFit;

// A section is read only as far as its length says: each buffer here ends
// right behind its last byte, so a read too far trips the sanitizer.
TEST(NativePmtSection, ReadsTheProgramNumberOfSectionsLongEnoughAndShortEnough)
{
    struct Case {
        int32_t length;
        SectionFit fit;
        uint16_t programNumber;
    };
    const Case cases[] = {
        {-1, SectionFit::Ignored, 0},      {0, SectionFit::Ignored, 0},
        {7, SectionFit::Ignored, 0},       {8, SectionFit::Forwardable, 0x1234},
        {1024, SectionFit::Forwardable, 0x1234}, {65535, SectionFit::Forwardable, 0x1234},
        {65536, SectionFit::TooLong, 0x1234},
    };
    for (const Case& c : cases) {
        const size_t bytes = c.length > 0 ? static_cast<size_t>(c.length) : 1;
        auto section = std::make_unique<uint8_t[]>(bytes);
        if (bytes >= 5) {
            section[3] = 0x12;
            section[4] = 0x34;
        }
        const auto view = ReadPmtSection(section.get(), c.length);
        EXPECT_EQ(c.fit, view.fit) << c.length;
        EXPECT_EQ(c.programNumber, view.programNumber) << c.length;
    }
    EXPECT_EQ(SectionFit::Ignored, ReadPmtSection(nullptr, 100).fit);
}

TEST(NativePmtSection, ProgramNumberIsBytesThreeAndFourBigEndian)
{
    const std::vector<uint8_t> section = {0x02, 0xB0, 0x12, 0xAB, 0xCD, 0xC1, 0x00, 0x00};
    EXPECT_EQ(0xABCD, ReadPmtSection(section.data(), 8).programNumber);
}
