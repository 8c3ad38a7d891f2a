/*
 * Switches the console to UTF-8 and writes past the C runtime straight to the standard handles.
 * g_saved holds the old code page; exchanging it for 0 lets just one of several restoring callers
 * act.
 */
#include "ConsoleOutput.h"

#include <windows.h>

#include <atomic>

namespace trialhost {

namespace {

std::atomic<UINT> g_saved{0};  // the console's own code page; 0: none to give back

}  // namespace

Utf8Console::Utf8Console()
{
    const UINT codePage = GetConsoleOutputCP();
    if (codePage == 0 || !SetConsoleOutputCP(CP_UTF8)) return;
    g_saved.store(codePage);
}

void Print(FILE* stream, const std::string& text)
{
    std::fflush(stream);
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 32);
    for (const char c : text) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    const HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD written = 0;
    // WriteFile may take just part of the bytes, so `written` moves the start on; a zero count
    // ends the loop.
    for (size_t at = 0; at < bytes.size(); at += written)
        if (!WriteFile(handle, bytes.data() + at, static_cast<DWORD>(bytes.size() - at), &written, nullptr) ||
            written == 0)
            return;
}

void RestoreOutputCodePage()
{
    const UINT codePage = g_saved.exchange(0);
    if (codePage != 0) SetConsoleOutputCP(codePage);
}

}  // namespace trialhost
