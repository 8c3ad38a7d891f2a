// The process's diagnostic log: set up once from the host's INI file, then
// written a line at a time. Each line is opened, appended and closed, so the
// file is complete on disk whenever the host dies.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstddef>

class DiagLog {
public:
    // Room for the log path, its NUL included.
    static constexpr size_t kPathUnits = 1000;
    // The text of one line, behind its 15-unit time stamp.
    static constexpr size_t kTextUnits = 3984;
    // A line's UTF-8 form with its NUL; the NUL is never written.
    static constexpr size_t kUtf8Bytes = 3999;
    // How long a line waits for a file that another program holds open.
    static constexpr unsigned kSharingRetryMs = 50;
    // How long it waits while one of this process's own lines holds the file:
    // that writer lets go as soon as its line is written, but a busy machine
    // may keep it from running for longer than the wait above.
    static constexpr unsigned kOwnWriterRetryMs = 2000;
    // Where the log goes when the folder beside the INI file cannot take it.
    static constexpr const wchar_t* kFallbackFolder = L"c:\\VistrelEngineLogs";

    constexpr DiagLog() = default;
    DiagLog(const DiagLog&) = delete;
    DiagLog& operator=(const DiagLog&) = delete;

    // The one log of the process, in static storage; DbgTrace writes here.
    static DiagLog& Process();

    // Reads "EnableLogs" from section "Debug" of the INI file and prepares
    // <INI folder>\Logs\<name>.log, or the fallback folder's file. Runs once
    // per object; a path that does not fit leaves logging off for good.
    void Init(const wchar_t* iniPath, const wchar_t* name);

    // Writes one line from a wide format (C99 rules: %ls for wide strings),
    // without the log lock. Dropped while logging is off.
    void Write(const wchar_t* format, ...);

    // Writes one line whose text stands as it is, never taken as a format.
    // Allocates nothing, so that a trace does not touch the heap.
    void WriteText(const wchar_t* text);

    // True when the file at path can be written, creating or emptying it as
    // "LastUIStart" in the INI file decides, with the byte-order mark on a
    // fresh or too-short file.
    static bool PrepareLogFile(const wchar_t* path, const wchar_t* iniPath);

    bool Enabled() const { return m_bEnabled; }
    bool Initialized() const { return m_bInitialized; }
    const wchar_t* LogPath() const { return m_szLogPath; }

private:
    bool BuildLogPath(const wchar_t* iniPath, const wchar_t* name);
    bool UseFallbackPath(const wchar_t* name);
    void WriteLine(const wchar_t* text, size_t length);

    wchar_t m_szLogPath[kPathUnits] = {};
    // How many of this process's lines hold the file open right now.
    volatile LONG m_lOpenWriters = 0;
    bool m_bEnabled = false;
    bool m_bInitialized = false;
};
