// Runs a scenario's steps against the loaded plug-in and the simulated tuner.
#pragma once

#include <windows.h>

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

class Runner {
public:
    Runner(Console& console, const Plugin& plugin, SimulatedTuner& tuner, std::wstring iniPath,
           std::wstring logPath);
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;
    ~Runner();

    // Runs every step; false at the first expectation not met (told on the console).
    bool Run(const Scenario& scenario);
    // Destroys the instance if one is attached.
    void Detach();

private:
    void Attach();
    bool Check(const Step& step);
    void Do(const Step& step);
    void SendDiseqc(const Step& step);
    void DeliverSection(const Step& step);
    void ReportDriverCalls();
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

    Console& m_console;
    const Plugin& m_plugin;
    SimulatedTuner& m_tuner;
    std::wstring m_iniPath;
    std::wstring m_logPath;
    Journal m_journal;
    PrintingHost m_host;
    IBdaExtInterface* m_instance = nullptr;
    bool m_lastResult = false;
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
