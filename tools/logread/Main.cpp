// logread: what the plug-in did, in words, from its log. See kUsage.
// Exit status: 0 when the files could be read (whatever they hold), 2 when
// one could not be opened or read, or the command line is wrong.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "LineScan.h"
#include "LogReader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifndef LOGREAD_VERSION
#define LOGREAD_VERSION "unknown"
#endif

namespace {

const char kUsage[] =
    "usage: logread [--errors] [--run N | --all] [--no-old] FILE...\n"
    "       logread --version | --help | -h | /?\n"
    "  Reads the plug-in's log (Logs\\BDA_Kelvora.log in the folder of the host's INI file) and tells, run by\n"
    "  run, each tuner's attach, the DiSEqC requests, the CI switchings, the remote's commands and the\n"
    "  problems; with the detail log on (DetailLogs=1 in the INI file), also the DiSEqC messages in words,\n"
    "  the CI module's states and texts, the CA PMTs handed over and the MMI screens as the host saw them.\n"
    "  A run is one start of the host with logging on. Problems are counted over every run.\n"
    "  Past its size limit the log is moved aside to BDA_Kelvora.old.log and started afresh: given\n"
    "  BDA_Kelvora.log, logread reads the .old.log beside it first, as the earlier history. Several files\n"
    "  are read as one history, in the order given; their lines are then told as file:line.\n"
    "  --errors   only the damage of the files and the problems, with their line numbers and times\n"
    "  --run N    run N in detail (by default the last 50 runs are, and earlier ones only counted)\n"
    "  --all      every run, every problem and every entry of a list (long on a big log)\n"
    "  --no-old   the files given alone, without a .old.log beside them\n";

struct Arguments {
    bool errorsOnly = false;
    bool help = false;
    bool version = false;
    bool noOld = false;
    logread::Options options;
    std::vector<int> files;  // indices of the file arguments
    bool ok = true;
};

template <class Char>
bool ToNumber(const Char* text, uint64_t& value)
{
    value = 0;
    if (*text == 0) return false;
    for (; *text != 0; ++text) {
        if (*text < '0' || *text > '9' || value > 1000000000000ull) return false;
        value = value * 10 + static_cast<uint64_t>(*text - '0');
    }
    return value > 0;
}

template <class Char>
Arguments Parse(int argc, Char** argv, bool (*is)(const Char*, const char*))
{
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        if (is(argv[i], "--errors")) {
            a.errorsOnly = true;
        } else if (is(argv[i], "--help") || is(argv[i], "-h") || is(argv[i], "/?")) {
            a.help = true;
        } else if (is(argv[i], "--version")) {
            a.version = true;
        } else if (is(argv[i], "--all")) {
            a.options.all = true;
        } else if (is(argv[i], "--no-old")) {
            a.noOld = true;
        } else if (is(argv[i], "--run")) {
            if (i + 1 >= argc || !ToNumber(argv[i + 1], a.options.run)) a.ok = false;
            ++i;
        } else if (argv[i][0] != '-') {
            a.files.push_back(i);
        } else {
            a.ok = false;
        }
    }
    if (a.files.empty() && !a.help && !a.version) a.ok = false;
    if (a.options.all && a.options.run != 0) a.ok = false;
    return a;
}

int Usage(bool help)
{
    std::fputs(kUsage, help ? stdout : stderr);
    return help ? 0 : 2;
}

void Say(const char* what, const std::string& name, const std::string& why)
{
    const std::string line = "logread: " + std::string(what) + " " + logread::Printable(name, 1000) + ": " + why + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// "x.log" -> "x.old.log"; empty when the name is not so, or is an old log itself.
template <class String>
String OldLog(const String& path)
{
    const auto ends = [&](const char* tail) {
        const size_t n = std::strlen(tail);
        if (path.size() < n) return false;
        for (size_t i = 0; i < n; ++i) {
            auto c = path[path.size() - n + i];
            if (c >= 'A' && c <= 'Z') c = static_cast<decltype(c)>(c - 'A' + 'a');
            if (c != static_cast<decltype(c)>(tail[i])) return false;
        }
        return true;
    };
    if (!ends(".log") || ends(".old.log")) return String();
    String old = path.substr(0, path.size() - 4);
    for (const char c : std::string(".old.log")) old += static_cast<typename String::value_type>(c);
    return old;
}

}  // namespace

#if defined(_WIN32)

namespace {

using Path = std::wstring;

bool IsWide(const wchar_t* arg, const char* text)
{
    while (*text != '\0' && *arg == static_cast<wchar_t>(*text)) ++arg, ++text;
    return *arg == L'\0' && *text == '\0';
}

std::string Utf8(const std::wstring& text)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

// The system's words for an error.
std::string SystemMessage(DWORD error)
{
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' '))
        message.pop_back();
    char code[32];
    std::snprintf(code, sizeof(code), "error %lu", static_cast<unsigned long>(error));
    return message.empty() ? std::string(code) : Utf8(message);
}

