// What a kernel-streaming device's moniker display name tells about the
// device: its device path, and whether the device is one of ours. Plain
// bytes only, so that it also builds and is tested natively.
#pragma once

#include <cstddef>
#include <cstdint>

// Device kinds, one per device; callers pass a mask of the kinds they want.
inline constexpr uint32_t DEVICE_TYPE_PCI = 0x1;
inline constexpr uint32_t DEVICE_TYPE_USB = 0x2;
inline constexpr uint32_t DEVICE_TYPE_OTHER = 0x8000;

// Cuts the device path out of a full display name: the text behind the
// first "?\" up to the next '{'. Writes at most outSize bytes, always
// NUL-terminated; a path longer than the buffer is cut to fit. False, with
// an empty output, when the name holds no device path.
bool ExtractDevicePath(const char* fullName, char* out, size_t outSize);

// DEVICE_TYPE_PCI when the first "&subsys_" is followed by a subsystem id
// whose vendor half is 1461; otherwise DEVICE_TYPE_USB when the path holds
// "#vid_07ca"; otherwise DEVICE_TYPE_OTHER. Case-sensitive, as the bus
// drivers write these ids in lower case.
uint32_t ClassifyDevicePath(const char* path);

// The Z889 USB model, the one with an infrared receiver.
bool IsZ889DevicePath(const char* path);

// Copies src into dst of dstSize bytes, cut to fit, always NUL-terminated.
void CopyCut(char* dst, size_t dstSize, const char* src);
