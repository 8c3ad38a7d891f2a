// Handing the CA PMT to the module: the host's section filter on the PMT PID,
// the first section of the channel's program forwarded once, the filter
// stopped again.
#include "CiWorld.h"

namespace {

using namespace citest;
using Filter = sim::SimHost::SectionFilterCall;

// The two bytes differ, so a program number read in the wrong byte order cannot pass for the right
// one.
constexpr uint16_t kServiceId = 0x1234;
constexpr uint16_t kPmtPid = 0x0A0B;

// One instance per test: the constructor creates it, Tune and Deliver drive it as a host would,
// and the destructor destroys it while the host and component of the base are still alive.
struct Pmt : CiWorld {
    IBdaExtInterface* instance = nullptr;

    explicit Pmt(bool ciOn = true)
    {
        // Set before any Tune: the first filter is then answered with handle 5 and the next with
        // 6, which the tests below rely on.
        host.SetNextFilterHandle(5);
        instance = ciOn ? CreateEnabled(false) : Create();
    }
    ~Pmt() { Destroy(instance); }

    void Tune(uint16_t serviceId = kServiceId, int32_t count = 1)
    {
        // The tag values 3.0 and 9 are read back through the probe in later tests, so changing
        // them here means changing those expectations too.
        instance->SetChannel(Channel(serviceId, kPmtPid, 3.0, 9, 1).Record(), count);
    }
    // Delivers the section from a buffer that ends right behind it.
    void Deliver(const std::vector<uint8_t>& section)
    {
        // A read past the section's last byte hits the guard instead of passing unnoticed. The
        // buffer is gone when Deliver returns, so lastSection may only be compared as an address,
        // not read.
        testsupport::GuardedBuffer buffer(section.size());
        std::memcpy(buffer.Data(), section.data(), section.size());
        lastSection = buffer.Data();
        instance->OnSectionData(buffer.Data(), static_cast<int32_t>(section.size()));
    }
    std::vector<CiCall> Sent() const { return component.Calls(CiCall::SendPMT); }

