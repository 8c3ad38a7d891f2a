// The creation rows: an instance attached by the tuner route with ten
// receiver components and ten network tuners listed, against the bare walks
// that route must make; and the private memory that each live instance
// costs.
#include <windows.h>
#include <oleauto.h>
#include <psapi.h>
#include <wrl/client.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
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
const std::wstring kProviderName = L"DVB-S Network Provider";
constexpr int kListed = 10;

// The host's graph of the tuner route: in front of the tuner a filter that
// no receiver component names, so that the capture search walks them all
// before the tuner's name is looked for.
struct RouteGraph {
    sim::SimFilter provider{kProviderName};
    sim::SimTunerFilter tuner{kTunerName};
    sim::SimGraph graph{{&provider, &tuner}};
};

// Ten receiver components and ten network tuners of the vendor, all USB but
// not the Z889; the last of each bears the tuner filter's name, so every
// walk goes to its end.
struct ListedDevices {
    std::vector<std::unique_ptr<sim::SimKsFilter>> filters;
    std::vector<std::unique_ptr<sim::SimMoniker>> monikers;
    // The network tuners' full display names and device paths, as the
    // plug-in traces them (all ASCII).
    std::vector<std::string> tunerDisplayNames, tunerPaths;

    explicit ListedDevices(sim::SimDeviceEnum& devEnum)
    {
        devEnum.SetCategory(kReceiverComponents,
                            Category(L"Receiver", L"a835", L"Kelvora BDA DVB-S Capture ", nullptr, nullptr));
        devEnum.SetCategory(kNetworkTuners, Category(L"Tuner", L"a836", L"Kelvora BDA DVB-S Tuner ",
                                                     &tunerDisplayNames, &tunerPaths));
    }

    std::vector<sim::SimMoniker*> Category(const wchar_t* kind, const wchar_t* product, const wchar_t* namePrefix,
                                           std::vector<std::string>* displayNames, std::vector<std::string>* paths)
    {
        std::vector<sim::SimMoniker*> list;
        for (int i = 0; i < kListed; ++i) {
            const std::wstring name = i == kListed - 1 ? kTunerName : namePrefix + std::to_wstring(i + 1);
            const std::wstring path = std::wstring(L"usb#vid_07ca&pid_") + product + L"#6&2c3d&0&" +
                                      std::to_wstring(i) + L"#";
            const std::wstring displayName = sim::KsDisplayName(path);
            filters.push_back(std::make_unique<sim::SimKsFilter>(std::wstring(kind) + L" " + name));
            monikers.push_back(std::make_unique<sim::SimMoniker>(displayName, name, filters.back().get()));
            list.push_back(monikers.back().get());
            if (displayNames != nullptr) displayNames->push_back(Ascii(displayName));
            if (paths != nullptr) paths->push_back(Ascii(path));
        }
        return list;
    }

    static std::string Ascii(const std::wstring& text) { return std::string(text.begin(), text.end()); }
};

// What the route's traces print, in the row's process.
struct TraceArguments {
    std::string tunerName = "Kelvora BDA DVB-S Tuner";
    std::string providerName = "DVB-S Network Provider";
    const void* capture = nullptr;  // the filter in front of the tuner
    const std::vector<std::string>* displayNames = nullptr;
    const std::vector<std::string>* paths = nullptr;
};

