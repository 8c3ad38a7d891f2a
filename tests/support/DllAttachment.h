// One tuner attached to the shipped DLL as a host attaches it: COM on the
// thread, the DLL loaded, a recording host, and a simulated tuner filter
// alone in a simulated graph.
#pragma once

#include "sim/SimGraph.h"
#include "sim/SimHost.h"
#include "sim/SimTunerFilter.h"
#include "support/ComApartment.h"
#include "support/PluginDll.h"

namespace testsupport {

struct DllAttachment {
    ComApartment com;
    PluginDll dll;
    sim::SimHost host;
    sim::SimTunerFilter tuner;
    sim::SimGraph graph{{&tuner}};
};

}  // namespace testsupport
