// The prompt's lines as cut from what is typed or piped in, and the file
// names that are Windows devices.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DeviceNames.h"
#include "LineCollector.h"
#include "Scenario.h"

namespace {

using trialhost::DeviceName;
using trialhost::LineCollector;
using trialhost::kMaxLineBytes;

struct Input {
    const char* name;
    bool console;
    std::vector<std::string> chunks;  // as the reads bring them
    std::vector<std::string> lines;
    bool endedByItself;               // ended by Ctrl-D or Ctrl-Z, before the input's end
};

void PrintTo(const Input& c, std::ostream* os) { *os << c.name; }

class Collected : public testing::TestWithParam<Input> {};

TEST_P(Collected, AsThePromptTakesThem)
{
    LineCollector collector(GetParam().console);
    std::vector<std::string> lines;
    for (const std::string& chunk : GetParam().chunks) collector.Feed(chunk, lines);
    EXPECT_EQ(GetParam().endedByItself, collector.Ended());
    collector.End(lines);
    EXPECT_EQ(GetParam().lines, lines);
}

const std::string kBound(kMaxLineBytes, 'x');

INSTANTIATE_TEST_SUITE_P(
    Prompt, Collected,
    testing::Values(
        Input{"LastLineWithoutItsEnd", false, {"attach\nexpect command Mute"}, {"attach", "expect command Mute"}, false},
        Input{"LineEndsOfBothKinds", false, {"a\r\nb\n\nc\r\n"}, {"a", "b", "", "c"}, false},
        Input{"LineSplitAcrossReads", false, {"dise", "qc E0\r", "\nwait 1"}, {"diseqc E0", "wait 1"}, false},
        Input{"ExactlyTheBound", false, {kBound + "\r\n"}, {kBound}, false},
        // One byte more is kept, so that the line is refused, and no more.
        Input{"OneByteMore", false, {kBound + "yz\r\nnext\n"}, {kBound + "y", "next"}, false},
        Input{"CtrlDAtTheStart", true, {"\x04"}, {}, true},
        Input{"CtrlZAndEnter", true, {"\x1A\r\n"}, {}, true},
        Input{"TextBeforeCtrlD", true, {"attach\nkey 04FB 06\x04"}, {"attach", "key 04FB 06"}, true},
        Input{"NothingAfterTheEnd", true, {"a\n\x04", "b\n"}, {"a"}, true},
        // From a pipe they are bytes of a line like any other.
        Input{"ControlBytesFromAPipe", false, {"a\x04\n\x1A\n"}, {"a\x04", "\x1A"}, false}),
    [](const testing::TestParamInfo<Input>& info) { return info.param.name; });

TEST(Prompt, WindowsDeviceNamesWithAnyExtension)
{
    for (const char* path : {"nul.scn", "C:\\x\\NUL", "con.scn", "z:/tmp/Aux.txt", "prn.scn.bak", "COM1.scn",
                             "lpt9", "nul .scn", "conin$"})
        EXPECT_TRUE(DeviceName(path).has_value()) << path;
    for (const char* path : {"null.scn", "console.scn", "com0.scn", "COM10", "x\\nul\\a.scn", "a.nul", "lpt.scn", ""})
        EXPECT_FALSE(DeviceName(path).has_value()) << path;
    EXPECT_EQ("NUL", DeviceName("C:\\work\\nul.scn").value_or(""));
}

}  // namespace
