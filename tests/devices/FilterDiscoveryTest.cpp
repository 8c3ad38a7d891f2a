// The filter discovery at attach, through the instance's creation: the walk
// of the host's graph for the capture filter, the receiver components and
// network tuners of the system, and the Z889 model.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "support/InOrder.h"
#include "core/KelvoraBdaExt.h"
#include "sim/SimGraph.h"
#include "sim/SimHost.h"
#include "sim/SimMallocSpy.h"
#include "sim/SimTunerFilter.h"
#include "support/PluginDll.h"
#include "DeviceWorld.h"

// Reads the instance's discovery fields.
class KelvoraBdaExtProbe {
public:
    // The downcast holds only for an instance made by CKelvoraBdaExt::Create in this program, so
    // the test that goes through the DLL checks traces instead of using the probe.
    explicit KelvoraBdaExtProbe(IBdaExtInterface* instance) : m_(static_cast<CKelvoraBdaExt*>(instance)) {}

    // Returned for comparing addresses only; the tests take no reference on it.
    IBaseFilter* CaptureFilter() const { return m_->m_pCapturefilter; }
    std::string CaptureName() const { return m_->m_szCaptureFilterName; }
    std::string TunerName() const { return m_->m_szTunerFilterName; }
    LONG FoundCapture() const { return m_->m_bFoundCorrespondingCaptureFilter; }
    LONG SameTuner() const { return m_->m_bSameTunerCaptureFilter; }
    std::string CaptureDisplayName() const { return m_->m_strCaptureFilterDisplayName; }
    std::string TunerDisplayName() const { return m_->m_strTunerFilterDisplayName; }
    // Follows whichever route matched: it equals the capture display name after a capture match,
    // the tuner display name after a tuner match, and is empty when neither matched.
    std::string LaunchDisplayName() const { return m_->m_strLaunchCIAPIFilterDisplayName; }
    IBaseFilter* LaunchFilter() const { return m_->m_pLaunchCIAPIfilter; }
    LONG SupportsHWRemote() const { return m_->m_bSupportsHWRemote; }

private:
    // Not owned. The probe must not be used once the instance has been handed to Destroy.
    CKelvoraBdaExt* m_;
};

namespace {

using devicetest::DeviceWorld;
using devicetest::Narrow;
using devicetest::Released;
using devicetest::TracedPointer;
using sim::KsDisplayName;
using sim::SimMoniker;
using testing::Contains;
using testing::Not;

// This name and the next serve both as graph filter names and as friendly names of devices. A
// device belongs to a filter here only by carrying exactly the same text.
const std::wstring kTunerName = L"Kelvora BDA DVB-S Tuner";
const std::wstring kCaptureName = L"Kelvora BDA DVB-S Capture";

// The base class is constructed first and destroyed last, so COM, the log and the simulated
// enumerator are in place for the whole life of the filters, the graph and the monikers.
struct Attachment : DeviceWorld {
    sim::SimHost host;
    sim::SimTunerFilter tuner{kTunerName};
    sim::SimKsFilter capture{kCaptureName};
    sim::SimFilter other{L"MPEG-2 Demultiplexer"};
    sim::SimFilter broken{L"Broken"};
    sim::SimGraph graph;
    // Declared before the monikers so that it is destroyed after them: each moniker made by Device
    // keeps a plain pointer to a filter in this vector.
    std::vector<std::unique_ptr<sim::SimKsFilter>> deviceFilters;
    std::vector<std::unique_ptr<SimMoniker>> devices;

    Attachment() { broken.FailQueryFilterInfo(); }

    // A device whose moniker binds to a filter of its own, as the system's do.
    SimMoniker* Device(const std::wstring& path, const std::wstring& name)
    {
        deviceFilters.push_back(std::make_unique<sim::SimKsFilter>(name));
        devices.push_back(std::make_unique<SimMoniker>(KsDisplayName(path), name, deviceFilters.back().get()));
        return devices.back().get();
    }
    // The order given is the order of enumeration, and so decides which list index a device gets.
    void Receivers(std::vector<SimMoniker*> monikers)
    {
        devEnum.SetCategory(sim::kReceiverComponentCategory, std::move(monikers));
    }
    void Tuners(std::vector<SimMoniker*> monikers)
    {
        devEnum.SetCategory(sim::kNetworkTunerCategory, std::move(monikers));
    }

