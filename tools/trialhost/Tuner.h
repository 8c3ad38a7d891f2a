// The simulated tuner the trial host attaches: the tuner's filter and its
// capture filter in the real Filter Graph Manager, the system's device
// lists as the chosen model's driver would fill them, the driver's DiSEqC
// interface and remote receiver, and the vendor's CI component with a module
// in its slot. Built from the shared simulations.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/SimCiComponent.h"
#include "sim/SimCiModule.h"
#include "sim/SimDeviceEnum.h"
#include "sim/SimTunerFilter.h"

namespace trialhost {

enum class Model { Z889, Pci, Usb };

struct ModelInfo {
    Model model;
    const char* option;        // as --model names it
    const char* description;
    std::wstring devicePath;   // the device's path as the system lists it
    std::wstring tunerName;
    std::wstring captureName;  // empty: the device has its tuner filter only
    bool hasRemote;
};

const ModelInfo& Describe(Model model);
bool ModelFromOption(const std::string& option, Model& model);

class SimulatedTuner {
public:
    explicit SimulatedTuner(Model model);
    SimulatedTuner(const SimulatedTuner&) = delete;
    SimulatedTuner& operator=(const SimulatedTuner&) = delete;
    ~SimulatedTuner();

    // Registers the device lists and the CI component in this thread's
    // apartment and builds the graph; a failure is told in `error`.
    bool Build(std::string& error);

    const ModelInfo& Info() const { return m_info; }
    IFilterGraph* Graph() const { return m_graph.Get(); }
    IBaseFilter* TunerFilter() { return &m_tuner; }
    IBaseFilter* CaptureFilter() { return &m_capture; }
    // The remote receiver behind the capture filter's property set: the
    // Z889's, which the plug-in polls.
    sim::SimRemoteReceiver& Receiver() { return m_capture.Receiver(); }
    sim::SimCiComponent& Ci() { return m_ci; }
    sim::SimCiModule& CiModule() { return m_ciModule; }
    // The names of the graph's filters in its enumeration order.
    std::vector<std::string> GraphOrder() const;
    // Every call the plug-in made on the driver's DiSEqC interface so far.
    std::vector<sim::DiseqCall> DiseqCalls() { return m_tuner.ControlNode().DiseqCalls(); }

private:
    sim::SimMoniker* Device(const std::wstring& name);

    const ModelInfo& m_info;
    sim::SimDeviceEnum m_devEnum;
    std::unique_ptr<sim::SimDeviceEnumRegistration> m_registration;
    sim::SimTunerFilter m_tuner;
    sim::SimKsFilter m_capture;
    std::vector<std::unique_ptr<sim::SimKsFilter>> m_deviceFilters;
    std::vector<std::unique_ptr<sim::SimMoniker>> m_devices;
    sim::SimCiComponent m_ci;
    std::unique_ptr<sim::SimCiRegistration> m_ciRegistration;
    sim::SimCiModule m_ciModule{m_ci};
    // Last, so that it goes first: the graph holds the filters above.
    Microsoft::WRL::ComPtr<IFilterGraph> m_graph;
};

}  // namespace trialhost
