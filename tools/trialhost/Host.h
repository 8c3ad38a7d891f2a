// The trial host's side of the plug-in: its console, the journal of what it
// saw, and the host callback object that prints what it is handed.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Observation.h"
#include "sim/SimHost.h"

namespace trialhost {

// Lines to standard output, whole. What the plug-in's own threads print
// (the poll thread's commands, the CI watchdog's calls) is written when it
// happens, behind a line naming the thread and the time into the step. What
// the simulated CI component hands over on its delivery thread waits until
// the thread that runs the scenario flushes, so that it stands behind the
// action and the calls that caused it.
class Console {
public:
    Console() : m_mainThread(GetCurrentThreadId()), m_stepStart(GetTickCount64()) {}

    void Line(const std::string& text) { Lines({text}, ""); }
    void Lines(const std::vector<std::string>& lines, const std::string& indent);
    // What the CI component's delivery thread brings: held for the flush.
    void Later(const std::vector<std::string>& lines, const std::string& indent);
    // Lines that another thread caused at `tick`, written now behind their mark.
    void FromThread(DWORD thread, ULONGLONG tick, const std::vector<std::string>& lines);
    // On the scenario's thread: prints what the delivery thread left, and
    // lets the idle work run (what the runner looks for between actions).
    void Flush();
    void SetIdleWork(std::function<void()> work) { m_idle = std::move(work); }
    // What a thread other than the scenario's is called in the marks.
    void SetThreadNamer(std::function<std::string(DWORD)> namer);
    // A step begins: times are told from here.
    void StepBegins() { m_stepStart = GetTickCount64(); }
    bool OnMainThread() const { return GetCurrentThreadId() == m_mainThread; }

private:
    void Write(const std::vector<std::string>& lines);
    std::string Mark(DWORD thread, ULONGLONG tick) const;

    const DWORD m_mainThread;
    std::atomic<ULONGLONG> m_stepStart;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_deferred;
    std::function<void()> m_idle;
    std::function<std::string(DWORD)> m_namer;  // guarded by m_mutex
    bool m_inIdle = false;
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
    // The first unread observation of any stream that is there or comes
    // within timeoutMs; none if nothing comes.
    std::optional<Observation> AnyWithin(DWORD timeoutMs, Console& console);
    // An action begins: what came before it is not looked at any more.
    void SkipUnread();
    // Every observation, read or not, that came after the one numbered
    // `after`, in the order they came; and the number of the last.
    std::vector<Observation> Since(uint64_t after);
    uint64_t Last();

private:
    std::optional<Observation> FirstUnreadLocked();

    std::mutex m_mutex;
    std::vector<Observation> m_seen[kStreams];
    size_t m_read[kStreams] = {};
    uint64_t m_count = 0;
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
    // The last screen the host was shown (menu, list or enquiry), if any.
    std::optional<Observation> Shown();

    void SendCommand(const char* commandName, void* hModule) override;
    int32_t StartSectionFilter(uint16_t pmtPid, uint16_t programNumber) override;
    void StopSectionFilter(int32_t handle) override;
    void ShowMmiMenu(const MmiMenuRecord* menu) override;
    void ShowMmiEnquiry(const MmiEnquiryRecord* enquiry) override;
    void OnCiStatus(const CiStatusRecord* status) override;

private:
    void Showing(const Observation& screen);

    Console& m_console;
    Journal& m_journal;
    HMODULE m_plugin = nullptr;
    std::mutex m_filterMutex;  // guards the two below
    std::optional<int32_t> m_openFilter;
    std::optional<Observation> m_shown;
};

}  // namespace trialhost
