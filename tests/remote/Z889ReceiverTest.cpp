// The Z889 receiver, driven directly on the test's thread: the AP type it
// switches and restores, and what one poll reads, traces and sends. Built as
// an instance builds it, on the filter chosen at attach (the simulated
// device's), with the host and a module handle, and no instance behind it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "remote/Z889HWRC.h"
#include "RemoteWorld.h"

// Runs Z889HWRC's operations synchronously, with no poll thread, so that each call's result and
// traces can be checked in order. A test scripts the simulated receiver behind the capture filter,
// builds the Z889HWRC on that filter, marks the trace log and then calls SelectAP, UnSelectAP or
// GetRemoteData. It compares the returned HRESULT, the traces since the mark, the AP types written
// and the commands that reached the host. Two tables cover drivers that refuse or fail requests,
// while separate tests follow key presses from poll to poll. The probe reads private state that no
// trace shows.
class Z889HWRCProbe {
public:
    static uint8_t PrevApType(const Z889HWRC& r) { return r.m_PrevApType; }
    static const RemoteKeyState& Keys(const Z889HWRC& r) { return r.m_keys; }
};

namespace {

using remotetest::RemoteAttachment;
using sim::RemoteReading;
using testing::ElementsAre;
using testing::ElementsAreArray;

// The cast is needed because the literal is unsigned and too large for the signed HRESULT; its
// high bit makes it a failure code.
constexpr HRESULT kDriverFailure = static_cast<HRESULT>(0x8007001F);
const std::string kSelect = "Z889HWRC::SelectAP";
const std::string kUnselect = "Z889HWRC::UnSelectAP";
const std::string kPoll = "Z889HWRC::GetRemoteData";

struct DirectReceiver : RemoteAttachment {
    // Each test hands the capture filter to the receiver itself, so the device need not have the
    // base's default Z889 path.
    DirectReceiver() : RemoteAttachment(devicetest::kPciPath) {}

    // The same filter whose Receiver() the tests script, so what they queue is what the polls
    // read.
    IUnknown* Filter() { return capture.Unknown(); }
    static void* Module() { return GetModuleHandleW(nullptr); }

    // The traces of the receiver's operations from here on.
    size_t mark = 0;
    // Called after construction and before the operation under test, so that earlier traces stay
    // out of the comparison.
    void Mark() { mark = Traces().size(); }
    std::vector<std::string> Since() const
    {
        // One copy, because both iterators must come from the same vector. With a mark of 5 and 8
        // traces the last 3 are returned; the clamp makes a mark past the end give an empty list.
        const std::vector<std::string> texts = Traces();
        return {texts.begin() + static_cast<std::ptrdiff_t>(std::min(mark, texts.size())), texts.end()};
    }
};

// One driver behaviour and what both operations must make of it. The trace lists hold only what
// stands between entry and exit, without the operation's name.
struct ApCase {
    const char* name;
    uint8_t initial;
    DWORD support;
    HRESULT getResult;
    HRESULT setResult;
    bool noInterface;
    HRESULT selected;
    std::vector<std::string> selectTraces;
    HRESULT unselected;
    std::vector<std::string> unselectTraces;
    std::vector<uint8_t> writes;  // at selection and restoration
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const ApCase& c, std::ostream* os) { *os << c.name; }

class Z889ApType : public testing::TestWithParam<ApCase> {};

TEST_P(Z889ApType, IsSwitchedToThreeAndRestored)
{
    const ApCase& c = GetParam();
    DirectReceiver d;
    d.Receiver().SetApType(c.initial);
    d.Receiver().SetApTypeSupport(c.support);
    // S_OK in a row lets the request succeed, so one test body serves working and failing drivers
    // alike.
    d.Receiver().FailApTypeGet(c.getResult);
    d.Receiver().FailApTypeSet(c.setResult);
    // Refused before the receiver is built, so that it never obtains the interface.
    if (c.noInterface) d.capture.Refuse(remotetest::kKsPropertySetIid);
    {
        Z889HWRC receiver(d.Filter(), &d.host, DirectReceiver::Module());
        d.Mark();
        EXPECT_EQ(c.selected, receiver.SelectAP());
        std::vector<std::string> expected = {kSelect + " +"};
        // The suffix " Error: Get AP Type failed" becomes "Z889HWRC::SelectAP Error: Get AP Type
        // failed", between the entry and exit traces.
        for (const std::string& t : c.selectTraces) expected.push_back(kSelect + t);
        expected.push_back(kSelect + " -");
        EXPECT_EQ(expected, d.Since());

        d.Mark();
        EXPECT_EQ(c.unselected, receiver.UnSelectAP());
        expected = {kUnselect + " +"};
        for (const std::string& t : c.unselectTraces) expected.push_back(kUnselect + t);
        expected.push_back(kUnselect + " -");
        EXPECT_EQ(expected, d.Since());
    }
    // Compared after the receiver's scope has closed, so a stray write during its destruction
    // would show up too.
    EXPECT_EQ(c.writes, d.Receiver().ApTypeWrites());
    EXPECT_EQ(0, d.Receiver().BadRequests());
}

const std::string kNoRestore = " Not need to restore previous AP.";
constexpr DWORD kBoth = sim::kSupportGet | sim::kSupportSet;

// With an initial type of 1 the writes are 3, then 1. An initial 0 is written back as well, so
// zero does not mean "nothing to restore". If the get fails, nothing is written and the
// restoration is skipped with S_OK. If only the set fails, the old type is already known, so
// UnSelectAP tries to write it and returns the same error.
INSTANTIATE_TEST_SUITE_P(
    Drivers, Z889ApType,
    testing::Values(
        ApCase{"ReadTypeIsWrittenBack", 1, kBoth, S_OK, S_OK, false, S_OK, {}, S_OK, {}, {3, 1}},
        ApCase{"ReadZeroIsWrittenBack", 0, kBoth, S_OK, S_OK, false, S_OK, {}, S_OK, {}, {3, 0}},
        ApCase{"ThreeIsSetAndNotWrittenBack", 3, kBoth, S_OK, S_OK, false, S_OK, {}, S_OK, {kNoRestore}, {3}},
        ApCase{"GetNotSupported", 1, sim::kSupportSet, S_OK, S_OK, false, E_NOTIMPL,
               {" Error: Get AP Type is not implemented"}, S_OK, {kNoRestore}, {}},
        ApCase{"GetFails", 1, kBoth, kDriverFailure, S_OK, false, kDriverFailure, {" Error: Get AP Type failed"}, S_OK,
               {kNoRestore}, {}},
        ApCase{"SetNotSupported", 1, sim::kSupportGet, S_OK, S_OK, false, E_NOTIMPL,
               {" Error: Set AP Type is not implemented"}, E_NOTIMPL, {" Error: Set AP Type is not implemented"}, {}},
        ApCase{"SetFails", 1, kBoth, S_OK, kDriverFailure, false, kDriverFailure, {" Error: Set AP Type failed"},
               kDriverFailure, {" Error: Set AP Type failed"}, {}},
        ApCase{"NoPropertySet", 1, kBoth, S_OK, S_OK, true, S_OK, {}, S_OK, {kNoRestore}, {}}),
    [](const testing::TestParamInfo<ApCase>& info) { return info.param.name; });

// Polls on the test's thread; each returns its result and leaves its traces.
struct Polls : DirectReceiver {
    // Optional, so a test can arrange the filter before construction. As a member of the derived
    // struct it is destroyed before the host and capture filter it was given.
    std::optional<Z889HWRC> receiver;

