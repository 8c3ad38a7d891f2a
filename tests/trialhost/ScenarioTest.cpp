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

// Parses one script that holds most kinds of line and checks the fields each step fills. The steps
// are checked by index, so a line added in the middle of the script shifts every index and line
// number behind it.
TEST(Scenario, ReadsEveryKindOfLineWithItsLineNumber)
{
    // The script mixes in what the reader must see through: a comment behind an action, one line
    // that ends in CR LF, hex bytes written singly and in pairs, and a last line without a line
    // end.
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
    // The source is the line without its comment and the blanks before it, which is also how
    // errors quote a line.
    EXPECT_EQ("attach", s[0].source);

    EXPECT_EQ(Verb::Diseqc, s[1].verb);
    EXPECT_EQ(4, s[1].line);
    // Spaces between hex bytes are optional: E0 10 38F0 gives the same four bytes as E0 10 38 F0.
    EXPECT_EQ((std::vector<uint8_t>{0xE0, 0x10, 0x38, 0xF0}), s[1].bytes);
    EXPECT_EQ(4, s[1].diseqcType);
    EXPECT_EQ(2u, s[1].repeat);

    // Numbers are read as decimal or, with 0x, as hexadecimal: the script's sid=4660 is 0x1234.
    EXPECT_EQ(0x1234, s[2].serviceId);
    EXPECT_EQ(0x0100, s[2].pmtPid);
    EXPECT_EQ((std::vector<uint8_t>{0x02, 0xB0, 0x08, 0x12}), s[3].bytes);
    EXPECT_EQ(ModuleEvent::Ready, s[4].module);
    EXPECT_EQ(12, s[5].number);
    // An answer stays text, since as a number 0000 would lose its leading zeros and its length.
    EXPECT_EQ("0000", s[6].text);
    EXPECT_EQ(0x05FA, s[7].address);
    EXPECT_EQ(0x4D, s[7].code);
    // The number field is shared between verbs: it holds the item for choose, the --hold value for
    // key and the status code for expect status.
    EXPECT_EQ(10, s[7].number);

    EXPECT_EQ(ExpectKind::Command, s[8].expect);
    // A command name is not quoted and runs to the end of the line, with its inner space kept.
    EXPECT_EQ("Last channel", s[8].text);
    EXPECT_EQ(ExpectKind::Menu, s[9].expect);
    // Inside quotes a # belongs to the title and does not start a comment.
    EXPECT_EQ("Main # menu", s[9].text);
    // The details of an enquiry are optional values. The fallbacks 0 and false differ from what is
    // expected, so a detail that was not read fails the check instead of passing by chance.
    EXPECT_EQ(4u, s[10].answerLength.value_or(0));
    EXPECT_TRUE(s[10].blind.value_or(false));
    EXPECT_EQ(2, s[11].number);
    EXPECT_EQ("CI module initialization OK.", s[11].text);
    EXPECT_EQ(ExpectKind::Filter, s[12].expect);
    EXPECT_EQ(0x0100, s[12].pmtPid);
    EXPECT_EQ(ExpectKind::FilterStop, s[13].expect);
    // This expectation is accepted because it stands directly behind `answer 1`, an action that
    // has a result.
    EXPECT_EQ(ExpectKind::Result, s[15].expect);
    EXPECT_FALSE(s[15].result);
    EXPECT_EQ(19, s[16].line);
}

