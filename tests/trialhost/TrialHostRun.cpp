/*
 * Runs trialhost.exe as a child process and collects what it printed. RunTrialHost builds the
 * command line, points the child's standard handles at files in the test's folder, waits for the
 * end and then reads the files back into an Outcome. Input text takes the same way: WriteScenario
 * stores it in a file that the child reads as standard input. The child's output files have fixed
 * names, so runs that share a folder overwrite each other's and must not overlap.
 */
#include "TrialHostRun.h"

#include <cstdio>

#include "base/UniqueHandle.h"
#include "support/LogCapture.h"

namespace trialhosttest {

namespace {

// The quotes keep blanks together and let an empty argument arrive as an empty one. The argument
// must hold no quote and not end in a backslash.
std::wstring Quote(const std::wstring& arg) { return L"\"" + arg + L"\""; }

std::wstring BesideThisProgram(const std::wstring& name)
{
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path = exe;
    return path.substr(0, path.find_last_of(L'\\') + 1) + name;
}

HANDLE InheritableFile(const std::wstring& path)
{
    // TRUE makes the handle inheritable, without which the child could not write through it.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

}  // namespace

std::vector<std::string> Outcome::OutLines() const
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        // A last line without a newline still counts: "a\r\nb" gives a and b.
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

std::wstring WorkFolder(const testsupport::TempFolder& work) { return work.File(L"work"); }

Outcome RunTrialHost(const std::vector<std::wstring>& args, const testsupport::TempFolder& work,
                     const std::optional<std::string>& input)
{
    std::wstring command = Quote(BesideThisProgram(L"trialhost.exe")) + L" --work " + Quote(WorkFolder(work));
    for (const std::wstring& arg : args) command += L" " + Quote(arg);

    const std::wstring outPath = work.File(L"stdout.txt");
    const std::wstring errPath = work.File(L"stderr.txt");
    // The block closes this process's handles to the output files before they are read.
    Outcome run;
    {
        const UniqueHandle out(InheritableFile(outPath));
        const UniqueHandle err(InheritableFile(errPath));
        UniqueHandle in;
        if (input) {
            const std::wstring inPath = WriteScenario(work, *input, L"stdin.txt");
            SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
            in.Reset(CreateFileW(inPath.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input ? in.Get() : GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = out.Get();
        startup.hStdError = err.Get();
        PROCESS_INFORMATION started{};
        // CreateProcessW may write into the command line, so it gets the string's own buffer. TRUE
        // passes the inheritable handles on.
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                            &started)) {
            run.exitCode = 0xFFFFFFFF;
            run.err = "trialhost.exe cannot be started";
            return run;
        }
        const UniqueHandle process(started.hProcess);
        const UniqueHandle thread(started.hThread);
        // Generous: the run itself takes seconds, a loaded machine may stretch it.
        if (WaitForSingleObject(process.Get(), 100000) != WAIT_OBJECT_0) {
            TerminateProcess(process.Get(), 0xFFFFFFFE);
            // TerminateProcess returns before the process is gone; the second wait makes the exit
            // code final.
            WaitForSingleObject(process.Get(), INFINITE);
        }
        GetExitCodeProcess(process.Get(), &run.exitCode);
    }
    run.out = testsupport::ReadFileBytes(outPath);
    run.err = testsupport::ReadFileBytes(errPath);
    return run;
}

std::wstring WriteScenario(const testsupport::TempFolder& folder, const std::string& text, const std::wstring& name)
{
    const std::wstring path = folder.File(name);
    // Binary mode keeps the bytes as given, which the tests of byte counts and line ends need.
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (file != nullptr) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    return path;
}

}  // namespace trialhosttest
