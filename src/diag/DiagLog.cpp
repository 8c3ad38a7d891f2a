#include "diag/DiagLog.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "base/UniqueHandle.h"
#include "diag/DbgSync.h"
#include "diag/LogText.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 text is wchar_t on Windows");

namespace {

const wchar_t kSection[] = L"Debug";
const unsigned char kByteOrderMark[3] = {0xEF, 0xBB, 0xBF};

char16_t* AsUtf16(wchar_t* text) { return reinterpret_cast<char16_t*>(text); }
const char16_t* AsUtf16(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }

// Appends text to a path of `used` units, refusing what does not fit with
// its NUL.
bool AppendToPath(wchar_t* path, size_t& used, const wchar_t* text)
{
    const size_t length = wcslen(text);
    if (used + length + 1 > DiagLog::kPathUnits) return false;
    wmemcpy(path + used, text, length);
    used += length;
    path[used] = 0;
    return true;
}

}  // namespace

DiagLog& DiagLog::Process()
{
    static constinit DiagLog log;
    return log;
}

void DiagLog::Init(const wchar_t* iniPath, const wchar_t* name)
{
    if (m_bInitialized) return;

    // A null path would make the profile API read win.ini instead.
    bool enabled = iniPath != nullptr && name != nullptr && GetPrivateProfileIntW(kSection, L"EnableLogs", 0, iniPath) != 0;
    if (enabled) {
        if (!BuildLogPath(iniPath, name)) {
            enabled = false;
        } else {
            BuildOldLogPath();
            const diag::PlaceCheck beside = PrepareLogFile(iniPath, false);
            if (beside == diag::PlaceCheck::Link)
                DebugOutput("DiagLog::Init: the log folder beside the INI file, or its log, is a link: not used");
            if (beside != diag::PlaceCheck::Ok) {
                diag::CreatePrivateFolder(kFallbackFolder);
                diag::PlaceCheck fallback = diag::PlaceCheck::Failed;
                if (UseFallbackPath(name)) {
                    BuildOldLogPath();
                    fallback = PrepareLogFile(iniPath, true);
                }
                if (fallback == diag::PlaceCheck::Link)
                    DebugOutput("DiagLog::Init: c:\\VistrelEngineLogs, or its log, is a link: logging off");
                else if (fallback == diag::PlaceCheck::ForeignOwner)
                    DebugOutput("DiagLog::Init: c:\\VistrelEngineLogs belongs to another user: logging off");
                enabled = fallback == diag::PlaceCheck::Ok;
            }
        }
        if (!enabled) m_szLogPath[0] = 0;
    }
    m_bEnabled = enabled;
    if (m_bEnabled) {
        WriteText(L"");
        WriteText(L"Start logging...");
    }
    m_bInitialized = true;
}

bool DiagLog::BuildLogPath(const wchar_t* iniPath, const wchar_t* name)
{
    const size_t iniLength = wcsnlen(iniPath, kPathUnits);
    if (iniLength >= kPathUnits) return false;
    // Either separator ends the folder, as for the system.
    size_t folder = iniLength;
    while (folder > 0 && iniPath[folder - 1] != L'\\' && iniPath[folder - 1] != L'/') --folder;
    // Nothing is made on disk for a log path that would not fit.
    if (folder + wcslen(L"Logs\\.log") + wcsnlen(name, kPathUnits) + 1 > kPathUnits) return false;

    wmemcpy(m_szLogPath, iniPath, folder);
    m_szLogPath[folder] = 0;
    size_t used = folder;
    AppendToPath(m_szLogPath, used, L"Logs");
    // The folder may exist already; whether the file can be made decides.
    CreateDirectoryW(m_szLogPath, nullptr);
    return AppendToPath(m_szLogPath, used, L"\\") && AppendToPath(m_szLogPath, used, name) &&
           AppendToPath(m_szLogPath, used, L".log");
}

bool DiagLog::UseFallbackPath(const wchar_t* name)
{
    size_t used = 0;
    m_szLogPath[0] = 0;
    return AppendToPath(m_szLogPath, used, kFallbackFolder) && AppendToPath(m_szLogPath, used, L"\\") &&
           AppendToPath(m_szLogPath, used, name) && AppendToPath(m_szLogPath, used, L".log");
}

void DiagLog::BuildOldLogPath()
{
    // The log path ends in ".log"; the room for ".old" is kept.
    const size_t units = wcslen(m_szLogPath) - wcslen(L".log");
    wmemcpy(m_szOldLogPath, m_szLogPath, units);
    wcscpy(m_szOldLogPath + units, L".old.log");
}