// Pins what a step holds when its options are left out, so that a changed default shows up here
// and not as a different run of existing scripts.
TEST(Scenario, DefaultsOfTheOptions)
{
    const auto parsed = ParseScenario("attach\ndiseqc 55\nkey 04FB 06\nexpect enquiry");
    ASSERT_FALSE(parsed.error);
    const auto& s = parsed.scenario.steps;
    // Without options, diseqc gets type 5 and no repeats, and a key gets a hold of 1, the lowest
    // value that --hold accepts.
    EXPECT_EQ(5, s[1].diseqcType);
    EXPECT_EQ(0u, s[1].repeat);
    EXPECT_EQ(1, s[2].number);
    // Left out, the details stay unset, which keeps them distinct from a length of 0 or blind=0
    // that a script asks for.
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

// One row of the table of refused scripts. The name becomes part of the test's name, so it must be
// unique in the table and made of letters, digits or underscores.
struct BadScript {
    const char* name;
    const char* script;
    int line;
    const char* source;    // the line as reported
    const char* expected;  // part of what the report says was expected
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure
// instead of the bytes of the struct.
void PrintTo(const BadScript& c, std::ostream* os) { *os << c.name; }

class BadLine : public testing::TestWithParam<BadScript> {};

// Runs once per row. The source is compared whole, while the expectation needs only a part, so a
// message can be reworded around the part that matters.
TEST_P(BadLine, StopsTheWholeScriptWithTheLineAndWhatWasExpected)
{
    const BadScript& c = GetParam();
    const auto parsed = ParseScenario(c.script);
    ASSERT_TRUE(parsed.error);
    // One bad line discards the good ones before it too: the `attach` that starts most of these
    // scripts must not remain as a step that could be run.
    EXPECT_TRUE(parsed.scenario.steps.empty());
    EXPECT_EQ(c.line, parsed.error->line);
    EXPECT_EQ(c.source, parsed.error->source);
    EXPECT_THAT(parsed.error->expected, HasSubstr(c.expected));
}

// Many rows sit just past a limit: 13 DiSEqC bytes where 12 are allowed, 0x10000 for a service id
// that ends at 0xFFFF, 0x2000 for a PID that ends at 0x1FFF, item 51 of 50, version 32 of 31.
// Others break the order of lines, such as an action before `attach` or behind `detach`. A row
// should contain a single mistake, except where it shows that the first one counts, because
// parsing reports one error and a second mistake could hide the one meant.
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
        BadScript{"OnlyTheFirstBadLineCounts", "attach\nback 1\nfly", 2, "back 1", "nothing more"},
        BadScript{"ItemsWithoutQuotes", "attach\nexpect menu \"Main\" items Smart", 2,
                  "expect menu \"Main\" items Smart", "each item quoted"},
        BadScript{"ItemsWordMissing", "attach\nexpect list \"Main\" \"a\"", 2, "expect list \"Main\" \"a\"",
                  "items and each item quoted"},
        BadScript{"ParamTooBig", "attach\nexpect status 2 param=256", 2, "expect status 2 param=256",
                  "a param from 0 to 255"},
        BadScript{"UnknownDiseqcDetail", "attach\nexpect diseqc E0 tone=1", 2, "expect diseqc E0 tone=1",
                  "enable=0|1, repeats=N or range=N"},
        BadScript{"NothingWithoutTime", "attach\nexpect nothing", 2, "expect nothing", "a time in milliseconds"},
        BadScript{"UnknownCall", "attach\nexpect call Dance", 2, "expect call Dance", "a CI component operation"},
        BadScript{"PmtWithoutService", "attach\nsection pmt version=1", 2, "section pmt version=1", "sid=N"},
        BadScript{"PmtVersionTooBig", "attach\nsection pmt sid=1 version=32", 2, "section pmt sid=1 version=32",
                  "a version from 0 to 31"},
        BadScript{"ResultBehindDetach", "attach\ndetach\nexpect result true", 3, "expect result true",
                  "right behind an action that answers"},
        BadScript{"ExpectBeforeAnyAttach", "expect nothing 10\nattach", 1, "expect nothing 10",
                  "`attach` before this action"}),
    [](const testing::TestParamInfo<BadScript>& info) { return info.param.name; });

TEST(Scenario, ErrorReportNamesScriptLineAndExpectation)
{
    // The bad line is indented and has a comment behind it. Neither appears in the report, but the
    // line number still counts from the start of the script, hence walk.scn:2.
    const auto parsed = ParseScenario("attach\n  diseqc E0 1G   # bad\n");
    ASSERT_TRUE(parsed.error);
    EXPECT_EQ("walk.scn:2: bad line `diseqc E0 1G`: expected 1 to 12 hex bytes, like E0 10 38 F0",
              trialhost::Describe(*parsed.error, "walk.scn"));
}

// Every action a script can hold, as a person looks for it in --help.
TEST(Scenario, HelpShowsEveryActionAndItsExamplesParse)
{
    // Two checks keep the help in step with the parser: the text must list each action named here,
    // and each entry's own example must parse.
    const std::string help = trialhost::ActionsHelp();
    for (const char* action :
         {"attach", "detach", "diseqc <hex bytes> [--type N] [--repeat N]", "channel sid=N pmt=N",
          "section <hex bytes>", "ci on", "ci off", "module ready|inserted|removed", "module silent|answers",
          "mmi open", "mmi close",
          "choose N", "back", "answer <text>", "key <address> <code> [--hold N]", "wait <ms>",
          "expect command <name>", "expect menu", "expect list", "expect enquiry", "expect status",
          "expect diseqc", "expect filter sid=N pmt=N", "expect filter stopped", "expect pmt sid=N",
          "expect result true|false"})
        EXPECT_THAT(help, HasSubstr(std::string("  ") + action)) << action;

    // Walks the action table itself, so the example of a newly added action is tested without a
    // change here.
    for (const trialhost::ActionHelp& a : trialhost::Actions()) {
        const std::string example = a.example;
        // Each example as the script would hold it, after an action with a result.
        const std::string script = example == "attach" ? example : "attach\nback\n" + example;
        // The lines put in front meet the order rules for any example: `attach` permits actions,
        // and `back` has a result, so that `expect result` may follow it. The example `attach`
        // runs alone, because a second one would be refused.
        const auto parsed = ParseScenario(script);
        EXPECT_FALSE(parsed.error) << example << ": " << (parsed.error ? parsed.error->expected : "");
    }
}

