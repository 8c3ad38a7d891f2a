// logread: what the plug-in did, in words, from its log.
//   logread FILE            the summary of every run of the log
//   logread --errors FILE   only the damage and the problems
// Exit status: 0 when the file could be read (whatever it holds), 2 when it
// could not be opened or the command line is wrong.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "LogReader.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

const char kUsage[] =
    "usage: logread [--errors] FILE\n"
    "  Reads the plug-in's log (Logs\\BDA_Kelvora.log beside the host's INI file) and tells, run by run,\n"
    "  each tuner's attach, the DiSEqC requests, the CI switchings, the remote's commands and the problems.\n"
    "  --errors   only the damage of the file and the problems, with their line numbers and times\n";

void Print(const logread::LogReader& reader, const std::string& name, bool errorsOnly)
{
    const std::string report = reader.Report(name, errorsOnly);
    std::fwrite(report.data(), 1, report.size(), stdout);
    std::fflush(stdout);
}

int Read(FILE* file, const std::string& name, bool errorsOnly)
{
    logread::LogReader reader;
    std::vector<char> buffer(1 << 20);
    uint64_t offset = 0;
    for (;;) {
        const size_t n = std::fread(buffer.data(), 1, buffer.size(), file);
        if (n > 0) reader.Feed(buffer.data(), n);
        offset += n;
        if (n < buffer.size()) {
            if (std::ferror(file)) {
                if (offset == 0) {
                    std::fprintf(stderr, "logread: cannot read %s\n", name.c_str());
                    return 2;
                }
                reader.ReadFailed(offset);
            }
            break;
        }
    }
    reader.Finish();
    Print(reader, name, errorsOnly);
    return 0;
}

struct Arguments {
    bool errorsOnly = false;
    bool help = false;
    int file = -1;  // index of the file argument
    bool ok = true;
};

template <class Char>
Arguments Parse(int argc, Char** argv, bool (*is)(const Char*, const char*))
{
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        if (is(argv[i], "--errors")) {
            a.errorsOnly = true;
        } else if (is(argv[i], "--help") || is(argv[i], "-h")) {
            a.help = true;
        } else if (a.file < 0 && argv[i][0] != '-') {
            a.file = i;
        } else {
            a.ok = false;
        }
    }
    if (a.file < 0 && !a.help) a.ok = false;
    return a;
}

int Usage(bool help)
{
    std::fputs(kUsage, help ? stdout : stderr);
    return help ? 0 : 2;
}

}  // namespace

#if defined(_WIN32)

namespace {

bool IsWide(const wchar_t* arg, const char* text)
{
    while (*text != '\0' && *arg == static_cast<wchar_t>(*text)) ++arg, ++text;
    return *arg == L'\0' && *text == '\0';
}

std::string Utf8(const wchar_t* text)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const Arguments a = Parse<wchar_t>(argc, argv, IsWide);
    if (a.help || !a.ok) return Usage(a.help);
    // The summary is UTF-8, as the log is: the console is told so for the
    // run and given its own code page back after.
    const UINT codePage = GetConsoleOutputCP();
    SetConsoleOutputCP(CP_UTF8);
    int status;
    FILE* file = _wfopen(argv[a.file], L"rb");
    if (file == nullptr) {
        std::fprintf(stderr, "logread: cannot open %s\n", Utf8(argv[a.file]).c_str());
        status = 2;
    } else {
        status = Read(file, Utf8(argv[a.file]), a.errorsOnly);
        std::fclose(file);
    }
    if (codePage != 0) SetConsoleOutputCP(codePage);
    return status;
}

#else

namespace {

bool IsNarrow(const char* arg, const char* text) { return std::strcmp(arg, text) == 0; }

}  // namespace

int main(int argc, char** argv)
{
    const Arguments a = Parse<char>(argc, argv, IsNarrow);
    if (a.help || !a.ok) return Usage(a.help);
    FILE* file = std::fopen(argv[a.file], "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "logread: cannot open %s: %s\n", argv[a.file], std::strerror(errno));
        return 2;
    }
    const int status = Read(file, argv[a.file], a.errorsOnly);
    std::fclose(file);
    return status;
}

#endif