// The traces of one creation on the route, in the order the plug-in writes
// them, each handed to emit(format, arguments...). The row's first act checks
// them against the log of a creation with logging on.
template <class Emit>
void RouteTraces(const TraceArguments& a, Emit&& emit)
{
    const char* const tuner = a.tunerName.c_str();
    const char* const provider = a.providerName.c_str();
    emit("CDeviceFinder::FindFilterFriendlyName +");
    emit("CDeviceFinder::FindFilterFriendlyName Filter name = %s", tuner);
    emit("CDeviceFinder::FindFilterFriendlyName -");
    emit("CKelvoraBdaExt::FindCaptureFilterByTunerFilter +");
    emit("CKelvoraBdaExt::FindCaptureFilterByTunerFilter Filter name = %s", provider);
    emit("CKelvoraBdaExt::FindCaptureFilterByTunerFilter Filter name = %s", tuner);
    emit("CKelvoraBdaExt::FindCaptureFilterByTunerFilter Find Tuner filter");
    emit("CKelvoraBdaExt::FindCaptureFilterByTunerFilter ppCaptureFilter = %p", a.capture);
    emit("CKelvoraBdaExt::FindCaptureFilterByTunerFilter Capture Filter name = %s", provider);
    emit("CDeviceFinder::FindFilterWithFriendlyName +");
    emit("CDeviceFinder::FindFilterWithFriendlyName -");
    emit("CKelvoraBdaExt::FindCaptureFilterByTunerFilter bFoundCapture = %d", 0);
    emit("CKelvoraBdaExt::FindCaptureFilterByTunerFilter -");
    emit("CKelvoraBdaExt::CKelvoraBdaExt m_bFoundCorrespondingCaptureFilter = %s, m_pCapturefilter = %p", "FALSE",
         a.capture);
    emit("CDeviceFinder::FindFilterWithFriendlyName +");
    emit("CDeviceFinder::FindFilterWithFriendlyName Found filter!!!");
    emit("CDeviceFinder::FindFilterWithFriendlyName -");
    emit("CKelvoraBdaExt::CKelvoraBdaExt m_bSameTunerCaptureFilter = %d", 1);
    for (const std::string& displayName : *a.displayNames) {
        emit("%s", displayName.c_str());
        emit("Kelvora USB device found");
        emit("AddDevice entry");
    }
    for (int i = 0; i < kListed; ++i) emit("CKSDeviceList::SelectDevice: %d ", i);
    emit("Match Tuner Filter DisplayName = %s", a.paths->back().c_str());
    emit("Clear entry");
    emit("Clear entry");
}

// A trace's text with the pointers it prints (16 hexadecimal digits) made
// alike, as two processes place their filters apart.
std::string WithoutPointers(std::string text)
{
    size_t run = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])) != 0) {
            ++run;
            continue;
        }
        if (run == 16) {
            text.replace(i - run, run, "<pointer>");
            i = i - run + 9;
        }
        run = 0;
    }
    return text;
}

// The text that a trace's format and arguments print.
std::string Formatted(const char* format, ...)
{
    char text[4000];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

// The number of the route's traces, after checking them line by line against
// the log of one creation with logging on, made in a process of its own.
int CheckedTraceCount(const TraceArguments& arguments)
{
    std::string output;
    if (!RunThisProgram(L"--creation-log", output)) throw std::runtime_error("the creation with logging on failed");
    std::vector<std::string> logged;
    for (size_t at = 0; at < output.size();) {
        size_t end = output.find('\n', at);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        logged.push_back(WithoutPointers(line));
        at = end + 1;
    }
    std::vector<std::string> ours;
    RouteTraces(arguments, [&ours](const char* format, auto... values) {
        ours.push_back(WithoutPointers(Formatted(format, values...)));
    });
    for (size_t i = 0; i < std::max(ours.size(), logged.size()); ++i) {
        const std::string want = i < ours.size() ? ours[i] : "(none)";
        const std::string got = i < logged.size() ? logged[i] : "(none)";
        if (want != got)
            throw std::runtime_error("the floor's trace " + std::to_string(i + 1) + " is \"" + want +
                                     "\", the creation's log has \"" + got + "\"");
    }
    return static_cast<int>(ours.size());
}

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

// The narrow name as a BSTR, converted in the thread's ANSI code page.
BSTR ToBstr(const char* narrow)
{
    const int units = MultiByteToWideChar(CP_THREAD_ACP, 0, narrow, -1, nullptr, 0);
    BSTR text = SysAllocStringLen(nullptr, units > 0 ? units - 1 : 0);
    if (text != nullptr && units > 1) MultiByteToWideChar(CP_THREAD_ACP, 0, narrow, -1, text, units);
    return text;
}

// The filter's name in the ANSI code page, as the plug-in must read it.
void FilterName(IBaseFilter* filter, char (&name)[128])
{
    FILTER_INFO info;
    if (FAILED(filter->QueryFilterInfo(&info))) return;
    WideCharToMultiByte(CP_ACP, 0, info.achName, 128, name, 128, nullptr, nullptr);
    if (info.pGraph != nullptr) info.pGraph->Release();
}

// A search by friendly name with every call the route must make: the name
// sought converted once, and for each moniker the name read copied into a
// BSTR for the comparison.
void SearchInFull(const GUID& category, const char* sought)
{
    UniqueBstr converted(ToBstr(sought));
    ComPtr<ICreateDevEnum> devEnum;
    if (FAILED(CoCreateInstance(kSystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&devEnum)))) return;
    ComPtr<IEnumMoniker> monikers;
    if (devEnum->CreateClassEnumerator(category, &monikers, 0) != S_OK) return;
    for (;;) {
        ComPtr<IMoniker> moniker;
        if (monikers->Next(1, &moniker, nullptr) != S_OK) return;
        ComPtr<IPropertyBag> bag;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag)))) continue;
        VARIANT name;
        VariantInit(&name);
        if (bag->Read(L"FriendlyName", &name, nullptr) != S_OK) continue;
        UniqueBstr read(SysAllocString(V_BSTR(&name)));
        const bool equal = VarBstrCmp(converted.Get(), read.Get(), LOCALE_USER_DEFAULT, 0) == VARCMP_EQ;
        VariantClear(&name);
        if (equal) return;
    }
}