// Covers the optional details of expectations, and shows that expectations, unlike actions, are
// still accepted behind a `detach`, where a script can check what the closing caused.
TEST(Scenario, DetailExpectationsAndThoseBehindADetach)
{
    const auto parsed = ParseScenario(
        "attach\n"
        "expect diseqc E0 10 38 F0 enable=1 repeats=2 range=0xE01038F0\n"
        "expect menu \"Smart card\" items \"Card information\" \"Entitlements\"\n"
        "expect list \"Empty\" items\n"
        "expect status 2 param=7 \"OK\"\n"
        "section pmt sid=0x1234 version=3\n"
        "detach\n"
        "expect filter stopped\n"
        "expect aptype 1\n"
        "expect call CloseCI\n"
        "expect nothing 500\n");
    ASSERT_FALSE(parsed.error) << parsed.error->expected;
    const auto& s = parsed.scenario.steps;
    ASSERT_EQ(11u, s.size());
    // The fallback 9 is neither of the expected values, so a missing detail fails here.
    EXPECT_EQ(1u, s[1].enable.value_or(9));
    EXPECT_EQ(2u, s[1].repeats.value_or(9));
    EXPECT_EQ(0xE01038F0u, s[1].range.value_or(0));
    EXPECT_EQ((std::vector<std::string>{"Card information", "Entitlements"}), s[2].items.value_or(std::vector<std::string>{}));
    // The word items with nothing behind it asks for an empty list. The value is therefore present
    // but empty, and the ASSERT must come first because the next line dereferences it.
    ASSERT_TRUE(s[3].items);
    EXPECT_TRUE(s[3].items->empty());
    EXPECT_EQ(7u, s[4].param.value_or(0));
    EXPECT_EQ("OK", s[4].text);
    // Byte 5 holds the version shifted left by one over the fixed bits 0xC1: 3 << 1 is 6, and 0xC1
    // | 6 is 0xC7.
    EXPECT_EQ(0xC7, s[5].bytes[5]);  // version 3, current
    EXPECT_EQ(ExpectKind::ApType, s[8].expect);
    EXPECT_EQ(1, s[8].number);
    EXPECT_EQ("CloseCI", s[9].text);
    EXPECT_EQ(ExpectKind::Nothing, s[10].expect);
    EXPECT_EQ(500, s[10].number);
}

// The section is a valid PMT: the bytes a person would have written by
// hand for the service, down to its CRC.
TEST(Scenario, PmtSectionForAServiceWithItsCrc)
{
    // The length byte 0x12 counts the 18 bytes behind it, CRC included, so the section has 3 + 18
    // = 21 bytes. The service id stands in bytes 3 and 4, and the last four bytes are the CRC.
    EXPECT_EQ((std::vector<uint8_t>{0x02, 0xB0, 0x12, 0x12, 0x34, 0xC1, 0x00, 0x00, 0xE1, 0x00, 0xF0,
                                    0x00, 0x1B, 0xE1, 0x01, 0xF0, 0x00, 0x6F, 0x19, 0x93, 0x0E}),
              trialhost::PmtSection(0x1234, 0));
    // Another service changes only its id and the CRC. This CRC begins with a zero byte, which
    // must be written like the other three.
    EXPECT_EQ((std::vector<uint8_t>{0x02, 0xB0, 0x12, 0x43, 0x21, 0xC1, 0x00, 0x00, 0xE1, 0x00, 0xF0,
                                    0x00, 0x1B, 0xE1, 0x01, 0xF0, 0x00, 0x00, 0x08, 0x59, 0x16}),
              trialhost::PmtSection(0x4321, 0));
    // Takes the lowest version above zero, one in the middle and the highest. Byte 5 becomes 0xC3,
    // 0xE3 and 0xFF, so the version never spills out of its five bits.
    for (const uint8_t version : {1, 17, 31}) {
        const std::vector<uint8_t> section = trialhost::PmtSection(0xFFFF, version);
        EXPECT_EQ(0xC1 | version << 1, section[5]);
        // The CRC over a section with its CRC is zero.
        EXPECT_EQ(0u, trialhost::Crc32Mpeg(section.data(), section.size())) << int(version);
    }
}

