/*
 * Cuts the device path out of a full display name and sorts it by the ids found in its text.
 * Matching is case-sensitive and expects lower-case letters.
 */
#include "devices/DevicePath.h"

#include <cstring>

bool ExtractDevicePath(const char* fullName, char* out, size_t outSize)
{
    if (outSize == 0) return false;
    out[0] = '\0';
    const char* start = std::strstr(fullName, "?\\");
    if (start == nullptr) return false;
    start += 2;
    const char* end = std::strchr(start, '{');
    if (end == nullptr) return false;
    size_t length = static_cast<size_t>(end - start);
    if (length > outSize - 1) length = outSize - 1;
    std::memcpy(out, start, length);
    out[length] = '\0';
    return true;
}

uint32_t ClassifyDevicePath(const char* path)
{
    static constexpr char kSubsys[] = "&subsys_";
    static constexpr size_t kSubsysLength = sizeof(kSubsys) - 1;
    // The subsystem id is eight hex digits, device id first, vendor id last.
    if (const char* subsys = std::strstr(path, kSubsys)) {
        const char* id = subsys + kSubsysLength;
        // In "&subsys_08891461" the vendor part is "1461"; the length test keeps the compare from
        // running past the end of a shorter string.
        if (strnlen(id, 8) == 8 && std::memcmp(id + 4, "1461", 4) == 0) return DEVICE_TYPE_PCI;
    }
    if (std::strstr(path, "#vid_07ca") != nullptr) return DEVICE_TYPE_USB;
    return DEVICE_TYPE_OTHER;
}

bool IsZ889DevicePath(const char* path)
{
    return std::strstr(path, "vid_07ca&pid_0889") != nullptr;
}

void CopyCut(char* dst, size_t dstSize, const char* src)
{
    if (dstSize == 0) return;
    size_t length = strnlen(src, dstSize - 1);
    // memmove allows source and destination to overlap.
    std::memmove(dst, src, length);
    dst[length] = '\0';
}