// The network tuners into a ten-entry list, with every call the route must make:
// display name and kind, friendly name, filter, the entry's two interfaces
// and copies; then each entry's name and path copied out and compared with
// the name sought, converted once.
void ListInFull(const GUID& category, const char* sought, std::string& path)
{
    struct Entry {
        ComPtr<IKsPropertySet> propertySet;
        ComPtr<IBaseFilter> filter;
        UniqueBstr name;
        std::string path;
    };
    Entry entries[kListed];
    int count = 0;
    {
        ComPtr<ICreateDevEnum> devEnum;
        if (FAILED(CoCreateInstance(kSystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&devEnum))))
            return;
        ComPtr<IEnumMoniker> monikers;
        if (devEnum->CreateClassEnumerator(category, &monikers, 0) != S_OK) return;
        for (;;) {
            ComPtr<IMoniker> moniker;
            if (monikers->Next(1, &moniker, nullptr) != S_OK) break;
            ComPtr<IPropertyBag> bag;
            if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag)))) continue;
            LPOLESTR wideName = nullptr;
            if (FAILED(moniker->GetDisplayName(nullptr, nullptr, &wideName))) continue;
            char fullName[260];
            WideCharToMultiByte(CP_ACP, 0, wideName, -1, fullName, sizeof(fullName), nullptr, nullptr);
            CoTaskMemFree(wideName);
            const char* start = std::strstr(fullName, "?\\");
            const char* end = start != nullptr ? std::strchr(start + 2, '{') : nullptr;
            if (end == nullptr) continue;
            const std::string devicePath(start + 2, end);
            if (devicePath.find("#vid_07ca") == std::string::npos) continue;
            VARIANT name;
            VariantInit(&name);
            const bool read = bag->Read(L"FriendlyName", &name, nullptr) == S_OK;
            ComPtr<IBaseFilter> filter;
            moniker->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&filter));
            if (count < kListed) {
                Entry& entry = entries[count++];
                if (filter) {
                    filter.As(&entry.propertySet);
                    filter.As(&entry.filter);
                }
                entry.name.Reset(read ? SysAllocString(V_BSTR(&name)) : nullptr);
                entry.path = devicePath;
            }
            VariantClear(&name);
        }
    }
    UniqueBstr converted(ToBstr(sought));
    for (int i = 0; i < count; ++i) {
        const BSTR stored = entries[i].name.Get();
        UniqueBstr name(stored != nullptr ? SysAllocStringByteLen(reinterpret_cast<const char*>(stored),
                                                                  SysStringByteLen(stored))
                                          : nullptr);
        std::string entryPath = entries[i].path;
        if (VarBstrCmp(name.Get(), converted.Get(), LOCALE_USER_DEFAULT, 0) == VARCMP_EQ) {
            path = entryPath;
            break;
        }
    }
}

