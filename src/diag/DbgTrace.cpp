#include "diag/DbgTrace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "diag/DbgSync.h"
#include "diag/DetailLog.h"
#include "diag/DiagLog.h"
#include "diag/LogText.h"

namespace {

constinit DbgSyncState g_dbgSync;

void ToDebugger(const char* text) { OutputDebugStringA(text); }

constinit std::atomic<DebugOutputSink> g_debugOutput{&ToDebugger};

}  // namespace

DbgSyncState& DbgSync() { return g_dbgSync; }

DebugOutputSink SetDebugOutputSink(DebugOutputSink sink)
{
    return g_debugOutput.exchange(sink != nullptr ? sink : &ToDebugger);
}

void DebugOutput(const char* text)
{
    g_debugOutput.load()(text);
    DetailDebugOutput(text);
}

void DbgStartSync()
{
    // Budget in milliseconds slept. Latecomers behind other waiters back off
    // first so that the earlier ones get the lock.
    int budget = 0;
    if (g_dbgSync.waiterCount > 0) {
        Sleep(3);
        budget = 3;
    }
    if (InterlockedExchange(&g_dbgSync.lockWord, 0) == 1) return;

    InterlockedIncrement(&g_dbgSync.waiterCount);
    for (;;) {
        if (budget >= 20) {
            // A holder that never lets go must not stop the log: go on
            // without the lock.
            DebugOutput("Critical Error: DbgStartSync time out!");
            InterlockedDecrement(&g_dbgSync.waiterCount);
            return;
        }
        Sleep(2);
        budget += 2;
        // On a taken lock this writes 0 over 0 and changes nothing.
        if (InterlockedExchange(&g_dbgSync.lockWord, 0) == 1) {
            InterlockedDecrement(&g_dbgSync.waiterCount);
            return;
        }
    }
}

void DbgEndSync() { InterlockedExchange(&g_dbgSync.lockWord, 1); }

namespace {

constexpr size_t kFormatBytes = 4000;

// A format buffer that stays zeroed between traces, so that a trace need not
// zero 4,000 bytes before it formats: its user zeroes again only the bytes
// its text took. Traces are serialised by the log lock, but not always (a
// lock that timed out, DbgPrint called on its own), so the buffer is claimed
// first; a trace that finds it claimed zeroes a buffer of its own.
constinit char g_formatBuffer[kFormatBytes] = {};
constinit std::atomic<bool> g_formatBufferClaimed{false};

// The formatter's output, cut at the buffer's end. A text traced by "%s"
// alone (a device's display name, say) comes out as it stands: it is copied,
// with no pass of the formatter over it.
void FormatText(char* message, const char* format, va_list args)
{
    if (format[0] == '%' && format[1] == 's' && format[2] == '\0') {
        va_list peek;
        va_copy(peek, args);
        const char* const text = va_arg(peek, const char*);
        va_end(peek);
        if (text != nullptr) {
            const size_t length = strnlen(text, kFormatBytes - 1);
            std::memcpy(message, text, length);
            message[length] = 0;
            return;
        }
    }
    vsnprintf(message, kFormatBytes, format, args);
    message[kFormatBytes - 1] = 0;
}

// Formats a trace and writes it as one line; with the log off the line is
// dropped after formatting. The formatter is the runtime's C99 one, the one
// the gnu_printf checks of DbgTrace describe; only the caller's literal
// format is ever a format: argument text is copied as it is. Nothing here
// touches the heap.
void PrintTrace(const char* format, va_list args)
{
    char own[kFormatBytes];
    const bool shared = !g_formatBufferClaimed.exchange(true, std::memory_order_acquire);
    char* const message = shared ? g_formatBuffer : own;
    if (!shared) std::memset(own, 0, sizeof(own));

    FormatText(message, format != nullptr ? format : "", args);

    // Almost every trace is printable ASCII: widened and rid of '%' in one
    // pass. From the first byte that is not, the system's UTF-8 decoder
    // takes over; ASCII ends a character, so the two parts convert as the
    // whole would.
    wchar_t wide[kFormatBytes];
    char16_t* const out = reinterpret_cast<char16_t*>(wide);
    const diag::AsciiWidening ascii = diag::WidenAscii(message, kFormatBytes, out);
    size_t length = ascii.units;
    if (!ascii.complete) {
        const size_t done = ascii.units;
        const size_t rest = strlen(message + done);
        int units = rest == 0 ? 0
                              : MultiByteToWideChar(CP_UTF8, 0, message + done, static_cast<int>(rest), wide + done,
                                                    static_cast<int>(kFormatBytes - 1 - done));
        if (units < 0) units = 0;
        wide[done + units] = 0;
        // A log line never carries a '%', whatever the arguments held, and
        // is one line: a name with CR LF or terminal escapes in it shows them
        // escaped.
        diag::ReplacePercent(out + done, static_cast<size_t>(units));
        diag::EscapeControls(out + done, static_cast<size_t>(units), kFormatBytes - done);
        length = done + rest;
    }
    if (shared) {
        std::memset(message, 0, length + 1);
        g_formatBufferClaimed.store(false, std::memory_order_release);
    }
    DiagLog::Process().WriteText(wide);
}

}  // namespace

void DbgPrint(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintTrace(format, args);
    va_end(args);
}

void DbgTrace(const char* format, ...)
{
    DbgStartSync();
    va_list args;
    va_start(args, format);
    PrintTrace(format, args);
    va_end(args);
    // Also after a time-out: the lock is then free again even if its holder
    // never frees it, so it costs at most one wait budget.
    DbgEndSync();
}
