/*
 * Carries what the plug-in does to the host into two places: the console, for a person, and the
 * journal, for the code that waits on it. PrintingHost's callbacks pass each call to SimHost,
 * print it, then add an Observation. The scenario's thread waits in Journal::Next or AnyWithin,
 * which call PumpFor; that serves window messages and flushes the console, so deferred lines
 * appear during the wait. Console and Journal each guard their lists with a mutex of their own, as
 * callbacks may arrive on other threads.
 */
#include "Host.h"

#include <algorithm>
#include <cstdio>

#include "ConsoleOutput.h"
#include "Interruption.h"
#include "Screen.h"

namespace trialhost {

void Console::Lines(const std::vector<std::string>& lines, const std::string& indent)
{
    std::vector<std::string> indented;
    for (const std::string& line : lines) indented.push_back(indent + line);
    // Must come before the lock: FromThread and Mark take m_mutex themselves, and a std::mutex
    // cannot be locked twice by one thread.
    if (!OnMainThread()) {
        FromThread(GetCurrentThreadId(), GetTickCount64(), indented);
        return;
    }
    std::lock_guard lock(m_mutex);
    Write(indented);
}

void Console::Later(const std::vector<std::string>& lines, const std::string& indent)
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> indented;
    for (const std::string& line : lines) indented.push_back(indent + line);
    // Off the scenario's thread the lines are kept until Flush; on it there is nothing to wait for
    // and they are written at once.
    if (!OnMainThread()) {
        m_deferred.insert(m_deferred.end(), indented.begin(), indented.end());
        return;
    }
    Write(indented);
}

void Console::SetThreadNamer(std::function<std::string(DWORD)> namer)
{
    std::lock_guard lock(m_mutex);
    m_namer = std::move(namer);
}

std::string Console::Mark(DWORD thread, ULONGLONG tick) const
{
    // The namer is copied under the lock and called outside it, so it may print or take locks of
    // its own without a deadlock.
    std::function<std::string(DWORD)> namer;
    {
        std::lock_guard lock(m_mutex);
        namer = m_namer;
    }
    const ULONGLONG start = m_stepStart.load();
    // A tick from before the step began counts as 0, since the unsigned difference would wrap:
    // start 1000 and tick 990 give 0, tick 1250 gives 250.
    const ULONGLONG into = tick > start ? tick - start : 0;
    const std::string name = namer ? namer(thread) : "thread";
    return "  (" + name + " " + std::to_string(thread) + ", " + std::to_string(into) + " ms into the step)";
}

void Console::FromThread(DWORD thread, ULONGLONG tick, const std::vector<std::string>& lines)
{
    // Named before the lock: naming may ask the simulations.
    std::vector<std::string> marked = {Mark(thread, tick)};
    marked.insert(marked.end(), lines.begin(), lines.end());
    std::lock_guard lock(m_mutex);
    Write(marked);
}

void Console::Flush()
{
    // The idle work first: a call that the plug-in's thread made stands
    // before what the component answered to it. It may print, and pumps
    // nothing: it is not entered twice.
    if (m_idle && !m_inIdle && OnMainThread()) {
        m_inIdle = true;
        m_idle();
        m_inIdle = false;
    }
    // Locked only after the idle work, whose own printing needs this mutex.
    std::lock_guard lock(m_mutex);
    Write(m_deferred);
    m_deferred.clear();
}

// The caller holds m_mutex. The lines go out as one text, so those of another thread cannot fall
// between them.
void Console::Write(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    if (!text.empty()) Print(stdout, text);
}

void Journal::Add(Stream stream, Observation seen)
{
    std::lock_guard lock(m_mutex);
    // One count runs across the streams and starts at 1, so Since(0) returns everything. As it is
    // taken under the lock, the numbers within a stream always rise.
    seen.order = ++m_count;
    m_seen[static_cast<int>(stream)].push_back(std::move(seen));
}

std::optional<Observation> Journal::Next(Stream stream, DWORD timeoutMs, Console& console)
{
    const int s = static_cast<int>(stream);
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        {
            // The lock ends with this block. PumpFor below may dispatch a call that ends in Add,
            // which needs the same mutex.
            std::lock_guard lock(m_mutex);
            if (m_read[s] < m_seen[s].size()) return m_seen[s][m_read[s]++];
        }
        // Tested after the look, so a timeout of 0 still finds what is already there.
        if (GetTickCount64() >= deadline || Interrupted()) return std::nullopt;
        PumpFor(10, console);
    }
}

// The caller holds m_mutex. Comparing the first unread entry of each stream is enough, because
// each stream is in order. With heads numbered 7 and 5, number 5 is returned and its stream alone
// moves on; 7 stays unread.
std::optional<Observation> Journal::FirstUnreadLocked()
{
    std::optional<Observation> first;
    int from = -1;
    for (int s = 0; s < kStreams; ++s)
        if (m_read[s] < m_seen[s].size() && (!first || m_seen[s][m_read[s]].order < first->order)) {
            first = m_seen[s][m_read[s]];
            from = s;
        }
    if (from >= 0) ++m_read[from];
    return first;
}

std::optional<Observation> Journal::AnyWithin(DWORD timeoutMs, Console& console)
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (std::optional<Observation> first = FirstUnreadLocked()) return first;
        }
        if (GetTickCount64() >= deadline || Interrupted()) return std::nullopt;
        PumpFor(10, console);
    }
}

void Journal::SkipUnread()
{
    std::lock_guard lock(m_mutex);
    // Only the read positions move; the entries stay for Since.
    for (int s = 0; s < kStreams; ++s) m_read[s] = m_seen[s].size();
}

