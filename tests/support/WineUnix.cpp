/*
 * Turns Windows paths into Linux ones and runs shell commands on the Linux side of Wine. UnixPath
 * asks Wine for the name, and its empty answer outside Wine makes RunUnix, PlantLink and
 * RemoveUnix give up before any process is started. The last two build an ln or rm command from
 * quoted paths and leave the running and waiting to RunUnix.
 */
#include "support/WineUnix.h"

#include <windows.h>

#include <atomic>

namespace testsupport {

namespace {

// Inside single quotes sh takes every character literally except the quote itself, so each quote
// closes the string, adds an escaped one and opens it again: it's becomes 'it'\''s'.
std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

std::string UnixPath(const std::wstring& windowsPath)
{
    using ToUnix = char*(CDECL*)(const wchar_t*);
    const auto toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    // Only Wine's kernel32 exports this function, so a null pointer means real Windows.
    if (toUnix == nullptr) return {};
    char* path = toUnix(windowsPath.c_str());
    if (path == nullptr) return {};
    std::string unix = path;
    // Wine allocates the name on the process heap, so it is copied first and then freed here.
    HeapFree(GetProcessHeap(), 0, path);
    return unix;
}

bool RunUnix(const std::string& script)
{
    // Wine starts a Linux program as a process of its own that cannot be
    // waited for: the script leaves a mark when it is done.
    static std::atomic<unsigned> counter{0};
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id and the counter keep the marks of parallel programs and of successive calls
    // apart.
    const std::wstring mark = std::wstring(temp) + L"kelvora-unix-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(counter++) + L".done";
    const std::string unixMark = UnixPath(mark);
    if (unixMark.empty()) return false;
    // The mark follows a semicolon, so it also appears when the script fails: true means that the
    // script ended, not that it succeeded.
    const std::string line = "/bin/sh -c \"" + script + "; : > " + Quoted(unixMark) + "\"";
    std::wstring command(line.begin(), line.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(L"Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
        return false;
    if (started.hProcess != nullptr) CloseHandle(started.hProcess);
    if (started.hThread != nullptr) CloseHandle(started.hThread);
    // 3000 looks, 10 ms apart, make the limit of about 30 s.
    for (int i = 0; i < 3000; ++i) {
        if (GetFileAttributesW(mark.c_str()) != INVALID_FILE_ATTRIBUTES) {
            DeleteFileW(mark.c_str());
            return true;
        }
        Sleep(10);
    }
    return false;
}

bool PlantLink(const std::wstring& link, const std::wstring& target)
{
    const std::string unixLink = UnixPath(link), unixTarget = UnixPath(target);
    if (unixLink.empty() || unixTarget.empty()) return false;
    return RunUnix("ln -s " + Quoted(unixTarget) + " " + Quoted(unixLink));
}

bool RemoveUnix(const std::wstring& path)
{
    const std::string unixPath = UnixPath(path);
    return !unixPath.empty() && RunUnix("rm -rf " + Quoted(unixPath));
}

}  // namespace testsupport
