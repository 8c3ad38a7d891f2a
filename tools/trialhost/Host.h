// The trial host's side of the plug-in: its console, the journal of what it
// saw, and the host callback object that prints what it is handed.
#pragma once

#include <windows.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Observation.h"
#include "sim/SimHost.h"

namespace trialhost {

// Lines to standard output, whole. What other threads print waits until
// the thread that runs the scenario flushes, so that what the host receives
// on those threads stands behind the action and the calls that caused it.
class Console {
public:
    Console() : m_mainThread(GetCurrentThreadId()) {}

    void Line(const std::string& text) { Lines({text}, ""); }
    void Lines(const std::vector<std::string>& lines, const std::string& indent);
    // On the scenario's thread: prints what other threads left.
    void Flush();

private:
    void Write(const std::vector<std::string>& lines);

    const DWORD m_mainThread;
    std::mutex m_mutex;
    std::vector<std::string> m_deferred;
};

// Everything observed, by stream; `expect` reads each stream in order,
// from what came since the last action began.
class Journal {
public:
    void Add(Stream stream, Observation seen);
    // The next unread observation of the stream, waiting up to timeoutMs
    // (window messages of this thread are served meanwhile, and the console
    // flushed).
    std::optional<Observation> Next(Stream stream, DWORD timeoutMs, Console& console);
    // An action begins: what came before it is not looked at any more.
    void SkipUnread();

private:
    std::mutex m_mutex;
    std::vector<Observation> m_seen[6];
    size_t m_read[6] = {};
};

// Serves this thread's window messages for `ms` milliseconds (an apartment
// thread must, while other threads call into objects that live on it), and
// prints what other threads left on the console meanwhile.
void PumpFor(DWORD ms, Console& console);

// The recording host of the simulations, printing each call as a person
// wants to read it and noting it in the journal.
class PrintingHost : public sim::SimHost {
public:
    PrintingHost(Console& console, Journal& journal) : m_console(console), m_journal(journal) {}

    void SetPluginModule(HMODULE module) { m_plugin = module; }
    // The section filter that runs, if any: the host delivers sections to it.
    std::optional<int32_t> OpenFilter();

    void SendCommand(const char* commandName, void* hModule) override;
    int32_t StartSectionFilter(uint16_t pmtPid, uint16_t programNumber) override;
    void StopSectionFilter(int32_t handle) override;
    void ShowMmiMenu(const MmiMenuRecord* menu) override;
    void ShowMmiEnquiry(const MmiEnquiryRecord* enquiry) override;
    void OnCiStatus(const CiStatusRecord* status) override;

private:
    Console& m_console;
    Journal& m_journal;
    HMODULE m_plugin = nullptr;
    std::mutex m_filterMutex;
    std::optional<int32_t> m_openFilter;
};

}  // namespace trialhost
