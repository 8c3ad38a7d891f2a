// The process's diagnostic log: set up once from the host's INI file, then
// written a line at a time. Each line is opened, appended and closed, so the
// file is complete on disk whenever the host dies.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstddef>

#include "base/UniqueHandle.h"
#include "diag/LogPlace.h"

// Which line of the process has the log file: lines of this process take
// turns, so that a line never finds the file held by another of ours and
// a file held all the same is held by someone else. Out in the open so that
// tests can hold the turn and count its waiters.
struct LogFileTurn {
    // 1 while a line has the turn; changed only by exchange.
    volatile LONG taken = 0;
    // Lines waiting for it; changed by increment and decrement.
    volatile LONG waiters = 0;
};

class DiagLog {
public:
    // Room for the log path, its NUL included.
    static constexpr size_t kPathUnits = 1000;
    // The text of one line, behind its 15-unit time stamp.
    static constexpr size_t kTextUnits = 3984;
    // A line's UTF-8 form with its NUL; the NUL is never written.
    static constexpr size_t kUtf8Bytes = 3999;
    // How long a line waits while another line of this process has the
    // file: that line lets go as soon as it is written, but a busy machine
    // may keep it from running for a while. A file that another program
    // holds costs the line at once.
    static constexpr unsigned kOwnWriterRetryMs = 2000;
    // Past this size the file becomes the previous log, and a fresh one
    // begins with the usual opening lines.
    static constexpr ULONGLONG kSizeLimitBytes = 50ull * 1000 * 1000;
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

    bool Enabled() const { return m_bEnabled; }
    bool Initialized() const { return m_bInitialized; }
    const wchar_t* LogPath() const { return m_szLogPath; }
    // Where the file goes when it reaches the size limit: the log's name
    // with ".old" in front of ".log".
    const wchar_t* OldLogPath() const { return m_szOldLogPath; }
    LogFileTurn& FileTurn() { return m_turn; }
    // The size limit; only tests change it, before the set-up.
    void SetSizeLimit(ULONGLONG bytes) { m_ullSizeLimit = bytes; }

private:
    bool BuildLogPath(const wchar_t* iniPath, const wchar_t* name);
    bool UseFallbackPath(const wchar_t* name);
    void BuildOldLogPath();
    // Makes the file at m_szLogPath ready to be written, creating or
    // emptying it as "LastUIStart" in the INI file decides, with the
    // byte-order mark on a fresh or too-short file; never through a link,
    // and in the fallback folder only one of a trusted owner.
    diag::PlaceCheck PrepareLogFile(const wchar_t* iniPath, bool fallback);
    void WriteLine(const wchar_t* text, size_t length);
    bool TakeFileTurn();
    void EndFileTurn();
    // With the turn: the file moved aside and a fresh one begun.
    UniqueHandle StartNextFile(UniqueHandle full, LONGLONG& size);

    wchar_t m_szLogPath[kPathUnits] = {};
    wchar_t m_szOldLogPath[kPathUnits + 4] = {};
    // The log's folder as the system names it, checked at the set-up; with
    // the turn, the file as the last line left it.
    wchar_t m_szFinalFolder[diag::kFinalPathUnits] = {};
    diag::FileFingerprint m_last;
    LogFileTurn m_turn;
    ULONGLONG m_ullSizeLimit = kSizeLimitBytes;
    bool m_bEnabled = false;
    bool m_bInitialized = false;
};
