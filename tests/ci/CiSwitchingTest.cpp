// Switching the CI on and off: the component's creation, launch and release,
// the traces, and the reset of the CI state.
#include "CiWorld.h"
#include "devices/DeviceWorld.h"

namespace {

using namespace citest;
using testing::ElementsAre;
using testing::Not;
using testing::Contains;

TEST(CiSwitching, OnCreatesRegistersLaunchesAndObtainsTheMmiInterface)
{
    CiWorld w;
    IBdaExtInterface* instance = w.Create();
    ASSERT_NE(nullptr, instance);
    const KelvoraBdaExtProbe probe(instance);

    EXPECT_TRUE(instance->CI_EnableCI(1));
    EXPECT_TRUE(instance->CI_IsEnabled());
    EXPECT_EQ(1, w.component.Creations());
    // The list grows over the component's life. This copy holds the switch-on only, while the one
    // taken after the switch-off holds both, so the new calls start at index 2 there.
    const std::vector<CiCall> calls = w.component.Calls();
    ASSERT_THAT(Kinds(calls), ElementsAre(CiCall::RegisterMsgCallBack, CiCall::LaunchCIAPI));
    EXPECT_EQ(probe.MsgCallBack(), calls[0].pointer);
    // A tuner alone in its graph: the discovery found no launch filter.
    EXPECT_EQ("", calls[1].displayName);
    EXPECT_EQ(nullptr, calls[1].pointer);
    EXPECT_EQ(0u, calls[1].value);
    EXPECT_EQ(1, w.component.QueryCount(sim::kIidCiMmiApi));
    EXPECT_TRUE(probe.HasCiApi());
    EXPECT_TRUE(probe.HasCiMmiApi());
    // One reference for each interface held.
    EXPECT_EQ(2, w.component.RefCount());

    const std::vector<std::string> traces = w.Traces();
    EXPECT_TRUE(ContainsInOrder(traces, {kEnable + " +, enable = 1", kEnable + " m_bIsCiEnabled = 0",
                                         kEnable + " m_strLaunchCIAPIFilterDisplayName = ",
                                         kEnable + " m_pLaunchCIAPIfilter = " + TracedPointer(nullptr),
                                         kEnable + " -"}));

    EXPECT_TRUE(instance->CI_EnableCI(0));
    EXPECT_FALSE(instance->CI_IsEnabled());
    EXPECT_THAT(Kinds(w.component.Calls()),
                ElementsAre(CiCall::RegisterMsgCallBack, CiCall::LaunchCIAPI, CiCall::RegisterMMICallBack,
                            CiCall::RegisterMsgCallBack, CiCall::CloseCI));
    const std::vector<CiCall> after = w.component.Calls();
    // Both callbacks are withdrawn by registering null, and the order checked above puts that
    // before CloseCI, so the component has no way back into the instance once it is closed.
    EXPECT_EQ(nullptr, after[2].pointer);
    EXPECT_EQ(nullptr, after[3].pointer);
    EXPECT_TRUE(Released(w.component));
    EXPECT_EQ(0, w.component.CallsWhileReleased());
    Destroy(instance);
    // Released also demands that no reference was given back twice, so this catches a destruction
    // that repeats what the switch-off has done.
    EXPECT_TRUE(Released(w.component));
}

TEST(CiSwitching, OnTwiceAndOffTwiceAnswerAtOnceAfterTheOpeningTraces)
{
    CiWorld w;
    IBdaExtInterface* instance = w.Create();
    ASSERT_NE(nullptr, instance);
    for (uint8_t enable : {1, 1, 0, 0}) EXPECT_TRUE(instance->CI_EnableCI(enable));
    EXPECT_EQ(1, w.component.Creations());

    std::vector<std::string> traces = w.Traces();
    // Creating the instance writes traces of its own, so everything before the first switch-on is
    // cut. If that line were missing, the list would end up empty and the comparison would fail.
    traces.erase(traces.begin(), std::find(traces.begin(), traces.end(), kEnable + " +, enable = 1"));
    // The repeated calls stop after their two opening lines and have no " -". A switch-off that
    // does its work has the " -" but not the two lines about the launch filter, which belong to
    // the switch-on.
    const std::vector<std::string> expected = {
        kEnable + " +, enable = 1", kEnable + " m_bIsCiEnabled = 0",
        kEnable + " m_strLaunchCIAPIFilterDisplayName = ",
        kEnable + " m_pLaunchCIAPIfilter = " + TracedPointer(nullptr), kEnable + " -",
        kEnable + " +, enable = 1", kEnable + " m_bIsCiEnabled = 1",
        kEnable + " +, enable = 0", kEnable + " m_bIsCiEnabled = 1", kEnable + " -",
        kEnable + " +, enable = 0", kEnable + " m_bIsCiEnabled = 0",
    };
    EXPECT_EQ(expected, traces);
    Destroy(instance);
}

// A host built with Microsoft's compiler defines only the low byte of a bool
// argument and reads only the low byte of a bool result: slots 7 and 8
// called by index with the rest of every register dirty.
TEST(CiSwitching, OnlyTheLowByteOfTheBoolCounts)
{
    CiWorld w;
    IBdaExtInterface* instance = w.Create();
    ASSERT_NE(nullptr, instance);
    // An object with virtual functions starts with the pointer to its table, and the slots count
    // from 0. The instance goes in as the first argument, where the x64 convention expects the
    // this pointer.
    void** table = *reinterpret_cast<void***>(instance);
    using Enable = uint64_t (*)(void*, uint64_t);
    using IsEnabled = uint64_t (*)(void*);
    auto enable = [&](uint64_t value) { return static_cast<uint8_t>(reinterpret_cast<Enable>(table[7])(instance, value)); };
    auto isEnabled = [&] { return static_cast<uint8_t>(reinterpret_cast<IsEnabled>(table[8])(instance)); };
    // The low byte is 0, so this value means off although the 64-bit number is not zero. A callee
    // that tested the whole register would switch the CI on.
    constexpr uint64_t kDirty = 0xA5A5A5A5A5A5A500ull;

    EXPECT_EQ(1, enable(kDirty));
    EXPECT_EQ(0, isEnabled());
    EXPECT_EQ(0, w.component.Creations());
    // A low byte of 0x80 is neither 0 nor 1. It must count as on and be brought down to 1, as the
    // trace and the answer of slot 8 show.
    EXPECT_EQ(1, enable(kDirty | 0x80));
    EXPECT_EQ(1, isEnabled());
    EXPECT_THAT(w.Traces(), Contains(kEnable + " +, enable = 1"));
    EXPECT_EQ(1, enable(kDirty));
    EXPECT_EQ(0, isEnabled());
    Destroy(instance);
}

// A second switch-on while the first is still launching the component (here
// from within the launch) finds the component there and leaves it alone.
TEST(CiSwitching, ASwitchOnWhileTheComponentExistsIsSkipped)
{
    CiWorld w;
    IBdaExtInterface* instance = w.Create();
    ASSERT_NE(nullptr, instance);
    // Starts as false, so it can only be true at the end if the hook ran and the inner call
    // answered true.
    bool inner = false;
    w.component.SetCallHook([&](const CiCall& call) {
        if (call.kind == CiCall::LaunchCIAPI) inner = instance->CI_EnableCI(1);
    });
    EXPECT_TRUE(instance->CI_EnableCI(1));
    // The hook refers to this test's locals and has done its work, so it goes before the teardown
    // makes more calls on the component.
    w.component.SetCallHook(nullptr);
    EXPECT_TRUE(inner);
    EXPECT_EQ(1, w.component.Creations());
    EXPECT_TRUE(instance->CI_IsEnabled());
    // The skipped switch-on traces its two opening lines and the skip, no " -".
    std::vector<std::string> traces = w.Traces();
    traces.erase(traces.begin(), std::find(traces.begin(), traces.end(), kEnable + " +, enable = 1"));
    // The inner call still traces m_bIsCiEnabled = 0: the flag is not yet set during the launch,
    // so it is the existing component that turns the call away. The last " -" belongs to the outer
    // call.
    const std::vector<std::string> expected = {
        kEnable + " +, enable = 1", kEnable + " m_bIsCiEnabled = 0",
        kEnable + " m_strLaunchCIAPIFilterDisplayName = ",
        kEnable + " m_pLaunchCIAPIfilter = " + TracedPointer(nullptr),
        kEnable + " +, enable = 1", kEnable + " m_bIsCiEnabled = 0",
        "m_pCIAPI is already initialized, skip CI_EnableCI(true)!",
        kEnable + " -",
    };
    EXPECT_EQ(expected, traces);
    Destroy(instance);
    EXPECT_TRUE(Released(w.component));
}

TEST(CiSwitching, AComponentThatCannotBeCreatedLeavesTheCiOffWhileTheAnswerIsTrue)
{
    CiWorld w;
    // The registration goes before the switch-on, so there is no class to create the component
    // from.
    w.Unregister();
    IBdaExtInterface* instance = w.Create();
    ASSERT_NE(nullptr, instance);
    EXPECT_TRUE(instance->CI_EnableCI(1));
    EXPECT_FALSE(instance->CI_IsEnabled());
    EXPECT_FALSE(KelvoraBdaExtProbe(instance).HasCiApi());

    std::vector<std::string> traces = w.Traces();
    traces.erase(traces.begin(), std::find(traces.begin(), traces.end(), kEnable + " +, enable = 1"));
    // The two lines about the launch filter are absent: they come only once the component exists.
    // The closing " -" is still written.
    EXPECT_EQ((std::vector<std::string>{kEnable + " +, enable = 1", kEnable + " m_bIsCiEnabled = 0", kEnable + " -"}),
              traces);
    Destroy(instance);
    EXPECT_TRUE(w.component.Calls().empty());
}

// Failures the component reports are not looked at: the CI counts as on.
TEST(CiSwitching, AFailedLaunchOrAMissingMmiInterfaceStillLeavesTheCiOn)
{
    // Each pass builds its own world, so the failure set for one does not carry over into the
    // other.
    for (const bool refuseMmi : {false, true}) {
        SCOPED_TRACE(refuseMmi ? "no ICIMMIAPI" : "LaunchCIAPI fails");
        CiWorld w;
        if (refuseMmi)
            w.component.RefuseMmiInterface();
        else
            w.component.FailLaunch();
        IBdaExtInterface* instance = w.Create();
        ASSERT_NE(nullptr, instance);
        EXPECT_TRUE(instance->CI_EnableCI(1));
        EXPECT_TRUE(instance->CI_IsEnabled());
        EXPECT_EQ(!refuseMmi, KelvoraBdaExtProbe(instance).HasCiMmiApi());
        EXPECT_TRUE(w.component.SendStatus(3));
        // Without ICIMMIAPI the module-ready message registers no MMI callback.
        EXPECT_EQ(refuseMmi ? 0u : 1u, w.component.Calls(CiCall::RegisterMMICallBack).size());
        Destroy(instance);
        EXPECT_TRUE(Released(w.component));
    }
}

TEST(CiSwitching, OffStopsTheSectionFilterAndResetsEveryCiField)
{
    CiWorld w;
    // A handle that is easily told apart from 0 and from the reset value -1, so the stop call
    // below can be matched to the filter that was started.
    w.host.SetNextFilterHandle(7);
    IBdaExtInterface* instance = w.CreateEnabled();
    ASSERT_NE(nullptr, instance);
    const KelvoraBdaExtProbe probe(instance);
    const Channel channel(0x1234, 0x0100, 2.5, 0xA1B2C3D4, 0x5E);
    // From here to the switch-off the state is filled on purpose: channel, tag, saved menu,
    // pending request and watchdog. The assertions make sure of it, since a reset of fields that
    // were never set would prove nothing.
    instance->SetChannel(channel.Record(), 1);
    ASSERT_TRUE(instance->CI_OpenMmi(0));
    ASSERT_TRUE(w.component.SendMmi(sim::CiMmiMenuObject(2, 0, {"Top", "", "", "One"})));
    ASSERT_FALSE(AllZero(probe.SavedMenu()));
    ASSERT_TRUE(instance->CI_MmiAnswer(0, 1, u""));
    ASSERT_EQ(1, probe.MmiPending());
    ASSERT_TRUE(probe.HasWatchdogHandle());

    EXPECT_TRUE(instance->CI_EnableCI(0));
    const std::vector<sim::SimHost::SectionFilterCall> filters = w.host.SectionFilterCalls();
    // One call came from before the switch-off; the second is the stop and must name handle 7.
    ASSERT_EQ(2u, filters.size());
    EXPECT_FALSE(filters[1].start);
    EXPECT_EQ(7, filters[1].handle);

    EXPECT_FALSE(probe.HasCiApi());
    EXPECT_FALSE(probe.HasCiMmiApi());
    EXPECT_FALSE(probe.Enabled());
    EXPECT_EQ(0, probe.WatchdogRun());
    EXPECT_EQ(1, probe.WatchdogStopped());
    EXPECT_EQ(0, probe.MmiPending());
    // The reset is not a plain clearing to zero: the menu depth and the filter handle go back to
    // -1, and the armed and stopped flags are set.
    EXPECT_EQ(-1, probe.MenuDepth());
    EXPECT_FALSE(probe.MmiOpen());
    EXPECT_EQ(-1, probe.PmtFilter());
    EXPECT_TRUE(probe.PmtArmed());
    EXPECT_TRUE(AllZero(probe.Channel()));
    EXPECT_TRUE(AllZero(probe.Status()));
    EXPECT_TRUE(AllZero(probe.SavedMenu()));
    // The tag and the watchdog's handle stay.
    EXPECT_EQ(2.5, probe.Tag().tagValue);
    EXPECT_EQ(0xA1B2C3D4u, probe.Tag().tagNumber);
    EXPECT_EQ(0x5E, probe.Tag().tagByte);
    EXPECT_TRUE(probe.HasWatchdogHandle());

    // The earlier calls are of no interest here, so only the last three are compared. The size
    // check comes first because end() - 3 needs at least three elements.
    const std::vector<CiCall::Kind> kinds = Kinds(w.component.Calls());
    ASSERT_GE(kinds.size(), 3u);
    EXPECT_THAT(std::vector<CiCall::Kind>(kinds.end() - 3, kinds.end()),
                ElementsAre(CiCall::RegisterMMICallBack, CiCall::RegisterMsgCallBack, CiCall::CloseCI));
    // A watchdog thread has been running in this test, unlike in the first one, so the release is
    // polled for up to 30 seconds and not read just once.
    EXPECT_TRUE(WaitFor([&] { return Released(w.component); }));
    Destroy(instance);
    EXPECT_TRUE(Released(w.component));
    EXPECT_EQ(0, w.component.CallsWhileReleased());
}

// The module may report itself ready while the component is being launched,
// before the MMI interface is there: the MMI callback is registered once it is.
TEST(CiSwitching, AModuleReadyDuringTheLaunchRegistersTheMmiCallbackOnceTheInterfaceIsThere)
{
    CiWorld w;
    // The hook is in place before the switch-on and sends the message from inside LaunchCIAPI,
    // when the switch-on has not yet asked for the MMI interface.
    w.component.SetCallHook([&](const CiCall& call) {
        if (call.kind == CiCall::LaunchCIAPI) w.component.SendStatus(3);
    });
    IBdaExtInterface* instance = w.Create();
    ASSERT_NE(nullptr, instance);
    EXPECT_TRUE(instance->CI_EnableCI(1));
    w.component.SetCallHook(nullptr);

    const std::vector<CiCall> registrations = w.component.Calls(CiCall::RegisterMMICallBack);
    // Exactly one: nothing is registered while the interface is missing, and the registration made
    // up for afterwards is not repeated.
    ASSERT_EQ(1u, registrations.size());
    EXPECT_EQ(KelvoraBdaExtProbe(instance).MmiCallBack(), registrations[0].pointer);
    // State 2 is what a type 3 message sets, so the message was taken in during the launch and the
    // switch-on did not wipe it.
    EXPECT_EQ(2u, KelvoraBdaExtProbe(instance).Status().state);
    Destroy(instance);
}

// A creation that fails for want of the frequency filter still runs the
// destruction, whose CI switch-off shows in the traces.
TEST(CiSwitching, AFailedCreationTracesTheDestructionsSwitchOff)
{
    CiWorld w;
    // The control node denies the interface, so Create gives up after it has already taken
    // references. The last check of this test sees that the node got them all back.
    w.tuner.ControlNode().Refuse(__uuidof(IBDA_FrequencyFilter));
    EXPECT_EQ(nullptr, w.Create());
    EXPECT_TRUE(ContainsInOrder(w.Traces(), {kEnable + " +, enable = 0", kEnable + " m_bIsCiEnabled = 0"}));
    // The CI was never on, so the switch-off ends after its two opening lines, like the second
    // switch-off further up.
    EXPECT_THAT(w.Traces(), Not(Contains(kEnable + " -")));
    EXPECT_TRUE(Released(w.tuner.ControlNode()));
}

// End to end through the shipped DLL: what the discovery settled at attach
// is what the component is launched on.
struct LaunchRoute {
    // Becomes the last part of the test's name, where googletest accepts letters, digits and
    // underscores only.
    const char* name;
    int route;  // 0 capture filter, 1 tuner filter, 2 nothing found, 3 tuner first with a nameless device
};
// googletest finds this by argument lookup and prints the name in its messages; without it the
// parameter would appear as raw bytes.
void PrintTo(const LaunchRoute& r, std::ostream* os) { *os << r.name; }

class CiLaunch : public testing::TestWithParam<LaunchRoute> {};

TEST_P(CiLaunch, TheDiscoverysResultReachesLaunchCIAPI)
{
    devicetest::DeviceWorld world;
    // The instance is created and destroyed through the DLL here, while the tests above call the
    // class directly.
    testsupport::PluginDll dll;
    sim::SimHost host;
    sim::SimTunerFilter tuner{L"Kelvora BDA DVB-S Tuner"};
    sim::SimKsFilter capture{L"Kelvora BDA DVB-S Capture"};
    sim::SimKsFilter deviceFilter{L"device"};
    sim::SimGraph graph;
    sim::SimCiComponent component;
    // Declared after the component, so it is destroyed first and the class is no longer registered
    // when the component goes.
    sim::SimCiRegistration registration(component);
    ASSERT_EQ(S_OK, registration.Result());

    // Owns the monikers for the whole test. Each sits behind a unique_ptr, so it keeps its address
    // when the vector grows and the plain pointers given to SetCategory stay valid.
    std::vector<std::unique_ptr<sim::SimMoniker>> devices;
    // An empty name and no name are different cases: L"" is a name that reads as empty, nullopt
    // one that cannot be read.
    auto device = [&](const std::wstring& path, std::optional<std::wstring> name) {
        devices.push_back(std::make_unique<sim::SimMoniker>(sim::KsDisplayName(path), name, &deviceFilter));
        return devices.back().get();
    };
    // These defaults are the expected result of routes 2 and 3, which leave them alone: an empty
    // path and a null filter.
    std::string path;
    IBaseFilter* filter = nullptr;
    switch (GetParam().route) {
    // The capture filter stands first in the graph and the receiver category lists a device of the
    // same name, so its path and the filter itself are expected at the launch.
    case 0:
        graph.SetFilters({&capture, &tuner});
        world.devEnum.SetCategory(sim::kReceiverComponentCategory,
                                  {device(devicetest::kPciPath, L"Kelvora BDA DVB-S Capture")});
        path = devicetest::Narrow(devicetest::kPciPath);
        filter = &capture;
        break;
    // With the tuner alone in the graph the device is listed under both categories, and the tuner
    // filter is what the launch gets.
    case 1:
        graph.SetFilters({&tuner});
        world.devEnum.SetCategory(sim::kReceiverComponentCategory,
                                  {device(devicetest::kUsbPath, L"Kelvora BDA DVB-S Tuner")});
        world.devEnum.SetCategory(sim::kNetworkTunerCategory,
                                  {device(devicetest::kUsbPath, L"Kelvora BDA DVB-S Tuner")});
        path = devicetest::Narrow(devicetest::kUsbPath);
        filter = &tuner;
        break;
    // The same graph as route 0 but no devices in any category: a capture filter in the graph is
    // not enough without a device to match it.
    case 2:
        graph.SetFilters({&capture, &tuner});
        break;
    case 3:
        // The tuner comes first, so no capture filter; the receivers hold a
        // vendor device with an empty name and one whose name cannot be read.
        graph.SetFilters({&tuner, &capture});
        world.devEnum.SetCategory(sim::kReceiverComponentCategory,
                                  {device(devicetest::kPciPath, L""), device(devicetest::kUsbPath, std::nullopt)});
        break;
    }

    // The ini path is passed explicitly, so that the DLL writes its log where world.Traces() reads
    // it.
    testsupport::CreateParams params(&host, &graph, &tuner, world.ini.IniPath());
    IBdaExtInterface* instance = dll.Create(params.Get());
    ASSERT_NE(nullptr, instance);
    EXPECT_TRUE(instance->CI_EnableCI(1));
    const std::vector<CiCall> launches = component.Calls(CiCall::LaunchCIAPI);
    ASSERT_EQ(1u, launches.size());
    EXPECT_EQ(path, launches[0].displayName);
    // The component must get the very filter object from the graph, so the addresses are compared
    // and not the names.
    EXPECT_EQ(static_cast<const void*>(filter), launches[0].pointer);
    EXPECT_TRUE(ContainsInOrder(world.Traces(),
                                {kEnable + " m_strLaunchCIAPIFilterDisplayName = " + path,
                                 kEnable + " m_pLaunchCIAPIfilter = " + TracedPointer(filter)}));
    dll.Destroy(instance);
    EXPECT_TRUE(Released(component));
}

// The generator names the cases after their route; without it they would be numbered 0 to 3.
INSTANTIATE_TEST_SUITE_P(Routes, CiLaunch,
                         testing::Values(LaunchRoute{"CaptureFilter", 0}, LaunchRoute{"TunerFilter", 1},
                                         LaunchRoute{"NothingFound", 2}, LaunchRoute{"TunerFirstNamelessDevice", 3}),
                         [](const testing::TestParamInfo<LaunchRoute>& info) { return info.param.name; });

}  // namespace