    const uint8_t* lastSection = nullptr;
};

TEST(PmtForwarding, SetChannelStartsAFilterOnThePmtPidAndKeepsTheRecord)
{
    Pmt p;
    p.Tune();
    const std::vector<Filter> filters = p.host.SectionFilterCalls();
    ASSERT_EQ(1u, filters.size());
    EXPECT_TRUE(filters[0].start);
    EXPECT_EQ(kPmtPid, filters[0].pid);
    EXPECT_EQ(kServiceId, filters[0].programNumber);
    const KelvoraBdaExtProbe probe(p.instance);
    EXPECT_EQ(5, probe.PmtFilter());
    EXPECT_TRUE(probe.PmtArmed());
    // Compares the whole 1926-byte record with one rebuilt from the same arguments that Tune uses.
    EXPECT_EQ(0, std::memcmp(&probe.Channel(), Channel(kServiceId, kPmtPid, 3.0, 9, 1).bytes.data(), 1926));
}

TEST(PmtForwarding, TheFirstMatchingSectionGoesToTheModuleAsTheHostDeliveredIt)
{
    Pmt p;
    p.Tune();
    // One byte below the shortest section accepted; the 8-byte one further down goes through.
    p.Deliver(Section(kServiceId, 7));   // too short
    p.Deliver(Section(0x1235, 40));      // another program on the PID
    // 0x1234 with its bytes swapped: it would match if the section's big-endian program number
    // were read in the host's order.
    p.Deliver(Section(0x3412, 40));
    EXPECT_TRUE(p.Sent().empty());
    // Rejected sections leave the filter running, so the start is still the only call.
    EXPECT_EQ(1u, p.host.SectionFilterCalls().size());

    const std::vector<uint8_t> section = Section(kServiceId, 8);
    p.Deliver(section);
    const std::vector<CiCall> sent = p.Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(8, sent[0].sectionLength);
    // The same address means the section is passed on without an intermediate copy. The bytes
    // compared next were recorded during the call, as the buffer no longer exists.
    EXPECT_EQ(p.lastSection, sent[0].pointer);
    EXPECT_EQ(section, sent[0].bytes);
    EXPECT_EQ(1u, sent[0].value);
    EXPECT_EQ(kServiceId, sent[0].programNumber);
    // The OR is zero only if all three reserved values are zero.
    EXPECT_EQ(0, sent[0].reserved[0] | sent[0].reserved[1] | sent[0].reserved[2]);
    const std::vector<Filter> filters = p.host.SectionFilterCalls();
    ASSERT_EQ(2u, filters.size());
    EXPECT_FALSE(filters[1].start);
    EXPECT_EQ(5, filters[1].handle);
    EXPECT_FALSE(KelvoraBdaExtProbe(p.instance).PmtArmed());

    // A second matching section is not forwarded.
    p.Deliver(Section(kServiceId, 8));
    EXPECT_EQ(1u, p.Sent().size());
    EXPECT_EQ(2u, p.host.SectionFilterCalls().size());
}

// The filter is stopped after the hand-over: still open while SendPMT runs.
TEST(PmtForwarding, TheFilterIsStoppedOnlyOnceTheSectionWasHandedOver)
{
    Pmt p;
    p.Tune();
    std::vector<Filter> filtersDuringSend;
    // Takes a snapshot of the host's filter calls in the middle of SendPMT: one entry means only
    // the start has happened, two would mean the stop came first.
    p.component.SetCallHook([&](const CiCall& call) {
        if (call.kind == CiCall::SendPMT) filtersDuringSend = p.host.SectionFilterCalls();
    });
    p.Deliver(Section(kServiceId));
    // The hook refers to filtersDuringSend, which is destroyed before p, so it must be gone before
    // p's destructor destroys the instance.
    p.component.SetCallHook(nullptr);
    ASSERT_EQ(1u, p.Sent().size());
    ASSERT_EQ(1u, filtersDuringSend.size());
    EXPECT_TRUE(filtersDuringSend[0].start);
    EXPECT_EQ(2u, p.host.SectionFilterCalls().size());
}

// A section forwarded disarms; the switch-off arms again.
TEST(PmtForwarding, SwitchingOffRearmsAfterAForwardedSection)
{
    Pmt p;
    p.Tune();
    p.Deliver(Section(kServiceId));
    ASSERT_EQ(1u, p.Sent().size());
    ASSERT_FALSE(KelvoraBdaExtProbe(p.instance).PmtArmed());
    EXPECT_TRUE(p.instance->CI_EnableCI(0));
    EXPECT_TRUE(KelvoraBdaExtProbe(p.instance).PmtArmed());
}

TEST(PmtForwarding, SetChannelTwiceStopsTheFirstFilterFirstAndRearms)
{
    Pmt p;
    p.Tune();
    p.Deliver(Section(kServiceId));
    // The forwarded section has already stopped filter 5, so this change adds just a start: start,
    // stop, start makes three calls.
    p.Tune(0x0042);
    const std::vector<Filter> filters = p.host.SectionFilterCalls();
    ASSERT_EQ(3u, filters.size());
    EXPECT_FALSE(filters[1].start);
    EXPECT_EQ(5, filters[1].handle);
    EXPECT_TRUE(filters[2].start);
    EXPECT_EQ(0x0042, filters[2].programNumber);

    // No section came for 0x0042, so filter 6 is still running and has to be stopped before the
    // new one starts: calls 3 and 4.
    p.Tune(0x0043);
    const std::vector<Filter> again = p.host.SectionFilterCalls();
    ASSERT_EQ(5u, again.size());
    EXPECT_FALSE(again[3].start);
    EXPECT_EQ(6, again[3].handle);
    EXPECT_TRUE(again[4].start);
    p.Deliver(Section(0x0043));
    // The second hand-over shows that SetChannel armed forwarding again after the first had
    // disarmed it.
    EXPECT_EQ(2u, p.Sent().size());
}

TEST(PmtForwarding, ACountOfZeroOrLessChangesNothing)
{
    Pmt p;
    p.Tune();
    p.Deliver(Section(kServiceId));
    for (int32_t count : {0, -1}) {
        // Each value differs from the tuned channel's, so a record taken over even in part would
        // show in the tag.
        p.instance->SetChannel(Channel(0x0077, 0x0100, 8.0, 8, 8).Record(), count);
    }
    const KelvoraBdaExtProbe probe(p.instance);
    // Just the start and stop of the first channel; a restart would add a third call.
    EXPECT_EQ(2u, p.host.SectionFilterCalls().size());
    EXPECT_FALSE(probe.PmtArmed());
    EXPECT_EQ(3.0, probe.Tag().tagValue);
    EXPECT_EQ(9u, probe.Tag().tagNumber);
}

TEST(PmtForwarding, WithTheCiOffTheFilterRunsAndAMatchOnlyStopsIt)
{
    Pmt p(false);
    p.Tune();
    ASSERT_EQ(1u, p.host.SectionFilterCalls().size());
    p.Deliver(Section(kServiceId));
    EXPECT_TRUE(p.component.Calls().empty());
    const std::vector<Filter> filters = p.host.SectionFilterCalls();
    ASSERT_EQ(2u, filters.size());
    EXPECT_FALSE(filters[1].start);
    // Still armed: the component was not there to take it.
    EXPECT_TRUE(KelvoraBdaExtProbe(p.instance).PmtArmed());
}

// A section the 16-bit length cannot describe is not handed on with a cut
// length; a null section and lengths of zero or less are ignored. None of
// them touches the filter: the next section that fits goes on and stops that
// very filter, once, and the destruction has none left to stop.
TEST(PmtForwarding, SectionsThatCannotBeForwardedAreIgnored)
{
    Pmt p;
    p.Tune();
    p.Deliver(Section(kServiceId, 65536));
    EXPECT_THAT(p.Traces(), testing::Contains("CKelvoraBdaExt::OnSectionData Error: a section of 65536 bytes is "
                                              "too long to forward"));
    p.Deliver(Section(kServiceId, 100000));
    const std::vector<uint8_t> section = Section(kServiceId);
    p.instance->OnSectionData(section.data(), 0);
    p.instance->OnSectionData(section.data(), -8);
    p.instance->OnSectionData(nullptr, 32);
    EXPECT_TRUE(p.Sent().empty());
    EXPECT_EQ(1u, p.host.SectionFilterCalls().size());
    EXPECT_TRUE(KelvoraBdaExtProbe(p.instance).PmtArmed());
    EXPECT_EQ(5, KelvoraBdaExtProbe(p.instance).PmtFilter());

    // The longest that fits goes on.
    p.Deliver(Section(kServiceId, 65535));
    ASSERT_EQ(1u, p.Sent().size());
    EXPECT_EQ(65535, p.Sent()[0].sectionLength);
    const std::vector<Filter> filters = p.host.SectionFilterCalls();
    ASSERT_EQ(2u, filters.size());
    EXPECT_FALSE(filters[1].start);
    EXPECT_EQ(5, filters[1].handle);

    Destroy(p.instance);
    p.instance = nullptr;
    EXPECT_EQ(2u, p.host.SectionFilterCalls().size());
}

// A section too long to forward, and nothing after it: the filter it left on
// is the one the destruction stops.
TEST(PmtForwarding, TheFilterATooLongSectionLeftOnIsStoppedByTheDestruction)
{
    Pmt p;
    p.Tune();
    p.Deliver(Section(kServiceId, 65536));
    ASSERT_EQ(1u, p.host.SectionFilterCalls().size());
    Destroy(p.instance);
    p.instance = nullptr;
    const std::vector<Filter> filters = p.host.SectionFilterCalls();
    ASSERT_EQ(2u, filters.size());
    EXPECT_FALSE(filters[1].start);
    EXPECT_EQ(5, filters[1].handle);
    EXPECT_TRUE(p.Sent().empty());
}

TEST(PmtForwarding, ANegativeHandleIsKeptButNeverStopped)
{
    Pmt p;
    // Replaces the 5 set by the constructor, so it must come before Tune.
    p.host.SetNextFilterHandle(-3);
    p.Tune();
    EXPECT_EQ(-3, KelvoraBdaExtProbe(p.instance).PmtFilter());
    p.Deliver(Section(kServiceId));
    EXPECT_EQ(1u, p.host.SectionFilterCalls().size());
    // The section is forwarded and the handle falls back to -1, the value also seen when no filter
    // was started, yet the host gets no stop call.
    EXPECT_EQ(-1, KelvoraBdaExtProbe(p.instance).PmtFilter());
    EXPECT_EQ(1u, p.Sent().size());
}

TEST(PmtForwarding, WithoutAHostNoFilterIsStartedButSectionsAreHandled)
{
    CiWorld w;
    IBdaExtInterface* instance = w.Create(nullptr);
    ASSERT_NE(nullptr, instance);
    // Create leaves the CI off, and a match would then not reach the component.
    ASSERT_TRUE(instance->CI_EnableCI(1));
    instance->SetChannel(Channel(kServiceId, kPmtPid).Record(), 1);
    EXPECT_EQ(-1, KelvoraBdaExtProbe(instance).PmtFilter());
    const std::vector<uint8_t> section = Section(kServiceId);
    instance->OnSectionData(section.data(), static_cast<int32_t>(section.size()));
    EXPECT_EQ(1u, w.component.Calls(CiCall::SendPMT).size());
    Destroy(instance);
}

}  // namespace