    void Build() { receiver.emplace(Filter(), &host, Module()); }
    HRESULT PollOnce() { return receiver->GetRemoteData(); }
};

// Wraps one poll's inner traces in its entry and exit; an empty list gives just those two.
std::vector<std::string> PollTraces(std::vector<std::string> inner)
{
    inner.insert(inner.begin(), kPoll + " +");
    inner.push_back(kPoll + " -");
    return inner;
}

TEST(Z889Polls, APressIsTracedAndSentAtItsRelease)
{
    Polls p;
    p.Build();
    // One reading with the code: the first poll only records it, the second finds it gone and
    // sends "Mute", and the third has nothing left to send.
    p.Receiver().QueuePress(0x04FB, 0x06, 1);
    p.Mark();
    EXPECT_EQ(S_OK, p.PollOnce());
    EXPECT_EQ(S_OK, p.PollOnce());
    EXPECT_EQ(S_OK, p.PollOnce());
    std::vector<std::string> expected = PollTraces({"[0x04fb, 0x06], RepeatCnt = 0"});
    for (const auto& t : PollTraces({"[0x0000, 0x00], RepeatCnt = 0", kPoll + " Key Released",
                                     kPoll + " SendKey keyRelease"}))
        expected.push_back(t);
    for (const auto& t : PollTraces({"[0x0000, 0x00], RepeatCnt = 0"})) expected.push_back(t);
    EXPECT_EQ(expected, p.Since());
    EXPECT_THAT(p.host.Commands(), ElementsAre("Mute"));
    EXPECT_EQ(static_cast<void*>(GetModuleHandleW(nullptr)), p.host.LastModuleHandle());
    EXPECT_EQ(3, p.Receiver().Polls());
}

// A receiver of an instance made without a host reads and traces a key as
// before, and has no one to send it to.
TEST(Z889Polls, WithoutAHostAPressIsReadAndSentToNoOne)
{
    Polls p;
    p.receiver.emplace(p.Filter(), nullptr, Polls::Module());
    p.Receiver().QueuePress(0x04FB, 0x06, 1);
    p.Mark();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(S_OK, p.PollOnce());
    EXPECT_THAT(p.Since(), testing::Contains(kPoll + " SendKey keyRelease"));
    EXPECT_TRUE(p.host.Commands().empty());
    EXPECT_EQ(3, p.Receiver().Polls());
}

TEST(Z889Polls, AHeldKeyRepeatsAndItsReleaseSendsNothing)
{
    Polls p;
    p.Build();
    // Four readings take the repeat count from 0 to 3, where the only "Info" is sent. The fifth
    // poll sees the release and the sixth shows what follows it.
    p.Receiver().QueuePress(0x05FA, 0x4D, 4);
    p.Mark();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(S_OK, p.PollOnce());
    const std::vector<std::string> expected = {
        kPoll + " +", "[0x05fa, 0x4d], RepeatCnt = 0", kPoll + " -",
        kPoll + " +", "[0x05fa, 0x4d], RepeatCnt = 1", kPoll + " -",
        kPoll + " +", "[0x05fa, 0x4d], RepeatCnt = 2", kPoll + " -",
        kPoll + " +", "[0x05fa, 0x4d], RepeatCnt = 3", kPoll + " SendKey repeat", kPoll + " -",
        kPoll + " +", "[0x0000, 0x00], RepeatCnt = 0", kPoll + " Key Released", kPoll + " -",
        // The release still pending sends the empty reading: nothing arrives.
        kPoll + " +", "[0x0000, 0x00], RepeatCnt = 0", kPoll + " SendKey keyRelease", kPoll + " -",
    };
    EXPECT_EQ(expected, p.Since());
    EXPECT_THAT(p.host.Commands(), ElementsAre("Info"));
}

// A failed read is traced and changes nothing: the key read before it is
// still down, and its release is seen once reads succeed again.
TEST(Z889Polls, AFailedReadKeepsThePreviousReading)
{
    Polls p;
    p.Build();
    p.Receiver().QueueReading(RemoteReading::Key(0x04FB, 0x14));
    // The polls read the key, fail twice, then find the script used up and get an empty reading,
    // which counts as the release.
    p.Receiver().QueueFailure(kDriverFailure, 2);
    p.Mark();
    EXPECT_EQ(S_OK, p.PollOnce());
    EXPECT_EQ(kDriverFailure, p.PollOnce());
    // After a failed read the current command is zero but the previous one is still 0x14, which
    // lets the fourth poll recognise the release.
    EXPECT_EQ(0u, Z889HWRCProbe::Keys(*p.receiver).m_CurCommand);
    EXPECT_EQ(0x14u, Z889HWRCProbe::Keys(*p.receiver).m_PrevCommand);
    EXPECT_EQ(kDriverFailure, p.PollOnce());
    EXPECT_TRUE(p.host.Commands().empty());
    EXPECT_EQ(S_OK, p.PollOnce());
    EXPECT_THAT(p.host.Commands(), ElementsAre("Teletext"));
    const std::vector<std::string> traces = p.Since();
    EXPECT_EQ(2, std::count(traces.begin(), traces.end(), kPoll + " Error: Can't get remote code"));
    // Exactly one release: neither failed read was taken for the key going up.
    EXPECT_EQ(1, std::count(traces.begin(), traces.end(), kPoll + " Key Released"));
}

// The arrange step must also build the receiver, because what it refuses has to be in place first.
struct QuietCase {
    const char* name;
    std::function<void(Polls&)> arrange;
    HRESULT result;
    int reads;  // reads of the reading that reached the driver
};

void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.name; }

