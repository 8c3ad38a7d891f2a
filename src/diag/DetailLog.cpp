/*
 * Turns detail messages into lines of the process's log while one flag, set at start-up, is on.
 * Formatted lines go through DbgTrace and so take the log lock; debugger text is quoted and
 * widened here, then handed straight to DiagLog. Through DbgTrace it would come back to this code
 * by way of DebugOutput whenever the lock timed out.
 */
#include "diag/DetailLog.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "diag/DiagLog.h"

namespace diag {
constinit std::atomic<bool> g_detailLogOn{false};
}

namespace {

constexpr char kPrefix[] = "[detail] ";
// A detail line's text: the longest holds a few quoted texts.
constexpr size_t kLineBytes = 3000;

size_t Bound(size_t maxChars) { return maxChars < kDetailPathChars ? maxChars : kDetailPathChars; }

}  // namespace

void StartDetailLog(const wchar_t* iniPath)
{
    // The process's log must be set up first: until then Enabled() is false and the flag stays
    // off.
    const bool on = iniPath != nullptr && DiagLog::Process().Enabled() &&
                    GetPrivateProfileIntW(L"Debug", L"DetailLogs", 0, iniPath) != 0;
    diag::g_detailLogOn.store(on, std::memory_order_relaxed);
}

void DetailLine(const char* format, ...)
{
    if (!DetailOn() || format == nullptr) return;
    char line[kLineBytes];
    std::memcpy(line, kPrefix, sizeof(kPrefix) - 1);
    va_list args;
    va_start(args, format);
    vsnprintf(line + sizeof(kPrefix) - 1, sizeof(line) - (sizeof(kPrefix) - 1), format, args);
    va_end(args);
    line[sizeof(line) - 1] = 0;
    // Copied as it stands: its texts are escaped already.
    DbgTrace("%s", line);
}

void DetailDebugOutput(const char* text)
{
    if (!DetailOn() || text == nullptr) return;
    static constexpr char kStart[] = "[detail] debug text=";
    char line[sizeof(kStart) + diag::QuotedCapacity(kDetailPathChars)];
    std::memcpy(line, kStart, sizeof(kStart) - 1);
    // One byte past the bound is counted, so that a text of 201 bytes is seen as too long and gets
    // its "..." mark.
    diag::QuoteBytes(reinterpret_cast<const uint8_t*>(text), strnlen(text, kDetailPathChars + 1), kDetailPathChars,
                     line + sizeof(kStart) - 1, sizeof(line) - (sizeof(kStart) - 1));
    // UTF-8 never widens to more units than it has bytes, so this size is enough.
    wchar_t wide[sizeof(line)];
    const int units = MultiByteToWideChar(CP_UTF8, 0, line, -1, wide, static_cast<int>(sizeof(line)));
    if (units <= 0) return;
    DiagLog::Process().WriteText(wide);
}

// NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): the quoting writes m_text, its NUL always
DetailQuoted::DetailQuoted(const char* bytes, size_t maxBytes, size_t maxChars)
{
    // A null pointer shows as an empty pair of quotes. Text stopped by maxBytes carries no cut
    // mark.
    const size_t length = bytes == nullptr ? 0 : strnlen(bytes, maxBytes);
    diag::QuoteBytes(reinterpret_cast<const uint8_t*>(bytes), length, Bound(maxChars), m_text, sizeof(m_text));
}

// NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): the quoting writes m_text, its NUL always
DetailQuoted::DetailQuoted(const char16_t* text, size_t maxUnits, size_t maxChars)
{
    size_t length = 0;
    if (text != nullptr)
        while (length < maxUnits && text[length] != 0) ++length;
    diag::QuoteUtf16(text, length, Bound(maxChars), m_text, sizeof(m_text));
}
