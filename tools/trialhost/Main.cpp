// trialhost.exe: loads BDA_Kelvora.dll as a host does and drives it against
// a simulated tuner, by a scenario script, the built-in walk through
// everything the plug-in does, or actions typed at a prompt. This file holds
// the order of a run; what each step does is in the files it names.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Arguments.h"
#include "ConsoleOutput.h"
#include "DefaultScenario.h"
#include "Files.h"
#include "Interruption.h"
#include "PluginLoad.h"
#include "Prompt.h"
#include "Runner.h"
#include "Scenario.h"
#include "Tuner.h"
#include "WorkFolderLock.h"

using namespace trialhost;

namespace {

// A fault that nothing handles, in the plug-in or here, on any thread, ends
// the run with its own exit status: under Wine the debugger would take it
// and end the process with 0, and a check would pass that never finished.
LONG WINAPI EndOnUnhandledFault(EXCEPTION_POINTERS* info)
{
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    std::fprintf(stderr, "trialhost: the run crashed: exception 0x%08lx at %p on thread %lu\n",
                 static_cast<unsigned long>(record->ExceptionCode), record->ExceptionAddress,
                 static_cast<unsigned long>(GetCurrentThreadId()));
    std::fflush(stdout);
    std::fflush(stderr);
    RestoreOutputCodePage();
    TerminateProcess(GetCurrentProcess(), kCrashed);
    return EXCEPTION_EXECUTE_HANDLER;
}

// Keeps COM initialised on the current thread for as long as the object lives. A copy would
// uninitialise a second time, so copying is deleted.
class ComThread {
public:
    // A single-threaded apartment receives calls from other threads through window messages, which
    // is why the waits on this thread have to serve them.
    ComThread() : m_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ComThread(const ComThread&) = delete;
    ComThread& operator=(const ComThread&) = delete;
    ~ComThread()
    {
        // Each successful initialisation, S_FALSE included, needs one matching CoUninitialize. A
        // failed one must have none.
        if (SUCCEEDED(m_result)) CoUninitialize();
    }
    HRESULT Result() const { return m_result; }

private:
    HRESULT m_result;
};

int Refuse(int exit, const std::string& message)
{
    Print(stderr, "trialhost: " + message + "\n");
    return exit;
}

std::string Hex(const void* bytes, size_t size)
{
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        char two[4];
        std::snprintf(two, sizeof(two), " %02X", static_cast<const unsigned char*>(bytes)[i]);
        text += two;
    }
    return text;
}

// "process 1234, started 10:31:05, trialhost.exe --interactive": what the
// work folder's lock tells another run of this one.
std::string ThisRun()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    char head[96];
    std::snprintf(head, sizeof(head), "process %lu, started %02u:%02u:%02u: ",
                  static_cast<unsigned long>(GetCurrentProcessId()), now.wHour, now.wMinute, now.wSecond);
    return head + Printable(Narrow(GetCommandLineW()), 300);
}

std::string Joined(const std::vector<int>& numbers)
{
    std::string text;
    for (size_t i = 0; i < numbers.size(); ++i)
        text += (i == 0 ? "" : i + 1 == numbers.size() ? " and " : ", ") + std::to_string(numbers[i]);
    return text;
}