    // Runs the whole discovery, so the graph and both categories must be arranged before the call.
    // The parameters live only until it returns. No ini path is passed because DeviceWorld has
    // already switched the log on.
    IBdaExtInterface* Create()
    {
        testsupport::CreateParams params(&host, &graph, &tuner);
        return CKelvoraBdaExt::Create(params.Get());
    }

    // Call this only after Destroy, or after a creation that gave no instance, since a live
    // instance still holds the control node's frequency filter. Filters a test declares itself are
    // not covered and need a check of their own.
    void ExpectEverythingReleased()
    {
        // The element type is spelled out because the objects have different classes and share
        // only the RefCounted base.
        for (const sim::RefCounted* o : std::initializer_list<const sim::RefCounted*>{
                 &tuner, &tuner.ControlNode(), &capture, &other, &broken, &graph})
            EXPECT_TRUE(Released(*o)) << o->RefCount();
        for (const auto& f : deviceFilters) EXPECT_TRUE(Released(*f));
        for (const auto& d : devices) EXPECT_TRUE(Released(*d) && Released(d->Bag()));
        EXPECT_TRUE(EnumeratorReleased());
    }
};

void Destroy(IBdaExtInterface* instance)
{
    // Null is accepted because the out-of-memory loop passes on whatever Create returned.
    if (instance != nullptr) instance->ScalarDeletingDestructor(kBdaExtDeleteMemory);
}

using testsupport::ContainsInOrder;

// Names a filter of the fixture by role. The cases are built before an Attachment exists, so they
// cannot hold the pointers themselves; Filter resolves the role inside the test.
enum class Which { None, Capture, Tuner, Other };

// One case: how to arrange the graph and the categories, the field values expected after creation,
// and traces that must or must not appear. The members are filled by position in the table, so a
// new one in the middle shifts every case.
struct Discovery {
    const char* name;
    std::function<void(Attachment&)> arrange;
    Which capture;
    std::string captureName;
    LONG foundCapture;
    LONG sameTuner;
    std::string captureDisplayName;
    std::string tunerDisplayName;
    Which launch;
    std::string launchDisplayName;
    LONG z889;
    std::vector<std::string> traces;  // among the creation's traces, in order
    std::vector<std::string> absent;  // never traced
};

// Makes a failure message show the case by name; without it the framework would print the raw
// bytes of the struct.
void PrintTo(const Discovery& c, std::ostream* os) { *os << c.name; }

class FilterDiscovery : public testing::TestWithParam<Discovery> {};

// Returning IBaseFilter* converts to the interface the instance stores. The address of the whole
// object may differ from that, so comparing other pointer types could mislead.
IBaseFilter* Filter(Attachment& a, Which which)
{
    switch (which) {
    case Which::Capture: return &a.capture;
    case Which::Tuner: return &a.tuner;
    case Which::Other: return &a.other;
    default: return nullptr;
    }
}

TEST_P(FilterDiscovery, FillsTheFieldsAndReleasesEverything)
{
    const Discovery& c = GetParam();
    Attachment a;
    // Has to come before Create, because the discovery happens during the creation and is not
    // repeated.
    c.arrange(a);

    IBdaExtInterface* instance = a.Create();
    ASSERT_NE(nullptr, instance);
    const KelvoraBdaExtProbe probe(instance);
    // Holds in all cases, even where the tuner is not in the graph or the graph gives no
    // enumerator: the name is read from the tuner filter itself, before the walk.
    EXPECT_EQ(Narrow(kTunerName), probe.TunerName());
    EXPECT_EQ(Filter(a, c.capture), probe.CaptureFilter());
    EXPECT_EQ(c.captureName, probe.CaptureName());
    EXPECT_EQ(c.foundCapture, probe.FoundCapture());
    EXPECT_EQ(c.sameTuner, probe.SameTuner());
    EXPECT_EQ(c.captureDisplayName, probe.CaptureDisplayName());
    EXPECT_EQ(c.tunerDisplayName, probe.TunerDisplayName());
    EXPECT_EQ(Filter(a, c.launch), probe.LaunchFilter());
    EXPECT_EQ(c.launchDisplayName, probe.LaunchDisplayName());
    EXPECT_EQ(c.z889, probe.SupportsHWRemote());

    // Taken before Destroy, so traces of the teardown cannot satisfy or break an expectation about
    // the creation.
    const std::vector<std::string> traces = a.Traces();
    // Other traces may lie between the expected ones; only their relative order counts. The exact
    // sequence is pinned once, in TheWalkStopsAtTheTunerAndTheListsGoLast.
    EXPECT_TRUE(ContainsInOrder(traces, c.traces));
    for (const std::string& t : c.absent) EXPECT_THAT(traces, Not(Contains(t)));

    // Only the control node's frequency filter stays held by a live instance.
    EXPECT_EQ(1, a.tuner.ControlNode().RefCount());
    Destroy(instance);
    a.ExpectEverythingReleased();
}

const std::string kWalk = "CKelvoraBdaExt::FindCaptureFilterByTunerFilter";
// Must stay above the trace constants built from it: within one source file such strings are
// initialised in the order of their definitions.
const std::string kCtor = "CKelvoraBdaExt::CKelvoraBdaExt";
const std::string kSearch = "CDeviceFinder::FindFilterWithFriendlyName";
const std::string kZ889 = Narrow(devicetest::kZ889Path);
const std::string kPci = Narrow(devicetest::kPciPath);
// This trace and the next report the test whether a receiver component bears the tuner's name. It
// is made only when the capture filter was not found, so the absence of both shows that the
// capture route was taken.
const std::string kNoSameTunerTrace = kCtor + " m_bSameTunerCaptureFilter = 0";
const std::string kSameTunerTrace = kCtor + " m_bSameTunerCaptureFilter = 1";
const std::string kZ889Trace = kCtor + " Z889 supports HW remote control";

// The capture pointer should be passed as IBaseFilter*, since it is printed as an untyped address
// and must match the one the instance traces.
std::string FoundTrace(bool found, const void* capture)
{
    return kCtor + " m_bFoundCorrespondingCaptureFilter = " + (found ? "TRUE" : "FALSE") +
           ", m_pCapturefilter = " + TracedPointer(capture);
}

// The walk takes the filter enumerated directly in front of the tuner and looks for its name among
// the receivers. If found, the listed receivers are matched by that name. If not, a receiver
// bearing the tuner's name leads to the network tuners, matched by the tuner's name. Whichever
// matches supplies the launch filter and display name, and the Z889 check reads that name.
INSTANTIATE_TEST_SUITE_P(
    Attach, FilterDiscovery,
    testing::Values(
        Discovery{"CaptureBeforeTunerIsTaken",
                  [](Attachment& a) {
                      // Two filters precede the tuner; the later one wins, so the demultiplexer is
                      // dropped once the capture filter is seen.
                      a.graph.SetFilters({&a.other, &a.capture, &a.tuner});
                      a.Receivers({a.Device(devicetest::kZ889Path, kCaptureName)});
                  },
                  Which::Capture, Narrow(kCaptureName), 1, 0, kZ889, "", Which::Capture, kZ889, 1,
                  {kWalk + " bFoundCapture = 1", "Match Capture Filter DisplayName = " + kZ889, kZ889Trace},
                  {kNoSameTunerTrace}},
        Discovery{"TunerFirst",
                  [](Attachment& a) {
                      // The capture filter comes too late here: the walk ends at the tuner with no
                      // candidate, although the device itself is present.
                      a.graph.SetFilters({&a.tuner, &a.capture});
                      a.Receivers({a.Device(devicetest::kZ889Path, kCaptureName)});
                  },
                  Which::None, "", 0, 0, "", "", Which::None, "", 0,
                  {kWalk + " ppCaptureFilter = " + TracedPointer(nullptr), kWalk + " Capture Filter name = ",
                   kWalk + " bFoundCapture = 0", FoundTrace(false, nullptr), kNoSameTunerTrace},
                  {kZ889Trace}},
        // No filter in front of the tuner: the receiver components are
        // searched for the empty name, which names none of them, not even
        // one without a name or with a name that cannot be read.
        Discovery{"TunerFirstSearchesTheReceiversWithTheEmptyName",
                  [](Attachment& a) {
                      a.graph.SetFilters({&a.tuner, &a.capture});
                      // An empty friendly name would equal the empty search name in a plain
                      // comparison, yet this device must not count as found.
                      SimMoniker* nameless = a.Device(devicetest::kZ889Path, L"");
                      // With nullopt in place of a name, reading FriendlyName fails, which gives
                      // the warning expected below; the search then goes on to the next device.
                      a.devices.push_back(
                          std::make_unique<SimMoniker>(KsDisplayName(devicetest::kUsbPath), std::nullopt));
                      // Elements in braces are evaluated from left to right, so devices.back()
                      // still means the unreadable moniker; Device appends the third one only
                      // afterwards. Swapping the two would list the wrong device.
                      a.Receivers({nameless, a.devices.back().get(), a.Device(devicetest::kPciPath, kCaptureName)});
                  },
                  Which::None, "", 0, 0, "", "", Which::None, "", 0,
                  {kWalk + " Capture Filter name = ", kSearch + " +", "Warning: Read FriendlyName failed",
                   kSearch + " -", kWalk + " bFoundCapture = 0", FoundTrace(false, nullptr), kNoSameTunerTrace},
                  {kSearch + " Found filter!!!", kZ889Trace}},
        Discovery{"FilterWithoutInformationIsPassedOver",
                  [](Attachment& a) {
                      // The filter directly in front of the tuner cannot tell its name. It does
                      // not displace the candidate, so the capture filter before it is still
                      // taken.
                      a.graph.SetFilters({&a.capture, &a.broken, &a.tuner});
                      a.Receivers({a.Device(devicetest::kPciPath, kCaptureName)});
                  },
                  Which::Capture, Narrow(kCaptureName), 1, 0, kPci, "", Which::Capture, kPci, 0,
                  {kWalk + " Error: QueryFilterInfo", kWalk + " Capture Filter name = " + Narrow(kCaptureName)},
                  {kZ889Trace}},
        Discovery{"CaptureRouteWinsOverTunerRoute",
                  [](Attachment& a) {
                      // Both routes could succeed here. The tuner route would end at the Z889 path
                      // with the flag at 1, so the PCI path and a flag of 0 prove it was not
                      // taken.
                      a.graph.SetFilters({&a.capture, &a.tuner});
                      a.Receivers({a.Device(devicetest::kPciPath, kCaptureName),
                                   a.Device(devicetest::kUsbPath, kTunerName)});
                      a.Tuners({a.Device(devicetest::kZ889Path, kTunerName)});
                  },
                  Which::Capture, Narrow(kCaptureName), 1, 0, kPci, "", Which::Capture, kPci, 0,
                  {"Match Capture Filter DisplayName = " + kPci},
                  {kNoSameTunerTrace, kSameTunerTrace, "Match Tuner Filter DisplayName = " + kZ889}},
        Discovery{"CaptureRouteWithoutListEntryTriesNoTunerRoute",
                  [](Attachment& a) {
                      // Finding and listing are separate steps. The search by name sees all
                      // receivers, so the capture filter counts as found; the list has only the
                      // USB device, whose name does not match. With the capture filter found, the
                      // network tuners are not tried, although one would match.
                      a.graph.SetFilters({&a.capture, &a.tuner});
                      // Another maker's component bears the name: found, but never listed.
                      a.Receivers({a.Device(devicetest::kOtherPath, kCaptureName),
                                   a.Device(devicetest::kUsbPath, kTunerName)});
                      a.Tuners({a.Device(devicetest::kZ889Path, kTunerName)});
                  },
                  Which::Capture, Narrow(kCaptureName), 1, 0, "", "", Which::None, "", 0,
                  {kWalk + " bFoundCapture = 1", "CKSDeviceList::SelectDevice: 0 "},
                  {"CKSDeviceList::SelectDevice: 1 ", kNoSameTunerTrace, kSameTunerTrace, kZ889Trace}},
        Discovery{"ListEntryDifferingInCaseDoesNotMatch",
                  [](Attachment& a) {
                      // The first device makes the search succeed but is not listed. The listed
                      // one differs from the wanted name only in case, so the display name stays
                      // empty.
                      a.graph.SetFilters({&a.capture, &a.tuner});
                      a.Receivers({a.Device(devicetest::kOtherPath, kCaptureName),
                                   a.Device(devicetest::kZ889Path, L"KELVORA BDA DVB-S CAPTURE")});
                  },
                  Which::Capture, Narrow(kCaptureName), 1, 0, "", "", Which::None, "", 0, {},
                  {kZ889Trace}},
        Discovery{"CaptureNameDifferingInCaseIsNotFound",
                  [](Attachment& a) {
                      // Here the search itself fails on the difference in case. The tuner route
                      // then needs a receiver with the tuner's name; there is none, so the
                      // matching network tuner is not used.
                      a.graph.SetFilters({&a.capture, &a.tuner});
                      a.Receivers({a.Device(devicetest::kZ889Path, L"kelvora bda dvb-s capture")});
                      a.Tuners({a.Device(devicetest::kZ889Path, kTunerName)});
                  },
                  Which::Capture, Narrow(kCaptureName), 0, 0, "", "", Which::None, "", 0,
                  {kWalk + " bFoundCapture = 0", kNoSameTunerTrace}, {kZ889Trace}},
        Discovery{"TunerRoute",
                  [](Attachment& a) {
                      // The demultiplexer stands in front of the tuner and is kept as the capture
                      // filter, though no receiver bears its name. The USB receiver with the
                      // tuner's name opens the tuner route.
                      a.graph.SetFilters({&a.other, &a.tuner});
                      a.Receivers({a.Device(devicetest::kUsbPath, kTunerName)});
                      // The wanted tuner is second, so the match has to go past entry 0 and
                      // succeeds at entry 1.
                      a.Tuners({a.Device(devicetest::kPciPath, L"Kelvora BDA DVB-T Tuner"),
                                a.Device(devicetest::kZ889Path, kTunerName)});
                  },
                  Which::Other, "MPEG-2 Demultiplexer", 0, 1, "", kZ889, Which::Tuner, kZ889, 1,
                  {kSameTunerTrace, "CKSDeviceList::SelectDevice: 1 ",
                   "Match Tuner Filter DisplayName = " + kZ889, kZ889Trace},
                  {}},
        Discovery{"DeviceBeyondTheTenthEntryIsNeverMatched",
                  [](Attachment& a) {
                      a.graph.SetFilters({&a.capture, &a.tuner});
                      std::vector<SimMoniker*> receivers;
                      // These ten fill every entry of the list, at indexes 0 to 9, and none bears
                      // the capture filter's name.
                      for (int i = 0; i < 10; ++i)
                          receivers.push_back(a.Device(devicetest::kUsbPath, L"Kelvora " + std::to_wstring(i)));
                      // The eleventh device is still found by the search, which is not bound to
                      // the list's size, but it gets no entry to match.
                      receivers.push_back(a.Device(devicetest::kZ889Path, kCaptureName));
                      a.Receivers(receivers);
                  },
                  Which::Capture, Narrow(kCaptureName), 1, 0, "", "", Which::None, "", 0,
                  {kWalk + " bFoundCapture = 1", "CKSDeviceList::SelectDevice: 9 "},
                  {"CKSDeviceList::SelectDevice: 10 ", kZ889Trace}},
        Discovery{"Z889IdsInCapitalsAreNotTheZ889",
                  [](Attachment& a) {
                      // The lower-case PCI ids are enough for the device to be listed and matched.
                      // The USB ids of the Z889 stand in the same path in capitals, and that check
                      // is case-sensitive, so the flag stays 0.
                      a.graph.SetFilters({&a.capture, &a.tuner});
                      a.Receivers({a.Device(L"pci#ven_1131&subsys_03001461#VID_07CA&PID_0889#", kCaptureName)});
                  },
                  Which::Capture, Narrow(kCaptureName), 1, 0, "pci#ven_1131&subsys_03001461#VID_07CA&PID_0889#", "",
                  Which::Capture, "pci#ven_1131&subsys_03001461#VID_07CA&PID_0889#", 0, {}, {kZ889Trace}},
        Discovery{"GraphWithoutEnumeratorGoesTheTunerRoute",
                  [](Attachment& a) {
                      // The order in the graph is fine, but the failing enumerator ends the walk
                      // early: its opening trace appears and its closing one does not. Without a
                      // candidate, the receiver with the tuner's name decides.
                      a.graph.SetFilters({&a.capture, &a.tuner});
                      a.graph.FailEnumFilters();
                      a.Receivers({a.Device(devicetest::kUsbPath, kCaptureName),
                                   a.Device(devicetest::kUsbPath, kTunerName)});
                      a.Tuners({a.Device(devicetest::kPciPath, kTunerName)});
                  },
                  Which::None, "", 0, 1, "", kPci, Which::Tuner, kPci, 0,
                  {kWalk + " +", FoundTrace(false, nullptr), "Match Tuner Filter DisplayName = " + kPci},
                  {kWalk + " -"}},
        Discovery{"TunerMissingFromTheGraph",
                  [](Attachment& a) {
                      // The walk reaches the end of the graph without meeting the tuner. The
                      // filters it passed are then no candidates, so even the capture filter is
                      // not reported.
                      a.graph.SetFilters({&a.other, &a.capture});
                      a.Receivers({a.Device(devicetest::kZ889Path, kCaptureName)});
                  },
                  Which::None, "", 0, 0, "", "", Which::None, "", 0, {kWalk + " -", kNoSameTunerTrace},
                  {kWalk + " Find Tuner filter"}}),
    [](const testing::TestParamInfo<Discovery>& info) { return info.param.name; });

TEST(FilterDiscoveryTraces, TheWalkStopsAtTheTunerAndTheListsGoLast)
{
    Attachment a;
    // Placed after the tuner to show that the walk goes no further; its name must not be asked
    // for.
    sim::SimFilter behind(L"Behind The Tuner");
    a.graph.SetFilters({&a.other, &a.capture, &a.tuner, &behind});
    a.Receivers({a.Device(devicetest::kZ889Path, kCaptureName)});

    IBdaExtInterface* instance = a.Create();
    ASSERT_NE(nullptr, instance);
    const std::string finder = "CDeviceFinder::FindFilterFriendlyName";
    const std::string search = "CDeviceFinder::FindFilterWithFriendlyName";
    // The complete sequence, so a trace added, dropped or moved in the discovery breaks this test
    // first. The two closing Clear entry lines come after polling has started.
    const std::vector<std::string> expected = {
        finder + " +",
        finder + " Filter name = " + Narrow(kTunerName),
        finder + " -",
        kWalk + " +",
        kWalk + " Filter name = MPEG-2 Demultiplexer",
        kWalk + " Filter name = " + Narrow(kCaptureName),
        kWalk + " Filter name = " + Narrow(kTunerName),
        kWalk + " Find Tuner filter",
        kWalk + " ppCaptureFilter = " + TracedPointer(static_cast<IBaseFilter*>(&a.capture)),
        kWalk + " Capture Filter name = " + Narrow(kCaptureName),
        search + " +",
        search + " Found filter!!!",
        search + " -",
        kWalk + " bFoundCapture = 1",
        kWalk + " -",
        FoundTrace(true, static_cast<IBaseFilter*>(&a.capture)),
        Narrow(KsDisplayName(devicetest::kZ889Path)),
        "Kelvora USB device found",
        "AddDevice entry",
        "CKSDeviceList::SelectDevice: 0 ",
        "Match Capture Filter DisplayName = " + kZ889,
        kZ889Trace,
        "Z889HWRC::SelectAP +",
        "Z889HWRC::SelectAP -",
        "KelvHWRC::StartPolling +",
        "KelvHWRC::StartPolling -",
        "Clear entry",
        "Clear entry",
    };
    // The receiver's polls run on a thread of their own, beside these.
    std::vector<std::string> traces = a.Traces();
    // How many poll traces have arrived by now varies from run to run, so they are taken out
    // before the exact comparison.
    std::erase_if(traces, [](const std::string& t) {
        return t.starts_with("Z889HWRC::GetRemoteData") || t.starts_with("[0x");
    });
    EXPECT_EQ(expected, traces);
    // The missing name in the traces is not enough: this shows the filter was not even queried.
    EXPECT_EQ(0, behind.QueryFilterInfoCalls());
    Destroy(instance);
    a.ExpectEverythingReleased();
    // Declared in this test, so ExpectEverythingReleased does not know it.
    EXPECT_TRUE(Released(behind));
}

// A control node without the frequency filter cannot be served, but the
// discovery has run to its end before the creation gives up.
TEST(FilterDiscoveryTraces, RunAlsoWhenTheControlNodeLacksTheFrequencyFilter)
{
    Attachment a;
    a.graph.SetFilters({&a.capture, &a.tuner});
    a.Receivers({a.Device(devicetest::kZ889Path, kCaptureName)});
    // Set after the graph is arranged but before Create, which asks for this interface during the
    // creation.
    a.tuner.ControlNode().Refuse(__uuidof(IBDA_FrequencyFilter));

    EXPECT_EQ(nullptr, a.Create());
    EXPECT_TRUE(ContainsInOrder(a.Traces(), {kWalk + " -", FoundTrace(true, static_cast<IBaseFilter*>(&a.capture)),
                                             "Match Capture Filter DisplayName = " + kZ889, kZ889Trace,
                                             "Clear entry"}));
    // No Destroy comes first, as there is no instance: the failed creation must have given back
    // its references by itself.
    a.ExpectEverythingReleased();
}

// Every allocation of the task allocator during a creation fails in turn:
// a name conversion or copy that cannot get its memory ends the creation
// with no instance, and whatever fails, nothing stays held.
TEST(FilterDiscoveryOutOfMemory, EveryFailedAllocationLeavesNothingHeld)
{
    // One fixture serves all rounds. That works because each round ends with everything released,
    // so the next starts from the same state.
    Attachment a;
    a.graph.SetFilters({&a.other, &a.capture, &a.tuner});
    a.Receivers({a.Device(devicetest::kUsbPath, kTunerName), a.Device(devicetest::kZ889Path, kCaptureName)});
    a.Tuners({a.Device(devicetest::kZ889Path, kTunerName)});
    // Registered after the devices are arranged, so their setup is not counted. It is also
    // withdrawn before the fixture goes, while COM is still initialised on the thread.
    sim::SimMallocSpy spy;
    sim::SimMallocSpyRegistration spying(spy);
    ASSERT_EQ(S_OK, spying.Result());

    int refused = 0;
    // Round n refuses the nth allocation. The loop has no limit of its own: it ends in the first
    // round where the creation needs fewer than n allocations.
    for (long n = 1;; ++n) {
        spy.FailAllocation(n);
        IBdaExtInterface* instance = a.Create();
        // Tells whether the nth allocation was reached at all, and is read before the refusal is
        // switched off.
        const bool failed = spy.Failed();
        // Switched off before anything else, so destroying the instance and the checks run with
        // memory available.
        spy.FailAllocation(0);
        if (instance == nullptr) {
            // A creation may give up only because of the refused allocation; null without a
            // refusal would mean another cause and make the count meaningless.
            ASSERT_TRUE(failed) << "allocation " << n;
            ++refused;
        } else if (!failed) {
            // Past the last allocation: the discovery ran to its end.
            EXPECT_EQ(kZ889, KelvoraBdaExtProbe(instance).LaunchDisplayName());
            EXPECT_EQ(1, KelvoraBdaExtProbe(instance).SupportsHWRemote());
            Destroy(instance);
            a.ExpectEverythingReleased();
            break;
        }
        // Reached in two ways: with null after a refused creation, or with an instance that came
        // about despite a failed allocation. Both must leave nothing held.
        Destroy(instance);
        a.ExpectEverythingReleased();
        // Stops a loop that would otherwise run on if every round kept reporting a failed
        // allocation.
        ASSERT_LT(n, 1000);
    }
    // Each is a BSTR the plug-in makes: the search by the capture filter's
    // name copies each readable name and converts its own once (2 + 1); the
    // list copies the names of the two vendor devices (2); the match copies
    // each entry's name and converts the capture filter's once (2 + 1).
    EXPECT_EQ(8, refused);
}

// The whole DLL on Wine's own Filter Graph Manager, with the simulated
// filters added to it: the tuner pointer handed over is the very one the
// graph's enumeration returns.
TEST(FilterDiscoveryOnRealGraph, FindsTheCaptureFilterInFrontOfTheTuner)
{
    Attachment a;
    // The instance is created and destroyed through the DLL's own entry points, so the result is
    // judged by its traces alone.
    testsupport::PluginDll dll;
    static constexpr CLSID kFilterGraph = {
        0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
    Microsoft::WRL::ComPtr<IFilterGraph> graph;
    ASSERT_EQ(S_OK, CoCreateInstance(kFilterGraph, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IFilterGraph),
                                     reinterpret_cast<void**>(graph.GetAddressOf())));
    // The graph takes references on the three filters added here and keeps them until it is
    // released.
    ASSERT_EQ(S_OK, graph->AddFilter(&a.tuner, kTunerName.c_str()));
    ASSERT_EQ(S_OK, graph->AddFilter(&a.capture, kCaptureName.c_str()));
    ASSERT_EQ(S_OK, graph->AddFilter(&a.other, L"MPEG-2 Demultiplexer"));

    // The filter the graph enumerates directly in front of the tuner.
    IBaseFilter* inFront = nullptr;
    {
        // The enumerator and the last filter fetched sit in a block of their own, so their
        // references are gone before the plug-in walks the graph.
        Microsoft::WRL::ComPtr<IEnumFilters> filters;
        ASSERT_EQ(S_OK, graph->EnumFilters(&filters));
        // A plain pointer is enough, since the graph keeps its filters alive while the loop runs.
        IBaseFilter* previous = nullptr;
        Microsoft::WRL::ComPtr<IBaseFilter> f;
        // Each pass first releases the filter fetched before it, so no reference is lost. Any
        // result other than S_OK, such as S_FALSE at the end, stops the loop.
        while (filters->Next(1, f.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
            if (f.Get() == static_cast<IBaseFilter*>(&a.tuner)) inFront = previous;
            previous = f.Get();
        }
    }
    // A graph that enumerated the tuner first would leave nothing to find, and the expectations
    // below would not apply.
    ASSERT_NE(nullptr, inFront);
    // The order of enumeration is the graph's own affair, so the test asks for it instead of
    // assuming one. If the order is demultiplexer, capture, tuner, this is true; if the
    // demultiplexer is next to the tuner, it is false.
    const bool captureInFront = inFront == static_cast<IBaseFilter*>(&a.capture);
    // The receiver takes the name of whichever filter is in front, so the capture route succeeds
    // with either order.
    a.Receivers({a.Device(devicetest::kZ889Path, captureInFront ? kCaptureName : L"MPEG-2 Demultiplexer")});

    // A second ini, passed in the parameters, gives the DLL a log of its own, apart from the one
    // the fixture started for this program.
    testsupport::LoggingIni ini;
    testsupport::CreateParams params(&a.host, graph.Get(), &a.tuner, ini.IniPath());
    IBdaExtInterface* instance = dll.Create(params.Get());
    ASSERT_NE(nullptr, instance);
    const std::vector<std::string> traces = ini.Texts();
    EXPECT_TRUE(ContainsInOrder(traces, {kWalk + " Find Tuner filter",
                                         kWalk + " ppCaptureFilter = " + TracedPointer(inFront),
                                         kWalk + " bFoundCapture = 1", FoundTrace(true, inFront),
                                         "Match Capture Filter DisplayName = " + kZ889, kZ889Trace}));
    // The DLL created the instance, so it also destroys it; the local Destroy is not used here.
    dll.Destroy(instance);

    // Must come before the check, because the graph's own references would otherwise still count
    // against the filters.
    graph.Reset();
    a.ExpectEverythingReleased();
}

}  // namespace
