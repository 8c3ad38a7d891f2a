// A small host of BDA_Kelvora.dll, with the minimal fake tuner of the host
// developer's guide: a graph of two filters (a capture filter, then the
// tuner filter) and the tuner's BDA control node. Every call that the
// plug-in makes on these objects is printed as it comes, behind "  > ".
//
// It loads the DLL, reads the offline information, creates an instance,
// sends a DiSEqC message, switches the CI on (which works only where the
// vendor's CI component is registered) and destroys the instance.
//
// C++14, Windows headers only. Build it with the CMake file beside it, or:
//   MSVC:  cl /nologo /W4 /EHsc /I..\include SampleHost.cpp ole32.lib
//   mingw: x86_64-w64-mingw32-g++ -std=c++14 -Wall -Wextra -I../include SampleHost.cpp -o SampleHost.exe -static -lole32
// Run it in the folder of BDA_Kelvora.dll, or name the DLL:
//   SampleHost.exe [path\to\BDA_Kelvora.dll]
#include <windows.h>
#include <strmif.h>
#include <bdaiface.h>
#include <stdio.h>

#include "BdaExt.h"

namespace {

// The interface ids, written out. mingw-w64's libstrmiids has a wrong
// IID_IBDA_Topology and no IID_IBDA_DiseqCommand; __uuidof of the headers'
// declarations gives these same values with either compiler.
const IID kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID kIidPersist = {0x0000010C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID kIidMediaFilter = {0x56A86899, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const IID kIidBaseFilter = {0x56A86895, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const IID kIidFilterGraph = {0x56A8689F, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const IID kIidEnumFilters = {0x56A86893, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const IID kIidBdaTopology = {0x79B56888, 0x7FEA, 0x4690, {0xB4, 0x5D, 0x38, 0xFD, 0x3C, 0x78, 0x49, 0xBE}};
const IID kIidBdaFrequencyFilter = {0x71985F47, 0x1CA1, 0x11D3, {0x9C, 0xC8, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}};
const IID kIidBdaDiseqCommand = {0xF84E2AB0, 0x3C6B, 0x45E3, {0xA0, 0xFC, 0x86, 0x69, 0xD4, 0xB8, 0x1F, 0x11}};
const IID kIidKsPropertySet = {0x31EFAC30, 0x515C, 0x11D0, {0xA9, 0xAA, 0x00, 0xAA, 0x00, 0x61, 0xBE, 0x93}};

struct NamedIid {
    const IID* iid;
    const char* name;
};
const NamedIid kNamedIids[] = {
    {&kIidUnknown, "IUnknown"},
    {&kIidPersist, "IPersist"},
    {&kIidMediaFilter, "IMediaFilter"},
    {&kIidBaseFilter, "IBaseFilter"},
    {&kIidFilterGraph, "IFilterGraph"},
    {&kIidEnumFilters, "IEnumFilters"},
    {&kIidBdaTopology, "IBDA_Topology"},
    {&kIidBdaFrequencyFilter, "IBDA_FrequencyFilter"},
    {&kIidBdaDiseqCommand, "IBDA_DiseqCommand"},
    {&kIidKsPropertySet, "IKsPropertySet"},
};

bool SameIid(REFIID a, const IID& b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}

// "IBDA_Topology", or the id in braces when it is none of those above.
const char* IidName(REFIID iid, char (&text)[40])
{
    for (const NamedIid& named : kNamedIids)
        if (SameIid(iid, *named.iid)) return named.name;
    snprintf(text, sizeof(text), "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
              static_cast<unsigned long>(iid.Data1), iid.Data2, iid.Data3, iid.Data4[0], iid.Data4[1], iid.Data4[2],
              iid.Data4[3], iid.Data4[4], iid.Data4[5], iid.Data4[6], iid.Data4[7]);
    return text;
}

// One line for each call the plug-in makes on the fake tuner's objects.
void Called(const char* object, const char* call)
{
    printf("  > %-8s %s\n", object, call);
}

// The references the plug-in holds on one object: AddRef and Release are
// counted, not printed. The fakes are used on this thread only.
class RefCount {
public:
    ULONG Add() { return ++m_count; }
    ULONG Drop() { return --m_count; }
    ULONG Held() const { return m_count; }

private:
    ULONG m_count = 0;
};

// Answers a QueryInterface with `object`, or refuses it when that is null,
// printing what was asked and the answer.
HRESULT Answer(const char* name, REFIID iid, void** out, void* object, RefCount& refs)
{
    char text[40];
    char line[96];
    if (out == nullptr) return E_POINTER;
    *out = object;
    if (object == nullptr) {
        snprintf(line, sizeof(line), "QueryInterface(%s): no such interface", IidName(iid, text));
        Called(name, line);
        return E_NOINTERFACE;
    }
    snprintf(line, sizeof(line), "QueryInterface(%s)", IidName(iid, text));
    Called(name, line);
    refs.Add();
    return S_OK;
}

// The tuner's BDA control node: IBDA_FrequencyFilter, which creation
// requires, and IBDA_DiseqCommand, which DiSEqC messages go to.
class FakeControlNode : public IBDA_FrequencyFilter, public IBDA_DiseqCommand {
public:
    ULONG References() const { return m_refs.Held(); }

    // IUnknown (both bases share it)
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        void* object = nullptr;
        if (SameIid(iid, kIidUnknown) || SameIid(iid, kIidBdaFrequencyFilter))
            object = static_cast<IBDA_FrequencyFilter*>(this);
        else if (SameIid(iid, kIidBdaDiseqCommand))
            object = static_cast<IBDA_DiseqCommand*>(this);
        return Answer("node", iid, out, object, m_refs);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return m_refs.Add(); }
    ULONG STDMETHODCALLTYPE Release() override { return m_refs.Drop(); }

    // IBDA_FrequencyFilter: the plug-in asks it for IBDA_DiseqCommand and
    // calls nothing on it.
    HRESULT STDMETHODCALLTYPE put_Autotune(ULONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Autotune(ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Frequency(ULONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Frequency(ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Polarity(Polarisation) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Polarity(Polarisation*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Range(ULONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Range(ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Bandwidth(ULONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Bandwidth(ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_FrequencyMultiplier(ULONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_FrequencyMultiplier(ULONG*) override { return E_NOTIMPL; }

    // IBDA_DiseqCommand: a driver would send the bytes to the dish here.
    HRESULT STDMETHODCALLTYPE put_EnableDiseqCommands(BOOLEAN enable) override
    {
        char line[64];
        snprintf(line, sizeof(line), "put_EnableDiseqCommands(%d)", enable);
        Called("node", line);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_DiseqLNBSource(ULONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_DiseqUseToneBurst(BOOLEAN) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_DiseqRepeats(ULONG repeats) override
    {
        char line[64];
        snprintf(line, sizeof(line), "put_DiseqRepeats(%lu)", static_cast<unsigned long>(repeats));
        Called("node", line);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_DiseqSendCommand(ULONG requestId, ULONG length, BYTE* command) override
    {
        char line[96];
        int used = snprintf(line, sizeof(line), "put_DiseqSendCommand(request %lu, %lu bytes:",
                             static_cast<unsigned long>(requestId), static_cast<unsigned long>(length));
        for (ULONG i = 0; i < length && i < 8 && used > 0; ++i)
            used += snprintf(line + used, sizeof(line) - static_cast<size_t>(used), " %02X", command[i]);
        if (used > 0) snprintf(line + used, sizeof(line) - static_cast<size_t>(used), ")");
        Called("node", line);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_DiseqResponse(ULONG, ULONG*, BYTE[]) override { return E_NOTIMPL; }

private:
    RefCount m_refs;
};

// A filter of the fake graph: its name, and on the tuner IBDA_Topology,
// whose control node is the one above.
class FakeFilter : public IBaseFilter, public IBDA_Topology {
public:
    FakeFilter(const char* label, const wchar_t* name, FakeControlNode* node) : m_label(label), m_name(name), m_node(node)
    {
    }
    ULONG References() const { return m_refs.Held(); }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        void* object = nullptr;
        if (SameIid(iid, kIidUnknown) || SameIid(iid, kIidPersist) || SameIid(iid, kIidMediaFilter) ||
            SameIid(iid, kIidBaseFilter))
            object = static_cast<IBaseFilter*>(this);
        else if (SameIid(iid, kIidBdaTopology) && m_node != nullptr)
            object = static_cast<IBDA_Topology*>(this);
        return Answer(m_label, iid, out, object, m_refs);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return m_refs.Add(); }
    ULONG STDMETHODCALLTYPE Release() override { return m_refs.Drop(); }

    // IPersist, IMediaFilter: not called by the plug-in.
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stop() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Pause() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetState(DWORD, FILTER_STATE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock**) override { return E_NOTIMPL; }

    // IBaseFilter: the plug-in reads the filter's name.
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR, IPin**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override
    {
        Called(m_label, "QueryFilterInfo");
        if (info == nullptr) return E_POINTER;
        lstrcpynW(info->achName, m_name, MAX_FILTER_NAME);
        info->pGraph = nullptr;  // a filter in a graph gives it with a reference, which the caller releases
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph*, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

    // IBDA_Topology: only the control node is asked for.
    HRESULT STDMETHODCALLTYPE GetNodeTypes(ULONG*, ULONG, ULONG[]) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetNodeDescriptors(ULONG*, ULONG, BDANODE_DESCRIPTOR[]) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetNodeInterfaces(ULONG, ULONG*, ULONG, GUID[]) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPinTypes(ULONG*, ULONG, ULONG[]) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTemplateConnections(ULONG*, ULONG, BDA_TEMPLATE_CONNECTION[]) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreatePin(ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeletePin(ULONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMediaType(ULONG, AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMedium(ULONG, REGPINMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateTopology(ULONG, ULONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetControlNode(ULONG inputPin, ULONG outputPin, ULONG nodeType, IUnknown** node) override
    {
        char line[64];
        snprintf(line, sizeof(line), "GetControlNode(%lu, %lu, %lu)", static_cast<unsigned long>(inputPin),
                  static_cast<unsigned long>(outputPin), static_cast<unsigned long>(nodeType));
        Called(m_label, line);
        if (node == nullptr) return E_POINTER;
        *node = static_cast<IBDA_FrequencyFilter*>(m_node);
        m_node->AddRef();
        return S_OK;
    }

private:
    const char* m_label;
    const wchar_t* m_name;
    FakeControlNode* m_node;  // null on a filter that is not the tuner
    RefCount m_refs;
};

// The graph's filter enumerator: the filters in the graph's order. The
// graph has this one enumerator and rewinds it for each EnumFilters.
class FakeFilterEnum : public IEnumFilters {
public:
    FakeFilterEnum(IBaseFilter* const* filters, ULONG count) : m_filters(filters), m_count(count) {}
    ULONG References() const { return m_refs.Held(); }
    void Rewind() { m_next = 0; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        void* object = SameIid(iid, kIidUnknown) || SameIid(iid, kIidEnumFilters) ? this : nullptr;
        return Answer("filters", iid, out, object, m_refs);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return m_refs.Add(); }
    ULONG STDMETHODCALLTYPE Release() override { return m_refs.Drop(); }

    HRESULT STDMETHODCALLTYPE Next(ULONG count, IBaseFilter** filters, ULONG* fetched) override
    {
        char line[32];
        snprintf(line, sizeof(line), "Next(%lu)", static_cast<unsigned long>(count));
        Called("filters", line);
        if (filters == nullptr || count != 1) return E_INVALIDARG;
        if (fetched != nullptr) *fetched = 0;
        if (m_next == m_count) return S_FALSE;
        filters[0] = m_filters[m_next++];
        filters[0]->AddRef();
        if (fetched != nullptr) *fetched = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reset() override
    {
        Called("filters", "Reset");
        Rewind();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumFilters**) override { return E_NOTIMPL; }

private:
    IBaseFilter* const* m_filters;
    ULONG m_count;
    ULONG m_next = 0;
    RefCount m_refs;
};

// The host's filter graph, as far as the plug-in uses it: its filters.
class FakeGraph : public IFilterGraph {
public:
    FakeGraph(IBaseFilter* const* filters, ULONG count) : m_enum(filters, count) {}
    ULONG References() const { return m_refs.Held() + m_enum.References(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        void* object = SameIid(iid, kIidUnknown) || SameIid(iid, kIidFilterGraph) ? this : nullptr;
        return Answer("graph", iid, out, object, m_refs);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return m_refs.Add(); }
    ULONG STDMETHODCALLTYPE Release() override { return m_refs.Drop(); }

    HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters** filters) override
    {
        Called("graph", "EnumFilters");
        if (filters == nullptr) return E_POINTER;
        m_enum.Rewind();
        m_enum.AddRef();
        *filters = &m_enum;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Disconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override { return E_NOTIMPL; }

private:
    FakeFilterEnum m_enum;
    RefCount m_refs;
};

// The host's callback object: it prints what the plug-in sends.
class SampleHost : public IBdaExtHost {
public:
    void SendCommand(const char* commandName, void*) override { printf("host: SendCommand(\"%s\")\n", commandName); }
    int32_t StartSectionFilter(uint16_t pmtPid, uint16_t programNumber) override
    {
        printf("host: StartSectionFilter(PID 0x%04X, program 0x%04X): no section filters here\n", pmtPid,
               programNumber);
        return -1;
    }
    void StopSectionFilter(int32_t handle) override { printf("host: StopSectionFilter(%d)\n", handle); }
    void ShowMmiMenu(const MmiMenuRecord*) override { printf("host: ShowMmiMenu\n"); }
    void ShowMmiEnquiry(const MmiEnquiryRecord*) override { printf("host: ShowMmiEnquiry\n"); }
    void OnCiStatus(const CiStatusRecord* status) override { printf("host: OnCiStatus(state %u)\n", static_cast<unsigned>(status->state)); }
};

// The creation record with the INI path right behind its three pointers.
struct HostCreateParams {
    BdaExtCreateParams head;
    wchar_t iniPath[MAX_PATH];
};

template <typename Function>
Function Resolve(HMODULE dll, const char* name)
{
    Function function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
    if (function == nullptr) printf("%s: not exported\n", name);
    return function;
}

// The host's INI file, sample.ini beside the program: with [Debug]
// EnableLogs=1 in it, the plug-in writes its log to Logs\BDA_Kelvora.log
// there. Without the file, logging stays off.
void SampleIniPath(wchar_t (&path)[MAX_PATH])
{
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) length = 0;
    while (length > 0 && path[length - 1] != L'\\') --length;
    lstrcpynW(path + length, L"sample.ini", static_cast<int>(MAX_PATH - length));
}

int Run(const char* dllPath)
{
    printf("LoadLibrary(\"%s\")\n", dllPath);
    HMODULE dll = LoadLibraryA(dllPath);
    if (dll == nullptr) {
        printf("  failed, error %lu\n", static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    auto getOfflineInfo = Resolve<PFN_BdaExt_GetOfflineInfo>(dll, "BdaExt_GetOfflineInfo");
    auto create = Resolve<PFN_BdaExt_CreateInstanceParams>(dll, "BdaExt_CreateInstanceParams");
    auto destroy = Resolve<PFN_BdaExt_DestroyInstance>(dll, "BdaExt_DestroyInstance");
    if (getOfflineInfo == nullptr || create == nullptr || destroy == nullptr) return 1;

    BdaExtOfflineInfo info = {};
    const bool read = getOfflineInfo(nullptr, &info);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&info);
    printf("BdaExt_GetOfflineInfo -> %s:", read ? "true" : "false");
    for (size_t i = 0; i < sizeof(info); ++i) printf(" %02X", bytes[i]);
    printf("\n");

    // The fake tuner: the graph enumerates the capture filter, then the tuner.
    FakeControlNode node;
    FakeFilter capture("capture", L"Sample BDA Capture", nullptr);
    FakeFilter tuner("tuner", L"Sample BDA Tuner", &node);
    IBaseFilter* const filters[] = {&capture, &tuner};
    FakeGraph graph(filters, 2);
    SampleHost host;

    HostCreateParams params = {};
    params.head.pHost = &host;
    params.head.pGraph = &graph;
    params.head.pTunerFilter = &tuner;
    SampleIniPath(params.iniPath);

    printf("BdaExt_CreateInstanceParams\n");
    IBdaExtInterface* instance = create(&params.head);
    printf("  -> %s\n", instance != nullptr ? "an instance" : "null: this tuner cannot be served");
    if (instance == nullptr) return 1;

    BdaExtDiseqCommand diseqc = {};
    const uint8_t message[] = {0xE0, 0x10, 0x38, 0xF0};  // committed switch: port 1, vertical, low band
    for (size_t i = 0; i < sizeof(message); ++i) diseqc.RawCommand[i] = message[i];
    diseqc.RawCommandLength = sizeof(message);
    diseqc.m_DiseqType = 5;
    diseqc.m_Repeat = 0;
    printf("DoDiseqCommand(E0 10 38 F0)\n");
    const bool sent = instance->DoDiseqCommand(&diseqc);
    printf("  -> %s, m_ulRange 0x%08lX\n", sent ? "true" : "false", static_cast<unsigned long>(diseqc.m_ulRange));

    printf("CI_EnableCI(true)\n");
    instance->CI_EnableCI(true);
    const bool ci = instance->CI_IsEnabled();
    printf("  CI_IsEnabled -> %s\n", ci ? "true: the CI component is there" : "false: no CI component is registered");
    if (ci) {
        printf("CI_EnableCI(false)\n");
        instance->CI_EnableCI(false);
    }

    printf("BdaExt_DestroyInstance\n");
    destroy(instance);
    printf("  done\n");

    // Every reference the plug-in took on the fakes went back.
    const ULONG held = node.References() + capture.References() + tuner.References() + graph.References();
    printf("references still held on the fake tuner: %lu\n", static_cast<unsigned long>(held));
    // The DLL stays loaded until the process ends, as the guide advises.
    return held == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // The host's thread, in a single-threaded apartment as a host's UI thread is.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(com)) {
        printf("CoInitializeEx failed: 0x%08lX\n", static_cast<unsigned long>(com));
        return 1;
    }
    const int status = Run(argc > 1 ? argv[1] : "BDA_Kelvora.dll");
    CoUninitialize();
    return status;
}