// What a script may hold depends on the model given in the options. The same script is parsed with
// and without a remote, so the refusal can come only from the options.
TEST(Scenario, KeyIsRefusedOnAModelWithoutARemote)
{
    trialhost::ParseOptions pci;
    pci.hasRemote = false;
    pci.model = "pci";
    const auto parsed = ParseScenario("attach\nkey 04FB 06\n", pci);
    ASSERT_TRUE(parsed.error);
    EXPECT_EQ(2, parsed.error->line);
    EXPECT_THAT(parsed.error->expected, HasSubstr("the pci model has none"));
    // Without options given, the defaults accept the key action.
    EXPECT_FALSE(ParseScenario("attach\nkey 04FB 06\n").error);
}

// Whatever the bytes, a script costs a bounded read, and what is told of a
// bad line is short and printable.
TEST(Scenario, BoundsAndEncodingsAreRefusedAsAWhole)
{
    const struct {
        std::string script;
        int line;
        const char* expected;
    } cases[] = {
        {"attach\n" + std::string(trialhost::kMaxScriptBytes, '#'), 0, "a script of at most 1 MiB"},
        {"attach\n#" + std::string(trialhost::kMaxLineBytes, ' '), 2, "a line of at most 4096 bytes (this one has 4097)"},
        {std::string("\xFE\xFF\0a\0t", 6), 0, "this one is UTF-16"},
        {std::string("a\0t\0t\0a\0c\0h\0", 12), 0, "looks like UTF-16"},
        {"wait 1\n# no attach\n", 0, "never attaches"},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseScenario(c.script);
        ASSERT_TRUE(parsed.error) << c.expected;
        EXPECT_EQ(c.line, parsed.error->line) << c.expected;
        EXPECT_THAT(parsed.error->expected, HasSubstr(c.expected));
    }
    // A line of exactly the bound is read.
    EXPECT_FALSE(ParseScenario("attach\n#" + std::string(trialhost::kMaxLineBytes - 1, ' ')).error);
    // The counterpart of the last case above: the same `wait 1` is accepted once the script
    // attaches.
    EXPECT_FALSE(ParseScenario("attach\nwait 1\n").error);
}

TEST(Scenario, PrintableEscapesControlsAndStrayBytesAndCuts)
{
    // Each row gives a text, the limit and what is shown. The limit applies to the input and not
    // to the longer output: with a limit of 3, three control bytes appear as twelve characters.
    // The dots come on top of it and only when something was cut, so 120 characters at a limit of
    // 120 stay as they are.
    const struct {
        std::string text;
        size_t max;
        std::string shown;
    } cases[] = {
        {std::string("a\0b", 3), 120, "a\\x00b"},
        {"tab\there\x1B[2J\x7F", 120, "tab\\x09here\\x1B[2J\\x7F"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xBA", 120, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xBA"},
        {"\xC3 \xE2\x82 \xC0\x80 \xED\xA0\x80 \xFF", 120,
         "\\xC3 \\xE2\\x82 \\xC0\\x80 \\xED\\xA0\\x80 \\xFF"},  // cut, overlong, surrogate, never UTF-8
        {std::string(130, 'x'), 120, std::string(120, 'x') + "..."},
        {std::string(120, 'x'), 120, std::string(120, 'x')},
        {std::string(200, '\x01'), 3, "\\x01\\x01\\x01..."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.shown, trialhost::Printable(c.text, c.max)) << c.shown;
}

// The prompt reads a line at a time; a bad line leaves the reader as it was.
TEST(Scenario, LineReaderGoesOnBehindABadLine)
{
    // One reader serves all the calls below, and they depend on their order: it remembers whether
    // the script is attached, what the previous action was and how many lines it has read.
    trialhost::LineReader reader;
    std::optional<trialhost::ParseError> error;
    // Refused because nothing is attached yet, but the line is counted all the same.
    EXPECT_FALSE(reader.Read("back", error));
    ASSERT_TRUE(error);
    EXPECT_EQ(1, error->line);
    EXPECT_TRUE(reader.Read("attach", error));
    // A line that is read without fault clears the error left by the one before.
    EXPECT_FALSE(error);
    // A comment gives neither a step nor an error, so a caller must look at the error to tell it
    // from a bad line.
    EXPECT_FALSE(reader.Read("  # a comment", error));
    EXPECT_FALSE(error);
    EXPECT_FALSE(reader.Read("attach", error));
    ASSERT_TRUE(error);
    EXPECT_THAT(error->expected, HasSubstr("`detach` first"));
    const auto step = reader.Read("ci on", error);
    ASSERT_TRUE(step);
    EXPECT_EQ(5, step->line);
    // The refused `attach` has not disturbed the state: `ci on` was accepted, and as an action
    // with a result it allows this expectation.
    EXPECT_TRUE(reader.Read("expect result true", error)) << (error ? error->expected : "");
}

}  // namespace
