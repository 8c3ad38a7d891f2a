// The process's diagnostic log: set up once from the host's INI file, then
// written a line at a time.
#pragma once

#include <windows.h>

class DiagLog {
public:
    // The one log of the process, in static storage.
    static DiagLog& Process();

    // Reads "EnableLogs" from section "Debug" of the INI file and prepares
    // <INI folder>\Logs\<name>.log. Runs once per object.
    void Init(const wchar_t* iniPath, const wchar_t* name);

    // Writes one line from a wide format, without the log lock.
    void Write(const wchar_t* format, ...);

    bool Enabled() const { return m_bEnabled; }

private:
    wchar_t m_szLogPath[1000] = {};
    bool m_bEnabled = false;
    bool m_bInitialized = false;
};
