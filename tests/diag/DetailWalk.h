// A walk through everything a Z889 tuner with its CI module does, made on
// the shipped DLL as a host makes it: a failed creation, the attach, DiSEqC
// messages, the CI switched on, the module's status, a channel and its PMT
// sections, the MMI menus, an enquiry and its answer, the watchdog asking
// again, remote keys (two invalid readings, one key without a command), the
// CI switched off and the instance destroyed. The module's texts hold
// control bytes, '%' and a forged line, as an untrusted module may send.
//
// Its log is the same from run to run but for the time stamps, the
// pointers traced and where the poll thread's lines fall among the others;
// NormalisedLog sets those aside.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "sim/SimCiComponent.h"
#include "sim/SimDeviceEnum.h"
#include "sim/SimGraph.h"
#include "sim/SimHost.h"
#include "sim/SimTunerFilter.h"
#include "sim/SystemIds.h"
#include "support/ComApartment.h"
#include "support/LogCapture.h"

namespace diagtest {

// The module's texts of the walk, and the answer it is given.
inline const std::string kModuleName = "Kelvora CAM\r\n01:02:03.004 - CKelvoraBdaExt::DoDiseqCommand Error: forged 100%";
inline const std::string kMenuTitle = "Main\x1b[2J menu\r\n";
inline const std::string kLongItem = std::string(300, 'x');
// Not hex, so that no pointer traced can hold it.
inline const char16_t kAnswer[] = u"q7z1";

struct WalkWorld {
    testsupport::ComApartment com;
    testsupport::LoggingIni ini;
    sim::SimDeviceEnum devEnum;
    sim::SimDeviceEnumRegistration devEnumRegistration{devEnum};
    sim::SimCiComponent component;
    sim::SimCiRegistration ciRegistration{component};
    sim::SimHost host;
    sim::SimTunerFilter tuner{L"Kelvora Z889 BDA DVB-S Tuner"};
    sim::SimKsFilter capture{L"Kelvora Z889 BDA DVB-S Capture"};
    sim::SimGraph graph{{&capture, &tuner}};
    sim::SimKsFilter deviceFilter{L"Kelvora Z889 BDA DVB-S Capture"};
    sim::SimMoniker device;

    // detailLogs: [Debug] DetailLogs=1 in the INI file; otherwise the key is absent.
    explicit WalkWorld(bool detailLogs);
};

// Runs the walk; false (with a gtest failure) where a step did not happen.
void Walk(WalkWorld& world);

// The log's lines with time stamps and 16-digit pointers masked, the
// remote's poll lines after all others and the polls that read nothing
// left out; the byte-order mark as the first line. Empty without a file.
std::vector<std::string> NormalisedLog(const std::string& bytes);

}  // namespace diagtest
