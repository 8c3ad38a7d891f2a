/*
 * Wraps Win32 file calls and turns their failures into sentences for a person. MakeFolders,
 * ReadText, WriteIni and OpenForWriting return false and fill `reason`, which they leave alone on
 * success; the wording comes from GetLastError through SystemMessage. Paths stay wide for the
 * system calls and pass through Narrow where they enter a message.
 */
#include "Files.h"

#include <cstdint>

#include "Scenario.h"
#include "base/UniqueHandle.h"

namespace trialhost {

std::string Narrow(const std::wstring& text)
{
    // The first call just measures. The length is passed explicitly, so no closing zero is counted
    // and `out` gets exactly the text's bytes.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                          nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), bytes, nullptr, nullptr);
    return out;
}

std::wstring FullPath(const std::wstring& path)
{
    wchar_t full[MAX_PATH];
    const DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    // For a path too long for the buffer the call returns the size it needs, MAX_PATH or more; the
    // path then comes back as it was given, perhaps still relative.
    return n > 0 && n < MAX_PATH ? std::wstring(full, n) : path;
}

// Without a '\' find_last_of gives npos, and npos + 1 wraps to 0, so the folder is empty;
// "C:\x\a.ini" gives "C:\x\".
std::wstring Folder(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\') + 1); }

bool IsFolder(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string SystemWords(DWORD error)
{
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system stores its own buffer's address in `text`, hence the cast
    // and the LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 standing, as there
    // are no arguments to fill them.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring words = n > 0 && text != nullptr ? std::wstring(text, n) : L"";
    if (text != nullptr) LocalFree(text);
    while (!words.empty() &&
           (words.back() == L'\r' || words.back() == L'\n' || words.back() == L' ' || words.back() == L'.'))
        words.pop_back();
    for (size_t at = words.find(L"%1"); at != std::wstring::npos; at = words.find(L"%1"))
        words.replace(at, 2, L"the file");
    return Narrow(words);
}

std::string SystemMessage(DWORD error)
{
    const std::string words = SystemWords(error);
    return (words.empty() ? "the system gives no reason" : words) + " (error " + std::to_string(error) + ")";
}

bool MakeFolders(const std::wstring& folder, std::string& reason)
{
    // Starts at index 3 to step over a root such as "C:\". For "C:\a\b\c" the loop tries "C:\a"
    // and "C:\a\b", and the last folder is made below. Results are ignored here because a parent
    // that exists also makes the call fail.
    for (size_t at = folder.find(L'\\', 3); at != std::wstring::npos; at = folder.find(L'\\', at + 1))
        CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
    // CreateDirectoryW fails for a folder that is already there; IsFolder turns that case into
    // success.
    if (CreateDirectoryW(folder.c_str(), nullptr) || IsFolder(folder)) return true;
    const DWORD error = GetLastError();
    if (GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES)
        reason = Narrow(folder) + " is a file, not a folder";
    else
        reason = "the folder " + Narrow(folder) + " cannot be made: " + SystemMessage(error);
    return false;
}

// Appends to `text` without clearing it, so the caller passes an empty string.
bool ReadText(const std::wstring& path, std::string& text, std::string& reason)
{
    if (IsFolder(path)) {
        reason = "it is a folder, not a file";
        return false;
    }
    const UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE) {
        reason = SystemMessage(GetLastError());
        return false;
    }
    char chunk[4096];
    DWORD n = 0;
    // The size is tested before each read, so a script that is too long ends up above
    // kMaxScriptBytes, by one chunk at most, and can be told from one that just fits.
    while (text.size() <= kMaxScriptBytes && ReadFile(file.Get(), chunk, sizeof(chunk), &n, nullptr) && n > 0)
        text.append(chunk, n);
    // A UTF-8 byte order mark is dropped so that the text begins with the script's first
    // character.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    return true;
}

bool WriteIni(const std::wstring& iniPath, bool detailLog, std::string& reason)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // FILETIME comes as two 32-bit halves; high 1 and low 5 make 0x100000005.
    const uint64_t stamp = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    // An earlier run's detail key goes unless this run asks for it again.
    const bool written =
        WritePrivateProfileStringW(L"Debug", L"EnableLogs", L"1", iniPath.c_str()) &&
        WritePrivateProfileStringW(L"Debug", L"DetailLogs", detailLog ? L"1" : nullptr, iniPath.c_str()) &&
        WritePrivateProfileStructW(L"Debug", L"LastUIStart", const_cast<uint64_t*>(&stamp), sizeof(stamp),
                                   iniPath.c_str());
    // The && chain stops at the first write that fails, so the last error still belongs to that
    // write.
    if (!written) reason = SystemMessage(GetLastError());
    return written;
}

bool OpenForWriting(const std::wstring& path, std::unique_ptr<FILE, int (*)(FILE*)>& file, std::string& reason)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        reason = "it is a folder, not a file";
        return false;
    }
    // A link to a folder carries both attributes and was already turned away above as a folder.
    // This test must come before the open, which would follow the link and empty its target.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        reason = "it is a link: the trial host writes no file through a link";
        return false;
    }
    file.reset(_wfopen(path.c_str(), L"wb"));  // NOLINT: owned by `file`
    if (file == nullptr) {
        // Kept at once, since the calls that build the message may change the last error.
        const DWORD error = GetLastError();
        reason = SystemMessage(error);
        if (error == ERROR_PATH_NOT_FOUND) reason += ": its folder " + Narrow(Folder(FullPath(path))) + " is missing";
        return false;
    }
    return true;
}

