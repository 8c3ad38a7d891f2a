// The device path the CI component is launched with, through the shipped DLL:
// a path longer than a filter's name reaches LaunchCIAPI whole, and each
// creation looks for its own tuner's names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "devices/KSDeviceList.h"
#include "sim/SimCiComponent.h"
#include "sim/SimGraph.h"
#include "sim/SimHost.h"
#include "sim/SimTunerFilter.h"
#include "support/InOrder.h"
#include "support/PluginDll.h"
#include "DeviceWorld.h"

namespace {

using devicetest::DeviceWorld;
using devicetest::Narrow;
using sim::CiCall;

// A Z889's device path of `length` bytes: its identifiers, then a long
// instance id.
std::wstring Z889Path(size_t length)
{
    std::wstring path = L"usb#vid_07ca&pid_0889#";
    const wchar_t digits[] = L"0123456789abcdef";
    while (path.size() + 1 < length) path += digits[path.size() % 16];
    return path + L"#";
}

// The device list keeps a device path of any length up to its buffer's
// (259 bytes and the NUL), not only one that would fit a filter's name.
TEST(LongDevicePath, TheDeviceListKeepsItWhole)
{
    DeviceWorld w;
    for (size_t length : {127, 128, 129, 200, 258, 259}) {
        SCOPED_TRACE(length);
        const std::string path = Narrow(Z889Path(length));
        ASSERT_EQ(length, path.size());
        CKSDeviceList list;
        ASSERT_EQ(S_OK, list.AddDevice({nullptr, nullptr, path.c_str()}));
        std::string read;
        EXPECT_EQ(S_OK, list.GetDisplayName(0, read));
        EXPECT_EQ(path, read);
    }
}

// The system's devices and the CI component as the tests of one creation
// (or two) see them.
struct Launching : DeviceWorld {
    testsupport::PluginDll dll;
    sim::SimHost host;
    sim::SimCiComponent component;
    sim::SimCiRegistration registration{component};
    std::vector<std::unique_ptr<sim::SimKsFilter>> deviceFilters;
    std::vector<std::unique_ptr<sim::SimMoniker>> devices;

    sim::SimMoniker* Device(const std::wstring& path, const std::wstring& name)
    {
        deviceFilters.push_back(std::make_unique<sim::SimKsFilter>(name));
        devices.push_back(
            std::make_unique<sim::SimMoniker>(sim::KsDisplayName(path), name, deviceFilters.back().get()));
        return devices.back().get();
    }