std::vector<Observation> Journal::Since(uint64_t after)
{
    std::lock_guard lock(m_mutex);
    std::vector<Observation> seen;
    for (int s = 0; s < kStreams; ++s)
        for (const Observation& o : m_seen[s])
            if (o.order > after) seen.push_back(o);
    // The streams were gathered one after another, so the sort restores the order across them: 3,
    // 5 and 4, 6 after 4 give 5, 6.
    std::sort(seen.begin(), seen.end(), [](const Observation& a, const Observation& b) { return a.order < b.order; });
    return seen;
}

uint64_t Journal::Last()
{
    std::lock_guard lock(m_mutex);
    return m_count;
}

// Even with `ms` 0 it serves the waiting messages and flushes once before it returns.
void PumpFor(DWORD ms, Console& console)
{
    const ULONGLONG deadline = GetTickCount64() + ms;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        console.Flush();
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline || Interrupted()) return;
        // Wakes early for a message, but sleeps 10 ms at most, since a deferred line or an
        // interruption need not bring one. With 50 ms left it waits 10, with 4 left it waits 4.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 10)),
                                  QS_ALLINPUT);
    }
}

std::optional<int32_t> PrintingHost::OpenFilter()
{
    std::lock_guard lock(m_filterMutex);
    return m_openFilter;
}

std::optional<Observation> PrintingHost::Shown()
{
    std::lock_guard lock(m_filterMutex);
    return m_shown;
}

void PrintingHost::Showing(const Observation& screen)
{
    std::lock_guard lock(m_filterMutex);
    m_shown = screen;
}

void PrintingHost::SendCommand(const char* commandName, void* hModule)
{
    SimHost::SendCommand(commandName, hModule);
    const std::string name = commandName != nullptr ? commandName : "(null)";
    std::string line = "  host command: " + name;
    // Until SetPluginModule is called m_plugin is null, and any module handle but null gets the
    // remark.
    if (hModule != m_plugin) {
        char text[64];
        std::snprintf(text, sizeof(text), " (from module %p, not the plug-in's)", hModule);
        line += text;
    }
    m_console.Line(line);
    m_journal.Add(Stream::Commands, Seen(ExpectKind::Command, name));
}

int32_t PrintingHost::StartSectionFilter(uint16_t pmtPid, uint16_t programNumber)
{
    const int32_t handle = SimHost::StartSectionFilter(pmtPid, programNumber);
    {
        std::lock_guard lock(m_filterMutex);
        // Set before the journal entry below, so that whoever reads the start from the journal
        // already finds the handle in OpenFilter.
        m_openFilter = handle;
    }
    char text[128];
    std::snprintf(text, sizeof(text), "  host: section filter #%d started on PID 0x%04X for service 0x%04X", handle,
                  pmtPid, programNumber);
    m_console.Line(text);
    Observation seen = Seen(ExpectKind::Filter);
    seen.serviceId = programNumber;
    seen.pmtPid = pmtPid;
    m_journal.Add(Stream::Filters, seen);
    return handle;
}

void PrintingHost::StopSectionFilter(int32_t handle)
{
    SimHost::StopSectionFilter(handle);
    {
        std::lock_guard lock(m_filterMutex);
        // Stopping an older filter leaves a newer one open: after starts #1 and #2, stopping #1
        // keeps #2.
        if (m_openFilter == handle) m_openFilter.reset();
    }
    m_console.Line("  host: section filter #" + std::to_string(handle) + " stopped");
    m_journal.Add(Stream::Filters, Seen(ExpectKind::FilterStop));
}

void PrintingHost::ShowMmiMenu(const MmiMenuRecord* menu)
{
    SimHost::ShowMmiMenu(menu);
    const MenuScreen screen = ReadMenu(*menu);
    m_console.Later(DrawMenu(screen), "  ");
    Observation seen = Seen(screen.isMenu ? ExpectKind::Menu : ExpectKind::List, screen.title);
    seen.items = screen.items;
    // Stored before Add for the same reason as the open filter: a reader woken by the entry finds
    // this screen in Shown.
    Showing(seen);
    m_journal.Add(Stream::Screens, seen);
}

void PrintingHost::ShowMmiEnquiry(const MmiEnquiryRecord* enquiry)
{
    SimHost::ShowMmiEnquiry(enquiry);
    m_console.Later(DrawEnquiry(*enquiry), "  ");
    Observation seen = Seen(ExpectKind::Enquiry);
    seen.number = enquiry->answerLength;
    // `blind` is a number in the record; any value but 0 sets the flag.
    seen.flag = enquiry->blind != 0;
    Showing(seen);
    m_journal.Add(Stream::Screens, seen);
}

void PrintingHost::OnCiStatus(const CiStatusRecord* status)
{
    SimHost::OnCiStatus(status);
    const std::string text = Utf8(status->text, 256);
    std::string line = "  CI status: state " + std::to_string(status->state);
    if (status->state == 2) line += " (module initialised)";
    line += ", param " + std::to_string(status->param);
    if (!text.empty()) line += ", \"" + text + "\"";
    if (status->cbSize == 0) line += " (an empty record: no status has come from the module yet)";
    std::vector<std::string> lines = {line};
    if (status->state != 2 && !text.empty())
        lines.push_back("  (the text is the status before's: for a module removed or inserted the plug-in changes "
                        "the state alone)");
    m_console.Later(lines, "");
    // The journal gets the bare text and numbers, without the remarks added for the console.
    Observation seen = Seen(ExpectKind::Status, text);
    seen.number = status->state;
    seen.param = status->param;
    m_journal.Add(Stream::Statuses, seen);
}

}  // namespace trialhost
