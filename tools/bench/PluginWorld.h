// What the rows share: the shipped DLL loaded as a host loads it, COM on the
// thread, a host INI file that switches the log on or off, the simulated
// system device lists in place of the system's, and simulated tuners.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "BdaExt.h"
#include "sim/SimDeviceEnum.h"
#include "sim/SimGraph.h"
#include "sim/SimHost.h"
#include "sim/SimTunerFilter.h"
#include "support/ComApartment.h"
#include "support/LogCapture.h"
#include "support/PluginDll.h"

namespace bench {

// One tuner filter, alone in its graph.
struct Tuner {
    explicit Tuner(std::wstring name = L"Kelvora BDA DVB-S Tuner") : filter(std::move(name)) {}
    sim::SimTunerFilter filter;
    sim::SimGraph graph{{&filter}};
};

struct PluginWorld {
    explicit PluginWorld(bool logging) : ini(logging) {}

    testsupport::ComApartment com;
    testsupport::LoggingIni ini;
    sim::SimDeviceEnum devEnum;
    sim::SimDeviceEnumRegistration registration{devEnum};
    testsupport::PluginDll dll;
    sim::SimHost host;

    // The host's creation record for a tuner. It lives in pages of its own:
    // make it once, outside any timing.
    testsupport::CreateParams Params(Tuner& tuner)
    {
        return testsupport::CreateParams(&host, &tuner.graph, &tuner.filter, ini.IniPath());
    }

    // The first creation of the process sets the log up from our INI file.
    IBdaExtInterface* Create(Tuner& tuner) { return dll.Create(Params(tuner).Get()); }
};

// The request a host sends for one byte, 0x55; m_ulRange already holds what
// the plug-in writes back, so every trace of every request is alike.
inline BdaExtDiseqCommand OneByteRequest()
{
    BdaExtDiseqCommand request{};
    request.RawCommand[0] = 0x55;
    request.RawCommandLength = 1;
    request.m_ulRange = 0x55;
    return request;
}

}  // namespace bench
