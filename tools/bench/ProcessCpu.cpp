/*
 * Turns the per-thread scheduler counters under the Linux process directory into CPU seconds and a
 * thread count. The constructor finds two directories once, the Wine server's by its number and
 * this process's by program name and mark. Later calls list the threads under them afresh, so a
 * figure covers the threads alive at that moment. Where no directory was found, the two time
 * figures are 0.
 */
#include "bench/ProcessCpu.h"

#include <windows.h>

#include <cstdlib>
#include <cwctype>

#include "base/UniqueHandle.h"

namespace bench {

namespace {

// Returns an empty string when the file cannot be opened, which happens when a process or thread
// ends after it was listed.
std::string ReadSmallFile(const std::wstring& path)
{
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE) return {};
    std::string bytes;
    // Files under /proc report a size of 0, so the length is found by reading until a read brings
    // nothing.
    char chunk[4096];
    DWORD read = 0;
    while (ReadFile(file.Get(), chunk, sizeof(chunk), &read, nullptr) && read != 0) bytes.append(chunk, read);
    return bytes;
}

// Keeps the numbered process and thread directories and drops ".", ".." and names such as "self".
bool AllDigits(const wchar_t* name)
{
    if (*name == 0) return false;
    for (; *name != 0; ++name)
        if (!iswdigit(*name)) return false;
    return true;
}

// The sum of the first field of every thread's schedstat: its time on a CPU.
double ThreadsSeconds(const std::wstring& processDirectory)
{
    double nanoseconds = 0;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((processDirectory + L"task\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return 0;
    do {
        if (!AllDigits(entry.cFileName)) continue;
        const std::string stat = ReadSmallFile(processDirectory + L"task\\" + entry.cFileName + L"\\schedstat");
        // strtod stops at the space after the first field: "1500000000 2000 7" adds 1.5 s. An
        // empty string adds 0.
        nanoseconds += std::strtod(stat.c_str(), nullptr);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return nanoseconds / 1e9;
}

}  // namespace

ProcessCpu::ProcessCpu(const std::wstring& mark)
{
    // The server opens the file, so its "self" answers; the names below it
    // are looked up here, so the server is found by its number.
    const std::string serverStat = ReadSmallFile(L"Z:\\proc\\self\\stat");
    // The first field of stat is the process number. A failed read gives 0 and leaves the server's
    // directory empty.
    const unsigned long serverPid = std::strtoul(serverStat.c_str(), nullptr, 10);
    if (serverPid != 0) m_serverDirectory = L"Z:\\proc\\" + std::to_wstring(serverPid) + L"\\";

    // Narrowed unit by unit, so the mark has to be ASCII to match the bytes of cmdline.
    const std::string narrowMark(mark.begin(), mark.end());
    // The shell or timer that started us may carry the mark as well; Linux
    // names a Wine process after its program, cut to 15 characters.
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring wideName = exe;
    wideName = wideName.substr(wideName.find_last_of(L'\\') + 1);
    const std::string programName = std::string(wideName.begin(), wideName.end()).substr(0, 15);
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(L"Z:\\proc\\*", &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        if (!AllDigits(entry.cFileName)) continue;
        const std::wstring directory = std::wstring(L"Z:\\proc\\") + entry.cFileName + L"\\";
        std::string comm = ReadSmallFile(directory + L"comm");
        while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\r')) comm.pop_back();
        if (comm != programName) continue;
        std::string commandLine = ReadSmallFile(directory + L"cmdline");
        // The arguments are separated by zero bytes; as spaces they let a mark that spans two
        // arguments match.
        for (char& c : commandLine)
            if (c == 0) c = ' ';
        if (commandLine.find(narrowMark) != std::string::npos) {
            m_directory = directory;
            break;
        }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
}

int ProcessCpu::Threads() const
{
    int threads = 0;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((m_directory + L"task\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return 0;
    do {
        threads += AllDigits(entry.cFileName) ? 1 : 0;
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return threads;
}

double ProcessCpu::ProcessSeconds() const { return Found() ? ThreadsSeconds(m_directory) : 0; }

double ProcessCpu::ServerSeconds() const { return m_serverDirectory.empty() ? 0 : ThreadsSeconds(m_serverDirectory); }

}  // namespace bench
