// The creation rows: an instance attached by the tuner route with ten
// receiver components and ten network tuners listed, against the bare walks
// that route must make; and the private memory that each live instance
// costs.
#include <windows.h>
#include <oleauto.h>
#include <psapi.h>
#include <wrl/client.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/UniqueBstr.h"
#include "bench/Measure.h"
#include "bench/PluginWorld.h"
#include "bench/Rows.h"

namespace bench {

namespace {

using Microsoft::WRL::ComPtr;

// The system's identifiers, written out here.
const CLSID kSystemDeviceEnum = {0x62BE5D10, 0x60EB, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
const GUID kReceiverComponents = {0xFD0A5AF4, 0xB41D, 0x11D2, {0x9C, 0x95, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}};
const GUID kNetworkTuners = {0x71985F48, 0x1CA1, 0x11D3, {0x9C, 0xC8, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}};

const std::wstring kTunerName = L"Kelvora BDA DVB-S Tuner";
constexpr int kListed = 10;

// Ten receiver components and ten network tuners of the vendor, all USB but
// not the Z889; the last of each bears the tuner filter's name, so every
// walk goes to its end.
struct ListedDevices {
    std::vector<std::unique_ptr<sim::SimKsFilter>> filters;
    std::vector<std::unique_ptr<sim::SimMoniker>> monikers;

    explicit ListedDevices(sim::SimDeviceEnum& devEnum)
    {
        devEnum.SetCategory(kReceiverComponents, Category(L"Receiver", L"a835", L"Kelvora BDA DVB-S Capture "));
        devEnum.SetCategory(kNetworkTuners, Category(L"Tuner", L"a836", L"Kelvora BDA DVB-S Tuner "));
    }

    std::vector<sim::SimMoniker*> Category(const wchar_t* kind, const wchar_t* product, const wchar_t* namePrefix)
    {
        std::vector<sim::SimMoniker*> list;
        for (int i = 0; i < kListed; ++i) {
            const std::wstring name = i == kListed - 1 ? kTunerName : namePrefix + std::to_wstring(i + 1);
            const std::wstring path = std::wstring(L"usb#vid_07ca&pid_") + product + L"#6&2c3d&0&" +
                                      std::to_wstring(i) + L"#";
            filters.push_back(std::make_unique<sim::SimKsFilter>(std::wstring(kind) + L" " + name));
            monikers.push_back(std::make_unique<sim::SimMoniker>(sim::KsDisplayName(path), name, filters.back().get()));
            list.push_back(monikers.back().get());
        }
        return list;
    }
};

volatile int g_sink;

// One walk of a category as the route makes it: the system device
// enumerator created anew, the category's class enumerator, and for each
// moniker its property bag and friendly name, compared with the name
// sought; with `bind`, also its display name and its filter. A search
// (without `bind`) ends at its match.
void Walk(const GUID& category, BSTR sought, bool bind)
{
    ComPtr<ICreateDevEnum> devEnum;
    if (FAILED(CoCreateInstance(kSystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&devEnum)))) return;
    ComPtr<IEnumMoniker> monikers;
    if (devEnum->CreateClassEnumerator(category, &monikers, 0) != S_OK) return;
    for (;;) {
        ComPtr<IMoniker> moniker;
        if (monikers->Next(1, &moniker, nullptr) != S_OK) return;
        ComPtr<IPropertyBag> bag;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag)))) continue;
        if (bind) {
            LPOLESTR displayName = nullptr;
            if (SUCCEEDED(moniker->GetDisplayName(nullptr, nullptr, &displayName))) CoTaskMemFree(displayName);
        }
        VARIANT name;
        VariantInit(&name);
        const bool read = bag->Read(L"FriendlyName", &name, nullptr) == S_OK;
        ComPtr<IBaseFilter> filter;
        if (bind) moniker->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&filter));
        const bool equal = read && VarBstrCmp(sought, V_BSTR(&name), LOCALE_USER_DEFAULT, 0) == VARCMP_EQ;
        VariantClear(&name);
        g_sink = equal;
        if (equal && !bind) return;
    }
}

SIZE_T PrivateBytes()
{
    // Wine reports private commit as PagefileUsage alone (PrivateUsage is 0).
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
    return counters.PagefileUsage;
}

}  // namespace

RowResult RunCreationTunerRoute(const Settings& settings)
{
    PluginWorld world(false);
    ListedDevices devices(world.devEnum);
    Tuner tuner(kTunerName);
    UniqueBstr empty(SysAllocString(L""));
    UniqueBstr tunerName(SysAllocString(kTunerName.c_str()));

    const int rounds = settings.quick ? 2 : 21;
    const int batch = settings.quick ? 2 : 100;
    bool attached = true;
    auto create = [&] {
        double total = 0;
        for (int i = 0; i < batch; ++i) {
            const double start = Seconds();
            IBdaExtInterface* instance = world.Create(tuner);
            total += Seconds() - start;
            attached = attached && instance != nullptr;
            world.dll.Destroy(instance);
        }
        return total / batch;
    };
    auto walks = [&] {
        return PerCall(batch, [&] {
            Walk(kReceiverComponents, empty.Get(), false);     // the capture filter's name (none: empty)
            Walk(kReceiverComponents, tunerName.Get(), false); // a receiver component with the tuner's name
            Walk(kNetworkTuners, tunerName.Get(), true);       // the network tuners into the list
        });
    };
    const Alternated result = Alternate(rounds, create, walks);
    if (!attached) throw std::runtime_error("an attachment failed");

    RowResult row{Duration(result.a), Duration(result.b), Ratio(result.ratio), "<= 1.10x", Met(result.ratio <= 1.10),
                  {}};
    row.notes.push_back(Text("floor: the route's three walks, each with the system device enumerator created anew; "
                             "logging off; %d rounds of %d creations",
                             rounds, batch));
    return row;
}

RowResult RunMemoryPerInstance(const Settings& settings)
{
    PluginWorld world(false);
    Tuner tuner;
    const int instances = settings.quick ? 5 : 100;
    const int rounds = settings.quick ? 1 : 7;

    std::vector<double> perInstance;
    for (int round = 0; round < rounds; ++round) {
        // The heap settles first: what a creation leaves behind for good is
        // not what a live instance costs.
        for (int i = 0; i < 20; ++i) world.dll.Destroy(world.Create(tuner));
        std::vector<IBdaExtInterface*> live;
        const SIZE_T before = PrivateBytes();
        for (int i = 0; i < instances; ++i) {
            live.push_back(world.Create(tuner));
            if (live.back() == nullptr) throw std::runtime_error("an attachment failed");
        }
        const SIZE_T after = PrivateBytes();
        for (IBdaExtInterface* instance : live) world.dll.Destroy(instance);
        perInstance.push_back((static_cast<double>(after) - static_cast<double>(before)) / instances);
    }
    const double bytes = Median(perInstance);
    RowResult row{Text("%.1f KB", bytes / 1024), "-", "-", "<= 40 KB", Met(bytes <= 40 * 1024), {}};
    row.notes.push_back(Text("private commit (PagefileUsage) with %d instances live, over %d rounds", instances,
                             rounds));
    return row;
}

}  // namespace bench
