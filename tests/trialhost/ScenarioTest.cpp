// The scenario language: what a script's lines become, and how a bad line is
// reported before anything runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Scenario.h"

namespace {

using testing::HasSubstr;
using trialhost::ExpectKind;
using trialhost::ModuleEvent;
using trialhost::ParseScenario;
using trialhost::Verb;

TEST(Scenario, ReadsEveryKindOfLineWithItsLineNumber)
{
    const auto parsed = ParseScenario(
        "# a comment line\n"
        "\n"
        "attach   # the tuner\n"
        "diseqc E0 10 38F0 --type 4 --repeat 2\r\n"
        "channel pmt=0x0100 sid=4660\n"
        "section 02B0 0812\n"
        "module ready\n"
        "choose 12\n"
        "answer 0000\n"
        "key 05FA 4D --hold 10\n"
        "expect command Last channel\n"
        "expect menu \"Main # menu\"\n"
        "expect enquiry length=4 blind=1\n"
        "expect status 2 \"CI module initialization OK.\"\n"
        "expect filter sid=0x1234 pmt=0x100\n"
        "expect filter stopped\n"
        "answer 1\n"
        "expect result false\n"
        "detach");
    ASSERT_FALSE(parsed.error) << parsed.error->expected;
    const auto& s = parsed.scenario.steps;
    ASSERT_EQ(17u, s.size());

    EXPECT_EQ(Verb::Attach, s[0].verb);
    EXPECT_EQ(3, s[0].line);
    EXPECT_EQ("attach", s[0].source);

    EXPECT_EQ(Verb::Diseqc, s[1].verb);
    EXPECT_EQ(4, s[1].line);
    EXPECT_EQ((std::vector<uint8_t>{0xE0, 0x10, 0x38, 0xF0}), s[1].bytes);
    EXPECT_EQ(4, s[1].diseqcType);
    EXPECT_EQ(2u, s[1].repeat);

    EXPECT_EQ(0x1234, s[2].serviceId);
    EXPECT_EQ(0x0100, s[2].pmtPid);
    EXPECT_EQ((std::vector<uint8_t>{0x02, 0xB0, 0x08, 0x12}), s[3].bytes);
    EXPECT_EQ(ModuleEvent::Ready, s[4].module);
    EXPECT_EQ(12, s[5].number);
    EXPECT_EQ("0000", s[6].text);
    EXPECT_EQ(0x05FA, s[7].address);
    EXPECT_EQ(0x4D, s[7].code);
    EXPECT_EQ(10, s[7].number);

    EXPECT_EQ(ExpectKind::Command, s[8].expect);
    EXPECT_EQ("Last channel", s[8].text);
    EXPECT_EQ(ExpectKind::Menu, s[9].expect);
    EXPECT_EQ("Main # menu", s[9].text);
    EXPECT_EQ(4u, s[10].answerLength.value_or(0));
    EXPECT_TRUE(s[10].blind.value_or(false));
    EXPECT_EQ(2, s[11].number);
    EXPECT_EQ("CI module initialization OK.", s[11].text);
    EXPECT_EQ(ExpectKind::Filter, s[12].expect);
    EXPECT_EQ(0x0100, s[12].pmtPid);
    EXPECT_EQ(ExpectKind::FilterStop, s[13].expect);
    EXPECT_EQ(ExpectKind::Result, s[15].expect);
    EXPECT_FALSE(s[15].result);
    EXPECT_EQ(19, s[16].line);
}

TEST(Scenario, DefaultsOfTheOptions)
{
    const auto parsed = ParseScenario("attach\ndiseqc 55\nkey 04FB 06\nexpect enquiry");
    ASSERT_FALSE(parsed.error);
    const auto& s = parsed.scenario.steps;
    EXPECT_EQ(5, s[1].diseqcType);
    EXPECT_EQ(0u, s[1].repeat);
    EXPECT_EQ(1, s[2].number);
    EXPECT_FALSE(s[3].answerLength);
    EXPECT_FALSE(s[3].blind);
}

// A menu holds at most 50 items: the last one can be chosen.
TEST(Scenario, ChooseTakesTheFiftiethItem)
{
    const auto parsed = ParseScenario("attach\nchoose 50");
    ASSERT_FALSE(parsed.error) << parsed.error->expected;
    ASSERT_EQ(2u, parsed.scenario.steps.size());
    EXPECT_EQ(Verb::Choose, parsed.scenario.steps[1].verb);
    EXPECT_EQ(50, parsed.scenario.steps[1].number);
}

struct BadScript {
    const char* name;
    const char* script;
    int line;
    const char* source;    // the line as reported
    const char* expected;  // part of what the report says was expected
};

void PrintTo(const BadScript& c, std::ostream* os) { *os << c.name; }

class BadLine : public testing::TestWithParam<BadScript> {};

TEST_P(BadLine, StopsTheWholeScriptWithTheLineAndWhatWasExpected)
{
    const BadScript& c = GetParam();
    const auto parsed = ParseScenario(c.script);
    ASSERT_TRUE(parsed.error);
    EXPECT_TRUE(parsed.scenario.steps.empty());
    EXPECT_EQ(c.line, parsed.error->line);
    EXPECT_EQ(c.source, parsed.error->source);
    EXPECT_THAT(parsed.error->expected, HasSubstr(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Scenario, BadLine,
    testing::Values(
        BadScript{"UnknownAction", "attach\ntune 5  # no such\n", 2, "tune 5", "an action (one of attach"},
        BadScript{"BadHexByte", "attach\ndiseqc E0 1G", 2, "diseqc E0 1G", "1 to 12 hex bytes"},
        BadScript{"OddHexDigits", "attach\ndiseqc E01", 2, "diseqc E01", "1 to 12 hex bytes"},
        BadScript{"ThirteenDiseqcBytes", "attach\ndiseqc 00 01 02 03 04 05 06 07 08 09 0A 0B 0C", 2,
                  "diseqc 00 01 02 03 04 05 06 07 08 09 0A 0B 0C", "1 to 12 hex bytes"},
        BadScript{"OptionWithoutValue", "attach\ndiseqc E0 --type", 2, "diseqc E0 --type", "a number behind --type"},
        BadScript{"ChannelWithoutPmt", "attach\nchannel sid=0x1234", 2, "channel sid=0x1234", "sid=N pmt=N"},
        BadScript{"ServiceIdTooBig", "attach\nchannel sid=0x10000 pmt=1", 2, "channel sid=0x10000 pmt=1",
                  "from 0 to 0xFFFF"},
        BadScript{"PidTooBig", "attach\nchannel sid=1 pmt=0x2000", 2, "channel sid=1 pmt=0x2000", "from 0 to 0x1FFF"},
        BadScript{"ShortKeyAddress", "attach\nkey 4FB 06", 2, "key 4FB 06", "4 hex digits"},
        BadScript{"HoldOfZero", "attach\nkey 04FB 06 --hold 0", 2, "key 04FB 06 --hold 0", "from 1 to 100"},
        BadScript{"ChooseZero", "attach\nchoose 0", 2, "choose 0", "from 1 to 50"},
        BadScript{"ChooseFiftyOne", "attach\nchoose 51", 2, "choose 51", "from 1 to 50"},
        BadScript{"FractionalWait", "wait 1.5", 1, "wait 1.5", "milliseconds"},
        BadScript{"UnquotedTitle", "attach\nexpect menu Main", 2, "expect menu Main", "a quoted title"},
        BadScript{"OpenQuote", "attach\nexpect menu \"Main", 2, "expect menu \"Main", "a closing \""},
        BadScript{"UnknownExpectation", "attach\nexpect colour red", 2, "expect colour red", "found `colour`"},
        BadScript{"CiMaybe", "attach\nci maybe", 2, "ci maybe", "on or off"},
        BadScript{"WordsBehindAnAction", "attach\nback 2", 2, "back 2", "nothing more behind `back`"},
        BadScript{"ActionBeforeAttach", "# start\nci on", 2, "ci on", "`attach` before this action"},
        BadScript{"ActionAfterDetach", "attach\ndetach\nback", 3, "back", "`attach` before this action"},
        BadScript{"AttachTwice", "attach\nwait 1\nattach", 3, "attach", "`detach` first"},
        BadScript{"ResultOfAnActionWithoutOne", "attach\nchannel sid=1 pmt=2\nexpect result true", 3,
                  "expect result true", "right behind an action that answers"},
        BadScript{"OnlyTheFirstBadLineCounts", "attach\nback 1\nfly", 2, "back 1", "nothing more"}),
    [](const testing::TestParamInfo<BadScript>& info) { return info.param.name; });

TEST(Scenario, ErrorReportNamesScriptLineAndExpectation)
{
    const auto parsed = ParseScenario("attach\n  diseqc E0 1G   # bad\n");
    ASSERT_TRUE(parsed.error);
    EXPECT_EQ("walk.scn:2: bad line `diseqc E0 1G`: expected 1 to 12 hex bytes, like E0 10 38 F0",
              trialhost::Describe(*parsed.error, "walk.scn"));
}

// Every action a script can hold, as a person looks for it in --help.
TEST(Scenario, HelpShowsEveryActionAndItsExamplesParse)
{
    const std::string help = trialhost::ActionsHelp();
    for (const char* action :
         {"attach", "detach", "diseqc <hex bytes> [--type N] [--repeat N]", "channel sid=N pmt=N",
          "section <hex bytes>", "ci on", "ci off", "module ready|inserted|removed", "mmi open", "mmi close",
          "choose N", "back", "answer <text>", "key <address> <code> [--hold N]", "wait <ms>",
          "expect command <name>", "expect menu", "expect list", "expect enquiry", "expect status",
          "expect diseqc", "expect filter sid=N pmt=N", "expect filter stopped", "expect pmt sid=N",
          "expect result true|false"})
        EXPECT_THAT(help, HasSubstr(std::string("  ") + action)) << action;

    for (const trialhost::ActionHelp& a : trialhost::Actions()) {
        const std::string example = a.example;
        // Each example as the script would hold it, after an action with a result.
        const std::string script = example == "attach" ? example : "attach\nback\n" + example;
        const auto parsed = ParseScenario(script);
        EXPECT_FALSE(parsed.error) << example << ": " << (parsed.error ? parsed.error->expected : "");
    }
}

}  // namespace