// Tries the obstacles from the outside in: the folder's name taken by a file, the folder missing,
// then the log file itself. What it creates for a test it removes again.
std::string NoLogReason(const std::wstring& logPath)
{
    const std::wstring folder = Folder(logPath);
    const std::wstring logs = folder.substr(0, folder.size() - 1);
    const DWORD attributes = GetFileAttributesW(logs.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return Narrow(logs) + " is a file, where the plug-in makes its log folder";
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (!CreateDirectoryW(logs.c_str(), nullptr)) {
            const DWORD error = GetLastError();
            return "its log folder " + Narrow(logs) + " cannot be made: " + SystemMessage(error);
        }
        // Making the folder worked, so nothing stood in the plug-in's way; the trial folder goes
        // again.
        RemoveDirectoryW(logs.c_str());
        return "it made no log folder " + Narrow(logs) + " (is logging on in host.ini?)";
    }
    // A file made to learn the system's reason is gone again when closed.
    const UniqueHandle probe(CreateFileW(logPath.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                         FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    // CREATE_NEW leaves an existing log untouched and fails with ERROR_FILE_EXISTS, which counts
    // as no obstacle.
    const DWORD error = probe.Get() == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if (error != ERROR_SUCCESS && error != ERROR_FILE_EXISTS)
        return Narrow(logPath) + " cannot be written: " + SystemMessage(error);
    return "it wrote nothing to " + Narrow(logPath) + " in this run (the debugger output may say why)";
}

bool SameFile(const std::wstring& a, const std::wstring& b)
{
    if (CompareStringOrdinal(FullPath(a).c_str(), -1, FullPath(b).c_str(), -1, TRUE) == CSTR_EQUAL) return true;
    const auto identity = [](const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
        // Access 0 asks for the attributes alone, and FILE_FLAG_BACKUP_SEMANTICS lets folders be
        // opened too.
        const UniqueHandle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        return file.Get() != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file.Get(), &info);
    };
    BY_HANDLE_FILE_INFORMATION ia, ib;
    // Volume serial number and file index together identify a file, so a hard link or another
    // spelling of the path still matches.
    return identity(a, ia) && identity(b, ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

}  // namespace trialhost