class Z889QuietPolls : public testing::TestWithParam<QuietCase> {};

// Polls that cannot read trace only their entry and exit, and send nothing.
TEST_P(Z889QuietPolls, TraceOnlyEntryAndExit)
{
    Polls p;
    // A key is waiting, so the silence checked below cannot come from having nothing to read.
    p.Receiver().QueuePress(0x04FB, 0x06, 1);
    GetParam().arrange(p);
    p.Mark();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(GetParam().result, p.PollOnce());
    std::vector<std::string> expected;
    // Three polls give six traces, which shows that later polls stay as quiet as the first.
    for (int i = 0; i < 3; ++i)
        for (const auto& t : PollTraces({})) expected.push_back(t);
    EXPECT_EQ(expected, p.Since());
    EXPECT_TRUE(p.host.Commands().empty());
    EXPECT_EQ(GetParam().reads, p.Receiver().Polls());
}

// An unsupported read returns E_NOTIMPL, while a missing property set or filter gives S_OK; in no
// row does the driver see a read. The last row bypasses Build, which would pass the capture
// filter.
INSTANTIATE_TEST_SUITE_P(
    Drivers, Z889QuietPolls,
    testing::Values(QuietCase{"ReadingNotSupported",
                              [](Polls& p) {
                                  p.Receiver().SetRemoteDataSupport(sim::kSupportSet);
                                  p.Build();
                              },
                              E_NOTIMPL, 0},
                    QuietCase{"NoPropertySet",
                              [](Polls& p) {
                                  p.capture.Refuse(remotetest::kKsPropertySetIid);
                                  p.Build();
                              },
                              S_OK, 0},
                    QuietCase{"NoFilter", [](Polls& p) { p.receiver.emplace(nullptr, &p.host, Polls::Module()); },
                              S_OK, 0}),
    [](const testing::TestParamInfo<QuietCase>& info) { return info.param.name; });

}  // namespace