// The run's last word on itself.
std::string HowItEnded(bool interactive, bool met, bool interrupted, const SessionOutcome& session)
{
    if (interrupted)
        return std::string(interactive ? "session" : "scenario") + " interrupted (" + InterruptionName() +
               "): the instance was detached";
    if (!interactive) return met ? "scenario done" : "scenario stopped: an expectation was not met";
    const std::string how = session.end == SessionEnd::Quit ? "session ended (quit)" : "session ended (end of input)";
    const size_t unmet = session.unmet.size();
    if (unmet == 0) return how;
    return how + ": " + std::to_string(unmet) + (unmet == 1 ? " expectation" : " expectations") +
           " not met, at input line" + (unmet == 1 ? " " : "s ") + Joined(session.unmet) +
           "; the session went on past " + (unmet == 1 ? "it" : "them");
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    SetUnhandledExceptionFilter(&EndOnUnhandledFault);
    // Ctrl-C ends the run as `quit` does: before the run begins, it ends
    // it before its first step.
    CatchInterruptions();
    const Utf8Console utf8;
    Options options;
    if (const std::optional<int> exit = ReadArguments(argc, argv, options)) return *exit;
    const ModelInfo& modelInfo = Describe(options.model);
    ParseOptions parseOptions;
    parseOptions.hasRemote = modelInfo.hasRemote;
    parseOptions.model = modelInfo.option;

    // The whole script is read first: a bad line stops the run before anything is done.
    std::string script = kDefaultScenario;
    std::string scriptName = "built-in scenario";
    ParseOutcome parsed;
    if (options.interactive) {
        scriptName = "interactive";
    } else {
        if (!options.scenarioPath.empty()) {
            script.clear();
            scriptName = Narrow(options.scenarioPath);
            std::string reason;
            if (!ReadText(options.scenarioPath, script, reason))
                return Refuse(kBadInput, "cannot read the scenario " + Printable(scriptName) + ": " + reason);
        }
        // The built-in walk is for every model: on one without a remote its
        // keys are told to have nowhere to go. A script of one's own that
        // presses keys needs the Z889.
        ParseOptions scriptOptions = parseOptions;
        if (options.scenarioPath.empty()) scriptOptions.hasRemote = true;
        parsed = ParseScenario(script, scriptOptions);
        if (parsed.error) {
            Print(stderr, Describe(*parsed.error, scriptName) + "\n");
            return kBadInput;
        }
    }

    std::wstring dllPath = options.dllPath;
    if (dllPath.empty()) {
        wchar_t exe[MAX_PATH];
        GetModuleFileNameW(nullptr, exe, MAX_PATH);
        dllPath = Folder(exe) + L"BDA_Kelvora.dll";
    }
    dllPath = FullPath(dllPath);
    std::wstring work = FullPath(options.work);
    if (work.back() != L'\\') work += L'\\';
    const std::wstring iniPath = work + L"host.ini";
    const std::wstring logPath = work + L"Logs\\BDA_Kelvora.log";

    ComThread com;
    if (FAILED(com.Result())) return Refuse(kNoSetUp, "COM cannot be initialised");
    Plugin plugin;
    if (!LoadPlugin(dllPath, plugin)) return kNoSetUp;

    // The work folder: made, held against a second run, host.ini written.
    const std::string useWork = options.workGiven ? "" : "; name a folder that can be written with --work";
    std::string reason;
    if (!MakeFolders(work.substr(0, work.size() - 1), reason))
        return Refuse(kNoSetUp, "cannot write " + Narrow(iniPath) + ": " + reason + useWork);
    WorkFolderLock lock;
    if (!lock.Take(work, ThisRun(), reason)) return Refuse(kNoSetUp, reason);
    // Closed on every way out; at the end its closing is checked. A record
    // that cannot be written is a bad argument, told before anything runs;
    // it is made only once the folder is this run's, so that a run refused
    // empties no other run's record.
    std::unique_ptr<FILE, int (*)(FILE*)> recordOwner(nullptr, &std::fclose);
    if (!options.recordPath.empty() && !OpenForWriting(options.recordPath, recordOwner, reason))
        return Refuse(kBadInput, "cannot write the record " + Printable(Narrow(options.recordPath)) + ": " + reason);
    FILE* const recordFile = recordOwner.get();
    if (!WriteIni(iniPath, options.detailLog, reason))
        return Refuse(kNoSetUp, "cannot write " + Narrow(iniPath) + ": " + reason + useWork);
    const LogMark logMark = MarkLog(logPath);

    SimulatedTuner tuner(options.model);
    std::string error;
    if (!tuner.Build(error)) return Refuse(kNoSetUp, "the simulated tuner cannot be built: " + error);

    Console console;
    console.Line("Kelvora trial host " TRIALHOST_VERSION);
    console.Line("  plug-in   " + Narrow(dllPath) + " (file version " + FileVersion(dllPath) + ")");
    BdaExtOfflineInfo info{};
    const bool infoOk = plugin.getOfflineInfo(nullptr, &info);
    console.Line(std::string("  BdaExt_GetOfflineInfo -> ") + (infoOk ? "true" : "false") + ":" +
                 Hex(&info, sizeof(info)));
    console.Line(std::string("  model     ") + tuner.Info().option + ": " + tuner.Info().description);
    std::string order;
    for (const std::string& name : tuner.GraphOrder()) order += (order.empty() ? "\"" : ", \"") + name + "\"";
    console.Line("  graph     " + order + " (the Filter Graph Manager's order)");
    console.Line("  INI file  " + Narrow(iniPath) + (options.detailLog ? " (logging on, detail log on)" : " (logging on)"));
    if (options.interactive)
        console.Line("  scenario  typed at the prompt: `help` lists the actions, `quit` ends");
    else
        console.Line("  scenario  " + scriptName + ", " + std::to_string(parsed.scenario.steps.size()) + " steps");
    if (recordFile != nullptr) console.Line("  record    " + Narrow(options.recordPath));
    console.Line("");

    bool met = true;
    SessionOutcome session;
    bool attached = false;
    bool recorded = true;
    bool interrupted = false;
    {
        Recorder recorder(recordFile);
        Runner runner(console, plugin, tuner, iniPath, logPath, logMark);
        if (recordFile != nullptr) {
            const std::string head = "# Recorded by trialhost --model " + std::string(modelInfo.option) +
                                     (options.interactive ? " --interactive" : " --scenario " + scriptName) + "\n";
            recorded = std::fputs(head.c_str(), recordFile) >= 0;
            runner.SetRecorder(&recorder);
        }
        if (options.interactive) {
            session = RunInteractive(runner, console, parseOptions);
            met = session.unmet.empty();
        } else {
            met = runner.Run(parsed.scenario);
        }
        // A Ctrl-C that comes later, while the instance is let go, changes nothing.
        interrupted = Interrupted();
        // What destruction at the end does is not part of the record.
        if (recordFile != nullptr)
            recorder.End(runner.GetJournal(), interrupted ? std::string("Interrupted here (") + InterruptionName() +
                                                                "); the instance was then detached."
                                                          : "");
        runner.SetRecorder(nullptr);
        if (interrupted) console.Line(std::string("  (") + InterruptionName() + ": the instance is detached)");
        runner.Detach();
        attached = runner.EverAttached();
        recorded = recorded && !recorder.Failed();
    }
    if (recordFile != nullptr && std::fclose(recordOwner.release()) != 0) recorded = false;
    InterruptionHandled();

    console.Line("");
    if (!attached) {
        // Whatever the log holds is an earlier run's.
        const std::string what = options.interactive ? "session" : "scenario";
        console.Line(interrupted ? what + " interrupted (" + InterruptionName() + ")"
                                 : what + " stopped: the plug-in was never attached (no instance was created)");
        Print(stderr, "trialhost: the plug-in was never attached\n");
        return interrupted ? kInterruptedExit : kNoSetUp;
    }
    console.Line(HowItEnded(options.interactive, met, interrupted, session));
    if (recordFile != nullptr)
        console.Line(recorded ? "recorded: " + Narrow(options.recordPath) + " (replay it with --scenario)"
                              : "the record " + Narrow(options.recordPath) + " could not be written whole");
    const std::vector<std::string> lines = LogLines(logPath, ThisRunStart(logPath, logMark));
    constexpr size_t kTail = 12;
    if (lines.empty()) {
        console.Line("log of this run: none: the plug-in's logging failed: " + NoLogReason(logPath));
    } else {
        console.Line("log of this run: " + Narrow(logPath) + " (" + std::to_string(lines.size()) +
                     " lines), the last " + std::to_string(std::min(kTail, lines.size())) + ":");
        for (size_t i = lines.size() > kTail ? lines.size() - kTail : 0; i < lines.size(); ++i)
            console.Line("  " + lines[i]);
    }
    if (interrupted) return kInterruptedExit;
    if (!recorded) return kNoSetUp;
    return met ? kOk : kNotMet;
}
