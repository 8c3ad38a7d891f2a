#include "diag/DiagLog.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "base/UniqueHandle.h"
#include "diag/LogText.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 text is wchar_t on Windows");

namespace {

const wchar_t kSection[] = L"Debug";

char16_t* AsUtf16(wchar_t* text) { return reinterpret_cast<char16_t*>(text); }
const char16_t* AsUtf16(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }

// Reading is shared so that a reader can follow the log while we write;
// writing is not, so that two writers never interleave their bytes.
UniqueHandle OpenLogFile(const wchar_t* path, DWORD disposition)
{
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    return UniqueHandle(file == INVALID_HANDLE_VALUE ? nullptr : file);
}

// Opens the log for one line. A writer of ours holds the file for a line's
// time only, so a sharing violation is waited out: briefly when no line of
// ours holds the file (another program does), longer while one does. A
// program that keeps the file open, or any other failure, costs the line
// and no more. A line counts in `openWriters` from the moment it tries to
// open the file until it has closed it (or its try failed), so that a line
// that has the file, but has not yet come back from opening it, counts too.
UniqueHandle OpenLogFileForLine(const wchar_t* path, volatile LONG& openWriters)
{
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const LONGLONG shortBound = frequency.QuadPart * DiagLog::kSharingRetryMs / 1000;
    const LONGLONG ownBound = frequency.QuadPart * DiagLog::kOwnWriterRetryMs / 1000;
    bool ownWriterSeen = false;
    for (;;) {
        InterlockedIncrement(&openWriters);
        UniqueHandle file = OpenLogFile(path, OPEN_ALWAYS);
        if (file) return file;
        const DWORD error = GetLastError();
        // Busy lines of ours may take turns with the file for a long while,
        // each holding it for a moment: one seen is enough.
        if (InterlockedDecrement(&openWriters) > 0) ownWriterSeen = true;
        if (error != ERROR_SHARING_VIOLATION) break;
        QueryPerformanceCounter(&now);
        if (now.QuadPart - start.QuadPart >= (ownWriterSeen ? ownBound : shortBound)) break;
        Sleep(1);
    }
    Sleep(0);
    return UniqueHandle();
}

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
    m_bEnabled = iniPath != nullptr && name != nullptr &&
                 GetPrivateProfileIntW(kSection, L"EnableLogs", 0, iniPath) != 0;
    if (m_bEnabled) {
        if (!BuildLogPath(iniPath, name)) {
            m_bEnabled = false;
        } else if (!PrepareLogFile(m_szLogPath, iniPath)) {
            CreateDirectoryW(kFallbackFolder, nullptr);
            m_bEnabled = UseFallbackPath(name) && PrepareLogFile(m_szLogPath, iniPath);
        }
        if (!m_bEnabled) m_szLogPath[0] = 0;
    }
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
    size_t folder = iniLength;
    while (folder > 0 && iniPath[folder - 1] != L'\\') --folder;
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

bool DiagLog::PrepareLogFile(const wchar_t* path, const wchar_t* iniPath)
{
    ULONGLONG lastUiStart = 0;
    const bool haveLastUiStart =
        GetPrivateProfileStructW(kSection, L"LastUIStart", &lastUiStart, sizeof(lastUiStart), iniPath) != FALSE;
    if (!haveLastUiStart) lastUiStart = 0;

    UniqueHandle file;
    if (lastUiStart != 0) {
        // The host restarted its UI after our last line: that log belongs to
        // an earlier session and is started afresh; otherwise it goes on.
        file = OpenLogFile(path, OPEN_ALWAYS);
        if (!file) return false;
        FILETIME lastWrite;
        if (GetFileTime(file.Get(), nullptr, nullptr, &lastWrite)) {
            const ULONGLONG written = (static_cast<ULONGLONG>(lastWrite.dwHighDateTime) << 32) | lastWrite.dwLowDateTime;
            if (written < lastUiStart) {
                file.Reset();
                DeleteFileW(path);
                file = OpenLogFile(path, CREATE_ALWAYS);
            }
        }
    } else {
        file = OpenLogFile(path, CREATE_ALWAYS);
    }
    if (!file) return false;

    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart < 2) {
        static const unsigned char kByteOrderMark[3] = {0xEF, 0xBB, 0xBF};
        DWORD written = 0;
        WriteFile(file.Get(), kByteOrderMark, sizeof(kByteOrderMark), &written, nullptr);
    }
    return true;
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

void DiagLog::WriteLine(const wchar_t* text, size_t length)
{
    wchar_t line[diag::kTimeStampCapacity + kTextUnits];
    SYSTEMTIME now;
    GetLocalTime(&now);
    size_t units = diag::FormatTimeStamp(AsUtf16(line), now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    wmemcpy(line + units, text, length);
    units += length;

    // A line that does not fit in UTF-8 is cut on a character boundary,
    // keeping room for CR LF: a failed conversion would lose it whole.
    char utf8[kUtf8Bytes];
    const size_t textBytes = kUtf8Bytes - 3;
    const size_t fitting = diag::Utf16PrefixFittingUtf8(AsUtf16(line), units, textBytes);
    int bytes = fitting == 0 ? 0
                             : WideCharToMultiByte(CP_UTF8, 0, line, static_cast<int>(fitting), utf8,
                                                   static_cast<int>(textBytes), nullptr, nullptr);
    if (bytes < 0) bytes = 0;
    utf8[bytes++] = '\r';
    utf8[bytes++] = '\n';

    UniqueHandle file = OpenLogFileForLine(m_szLogPath, m_lOpenWriters);
    // Lost; the next line tries again.
    if (!file) return;
    SetFilePointer(file.Get(), 0, nullptr, FILE_END);
    DWORD written = 0;
    WriteFile(file.Get(), utf8, static_cast<DWORD>(bytes), &written, nullptr);
    file.Reset();
    InterlockedDecrement(&m_lOpenWriters);
}
