// Display names come from the system's device lists: any bytes at all. The
// path cut out of them must stay inside its buffer, be NUL-terminated, and
// be the text behind the first "?\" up to the next '{'.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "devices/DevicePath.h"
#include "diseqc/DiseqcPacking.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const size_t outSize = data[0];  // 0 to 255: buffers both ample and too small
    const std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
    const char* text = name.c_str();  // cut at the first NUL, as a C string is

    // An exact-size heap buffer, so that AddressSanitizer sees any overrun.
    std::vector<char> out(outSize == 0 ? 0 : outSize);
    const bool found = ExtractDevicePath(text, outSize == 0 ? nullptr : out.data(), outSize);
    if (outSize != 0) {
        const size_t length = strnlen(out.data(), outSize);
        if (length == outSize) abort();  // not terminated
        const char* start = strstr(text, "?\\");
        const char* end = start != nullptr ? strchr(start + 2, '{') : nullptr;
        if (found != (end != nullptr)) abort();
        if (found) {
            const size_t full = static_cast<size_t>(end - (start + 2));
            if (length != (full < outSize ? full : outSize - 1)) abort();
            if (memcmp(out.data(), start + 2, length) != 0) abort();
        } else if (length != 0) {
            abort();
        }
    }

    const uint32_t kind = ClassifyDevicePath(text);
    if (kind != DEVICE_TYPE_PCI && kind != DEVICE_TYPE_USB && kind != DEVICE_TYPE_OTHER) abort();
    if (IsZ889DevicePath(text) && strstr(text, "vid_07ca") == nullptr) abort();

    if (outSize != 0) {
        CopyCut(out.data(), outSize, text);
        const size_t copied = strnlen(out.data(), outSize);
        if (copied == outSize || strncmp(out.data(), text, copied) != 0) abort();
    }

    uint32_t expected = 0;
    const size_t count = name.size() < 6 ? name.size() : 6;
    for (size_t i = 0; i < count; ++i) expected = expected << 8 | static_cast<uint8_t>(name[i]);
    if (PackDiseqCommand(reinterpret_cast<const uint8_t*>(name.data()), count) != expected) abort();
    return 0;
}
