// What the device tests share: COM on the test's thread, the process log
// switched on, and the simulated system device enumerator in place of the
// system's.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/SimDeviceEnum.h"
#include "sim/SystemIds.h"
#include "support/ComApartment.h"
#include "support/LogCapture.h"

namespace devicetest {

// Device paths as the system writes them. Character arrays, not strings:
// they are read by other constants' initialisers, in whatever order the
// toolchain runs those.
inline constexpr wchar_t kZ889Path[] = L"usb#vid_07ca&pid_0889#5&1a2b&0&1#";
inline constexpr wchar_t kUsbPath[] = L"usb#vid_07ca&pid_a835#6&2c3d&0&2#";
inline constexpr wchar_t kPciPath[] = L"pci#ven_1131&dev_7160&subsys_03001461&rev_03#4&1f2b&0&00e4#";
inline constexpr wchar_t kOtherPath[] = L"pci#ven_8086&dev_1234&subsys_00008086&rev_01#3&11583659&0&10#";

// The device kinds the finder tells apart, as bits of a mask.
inline constexpr ULONG kKindPci = 0x1;
inline constexpr ULONG kKindUsb = 0x2;
inline constexpr ULONG kKindOther = 0x8000;

// The finder's buffers: a device path with its NUL, a filter's name with its NUL.
inline constexpr size_t kDisplayNameBytes = 260;
inline constexpr size_t kFilterNameBytes = 128;

inline std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());  // ASCII paths only
}

// The text in the ANSI code page, as the plug-in converts names.
inline std::string Ansi(const std::wstring& text)
{
    const int bytes = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                          nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), out.data(), bytes, nullptr, nullptr);
    return out;
}

// A pointer as a trace prints it, by the same formatter.
inline std::string TracedPointer(const void* p)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%p", p);
    return text;
}

struct DeviceWorld {
    testsupport::ComApartment com;
    testsupport::LoggingIni ini;
    sim::SimDeviceEnum devEnum;
    sim::SimDeviceEnumRegistration registration{devEnum};

    DeviceWorld() { testsupport::StartProcessLog(ini); }

    // The traces since the log was set up, without its two opening lines.
    std::vector<std::string> Traces() const
    {
        std::vector<std::string> texts = ini.Texts();
        if (texts.size() >= 2) texts.erase(texts.begin(), texts.begin() + 2);
        return texts;
    }

    bool EnumeratorReleased() const
    {
        return devEnum.RefCount() == 0 && devEnum.OverReleases() == 0 && devEnum.EnumeratorsReleased();
    }
};

inline bool Released(const sim::RefCounted& object) { return object.RefCount() == 0 && object.OverReleases() == 0; }

}  // namespace devicetest
