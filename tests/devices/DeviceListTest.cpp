// The ten-entry device list, filled directly and by the device finder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "base/OutOfMemoryError.h"
#include "devices/KSDeviceList.h"
#include "sim/SimMallocSpy.h"
#include "DeviceWorld.h"

namespace {

using devicetest::DeviceWorld;
using devicetest::Narrow;
using devicetest::Released;
using sim::KsDisplayName;
using sim::SimMoniker;
using testing::ElementsAre;

// The entries of a list.
constexpr ULONG kListEntries = 10;

// An empty list and a filled one fail differently: with no entries both reads return E_FAIL
// whatever the index, while one entry turns an index past the end into E_INVALIDARG. SelectDevice
// answers E_INVALIDARG in both states.
TEST(DeviceList, RefusesBadIndexesWithTheirTraces)
{
    DeviceWorld w;
    CKSDeviceList list;
    UniqueBstr name(SysAllocString(L"caller's"));
    std::string path = "caller's";

    EXPECT_EQ(E_INVALIDARG, list.SelectDevice(0));
    EXPECT_EQ(E_FAIL, list.GetFriendlyName(0, name));
    EXPECT_EQ(E_FAIL, list.GetDisplayName(5, path));

    // From here the count is 1, so index 0 is the sole valid index and 1 is the first one out of
    // range.
    list.AddDevice({nullptr, nullptr, "usb#vid_07ca&pid_0889#5&1a2b&0&1#"});
    EXPECT_EQ(S_OK, list.SelectDevice(0));
    EXPECT_EQ(E_INVALIDARG, list.SelectDevice(1));
    // The refused SelectDevice(1) must not move the selection made just before it.
    EXPECT_EQ(0u, list.m_ulSelectedDevice);
    EXPECT_EQ(E_INVALIDARG, list.GetDisplayName(1, path));
    // The largest ULONG checks that the index is compared unsigned; the trace prints the same
    // value signed, as -1.
    EXPECT_EQ(E_INVALIDARG, list.GetFriendlyName(0xFFFFFFFF, name));
    // Failed reads leave the caller's holders alone.
    EXPECT_STREQ(L"caller's", name.Get());
    EXPECT_EQ("caller's", path);

    EXPECT_THAT(w.Traces(),
                ElementsAre("Error: Select invalid device 0", "Error: No device available",
                            "Error: No device available", "AddDevice entry", "CKSDeviceList::SelectDevice: 0 ", "Error: Select invalid device 1",
                            "Error: Invalid index 1", "Error: Invalid index -1"));
}

TEST(DeviceList, AnEntryWithoutFilterOrNameReadsBackAsNull)
{
    DeviceWorld w;
    CKSDeviceList list;
    EXPECT_EQ(S_OK, list.AddDevice({nullptr, nullptr, "pci#ven_1131&subsys_03001461#"}));
    // The holder starts out filled so that a null afterwards proves the successful read replaced
    // its content, unlike a failed read, which leaves it.
    UniqueBstr name(SysAllocString(L"earlier"));
    std::string path;
    EXPECT_EQ(S_OK, list.GetFriendlyName(0, name));
    EXPECT_EQ(nullptr, name.Get());
    EXPECT_EQ(S_OK, list.GetDisplayName(0, path));
    EXPECT_EQ("pci#ven_1131&subsys_03001461#", path);
    EXPECT_EQ(1u, list.m_ulDeviceCount);
}

TEST(DeviceList, KeepsTenDevicesInOrderAndDestroyingReleasesEveryReference)
{
    DeviceWorld w;
    // Twelve of the vendor's devices: filters with and without the property
    // interface, one that cannot be bound.
    std::vector<std::unique_ptr<sim::SimKsFilter>> ksFilters;
    std::vector<std::unique_ptr<sim::SimFilter>> plainFilters;
    std::vector<std::unique_ptr<SimMoniker>> monikers;
    std::vector<SimMoniker*> category;
    for (int i = 0; i < 12; ++i) {
        const std::wstring path = L"usb#vid_07ca&pid_0889#5&1a2b&0&" + std::to_wstring(i) + L"#";
        IBaseFilter* filter = nullptr;
        // Devices 0, 3, 6 and 9 get plain filters, device 4 gets none, and 1, 2, 5, 7, 8, 10 and
        // 11 get property-set filters. In ksFilters, positions 0 to 4 are therefore devices 1, 2,
        // 5, 7 and 8, and positions 5 and 6 are devices 10 and 11.
        if (i % 3 == 0) {
            plainFilters.push_back(std::make_unique<sim::SimFilter>());
            filter = plainFilters.back().get();
        } else if (i != 4) {
            ksFilters.push_back(std::make_unique<sim::SimKsFilter>());
            filter = ksFilters.back().get();
        }
        monikers.push_back(std::make_unique<SimMoniker>(KsDisplayName(path), L"Device " + std::to_wstring(i), filter));
        category.push_back(monikers.back().get());
    }
    w.devEnum.SetCategory(sim::kReceiverComponentCategory, category);

    {
        // The list lives in its own block so that its destructor runs before the reference counts
        // and the closing trace are checked.
        CKSDeviceList list;
        CDeviceFinder::EnumDevices(sim::kReceiverComponentCategory, 0x7FFF, &list);
        EXPECT_EQ(kListEntries, list.m_ulDeviceCount);
        for (ULONG i = 0; i < kListEntries; ++i) {
            UniqueBstr name;
            std::string path;
            // Device 4 is read back like the others: a failed bind costs an entry its filter, not
            // its place or its name.
            EXPECT_EQ(S_OK, list.GetFriendlyName(i, name));
            EXPECT_STREQ((L"Device " + std::to_wstring(i)).c_str(), name.Get());
            EXPECT_EQ(S_OK, list.GetDisplayName(i, path));
            EXPECT_EQ("usb#vid_07ca&pid_0889#5&1a2b&0&" + std::to_string(i) + "#", path);
        }
        // Devices 0 to 9 hold their filters, both interfaces where there are
        // two; 10 and 11, the last two property-set filters, are not held.
        for (size_t k = 0; k < ksFilters.size(); ++k) EXPECT_EQ(k < 5 ? 2 : 0, ksFilters[k]->RefCount()) << k;
        for (size_t k = 0; k < plainFilters.size(); ++k) EXPECT_EQ(k < 4 ? 1 : 0, plainFilters[k]->RefCount()) << k;
    }

    for (const auto& f : ksFilters) EXPECT_TRUE(Released(*f));
    for (const auto& f : plainFilters) EXPECT_TRUE(Released(*f));
    for (const auto& m : monikers) EXPECT_TRUE(Released(*m) && Released(m->Bag()));
    EXPECT_TRUE(w.EnumeratorReleased());

    const std::vector<std::string> traces = w.Traces();
    ASSERT_FALSE(traces.empty());
    // The destructor clears the list, and filling it through the finder does not, hence one such
    // trace, at the very end.
    EXPECT_EQ("Clear entry", traces.back());
    EXPECT_EQ(1, std::count(traces.begin(), traces.end(), "Clear entry"));
    // The entry trace comes before the check for a full list, so the two ignored devices are
    // counted too.
    EXPECT_EQ(12, std::count(traces.begin(), traces.end(), "AddDevice entry"));
    EXPECT_EQ(1, std::count(traces.begin(), traces.end(),
                            "Warning: Device list full, usb#vid_07ca&pid_0889#5&1a2b&0&10# ignored"));
    EXPECT_EQ(1, std::count(traces.begin(), traces.end(),
                            "Warning: Device list full, usb#vid_07ca&pid_0889#5&1a2b&0&11# ignored"));
    EXPECT_EQ(1, std::count(traces.begin(), traces.end(), "Warning: BindToObject failed, 0x80004005"));
}

TEST(DeviceList, ClearReleasesTheInterfacesButKeepsNamesUntilOverwritten)
{
    DeviceWorld w;
    sim::SimKsFilter filter;
    CKSDeviceList list;
    UniqueBstr reported(SysAllocString(L"Kelvora BDA Capture"));
    list.AddDevice({&filter, reported.Get(), "usb#1#"});
    reported.Reset();  // the list keeps its own copy
    // One reference is for the filter itself and one for its property interface.
    EXPECT_EQ(2, filter.RefCount());
    list.Clear();
    EXPECT_TRUE(Released(filter));
    EXPECT_EQ(0u, list.m_ulDeviceCount);
    // After Clear the next device goes into entry 0 again, and its null name has to replace the
    // one stored there before.
    list.AddDevice({nullptr, nullptr, "usb#2#"});
    UniqueBstr name;
    list.GetFriendlyName(0, name);
    EXPECT_EQ(nullptr, name.Get());
}

TEST(DeviceList, CopiesThatCannotGetMemoryThrowAndLeaveTheCountAlone)
{
    DeviceWorld w;
    sim::SimMallocSpy spy;
    sim::SimMallocSpyRegistration spying(spy);
    ASSERT_EQ(S_OK, spying.Result());
    // BSTRs come from the spied allocator on this system.
    spy.FailAllocation(1);
    // Shows that SysAllocString really passes through the spy; otherwise the throws expected below
    // could not be provoked. The probe also uses up the refusal, so the next string succeeds.
    ASSERT_EQ(nullptr, SysAllocString(L"probe"));

    sim::SimKsFilter filter;
    {
        CKSDeviceList list;
        UniqueBstr reported(SysAllocString(L"Kelvora BDA Capture"));
        // Armed only after the reported name exists, so the refused allocation is the list's own
        // copy of it.
        spy.FailAllocation(1);
        EXPECT_THROW(list.AddDevice({&filter, reported.Get(), "usb#1#"}), OutOfMemoryError);
        EXPECT_EQ(0u, list.m_ulDeviceCount);

        spy.FailAllocation(0);
        ASSERT_EQ(S_OK, list.AddDevice({&filter, reported.Get(), "usb#1#"}));
        UniqueBstr name;
        spy.FailAllocation(1);
        EXPECT_THROW(list.GetFriendlyName(0, name), OutOfMemoryError);
        spy.FailAllocation(0);
    }
    // The list is gone here, so neither the add that threw nor the one that succeeded may leave a
    // reference behind.
    EXPECT_TRUE(Released(filter));
}

}  // namespace
