// The detail log: lines of the plug-in's own beside the fixed traces, in the
// same file and the same line format, each text beginning with "[detail] ".
// The host's INI file switches it on (section "Debug", key "DetailLogs",
// non-zero), and only while logging is on; with it off the log is exactly
// the fixed traces. Each line's exact form is in docs/detail-log.md.
//
// Every path that writes a detail line tests DetailOn() first, one load of
// a flag, and does nothing more with it off. A detail line takes the log
// lock like any trace: it is never written while a lock of ours is held.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "diag/DbgTrace.h"
#include "diag/DetailText.h"

namespace diag {
extern constinit std::atomic<bool> g_detailLogOn;
}

inline bool DetailOn() { return diag::g_detailLogOn.load(std::memory_order_relaxed); }

// Reads "DetailLogs" from the INI file once the process's log is set up;
// the detail log is on when the key is non-zero and logging is on. Like the
// log itself it is set up once and never switched later.
void StartDetailLog(const wchar_t* iniPath);

// Writes "[detail] " and the formatted text as one line. Untrusted text goes
// in through DetailQuoted, numbers as they are; a result as
// "result=0x%08lX" of DetailResult(hr).
void DetailLine(const char* format, ...) DBG_TRACE_FORMAT(1, 2);

// A message that also went to the debugger, as "[detail] debug text=...":
// written without the log lock, since the lock's own time-out sends one.
void DetailDebugOutput(const char* text);

inline unsigned long DetailResult(long hr) { return static_cast<unsigned long>(hr) & 0xFFFFFFFFul; }

// The bounds of the texts of detail lines, in characters.
inline constexpr size_t kDetailTextChars = 100;  // module names, status and MMI texts
inline constexpr size_t kDetailPathChars = 200;  // device paths, debugger messages

// An untrusted text quoted and escaped for a "%s" of a detail line (see
// diag::QuoteBytes), cut at maxChars (at most kDetailPathChars).
class DetailQuoted {
public:
    // Single-byte text (the module's), up to its NUL or maxBytes.
    DetailQuoted(const char* bytes, size_t maxBytes, size_t maxChars);
    // UTF-16 text, up to its NUL or maxUnits.
    DetailQuoted(const char16_t* text, size_t maxUnits, size_t maxChars);
    DetailQuoted(const DetailQuoted&) = delete;
    DetailQuoted& operator=(const DetailQuoted&) = delete;

    const char* c_str() const { return m_text; }

private:
    char m_text[diag::QuotedCapacity(kDetailPathChars)];
};
