// The system's identifiers that the simulations stand in for, written out as
// Windows defines them. The plug-in keeps copies of its own; the simulations
// and the tests never take them from there, so that a wrong digit in the
// plug-in's copy fails a test here as it would find nothing on Windows.
#pragma once

#include <guiddef.h>

namespace sim {

// CLSID_SystemDeviceEnum, the system device enumerator.
inline constexpr GUID kSystemDeviceEnumClsid = {
    0x62BE5D10, 0x60EB, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
// KSCATEGORY_BDA_RECEIVER_COMPONENT
inline constexpr GUID kReceiverComponentCategory = {
    0xFD0A5AF4, 0xB41D, 0x11D2, {0x9C, 0x95, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}};
// KSCATEGORY_BDA_NETWORK_TUNER
inline constexpr GUID kNetworkTunerCategory = {
    0x71985F48, 0x1CA1, 0x11D3, {0x9C, 0xC8, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}};

}  // namespace sim
