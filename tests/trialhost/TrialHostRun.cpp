/*
 * Runs trialhost.exe as a child process and hands its exit code and output to the tests. Every run
 * goes through Start, which builds the command line and redirects the output to two files in the
 * test's folder, and through Finished, which waits, ends a run that hangs and reads the files. The
 * Run functions do both in one call, while StartedTrialHost keeps the process between them, so
 * that a test can watch its output or kill it.
 */
#include "TrialHostRun.h"

#include <algorithm>
#include <cstdio>

#include "base/UniqueHandle.h"
#include "support/LogCapture.h"

namespace trialhosttest {

namespace {

// Quoted for the command line: a backslash before the closing quote is doubled.
std::wstring Quote(const std::wstring& arg)
{
    std::wstring quoted = L"\"" + arg;
    for (size_t i = arg.size(); i > 0 && arg[i - 1] == L'\\'; --i) quoted += L'\\';
    return quoted + L"\"";
}

std::wstring BesideThisProgram(const std::wstring& name)
{
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path = exe;
    // Keeps the last backslash. Without one, npos + 1 wraps to 0 and the name is returned alone.
    return path.substr(0, path.find_last_of(L'\\') + 1) + name;
}

// The handle must be inheritable or the child could not write through it. Shared reading lets a
// test look at the file during the run, and CREATE_ALWAYS empties what an earlier run left.
HANDLE InheritableFile(const std::wstring& path)
{
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

}  // namespace

// A last line without a line end counts, while a line end at the very end adds no empty line:
// "a\r\n\nb" gives a, an empty line and b.
std::vector<std::string> Outcome::OutLines() const
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

std::wstring WorkFolder(const testsupport::TempFolder& work) { return work.File(L"work"); }

namespace {

// Starts trialhost.exe with its output to the two files and, if given, its
// input from `inPath`; an invalid handle if it cannot be started.
UniqueHandle Start(const std::vector<std::wstring>& args, const testsupport::TempFolder& work,
                   const std::wstring& outPath, const std::wstring& errPath, const std::wstring& inPath,
                   bool defaultWork = false)
{
    std::wstring command = Quote(BesideThisProgram(L"trialhost.exe"));
    // The test's own --work takes precedence. With defaultWork none is added, and the child starts
    // in the test's folder instead.
    if (!defaultWork && std::find(args.begin(), args.end(), L"--work") == args.end())
        command += L" --work " + Quote(WorkFolder(work));
    for (const std::wstring& arg : args) command += L" " + Quote(arg);
    const UniqueHandle out(InheritableFile(outPath));
    const UniqueHandle err(InheritableFile(errPath));
    UniqueHandle in;
    if (!inPath.empty()) {
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        in.Reset(CreateFileW(inPath.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inPath.empty() ? GetStdHandle(STD_INPUT_HANDLE) : in.Get();
    startup.hStdOutput = out.Get();
    startup.hStdError = err.Get();
    PROCESS_INFORMATION started{};
    // CreateProcessW may write to the command line, so it gets the string's own buffer. Handle
    // inheritance must be on for the redirected files to reach the child.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        defaultWork ? work.Path().c_str() : nullptr, &startup, &started))
        return UniqueHandle();
    const UniqueHandle thread(started.hThread);
    return UniqueHandle(started.hProcess);
}

Outcome Finished(UniqueHandle& process, const std::wstring& outPath, const std::wstring& errPath)
{
    Outcome run;
    if (!process) {
        run.exitCode = 0xFFFFFFFF;
        run.err = "trialhost.exe cannot be started";
        return run;
    }
    // Generous: the run itself takes seconds, a loaded machine may stretch it.
    if (WaitForSingleObject(process.Get(), 100000) != WAIT_OBJECT_0) {
        // The codes tell the outcomes apart: 0xFFFFFFFF for not started, 0xFFFFFFFE for timed out
        // and 0xFFFFFFFD for Kill. Termination is asynchronous, hence the second wait before the
        // code and the files are read.
        TerminateProcess(process.Get(), 0xFFFFFFFE);
        WaitForSingleObject(process.Get(), 10000);
    }
    GetExitCodeProcess(process.Get(), &run.exitCode);
    process.Reset();
    run.out = testsupport::ReadFileBytes(outPath);
    run.err = testsupport::ReadFileBytes(errPath);
    return run;
}

}  // namespace

Outcome RunTrialHost(const std::vector<std::wstring>& args, const testsupport::TempFolder& work,
                     const std::optional<std::string>& input)
{
    const std::wstring outPath = work.File(L"stdout.txt");
    const std::wstring errPath = work.File(L"stderr.txt");
    // The input file must exist before Start, which only opens it. An empty input still makes a
    // file, while no input leaves the child the test program's own standard input.
    const std::wstring inPath = input ? WriteScenario(work, *input, L"stdin.txt") : L"";
    UniqueHandle process = Start(args, work, outPath, errPath, inPath);
    return Finished(process, outPath, errPath);
}

Outcome RunTrialHostInDefaultWork(const std::vector<std::wstring>& args, const testsupport::TempFolder& work)
{
    const std::wstring outPath = work.File(L"stdout.txt");
    const std::wstring errPath = work.File(L"stderr.txt");
    UniqueHandle process = Start(args, work, outPath, errPath, L"", true);
    return Finished(process, outPath, errPath);
}

// The name sets the output files, so runs that share a folder need different names.
StartedTrialHost::StartedTrialHost(const std::vector<std::wstring>& args, const testsupport::TempFolder& work,
                                   const std::wstring& name)
    : m_outPath(work.File(name + L".out")), m_errPath(work.File(name + L".err"))
{
    m_process = Start(args, work, m_outPath, m_errPath, L"");
}

std::string StartedTrialHost::OutSoFar() const { return testsupport::ReadFileBytes(m_outPath); }

bool StartedTrialHost::WaitFor(const std::string& text) const
{
    // 6000 rounds of 10 ms give at least a minute. The wait on the process also serves as the
    // pause between looks.
    for (int i = 0; i < 6000 && m_process; ++i) {
        if (OutSoFar().find(text) != std::string::npos) return true;
        // Looks once more after the exit, for text written since the look above.
        if (WaitForSingleObject(m_process.Get(), 10) == WAIT_OBJECT_0)
            return OutSoFar().find(text) != std::string::npos;
    }
    return false;
}

Outcome StartedTrialHost::Finish() { return Finished(m_process, m_outPath, m_errPath); }

// Keeps the handle, so Finish can still collect the output and the exit code afterwards.
void StartedTrialHost::Kill()
{
    if (!m_process) return;
    TerminateProcess(m_process.Get(), 0xFFFFFFFD);
    WaitForSingleObject(m_process.Get(), 10000);
}

std::wstring WriteScenario(const testsupport::TempFolder& folder, const std::string& text, const std::wstring& name)
{
    const std::wstring path = folder.File(name);
    // Binary mode, so that line ends and control bytes reach the program exactly as the test wrote
    // them.
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (file != nullptr) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    return path;
}

}  // namespace trialhosttest