bool Exists(const Path& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

unsigned Processors() { return std::thread::hardware_concurrency(); }

class Input {
public:
    ~Input()
    {
        if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
    }
    bool Open(const Path& path, std::string& why)
    {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            why = "it is a folder, not a file";
            return false;
        }
        // The plug-in may be writing it: its writes are shared.
        m_file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (m_file != INVALID_HANDLE_VALUE) return true;
        why = SystemMessage(GetLastError());
        return false;
    }
    // The next bytes, at most `room` of them, into `data`: false at the end
    // or when the read failed (`why` says).
    bool Next(char* data, size_t room, size_t& size, std::string& why)
    {
        DWORD n = 0;
        size = 0;
        if (!ReadFile(m_file, data, static_cast<DWORD>(std::min<size_t>(room, 1u << 30)), &n, nullptr)) {
            why = SystemMessage(GetLastError());
            return false;
        }
        size = n;
        return n > 0;
    }

private:
    HANDLE m_file = INVALID_HANDLE_VALUE;
};

}  // namespace

#else

namespace {

using Path = std::string;

bool IsNarrow(const char* arg, const char* text) { return std::strcmp(arg, text) == 0; }

const std::string& Utf8(const std::string& text) { return text; }

// The processors this process may run on (those of its affinity, as
// taskset or a container's limit gives them).
unsigned Processors()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
    return std::thread::hardware_concurrency();
}

bool Exists(const Path& path)
{
    struct stat s;
    return stat(path.c_str(), &s) == 0;
}

class Input {
public:
    ~Input()
    {
        if (m_file >= 0) close(m_file);
    }
    bool Open(const Path& path, std::string& why)
    {
        m_file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_file >= 0) return true;
        why = std::strerror(errno);
        return false;
    }
    // The next bytes, at most `room` of them, into `data`: false at the end
    // or when the read failed (`why` says).
    bool Next(char* data, size_t room, size_t& size, std::string& why)
    {
        size = 0;
        for (;;) {
            const ssize_t n = read(m_file, data, room);
            if (n >= 0) {
                size = static_cast<size_t>(n);
                return n > 0;
            }
            if (errno == EINTR) continue;
            why = std::strerror(errno);  // a folder: "Is a directory"
            return false;
        }
    }

private:
    int m_file = -1;
};

}  // namespace

#endif

namespace {

// Reads the files as one history and prints the summary.
int Run(const std::vector<Path>& paths, Arguments a)
{
    a.options.files.clear();
    for (const Path& p : paths) a.options.files.push_back(Utf8(p));
    // The bytes are read and cut by this thread, and the logs joined in a
    // file read by others at once.
    a.options.threads = std::clamp(Processors(), 1u, 8u);
    logread::LogReader reader(a.options);
    for (size_t k = 0; k < paths.size(); ++k) {
        if (k > 0) reader.NextFile();
        const std::string name = Utf8(paths[k]);
        Input input;
        std::string why;
        if (!input.Open(paths[k], why)) {
            Say("cannot open", name, why);
            return 2;
        }
        uint64_t offset = 0;
        for (;;) {
            size_t room = 0, size = 0;
            char* const space = reader.Space(room);
            const bool more = input.Next(space, room, size, why);
            reader.Filled(size);
            if (!more) break;
            offset += size;
        }
        if (!why.empty()) {
            Say("cannot read", name, why);
            if (offset == 0) return 2;
            reader.ReadFailed(offset);
        }
    }
    reader.Finish();
    const std::string report = reader.Report(a.errorsOnly);
    std::fwrite(report.data(), 1, report.size(), stdout);
    std::fflush(stdout);
    return 0;
}

template <class Char>
int Main(int argc, Char** argv, bool (*is)(const Char*, const char*))
{
    const Arguments a = Parse<Char>(argc, argv, is);
    if (a.version && a.ok && !a.help) {
        std::fputs("logread " LOGREAD_VERSION "\n", stdout);
        return 0;
    }
    if (a.help || !a.ok) return Usage(a.help);
    std::vector<Path> paths;
    for (const int i : a.files) paths.emplace_back(argv[i]);
    // The log alone: what was moved aside at its size limit comes first.
    if (paths.size() == 1 && !a.noOld) {
        const Path old = OldLog(paths[0]);
        if (!old.empty() && Exists(old)) paths.insert(paths.begin(), old);
    }
    return Run(paths, a);
}

}  // namespace

#if defined(_WIN32)

int wmain(int argc, wchar_t** argv)
{
    // The summary is UTF-8, as the log is: the console is told so for the
    // run and given its own code page back after.
    const UINT codePage = GetConsoleOutputCP();
    SetConsoleOutputCP(CP_UTF8);
    const int status = Main<wchar_t>(argc, argv, IsWide);
    if (codePage != 0) SetConsoleOutputCP(codePage);
    return status;
}

#else

int main(int argc, char** argv) { return Main<char>(argc, argv, IsNarrow); }

#endif
