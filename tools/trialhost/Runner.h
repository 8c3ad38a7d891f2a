// Runs a scenario's steps against the loaded plug-in and the simulated tuner.
#pragma once

#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>

#include "BdaExt.h"
#include "Host.h"
#include "Scenario.h"
#include "Tuner.h"

namespace trialhost {

// The plug-in as a host holds it: its module and its three entry points.
struct Plugin {
    HMODULE module = nullptr;
    PFN_BdaExt_CreateInstanceParams create = nullptr;
    PFN_BdaExt_DestroyInstance destroy = nullptr;
    PFN_BdaExt_GetOfflineInfo getOfflineInfo = nullptr;
};

// The log as it was before this run: its size and its first bytes. The
// plug-in either adds to it or starts it afresh; this run's part begins
// where the earlier log ended, or at the start of a fresh one.
struct LogMark {
    size_t size = 0;
    std::string head;
};
LogMark MarkLog(const std::wstring& path);
size_t ThisRunStart(const std::wstring& path, const LogMark& mark);

// Writes a session as a scenario that checks it: each action as it was
// written, then an expect line for each thing that came of it.
class Recorder {
public:
    explicit Recorder(FILE* file) : m_file(file) {}
    // Before a step is done: what the last action brought is written, then
    // the step (an expect line of the session is not: the recorded ones
    // take its place).
    void Before(const Step& step, Journal& journal);
    // Behind an action with a result.
    void Answered(bool result) { m_result = result; }
    // At the end, before the instance is let go at the end of the session;
    // a note, if any, as a comment behind the last lines.
    void End(Journal& journal, const std::string& note = {});
    bool Failed() const { return m_failed; }

private:
    void WriteCame(Journal& journal);
    void Write(const std::string& line);

    FILE* m_file;
    uint64_t m_seen = 0;
    std::optional<bool> m_result;
    bool m_afterAction = false;  // an action was written, and what came of it not yet
    bool m_failed = false;
};

class Runner {
public:
    Runner(Console& console, const Plugin& plugin, SimulatedTuner& tuner, std::wstring iniPath,
           std::wstring logPath, LogMark logMark);
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;
    ~Runner();

    // Runs every step; false at the first expectation not met (told on the console).
    bool Run(const Scenario& scenario);
    // One step, as the interactive prompt runs it; false if it is an expectation not met.
    bool RunStep(const Step& step);
    // Destroys the instance if one is attached.
    void Detach();
    void SetRecorder(Recorder* recorder) { m_recorder = recorder; }
    Journal& GetJournal() { return m_journal; }
    // Some attach gave an instance.
    bool EverAttached() const { return m_everAttached; }

private:
    void Attach();
    bool Check(const Step& step);
    void Do(const Step& step);
    void SendDiseqc(const Step& step);
    void DeliverSection(const Step& step);
    void ReportDriverCalls(std::optional<uint32_t> range);
    // A key of the remote, read by the receiver's polls, and what it became.
    void PressKey(const Step& step);
    // The AP types the plug-in wrote to the receiver since the last report.
    void ReportApType();
    // What the CI component was asked since the last report.
    void ReportCiCalls();
    // After an action on the CI: the module's answers handed over, then the
    // calls the component got and what the host received, in this order.
    void AfterCiAction();
    void Pump(DWORD ms) { PumpFor(ms, m_console); }
    void Answered(const std::string& call, bool result);
    // An answer typed now is shown as '*': a blind enquiry is shown, or none.
    bool AnswerIsBlind();
    static std::string Masked(const std::string& answer);

    Console& m_console;
    const Plugin& m_plugin;
    SimulatedTuner& m_tuner;
    std::wstring m_iniPath;
    std::wstring m_logPath;
    LogMark m_logMark;
    Journal m_journal;
    PrintingHost m_host;
    Recorder* m_recorder = nullptr;
    bool m_everAttached = false;
    IBdaExtInterface* m_instance = nullptr;
    bool m_lastResult = false;
    bool m_answerInClear = false;  // the last answer was to an enquiry that is not blind
    size_t m_diseqcCallsSeen = 0;
    size_t m_apWritesSeen = 0;
    size_t m_ciCallsSeen = 0;
    uint32_t m_channels = 0;
    int m_attachments = 0;
};

// The log file's lines (texts behind their time stamps) from byte `from` on.
std::vector<std::string> LogLines(const std::wstring& path, size_t from = 0);
size_t FileSize(const std::wstring& path);


}  // namespace trialhost