// The whole tuner route with every call it must make, traces aside: the
// instance's allocation, the control node, the tuner's name, the graph
// walk, both searches and the list of network tuners.
void TunerRouteInFull(RouteGraph& tuner, std::string& launchPath)
{
    // The instance is one allocation holding its records, zeroed at first:
    // the capability record (33 bytes), the CI status (540), the channel
    // (1,926) and the saved menu (27,160).
    constexpr size_t kInstanceRecordBytes = 33 + 540 + 1926 + 27160;
    const auto instance = std::make_unique<uint8_t[]>(kInstanceRecordBytes);
    g_sink = instance[kInstanceRecordBytes - 1];

    ComPtr<IBDA_Topology> topology;
    if (FAILED(tuner.tuner.Unknown()->QueryInterface(IID_PPV_ARGS(&topology)))) return;
    ComPtr<IUnknown> node;
    if (FAILED(topology->GetControlNode(0, 1, 0, &node))) return;
    ComPtr<IBDA_FrequencyFilter> frequencyFilter;
    node.As(&frequencyFilter);

    char tunerName[128] = {};
    FilterName(&tuner.tuner, tunerName);
    ComPtr<IEnumFilters> filters;
    char captureName[128] = {};
    if (SUCCEEDED(tuner.graph.EnumFilters(&filters))) {
        for (;;) {
            ComPtr<IBaseFilter> filter;
            if (filters->Next(1, &filter, nullptr) != S_OK) break;
            char name[128] = {};
            FilterName(filter.Get(), name);
            if (filter.Get() == &tuner.tuner) {
                SearchInFull(kReceiverComponents, captureName);
                break;
            }
            std::memcpy(captureName, name, sizeof(name));
        }
    }
    SearchInFull(kReceiverComponents, tunerName);
    ListInFull(kNetworkTuners, tunerName, launchPath);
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
    RouteGraph tuner;
    UniqueBstr providerName(SysAllocString(kProviderName.c_str()));
    UniqueBstr tunerName(SysAllocString(kTunerName.c_str()));
    TraceArguments traceArguments;
    traceArguments.capture = static_cast<IBaseFilter*>(&tuner.provider);
    traceArguments.displayNames = &devices.tunerDisplayNames;
    traceArguments.paths = &devices.tunerPaths;
    const int traceCount = CheckedTraceCount(traceArguments);

    const int rounds = settings.quick ? 2 : 41;
    const int batch = settings.quick ? 2 : 50;
    bool attached = true;
    const testsupport::CreateParams params(&world.host, &tuner.graph, &tuner.tuner, world.ini.IniPath());
    auto create = [&] {
        double total = 0;
        for (int i = 0; i < batch; ++i) {
            const double start = Seconds();
            IBdaExtInterface* instance = world.dll.Create(params.Get());
            total += Seconds() - start;
            attached = attached && instance != nullptr;
            world.dll.Destroy(instance);
        }
        return total / batch;
    };
    auto traces = [&] {
        RouteTraces(traceArguments, [](const char* format, auto... values) { FormatAndWiden(format, values...); });
    };
    auto floorOnce = [&] {
        Walk(kReceiverComponents, providerName.Get(), false);  // the capture filter's name
        Walk(kReceiverComponents, tunerName.Get(), false);     // a receiver component with the tuner's name
        Walk(kNetworkTuners, tunerName.Get(), true);           // the network tuners into the list
        traces();
    };
    auto walks = [&] { return PerCall(batch, floorOnce); };
    std::string launchPath;
    auto fullSequence = [&] { return PerCall(batch, [&] { TunerRouteInFull(tuner, launchPath); }); };
    auto tracesAlone = [&] { return PerCall(batch, traces); };
    auto walksAlone = [&] {
        return PerCall(batch, [&] {
            Walk(kReceiverComponents, providerName.Get(), false);
            Walk(kReceiverComponents, tunerName.Get(), false);
            Walk(kNetworkTuners, tunerName.Get(), true);
        });
    };

    auto enumeratorsAlone = [&] {
        return PerCall(batch, [] {
            for (int i = 0; i < 3; ++i) {
                ComPtr<ICreateDevEnum> devEnum;
                CoCreateInstance(kSystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&devEnum));
            }
        });
    };

    std::vector<double> ours, floor, full, bare, traced, ratios, extraRatios, enumerators, extras, excesses;
    for (int round = 0; round < rounds; ++round) {
        enumerators.push_back(enumeratorsAlone());
        traced.push_back(tracesAlone());
        if (round % 2 == 0) {
            ours.push_back(create());
            floor.push_back(walks());
            full.push_back(fullSequence());
            bare.push_back(walksAlone());
        } else {
            bare.push_back(walksAlone());
            full.push_back(fullSequence());
            floor.push_back(walks());
            ours.push_back(create());
        }
        ratios.push_back(ours.back() / floor.back());
        extraRatios.push_back(full.back() / bare.back());
        extras.push_back(full.back() - bare.back());
        excesses.push_back(ours.back() - floor.back() - extras.back());
    }
    if (!attached) throw std::runtime_error("an attachment failed");
    if (launchPath != "usb#vid_07ca&pid_a836#6&2c3d&0&9#")
        throw std::runtime_error("the full sequence found no network tuner");

    const double ratio = Median(ratios);
    RowResult row{Duration(Median(ours)), Duration(Median(floor)), Ratio(ratio), "<= 1.10x", Met(ratio <= 1.10),
                  {}};
    row.notes.push_back(Text("floor: the route's three walks, each with the system device enumerator created anew, "
                             "per moniker the property bag and friendly name compared, in the last walk also the "
                             "display name and the bound filter; and its %d traces (checked against a creation's "
                             "log with logging on), each formatted by the C runtime's _vsnprintf into 4,000 bytes "
                             "and widened by MultiByteToWideChar(CP_UTF8) into 4,000 units; logging off; %d rounds "
                             "of %d creations",
                             traceCount, rounds, batch));
    row.notes.push_back(Text("of the floor, the %d traces take %s, the three creations of the system device "
                             "enumerator %s",
                             traceCount, Duration(Median(traced)).c_str(), Duration(Median(enumerators)).c_str()));
    row.notes.push_back(Text("the calls the route must make beyond the walks, traces aside, take %s (the whole "
                             "sequence %.2fx of the walks alone): the instance's one allocation of its records "
                             "(29,659 bytes, zeroed), the control node, the tuner's name and the graph walk, per "
                             "moniker a copy of the name read, the name sought converted once per walk, the list's "
                             "two interfaces and copies per device",
                             Duration(Median(extras)).c_str(), Median(extraRatios)));
    const double excess = Median(excesses);
    row.notes.push_back(Text("ours beyond the floor and those calls (the instance's set-up, the finder's and the "
                             "lists' own bookkeeping): %s, %s per listed device",
                             Duration(excess).c_str(), Duration(excess / (2 * kListed)).c_str()));
    return row;
}

