// The device finder on the simulated system device enumerator, reached
// through the real COM runtime, with the real BSTR and comparison functions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "devices/DeviceFinder.h"
#include "sim/SimGraph.h"
#include "support/GuardedBuffer.h"
#include "DeviceWorld.h"

namespace {

using devicetest::Ansi;
using devicetest::DeviceWorld;
using devicetest::kDisplayNameBytes;
using devicetest::kFilterNameBytes;
using devicetest::kKindOther;
using devicetest::kKindPci;
using devicetest::kKindUsb;
using devicetest::Narrow;
using devicetest::Released;
using sim::KsDisplayName;
using sim::SimMoniker;
using testing::ElementsAre;
using testing::IsEmpty;

// The filter is kept as a bare address for comparison, without a reference of its own, so it does
// not disturb the counts checked later. The optional name tells a null name from an empty one.
struct Record {
    IBaseFilter* filter;
    std::optional<std::wstring> name;
    std::string path;
};

// Keeps a copy of each report, as the finder's buffers are reused.
class RecordingCallback : public IDeviceFoundCallback {
public:
    HRESULT OnDeviceFound(DeviceFoundInfo info) override
    {
        std::optional<std::wstring> name;
        // A null BSTR must not reach the wstring constructor; it is kept as nullopt instead.
        if (info.bstrFriendlyName != nullptr) name = std::wstring(info.bstrFriendlyName);
        records.push_back({info.pFilter, name, info.pszDisplayName});
        return S_OK;
    }
    std::vector<Record> records;
};

// The other maker's device stands between the two vendor devices, so passing it over must not end
// the walk or change the order of the reports.
TEST(EnumDevices, ReportsTheVendorsDevicesInOrderAndNeverBindsOthers)
{
    DeviceWorld w;
    sim::SimKsFilter usbFilter(L"Kelvora Z889 Capture"), pciFilter(L"Kelvora PCIe Capture");
    sim::SimFilter otherFilter(L"Other Capture");
    SimMoniker usb(KsDisplayName(devicetest::kZ889Path), L"Kelvora Z889 Capture", &usbFilter);
    SimMoniker other(KsDisplayName(devicetest::kOtherPath), L"Other Capture", &otherFilter);
    SimMoniker pci(KsDisplayName(devicetest::kPciPath), L"Kelvora PCIe Capture", &pciFilter);
    w.devEnum.SetCategory(sim::kReceiverComponentCategory, {&usb, &other, &pci});

    RecordingCallback callback;
    // This mask lacks only bit 0x8000 of the 0xFFFF that AMaskSelectsTheKindsReported uses to get
    // other makers' devices as well, so here they are left out.
    EXPECT_EQ(S_OK, CDeviceFinder::EnumDevices(sim::kReceiverComponentCategory, 0x7FFF, &callback));

    ASSERT_EQ(2u, callback.records.size());
    EXPECT_EQ(static_cast<IBaseFilter*>(&usbFilter), callback.records[0].filter);
    EXPECT_EQ(L"Kelvora Z889 Capture", callback.records[0].name.value_or(L"(null)"));
    EXPECT_EQ(Narrow(devicetest::kZ889Path), callback.records[0].path);
    EXPECT_EQ(static_cast<IBaseFilter*>(&pciFilter), callback.records[1].filter);
    EXPECT_EQ(Narrow(devicetest::kPciPath), callback.records[1].path);
    // Binding would create the other maker's filter, so a device that is not reported must not get
    // that far.
    EXPECT_EQ(0, other.BindToObjectCalls());
    // Each device's full display name is traced, whoever made it, and a kind line follows only for
    // the vendor's. The records above hold the shorter device path cut out of that name.
    EXPECT_THAT(w.Traces(), ElementsAre(Narrow(KsDisplayName(devicetest::kZ889Path)), "Kelvora USB device found",
                                        Narrow(KsDisplayName(devicetest::kOtherPath)),
                                        Narrow(KsDisplayName(devicetest::kPciPath)), "Kelvora PCI/PCIe device found"));

    // The list type is spelled out because the addresses are of different classes and only their
    // common base lets them share one list. Bags count separately from their monikers, so both are
    // checked.
    for (const sim::RefCounted* o : std::initializer_list<const sim::RefCounted*>{
             &usb, &other, &pci, &usb.Bag(), &other.Bag(), &pci.Bag(), &usbFilter, &pciFilter, &otherFilter})
        EXPECT_TRUE(Released(*o));
    EXPECT_TRUE(w.EnumeratorReleased());
}

TEST(EnumDevices, OnlyOtherMakersDevicesGiveTheirNamesTracedAndNoCallback)
{
    DeviceWorld w;
    sim::SimFilter filter;
    SimMoniker a(KsDisplayName(devicetest::kOtherPath), L"Other A", &filter);
    SimMoniker b(KsDisplayName(L"usb#vid_0ccd&pid_0097#7&1#"), L"Other B", &filter);
    w.devEnum.SetCategory(sim::kReceiverComponentCategory, {&a, &b});

    RecordingCallback callback;
    // Success does not mean that something was reported: a category with devices gives S_OK even
    // if the mask drops them all, while an empty one gives S_FALSE.
    EXPECT_EQ(S_OK, CDeviceFinder::EnumDevices(sim::kReceiverComponentCategory, 0x7FFF, &callback));
    EXPECT_THAT(callback.records, IsEmpty());
    EXPECT_THAT(w.Traces(), ElementsAre(Narrow(KsDisplayName(devicetest::kOtherPath)),
                                        Narrow(KsDisplayName(L"usb#vid_0ccd&pid_0097#7&1#"))));
    // Neither count can be negative, so a sum of 0 means that neither device was bound.
    EXPECT_EQ(0, a.BindToObjectCalls() + b.BindToObjectCalls());
    EXPECT_TRUE(w.EnumeratorReleased());
}

// Once a device has a usable path and its kind is wanted, a missing name or a failed binding costs
// only that field; the report still goes out with null in its place.
TEST(EnumDevices, DevicesWithoutNameOrFilterAreStillReportedWithNull)
{
    DeviceWorld w;
    sim::SimKsFilter first(L"First"), second(L"Second");
    SimMoniker named(KsDisplayName(devicetest::kZ889Path), L"Kelvora First", &first);
    SimMoniker nameless(KsDisplayName(devicetest::kUsbPath), std::nullopt, &second);
    SimMoniker unbound(KsDisplayName(devicetest::kPciPath), L"Kelvora Third", nullptr);
    // E_ACCESSDENIED is 0x80070005, the code that the last warning in the expected traces must
    // show.
    unbound.FailBindToObject(E_ACCESSDENIED);
    w.devEnum.SetCategory(sim::kNetworkTunerCategory, {&named, &nameless, &unbound});

    RecordingCallback callback;
    EXPECT_EQ(S_OK, CDeviceFinder::EnumDevices(sim::kNetworkTunerCategory, 0x7FFF, &callback));

    ASSERT_EQ(3u, callback.records.size());
    EXPECT_EQ(L"Kelvora First", callback.records[0].name.value_or(L"(null)"));
    // Never the first device's name carried over.
    EXPECT_EQ(std::nullopt, callback.records[1].name);
    EXPECT_EQ(static_cast<IBaseFilter*>(&second), callback.records[1].filter);
    EXPECT_EQ(nullptr, callback.records[2].filter);
    EXPECT_EQ(L"Kelvora Third", callback.records[2].name.value_or(L"(null)"));
    EXPECT_EQ(Narrow(devicetest::kPciPath), callback.records[2].path);
    // For each device the order is display name, kind, then any warning, so a warning belongs to
    // the device named just before it.
    EXPECT_THAT(w.Traces(), ElementsAre(Narrow(KsDisplayName(devicetest::kZ889Path)), "Kelvora USB device found",
                                        Narrow(KsDisplayName(devicetest::kUsbPath)), "Kelvora USB device found",
                                        "Warning: Read FriendlyName failed",
                                        Narrow(KsDisplayName(devicetest::kPciPath)), "Kelvora PCI/PCIe device found",
                                        "Warning: BindToObject failed, 0x80070005"));
    for (const sim::RefCounted* o : std::initializer_list<const sim::RefCounted*>{
             &named, &nameless, &unbound, &named.Bag(), &nameless.Bag(), &unbound.Bag(), &first, &second})
        EXPECT_TRUE(Released(*o));
    EXPECT_TRUE(w.EnumeratorReleased());
}

// Unlike a missing name or filter, a missing property bag or device path drops the device
// altogether. The good device comes last, so it is reported only if the walk goes on after each of
// the three bad ones.
TEST(EnumDevices, DevicesWithoutBagOrDevicePathArePassedOver)
{
    DeviceWorld w;
    sim::SimFilter filter;
    SimMoniker noBag(KsDisplayName(devicetest::kUsbPath), L"No Bag", &filter);
    noBag.FailBindToStorage();
    SimMoniker noName(KsDisplayName(devicetest::kUsbPath), L"No Display Name", &filter);
    noName.FailGetDisplayName();
    // The '{' before the "?\" does not end a path.
    SimMoniker noBrace(L"@device:pnp:{x}\\\\?\\usb#vid_07ca&pid_0889#5&1a2b&0&1#", L"No Brace", &filter);
    SimMoniker good(KsDisplayName(devicetest::kPciPath), L"Good", &filter);
    w.devEnum.SetCategory(sim::kReceiverComponentCategory, {&noBag, &noName, &noBrace, &good});

    RecordingCallback callback;
    EXPECT_EQ(S_OK, CDeviceFinder::EnumDevices(sim::kReceiverComponentCategory, 0x7FFF, &callback));
    ASSERT_EQ(1u, callback.records.size());
    EXPECT_EQ(L"Good", callback.records[0].name.value_or(L"(null)"));
    // The devices without a bag or a display name leave no trace at all. The error belongs to
    // noBrace, whose display name was read and traced, but whose path has no closing '{';
    // 0x80004005 is E_FAIL, which ExtractDisplayName gives for such a name.
    EXPECT_THAT(w.Traces(), ElementsAre("@device:pnp:{x}\\\\?\\usb#vid_07ca&pid_0889#5&1a2b&0&1#",
                                        "Error: GetDisplayName failed. 0x80004005",
                                        Narrow(KsDisplayName(devicetest::kPciPath)), "Kelvora PCI/PCIe device found"));
    EXPECT_EQ(0, noBag.BindToObjectCalls() + noName.BindToObjectCalls() + noBrace.BindToObjectCalls());
    EXPECT_TRUE(Released(noBag) && Released(noName) && Released(noBrace) && Released(filter));
    EXPECT_TRUE(w.EnumeratorReleased());
}

TEST(EnumDevices, AMaskSelectsTheKindsReported)
{
    DeviceWorld w;
    sim::SimFilter filter;
    SimMoniker usb(KsDisplayName(devicetest::kUsbPath), L"USB", &filter);
    SimMoniker pci(KsDisplayName(devicetest::kPciPath), L"PCI", &filter);
    SimMoniker other(KsDisplayName(devicetest::kOtherPath), L"Other", &filter);
    w.devEnum.SetCategory(sim::kReceiverComponentCategory, {&usb, &pci, &other});

    // Single kinds, all kinds and none. The names are listed in category order, since a mask only
    // filters and does not sort.
    const struct {
        ULONG mask;
        std::vector<std::wstring> names;
    } cases[] = {{kKindPci, {L"PCI"}}, {kKindUsb, {L"USB"}}, {kKindOther, {L"Other"}},
                 {0xFFFF, {L"USB", L"PCI", L"Other"}}, {0, {}}};
    for (const auto& c : cases) {
        // A fresh callback for each mask, as its records would otherwise add up from case to case.
        RecordingCallback callback;
        CDeviceFinder::EnumDevices(sim::kReceiverComponentCategory, c.mask, &callback);
        std::vector<std::wstring> names;
        for (const Record& r : callback.records) names.push_back(r.name.value_or(L"(null)"));
        EXPECT_EQ(c.names, names) << "mask " << c.mask;
    }
}

// An empty arrange leaves the test's common set-up as it is, and traces is the complete log
// expected, not an extract.
struct EnumFailure {
    const char* name;
    std::function<void(DeviceWorld&)> arrange;
    bool nullCallback;
    HRESULT result;
    std::vector<std::string> traces;
};

void PrintTo(const EnumFailure& c, std::ostream* os) { *os << c.name; }

class EnumDevicesFails : public testing::TestWithParam<EnumFailure> {};

TEST_P(EnumDevicesFails, WithItsTraceAndNoCallback)
{
    DeviceWorld w;
    sim::SimFilter filter;
    SimMoniker tuner(KsDisplayName(devicetest::kUsbPath), L"Tuner", &filter);
    // The tuner is registered in the network tuner category, but the call below asks for receiver
    // components. That alone makes the UnknownCategory case, which needs no arrangement of its
    // own.
    w.devEnum.SetCategory(sim::kNetworkTunerCategory, {&tuner});
    // Runs after the common set-up, so a case can add a category or make the enumerator's creation
    // fail.
    if (GetParam().arrange) GetParam().arrange(w);

    RecordingCallback callback;
    EXPECT_EQ(GetParam().result, CDeviceFinder::EnumDevices(sim::kReceiverComponentCategory, 0x7FFF,
                                                             GetParam().nullCallback ? nullptr : &callback));
    EXPECT_THAT(callback.records, IsEmpty());
    EXPECT_EQ(GetParam().traces, w.Traces());
    EXPECT_TRUE(w.EnumeratorReleased());
    EXPECT_TRUE(Released(tuner));
}

// An empty category and an unknown one look the same to the caller: S_FALSE and the same trace. In
// the NullCallback case the category is unknown as well, yet E_POINTER is expected, so the
// callback must be checked before the category is opened.
INSTANTIATE_TEST_SUITE_P(
    Finder, EnumDevicesFails,
    testing::Values(EnumFailure{"EmptyCategory",
                                [](DeviceWorld& w) { w.devEnum.SetCategory(sim::kReceiverComponentCategory, {}); },
                                false, S_FALSE, {"Error: CreateClassEnumerator() error!"}},
                    EnumFailure{"UnknownCategory", {}, false, S_FALSE, {"Error: CreateClassEnumerator() error!"}},
                    EnumFailure{"EnumeratorCannotBeCreated",
                                [](DeviceWorld& w) { w.devEnum.FailCreation(E_OUTOFMEMORY); }, false,
                                E_OUTOFMEMORY, {"Error: CoCreateInstance() error!"}},
                    EnumFailure{"NullCallback", {}, true, E_POINTER, {"Error: pCallback should not be null!"}}),
    [](const testing::TestParamInfo<EnumFailure>& info) { return info.param.name; });

TEST(GetDisplayName, LongAndNonAsciiDisplayNamesAreCutWithinTheirBuffers)
{
    DeviceWorld w;
    // The display name's ANSI form is cut to 259 bytes: the device path is
    // found as long as its '{' is among them, else the device has none.
    const std::wstring prefix = L"@device:pnp:\\\\?\\";
    // Lengthens the path in steps of three characters, so that the 259-byte limit is crossed
    // during the loop. Where a character takes one byte, the text before the brace has 16 + 22 +
    // repeat + 1 bytes; the brace then fits up to repeat = 219, so 217 is the last round that
    // succeeds and 220 the first that fails.
    for (size_t repeat = 40; repeat <= 260; repeat += 3) {
        std::wstring path = L"usb#vid_07ca&pid_0889#";
        // Mixes an accented letter, an ideograph and plain ASCII, whose lengths in bytes may
        // differ with the ANSI code page, so the cut can fall inside a character.
        for (size_t i = 0; i < repeat; ++i) path += (i % 3 == 0) ? L"\u00e9" : (i % 3 == 1) ? L"\u65e5" : L"k";
        path += L"#";
        SimMoniker moniker(KsDisplayName(path), L"Long", nullptr);

        // Exactly the size that callers must provide, so one byte more would run past the buffer's
        // end.
        testsupport::GuardedBuffer out(kDisplayNameBytes);
        ULONG type = 0;
        const HRESULT hr = CDeviceFinder::GetDisplayName(&moniker, out.As<char>(), &type);
        // The + 1 is the '{' itself and the - 1 leaves room for the terminator. Lengths are taken
        // after conversion to ANSI, because the limit is in bytes, not characters.
        const bool braceKept = Ansi(prefix + path).size() + 1 <= kDisplayNameBytes - 1;
        if (braceKept) {
            EXPECT_EQ(S_OK, hr) << repeat;
            // The path ends right before the '{', so a kept brace means that the whole path is
            // there and nothing was cut from it.
            EXPECT_EQ(Ansi(path), std::string(out.As<char>())) << repeat;
            EXPECT_EQ(kKindUsb, type);
        } else {
            EXPECT_EQ(E_FAIL, hr) << repeat;
        }
        EXPECT_TRUE(Released(moniker));
    }
}

TEST(GetDisplayName, NullPointersAreRefused)
{
    DeviceWorld w;
    char path[kDisplayNameBytes];
    EXPECT_EQ(E_POINTER, CDeviceFinder::GetDisplayName(nullptr, path, nullptr));
    EXPECT_EQ(E_POINTER, CDeviceFinder::ExtractDisplayName(nullptr, path));
    EXPECT_EQ(E_POINTER, CDeviceFinder::ExtractDisplayName("@device:pnp:\\\\?\\usb#x#{y}", nullptr));
    // A name without '{' is an ordinary failure: E_FAIL and no trace. The three traces expected
    // below come from the three null pointers above.
    EXPECT_EQ(E_FAIL, CDeviceFinder::ExtractDisplayName("@device:pnp:\\\\?\\usb#x#", path));
    // The path is what stands between the "?\" and the '{', so the prefix and the "{y}" are
    // dropped and "usb#x#" remains.
    EXPECT_EQ(S_OK, CDeviceFinder::ExtractDisplayName("@device:pnp:\\\\?\\usb#x#{y}", path));
    EXPECT_STREQ("usb#x#", path);
    EXPECT_THAT(w.Traces(), ElementsAre("Error: NULL pointer detected!", "Error: NULL pointer detected!",
                                        "Error: NULL pointer detected!"));

    // Both buffers may be left out.
    SimMoniker moniker(KsDisplayName(devicetest::kPciPath), L"PCI", nullptr);
    EXPECT_EQ(S_OK, CDeviceFinder::GetDisplayName(&moniker, nullptr, nullptr));
    EXPECT_TRUE(Released(moniker));
}

// A filter whose name field is full to its last unit, without a NUL.
class UnterminatedNameFilter : public sim::SimFilter {
public:
    explicit UnterminatedNameFilter(wchar_t fill) : m_fill(fill) {}
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override
    {
        // Fills all 128 units of the name. A reader that looked for a NUL would run on into the
        // fields behind it, so the finder has to stop at the array's end by itself.
        for (wchar_t& c : info->achName) c = m_fill;
        // With no graph there is no reference for the caller to release.
        info->pGraph = nullptr;
        return S_OK;
    }

private:
    wchar_t m_fill;
};

TEST(FindFilterFriendlyName, GivesTheNameInTheAnsiCodePageAndReleasesTheGraph)
{
    DeviceWorld w;
    sim::SimGraph graph;
    sim::SimFilter filter(L"Kelvora BDA DVB-S Tuner");
    // QueryFilterInfo hands out the graph with a reference that the caller must release. The two
    // graph checks at the end demand that this happens, and happens only once.
    filter.ReportGraph(&graph);
    char name[kFilterNameBytes] = "old";
    EXPECT_EQ(S_OK, CDeviceFinder::FindFilterFriendlyName(&filter, name));
    EXPECT_STREQ("Kelvora BDA DVB-S Tuner", name);
    EXPECT_THAT(w.Traces(), ElementsAre("CDeviceFinder::FindFilterFriendlyName +",
                                        "CDeviceFinder::FindFilterFriendlyName Filter name = Kelvora BDA DVB-S Tuner",
                                        "CDeviceFinder::FindFilterFriendlyName -"));
    EXPECT_EQ(0, graph.RefCount());
    EXPECT_EQ(0, graph.OverReleases());
    EXPECT_TRUE(Released(filter));
}

// The filter's own error code is passed on, the caller's text stays, and the closing "-" trace is
// missing because the function leaves early.
TEST(FindFilterFriendlyName, LeavesTheBufferAsItWasWhenTheInformationFails)
{
    DeviceWorld w;
    sim::SimFilter filter(L"Tuner");
    filter.FailQueryFilterInfo(E_UNEXPECTED);
    char name[kFilterNameBytes] = "kept";
    EXPECT_EQ(E_UNEXPECTED, CDeviceFinder::FindFilterFriendlyName(&filter, name));
    EXPECT_STREQ("kept", name);
    EXPECT_THAT(w.Traces(), ElementsAre("CDeviceFinder::FindFilterFriendlyName +",
                                        "CDeviceFinder::FindFilterFriendlyName Error: QueryFilterInfo"));
}

TEST(FindFilterFriendlyName, LongAndNonAsciiNamesAreCutWithinTheBuffer)
{
    DeviceWorld w;
    // 127 units are the longest name that FILTER_INFO holds with its terminator. The last name is
    // short, but mixes in the euro sign and a character that takes two UTF-16 units.
    const std::wstring names[] = {std::wstring(127, L'n'), std::wstring(127, L'\u00e9'), std::wstring(127, L'\u65e5'),
                                  L"Kelvora \u00e9\u00e8 \u20ac \U0001F4FA Tuner"};
    for (const std::wstring& wide : names) {
        sim::SimFilter filter(wide);
        testsupport::GuardedBuffer out(kFilterNameBytes);
        // Views the guarded memory as an array of kFilterNameBytes, the type that the other tests
        // pass as a plain local array.
        auto& name = *reinterpret_cast<char(*)[kFilterNameBytes]>(out.Data());
        EXPECT_EQ(S_OK, CDeviceFinder::FindFilterFriendlyName(&filter, name));
        const std::string full = Ansi(wide);
        const std::string got = name;
        EXPECT_LE(got.size(), kFilterNameBytes - 1);
        // A shortened name must be an exact beginning of the full conversion, so no other bytes
        // may stand at the place of the cut.
        EXPECT_EQ(full.substr(0, got.size()), got);
        // Cut only when it did not fit, and then not by more than a character.
        if (full.size() <= kFilterNameBytes - 1)
            EXPECT_EQ(full, got);
        else
            EXPECT_GE(got.size(), kFilterNameBytes - 1 - 4);
    }
    // One fill for each width of character, now with all 128 units in use.
    for (wchar_t fill : {L'u', L'\u00e9', L'\u65e5'}) {
        UnterminatedNameFilter filter(fill);
        testsupport::GuardedBuffer out(kFilterNameBytes);
        auto& name = *reinterpret_cast<char(*)[kFilterNameBytes]>(out.Data());
        EXPECT_EQ(S_OK, CDeviceFinder::FindFilterFriendlyName(&filter, name));
        const std::string got = name;
        // The name must be taken up to the buffer's limit, at most 4 bytes short of it, so a
        // result that is empty or stops early fails.
        EXPECT_GE(got.size(), kFilterNameBytes - 1 - 4);
        EXPECT_EQ(Ansi(std::wstring(128, fill)).substr(0, got.size()), got);
    }
}

// The wanted text is in the ANSI code page, as the search takes it, while the devices' names are
// wide.
struct NameSearch {
    const char* name;
    std::string wanted;
    bool found;
    HRESULT result;
};

void PrintTo(const NameSearch& c, std::ostream* os) { *os << c.name; }

class FindFilterWithFriendlyName : public testing::TestWithParam<NameSearch> {};

// Six devices face every search, among them one without a name and one whose bag cannot be opened;
// neither may end the search.
TEST_P(FindFilterWithFriendlyName, MatchesExactlyAmongAllDevicesOfTheCategory)
{
    DeviceWorld w;
    sim::SimFilter filter;
    // Stands first in the category, ahead of every device that can match. Its warning therefore
    // appears in each case, whether the search succeeds or not.
    SimMoniker noName(KsDisplayName(devicetest::kUsbPath), std::nullopt, &filter);
    SimMoniker noBag(KsDisplayName(devicetest::kUsbPath), L"Hidden", &filter);
    noBag.FailBindToStorage();
    SimMoniker vendor(KsDisplayName(devicetest::kZ889Path), L"Kelvora BDA Capture", &filter);
    SimMoniker other(KsDisplayName(devicetest::kOtherPath), L"Other Maker Capture", &filter);
    SimMoniker accented(KsDisplayName(devicetest::kPciPath), L"Kelvora r\u00e9cepteur", &filter);
    SimMoniker empty(KsDisplayName(devicetest::kPciPath), L"", &filter);
    w.devEnum.SetCategory(sim::kReceiverComponentCategory, {&noName, &noBag, &vendor, &other, &accented, &empty});

    // Neither 0 nor 1, so the check below fails if the search leaves the flag unwritten.
    LONG found = 7;
    const HRESULT hr =
        CDeviceFinder::FindFilterWithFriendlyName(sim::kReceiverComponentCategory, GetParam().wanted.c_str(), &found);
    EXPECT_EQ(GetParam().result, hr);
    EXPECT_EQ(GetParam().found ? 1 : 0, found);

    // Only the nameless device is traced; the one without a bag is passed over silently. The
    // "Found" line comes between the warning and the closing "-", and only on a match.
    std::vector<std::string> expected = {"CDeviceFinder::FindFilterWithFriendlyName +",
                                         "Warning: Read FriendlyName failed"};
    if (GetParam().found) expected.push_back("CDeviceFinder::FindFilterWithFriendlyName Found filter!!!");
    expected.push_back("CDeviceFinder::FindFilterWithFriendlyName -");
    EXPECT_EQ(expected, w.Traces());
    // Nothing is classified or bound here.
    EXPECT_EQ(0, vendor.BindToObjectCalls() + other.BindToObjectCalls());
    for (const sim::RefCounted* o : std::initializer_list<const sim::RefCounted*>{
             &noName, &noBag, &vendor, &other, &accented, &empty, &vendor.Bag(), &filter})
        EXPECT_TRUE(Released(*o));
    EXPECT_TRUE(w.EnumeratorReleased());
}

// The match is on the whole string: other case, a mere beginning and a trailing blank all fail.
// "Empty" matches the device whose name is an empty string, which is not the same as having none.
// "Hidden" is the name of the device whose bag cannot be opened, so it is never seen.
INSTANTIATE_TEST_SUITE_P(
    Finder, FindFilterWithFriendlyName,
    testing::Values(NameSearch{"Exact", "Kelvora BDA Capture", true, S_OK},
                    NameSearch{"OtherMakersDevice", "Other Maker Capture", true, S_OK},
                    NameSearch{"NonAscii", Ansi(L"Kelvora r\u00e9cepteur"), true, S_OK},
                    NameSearch{"Empty", "", true, S_OK},
                    NameSearch{"CaseDiffers", "kelvora bda capture", false, S_FALSE},
                    NameSearch{"Prefix", "Kelvora BDA", false, S_FALSE},
                    NameSearch{"TrailingBlank", "Kelvora BDA Capture ", false, S_FALSE},
                    NameSearch{"NameOfUnreadableBag", "Hidden", false, S_FALSE}),
    [](const testing::TestParamInfo<NameSearch>& info) { return info.param.name; });

// The flag is set to 1 before each call, so each of the three ways out has to clear it itself.
TEST(FindFilterWithFriendlyNameFails, OnAnEmptyCategoryOrWithoutNameTheFlagIsZero)
{
    DeviceWorld w;
    LONG found = 1;
    // No category has been set up yet, so this ends in S_FALSE like a search without a match, but
    // with an error trace.
    EXPECT_EQ(S_FALSE, CDeviceFinder::FindFilterWithFriendlyName(sim::kReceiverComponentCategory, "Tuner", &found));
    EXPECT_EQ(0, found);
    found = 1;
    // The flag is cleared even though the name is refused.
    EXPECT_EQ(E_POINTER, CDeviceFinder::FindFilterWithFriendlyName(sim::kReceiverComponentCategory, nullptr, &found));
    EXPECT_EQ(0, found);
    w.devEnum.FailCreation(REGDB_E_CLASSNOTREG);
    found = 1;
    EXPECT_EQ(REGDB_E_CLASSNOTREG,
              CDeviceFinder::FindFilterWithFriendlyName(sim::kReceiverComponentCategory, "Tuner", &found));
    EXPECT_EQ(0, found);
    // None of the three calls writes the closing "-", which a search that walked the category
    // writes even when it finds nothing.
    EXPECT_THAT(w.Traces(),
                ElementsAre("CDeviceFinder::FindFilterWithFriendlyName +", "Error: CreateClassEnumerator() error!",
                            "CDeviceFinder::FindFilterWithFriendlyName +", "Error: NULL pointer detected!",
                            "CDeviceFinder::FindFilterWithFriendlyName +", "Error: CoCreateInstance() error!"));
    EXPECT_TRUE(w.EnumeratorReleased());
}

}  // namespace