    // Creates an instance on the graph and switches its CI on: the launch it
    // made, or an empty call when there was none.
    CiCall CreateAndLaunch(sim::SimGraph& graph, sim::SimTunerFilter& tuner, IBdaExtInterface*& instance)
    {
        const size_t before = component.Calls(CiCall::LaunchCIAPI).size();
        testsupport::CreateParams params(&host, &graph, &tuner, ini.IniPath());
        instance = dll.Create(params.Get());
        EXPECT_NE(nullptr, instance);
        if (instance == nullptr) return {};
        EXPECT_TRUE(instance->CI_EnableCI(1));
        const std::vector<CiCall> launches = component.Calls(CiCall::LaunchCIAPI);
        EXPECT_EQ(before + 1, launches.size());
        return launches.size() > before ? launches.back() : CiCall{};
    }
};

// Through the device finder, whose display name of 259 bytes leaves room for
// a path of 242 (behind "@device:pnp:\\?\" and up to its '{'), on the
// capture route and on the tuner route. One creation a process: the DLL's
// log is set up by the first.
class LongDevicePathLaunch : public testing::TestWithParam<std::tuple<bool, size_t>> {};

TEST_P(LongDevicePathLaunch, TheCiIsLaunchedWithTheWholePath)
{
    const auto [captureRoute, length] = GetParam();
    Launching w;
    ASSERT_EQ(S_OK, w.registration.Result());
    sim::SimTunerFilter tuner{L"Kelvora Z889 BDA DVB-S Tuner"};
    sim::SimKsFilter capture{L"Kelvora Z889 BDA DVB-S Capture"};
    sim::SimGraph graph;
    const std::wstring path = Z889Path(length);
    if (captureRoute) {
        graph.SetFilters({&capture, &tuner});
        w.devEnum.SetCategory(sim::kReceiverComponentCategory, {w.Device(path, L"Kelvora Z889 BDA DVB-S Capture")});
    } else {
        graph.SetFilters({&tuner});
        w.devEnum.SetCategory(sim::kReceiverComponentCategory, {w.Device(path, L"Kelvora Z889 BDA DVB-S Tuner")});
        w.devEnum.SetCategory(sim::kNetworkTunerCategory, {w.Device(path, L"Kelvora Z889 BDA DVB-S Tuner")});
    }

    IBdaExtInterface* instance = nullptr;
    const CiCall launch = w.CreateAndLaunch(graph, tuner, instance);
    EXPECT_EQ(Narrow(path), launch.displayName);
    EXPECT_EQ(captureRoute ? static_cast<IBaseFilter*>(&capture) : static_cast<IBaseFilter*>(&tuner), launch.pointer);
    const std::string match =
        captureRoute ? "Match Capture Filter DisplayName = " : "Match Tuner Filter DisplayName = ";
    EXPECT_TRUE(testsupport::ContainsInOrder(
        w.Traces(),
        {match + Narrow(path), "CKelvoraBdaExt::CI_EnableCI m_strLaunchCIAPIFilterDisplayName = " + Narrow(path)}));
    w.dll.Destroy(instance);
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongDevicePathLaunch,
                         testing::Combine(testing::Bool(), testing::Values<size_t>(128, 129, 200, 242)),
                         [](const testing::TestParamInfo<std::tuple<bool, size_t>>& info) {
                             return std::string(std::get<0>(info.param) ? "CaptureRoute" : "TunerRoute") +
                                    std::to_string(std::get<1>(info.param));
                         });

// Two tuners of one system, each attached in a graph of its own while the
// other lives: the second creation finds its own tuner's device, on either
// route, and not the one whose names the first creation looked for.
class SecondCreation : public testing::TestWithParam<bool> {};

TEST_P(SecondCreation, FindsTheOtherTuner)
{
    const bool captureRoute = GetParam();
    Launching w;
    ASSERT_EQ(S_OK, w.registration.Result());
    const std::wstring pathA = L"usb#vid_07ca&pid_0889#5&1a2b&0&1#";
    const std::wstring pathB = L"pci#ven_1131&dev_7160&subsys_03001461&rev_03#4&1f2b&0&00e4#";
    sim::SimTunerFilter tunerA{L"Kelvora Z889 BDA DVB-S Tuner"};
    sim::SimTunerFilter tunerB{L"Kelvora PCIe BDA DVB-S2 Tuner"};
    sim::SimKsFilter captureA{L"Kelvora Z889 BDA DVB-S Capture"};
    sim::SimKsFilter captureB{L"Kelvora PCIe BDA DVB-S2 Capture"};
    sim::SimGraph graphA;
    sim::SimGraph graphB;
    if (captureRoute) {
        graphA.SetFilters({&captureA, &tunerA});
        graphB.SetFilters({&captureB, &tunerB});
        w.devEnum.SetCategory(sim::kReceiverComponentCategory,
                              {w.Device(pathA, L"Kelvora Z889 BDA DVB-S Capture"),
                               w.Device(pathB, L"Kelvora PCIe BDA DVB-S2 Capture")});
    } else {
        graphA.SetFilters({&tunerA});
        graphB.SetFilters({&tunerB});
        w.devEnum.SetCategory(sim::kReceiverComponentCategory,
                              {w.Device(pathA, L"Kelvora Z889 BDA DVB-S Tuner"),
                               w.Device(pathB, L"Kelvora PCIe BDA DVB-S2 Tuner")});
        w.devEnum.SetCategory(sim::kNetworkTunerCategory,
                              {w.Device(pathA, L"Kelvora Z889 BDA DVB-S Tuner"),
                               w.Device(pathB, L"Kelvora PCIe BDA DVB-S2 Tuner")});
    }

    IBdaExtInterface* first = nullptr;
    IBdaExtInterface* second = nullptr;
    const CiCall launchA = w.CreateAndLaunch(graphA, tunerA, first);
    const CiCall launchB = w.CreateAndLaunch(graphB, tunerB, second);
    EXPECT_EQ(Narrow(pathA), launchA.displayName);
    EXPECT_EQ(Narrow(pathB), launchB.displayName);
    EXPECT_EQ(captureRoute ? static_cast<IBaseFilter*>(&captureB) : static_cast<IBaseFilter*>(&tunerB),
              launchB.pointer);
    w.dll.Destroy(second);
    w.dll.Destroy(first);
}

INSTANTIATE_TEST_SUITE_P(Routes, SecondCreation, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "CaptureRoute" : "TunerRoute");
                         });

}  // namespace