diag::PlaceCheck DiagLog::PrepareLogFile(const wchar_t* iniPath, bool fallback)
{
    diag::PlaceCheck why = diag::CheckLogFolder(m_szLogPath, fallback, m_szFinalFolder);
    if (why != diag::PlaceCheck::Ok) return why;

    ULONGLONG lastUiStart = 0;
    const bool haveLastUiStart =
        GetPrivateProfileStructW(kSection, L"LastUIStart", &lastUiStart, sizeof(lastUiStart), iniPath) != FALSE;
    if (!haveLastUiStart) lastUiStart = 0;

    LONGLONG size = 0;
    const UniqueHandle file = diag::OpenLogFileChecked(m_szLogPath, m_szFinalFolder, diag::FileFingerprint{}, size, why);
    if (!file) return why;
    // Without "LastUIStart", or when the host restarted its UI after our
    // last line, the log belongs to an earlier session and is started
    // afresh; otherwise it goes on. It is emptied through the handle just
    // checked, never by its name.
    bool empty = lastUiStart == 0;
    FILETIME lastWrite;
    if (!empty && GetFileTime(file.Get(), nullptr, nullptr, &lastWrite)) {
        const ULONGLONG written = (static_cast<ULONGLONG>(lastWrite.dwHighDateTime) << 32) | lastWrite.dwLowDateTime;
        empty = written < lastUiStart;
    }
    if (empty) {
        if (SetFilePointer(file.Get(), 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER || !SetEndOfFile(file.Get()))
            return diag::PlaceCheck::Failed;
        size = 0;
    }
    if (size < 2) {
        DWORD written = 0;
        WriteFile(file.Get(), kByteOrderMark, sizeof(kByteOrderMark), &written, nullptr);
        size = written;
    }
    m_last = diag::Fingerprint(file.Get(), size);
    return diag::PlaceCheck::Ok;
}

void DiagLog::Write(const wchar_t* format, ...)
{
    if (!m_bEnabled || format == nullptr) return;
    wchar_t text[kTextUnits + 1] = {};
    va_list args;
    va_start(args, format);
    vsnwprintf(text, kTextUnits + 1, format, args);
    va_end(args);
    text[kTextUnits] = 0;
    WriteText(text);
}

void DiagLog::WriteText(const wchar_t* text)
{
    if (!m_bEnabled || text == nullptr) return;
    const size_t length = wcsnlen(text, kTextUnits + 1);
    WriteLine(text, diag::Utf16CutLength(AsUtf16(text), length, kTextUnits));
}

namespace {

// A line's UTF-8 form: the time stamp, the text, CR LF. A line that does not
// fit is cut on a character boundary, keeping room for CR LF: a failed
// conversion would lose it whole.
DWORD FormatLine(const wchar_t* text, size_t length, char (&utf8)[DiagLog::kUtf8Bytes])
{
    wchar_t line[diag::kTimeStampCapacity + DiagLog::kTextUnits];
    SYSTEMTIME now;
    GetLocalTime(&now);
    size_t units = diag::FormatTimeStamp(AsUtf16(line), now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    wmemcpy(line + units, text, length);
    units += length;

    const size_t textBytes = DiagLog::kUtf8Bytes - 3;
    const size_t fitting = diag::Utf16PrefixFittingUtf8(AsUtf16(line), units, textBytes);
    int bytes = fitting == 0 ? 0
                             : WideCharToMultiByte(CP_UTF8, 0, line, static_cast<int>(fitting), utf8,
                                                   static_cast<int>(textBytes), nullptr, nullptr);
    if (bytes < 0) bytes = 0;
    utf8[bytes++] = '\r';
    utf8[bytes++] = '\n';
    return static_cast<DWORD>(bytes);
}

// Appends to a file of `size` bytes; `size` becomes its new size.
void Append(HANDLE file, const void* bytes, DWORD count, LONGLONG& size)
{
    SetFilePointer(file, 0, nullptr, FILE_END);
    DWORD written = 0;
    WriteFile(file, bytes, count, &written, nullptr);
    size += written;
}

}  // namespace

// Waits only while another line of this process has the turn, which it
// gives back as soon as its line is written; past the bound the line is
// lost.
bool DiagLog::TakeFileTurn()
{
    if (InterlockedExchange(&m_turn.taken, 1) == 0) return true;
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const LONGLONG bound = frequency.QuadPart * kOwnWriterRetryMs / 1000;
    InterlockedIncrement(&m_turn.waiters);
    bool taken = false;
    for (;;) {
        Sleep(1);
        if (InterlockedExchange(&m_turn.taken, 1) == 0) {
            taken = true;
            break;
        }
        QueryPerformanceCounter(&now);
        if (now.QuadPart - start.QuadPart >= bound) break;
    }
    InterlockedDecrement(&m_turn.waiters);
    return taken;
}

void DiagLog::EndFileTurn() { InterlockedExchange(&m_turn.taken, 0); }

UniqueHandle DiagLog::StartNextFile(UniqueHandle full, LONGLONG& size)
{
    full.Reset();
    // The name is moved, never what it leads to; a file that cannot be moved
    // (a reader holds it without sharing deletion) takes the line all the
    // same, and the next line tries again.
    MoveFileExW(m_szLogPath, m_szOldLogPath, MOVEFILE_REPLACE_EXISTING);
    diag::PlaceCheck why = diag::PlaceCheck::Ok;
    UniqueHandle file = diag::OpenLogFileChecked(m_szLogPath, m_szFinalFolder, m_last, size, why);
    if (file && size == 0) {
        Append(file.Get(), kByteOrderMark, sizeof(kByteOrderMark), size);
        char utf8[kUtf8Bytes];
        Append(file.Get(), utf8, FormatLine(L"", 0, utf8), size);
        Append(file.Get(), utf8, FormatLine(L"Start logging...", wcslen(L"Start logging..."), utf8), size);
    }
    return file;
}

void DiagLog::WriteLine(const wchar_t* text, size_t length)
{
    if (!TakeFileTurn()) return;
    // Stamped with the turn, so that the lines' times follow their order.
    char utf8[kUtf8Bytes];
    const DWORD bytes = FormatLine(text, length, utf8);
    // One attempt: the file is held by no line of ours, so whoever holds it
    // costs this line and no more. Lost; the next line tries again.
    diag::PlaceCheck why = diag::PlaceCheck::Ok;
    LONGLONG size = 0;
    UniqueHandle file = diag::OpenLogFileChecked(m_szLogPath, m_szFinalFolder, m_last, size, why);
    const bool opened = static_cast<bool>(file);
    if (file && static_cast<ULONGLONG>(size) + bytes > m_ullSizeLimit) file = StartNextFile(std::move(file), size);
    if (file) {
        Append(file.Get(), utf8, bytes, size);
        m_last = diag::Fingerprint(file.Get(), size);
        file.Reset();
    }
    EndFileTurn();
    if (!opened) Sleep(0);
}
