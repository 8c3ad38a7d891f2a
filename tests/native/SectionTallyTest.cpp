// The count of PMT sections ignored, for the detail log: the first of a
// reason at once, then one line at most every five seconds with the count
// since, and what is left when the count ends; nothing counted twice or lost.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ci/SectionTally.h"

namespace {

using ci::IgnoredReason;

ci::IgnoredSectionLine Section(IgnoredReason reason, int32_t program, int32_t length = 30)
{
    ci::IgnoredSectionLine s{};
    s.reason = reason;
    s.programNumber = program;
    s.length = length;
    s.filter = 5;
    return s;
}

TEST(NativeSectionTally, SectionsAtLineRateGiveALineEveryFiveSecondsAndTheRestAtTheEnd)
{
    ci::IgnoredSectionTally tally;
    std::vector<ci::IgnoredSectionLine> written;
    uint32_t ignored = 0;
    // 20 seconds of sections of another program, one every 10 ms, and one
    // too short now and then.
    for (uint64_t now = 1000; now < 21000; now += 10) {
        ci::IgnoredSectionLines lines;
        tally.Ignore(Section(IgnoredReason::OtherProgram, 0x4321), now, lines);
        ++ignored;
        if (now % 7000 == 0) tally.Ignore(Section(IgnoredReason::TooShort, -1, 6), now, lines);
        written.insert(written.end(), lines.lines, lines.lines + lines.count);
    }
    ci::IgnoredSectionLines rest;
    tally.Flush(rest);
    written.insert(written.end(), rest.lines, rest.lines + rest.count);

    uint32_t otherProgram = 0, tooShort = 0, otherLines = 0;
    for (const ci::IgnoredSectionLine& line : written) {
        if (line.reason == IgnoredReason::OtherProgram) {
            otherProgram += line.count;
            ++otherLines;
            EXPECT_EQ(0x4321, line.programNumber);
        } else {
            EXPECT_EQ(IgnoredReason::TooShort, line.reason);
            EXPECT_EQ(-1, line.programNumber);
            tooShort += line.count;
        }
    }
    EXPECT_EQ(ignored, otherProgram);
    EXPECT_EQ(2u, tooShort);  // at 7 s and 14 s
    // At 1 s (the first), 6, 11 and 16 s, and what was left at the end.
    EXPECT_EQ(5u, otherLines);
    EXPECT_EQ(1u, written[0].count);
    EXPECT_EQ(500u, written[1].count);  // from 1.01 s to 6 s
}

TEST(NativeSectionTally, AfterAFlushTheNextOfAReasonIsWrittenAtOnce)
{
    ci::IgnoredSectionTally tally;
    ci::IgnoredSectionLines lines;
    tally.Ignore(Section(IgnoredReason::AlreadySent, 0x1234), 100, lines);
    tally.Ignore(Section(IgnoredReason::AlreadySent, 0x1234), 200, lines);
    ASSERT_EQ(1u, lines.count);

    ci::IgnoredSectionLines flushed;
    tally.Flush(flushed);
    ASSERT_EQ(1u, flushed.count);
    EXPECT_EQ(1u, flushed.lines[0].count);
    ci::IgnoredSectionLines none;
    tally.Flush(none);
    EXPECT_EQ(0u, none.count);

    ci::IgnoredSectionLines again;
    tally.Ignore(Section(IgnoredReason::AlreadySent, 0x1234), 300, again);
    ASSERT_EQ(1u, again.count);
    EXPECT_EQ(1u, again.lines[0].count);
}

TEST(NativeSectionTally, EveryReasonHasItsWord)
{
    EXPECT_STREQ("too-short", ci::IgnoredReasonName(IgnoredReason::TooShort));
    EXPECT_STREQ("other-program", ci::IgnoredReasonName(IgnoredReason::OtherProgram));
    EXPECT_STREQ("no-channel", ci::IgnoredReasonName(IgnoredReason::NoChannel));
    EXPECT_STREQ("already-sent", ci::IgnoredReasonName(IgnoredReason::AlreadySent));
    EXPECT_STREQ("ci-off", ci::IgnoredReasonName(IgnoredReason::CiOff));
    EXPECT_STREQ("too-long", ci::IgnoredReasonName(IgnoredReason::TooLong));
}

}  // namespace