int PrintCreationLog()
{
    std::vector<std::string> texts;
    {
        PluginWorld world(true);
        ListedDevices devices(world.devEnum);
        RouteGraph tuner;
        const testsupport::CreateParams params(&world.host, &tuner.graph, &tuner.tuner, world.ini.IniPath());
        // The first creation of the process also sets the log up.
        world.dll.Destroy(world.dll.Create(params.Get()));
        const size_t before = world.ini.Texts().size();
        IBdaExtInterface* instance = world.dll.Create(params.Get());
        texts = world.ini.Texts();
        world.dll.Destroy(instance);
        if (instance == nullptr) return 1;
        texts.erase(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(before));
    }
    for (const std::string& text : texts) std::printf("%s\n", text.c_str());
    return 0;
}

RowResult RunMemoryPerInstance(const Settings& settings)
{
    PluginWorld world(false);
    Tuner tuner;
    const int instances = settings.quick ? 5 : 100;
    const int rounds = settings.quick ? 1 : 5;

    // What the first creation sets up for good is not what an instance
    // costs.
    world.dll.Destroy(world.Create(tuner));
    // Every round adds its instances to those of the rounds before, so that
    // none of them lives in memory that an earlier one gave back.
    const testsupport::CreateParams params = world.Params(tuner);
    std::vector<IBdaExtInterface*> live;
    std::vector<double> perInstance;
    for (int round = 0; round < rounds; ++round) {
        const SIZE_T before = PrivateBytes();
        for (int i = 0; i < instances; ++i) {
            live.push_back(world.dll.Create(params.Get()));
            if (live.back() == nullptr) throw std::runtime_error("an attachment failed");
        }
        const SIZE_T after = PrivateBytes();
        perInstance.push_back((static_cast<double>(after) - static_cast<double>(before)) / instances);
    }
    for (IBdaExtInterface* instance : live) world.dll.Destroy(instance);

    const double bytes = Median(perInstance);
    RowResult row{Text("%.1f KB", bytes / 1024), "-", "-", "<= 40 KB", Met(bytes <= 40 * 1024), {}};
    row.notes.push_back(Text("private commit (PagefileUsage) grown by %d more live instances, median of %d rounds",
                             instances, rounds));
    return row;
}

}  // namespace bench
