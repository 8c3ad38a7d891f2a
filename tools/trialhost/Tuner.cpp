#include "Tuner.h"

#include "sim/SystemIds.h"

namespace trialhost {

namespace {

constexpr uint8_t kDriverApType = 1;

// CLSID_FilterGraph, the system's Filter Graph Manager.
constexpr CLSID kFilterGraph = {0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

const ModelInfo kModels[] = {
    {Model::Z889, "z889", "Kelvora Z889 USB stick, DVB-S2 with CI and infrared remote",
     L"usb#vid_07ca&pid_0889#5&1a2b&0&1#", L"Kelvora Z889 BDA DVB-S Tuner", L"Kelvora Z889 BDA DVB-S Capture", true},
    {Model::Pci, "pci", "Kelvora PCIe card, DVB-S2 with CI",
     L"pci#ven_1131&dev_7160&subsys_03001461&rev_03#4&1f2b&0&00e4#", L"Kelvora PCIe BDA DVB-S Tuner",
     L"Kelvora PCIe BDA DVB-S Capture", false},
    {Model::Usb, "usb", "Kelvora USB stick with one filter (tuner and receiver in one), DVB-S2 with CI",
     L"usb#vid_07ca&pid_a835#6&2c3d&0&2#", L"Kelvora USB BDA DVB-S Tuner", L"", false},
};

std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

}  // namespace

const ModelInfo& Describe(Model model)
{
    for (const ModelInfo& m : kModels)
        if (m.model == model) return m;
    return kModels[0];
}

bool ModelFromOption(const std::string& option, Model& model)
{
    for (const ModelInfo& m : kModels)
        if (option == m.option) {
            model = m.model;
            return true;
        }
    return false;
}

SimulatedTuner::SimulatedTuner(Model model)
    : m_info(Describe(model)), m_tuner(m_info.tunerName), m_capture(m_info.captureName)
{
}

SimulatedTuner::~SimulatedTuner() { m_graph.Reset(); }

sim::SimMoniker* SimulatedTuner::Device(const std::wstring& name)
{
    // Each listed device binds to a filter of its own, as the system's do.
    m_deviceFilters.push_back(std::make_unique<sim::SimKsFilter>(name));
    m_devices.push_back(
        std::make_unique<sim::SimMoniker>(sim::KsDisplayName(m_info.devicePath), name, m_deviceFilters.back().get()));
    return m_devices.back().get();
}

bool SimulatedTuner::Build(std::string& error)
{
    const bool split = !m_info.captureName.empty();
    // A device with a capture filter lists it as a receiver component; a
    // one-filter device lists its tuner filter there too.
    m_devEnum.SetCategory(sim::kReceiverComponentCategory, {Device(split ? m_info.captureName : m_info.tunerName)});
    m_devEnum.SetCategory(sim::kNetworkTunerCategory, {Device(m_info.tunerName)});
    // The receiver's AP type as the driver starts with it; the plug-in sets
    // its own while it polls and puts this one back at detach.
    m_capture.Receiver().SetApType(kDriverApType);
    m_registration = std::make_unique<sim::SimDeviceEnumRegistration>(m_devEnum);
    if (FAILED(m_registration->Result())) {
        error = "the simulated device lists cannot be registered";
        return false;
    }
    m_ciRegistration = std::make_unique<sim::SimCiRegistration>(m_ci);
    if (FAILED(m_ciRegistration->Result())) {
        error = "the simulated CI component cannot be registered";
        return false;
    }

    // The host's graph holds the capture filter directly in front of the
    // tuner in its enumeration. The Filter Graph Manager decides that order;
    // try both ways of adding the two.
    for (int attempt = 0; attempt < 2; ++attempt) {
        m_graph.Reset();
        HRESULT hr = CoCreateInstance(kFilterGraph, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IFilterGraph),
                                      reinterpret_cast<void**>(m_graph.GetAddressOf()));
        if (FAILED(hr)) {
            error = "the Filter Graph Manager cannot be created";
            return false;
        }
        const bool tunerFirst = attempt == 0;
        if (tunerFirst || !split) hr = m_graph->AddFilter(&m_tuner, m_info.tunerName.c_str());
        if (SUCCEEDED(hr) && split) hr = m_graph->AddFilter(&m_capture, m_info.captureName.c_str());
        if (SUCCEEDED(hr) && !tunerFirst && split) hr = m_graph->AddFilter(&m_tuner, m_info.tunerName.c_str());
        if (FAILED(hr)) {
            error = "the filters cannot be added to the graph";
            return false;
        }
        const std::vector<std::string> order = GraphOrder();
        if (!split || (order.size() == 2 && order[0] == Narrow(m_info.captureName))) return true;
    }
    error = "the graph does not enumerate the capture filter in front of the tuner";
    return false;
}

std::vector<std::string> SimulatedTuner::GraphOrder() const
{
    std::vector<std::string> names;
    Microsoft::WRL::ComPtr<IEnumFilters> filters;
    if (m_graph == nullptr || FAILED(m_graph->EnumFilters(&filters))) return names;
    Microsoft::WRL::ComPtr<IBaseFilter> filter;
    while (filters->Next(1, filter.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        FILTER_INFO info{};
        if (SUCCEEDED(filter->QueryFilterInfo(&info))) {
            // The graph it names comes with a reference for us.
            Microsoft::WRL::ComPtr<IFilterGraph> named;
            *named.GetAddressOf() = info.pGraph;
            names.push_back(Narrow(info.achName));
        }
    }
    return names;
}

}  // namespace trialhost
