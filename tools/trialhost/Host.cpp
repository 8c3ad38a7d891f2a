#include "Host.h"

#include <cstdio>

#include "Screen.h"

namespace trialhost {

void Console::Lines(const std::vector<std::string>& lines, const std::string& indent)
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> indented;
    for (const std::string& line : lines) indented.push_back(indent + line);
    if (GetCurrentThreadId() != m_mainThread) {
        m_deferred.insert(m_deferred.end(), indented.begin(), indented.end());
        return;
    }
    Write(indented);
}

void Console::Flush()
{
    std::lock_guard lock(m_mutex);
    Write(m_deferred);
    m_deferred.clear();
}

void Console::Write(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines) {
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
}

void Journal::Add(Stream stream, Observation seen)
{
    std::lock_guard lock(m_mutex);
    m_seen[static_cast<int>(stream)].push_back(std::move(seen));
}

std::optional<Observation> Journal::Next(Stream stream, DWORD timeoutMs, Console& console)
{
    const int s = static_cast<int>(stream);
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_read[s] < m_seen[s].size()) return m_seen[s][m_read[s]++];
        }
        if (GetTickCount64() >= deadline) return std::nullopt;
        PumpFor(10, console);
    }
}

void Journal::SkipUnread()
{
    std::lock_guard lock(m_mutex);
    for (int s = 0; s < 6; ++s) m_read[s] = m_seen[s].size();
}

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
        if (now >= deadline) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 10)),
                                  QS_ALLINPUT);
    }
}

std::optional<int32_t> PrintingHost::OpenFilter()
{
    std::lock_guard lock(m_filterMutex);
    return m_openFilter;
}

void PrintingHost::SendCommand(const char* commandName, void* hModule)
{
    SimHost::SendCommand(commandName, hModule);
    const std::string name = commandName != nullptr ? commandName : "(null)";
    std::string line = "  host command: " + name;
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
        if (m_openFilter == handle) m_openFilter.reset();
    }
    m_console.Line("  host: section filter #" + std::to_string(handle) + " stopped");
    m_journal.Add(Stream::Filters, Seen(ExpectKind::FilterStop));
}

void PrintingHost::ShowMmiMenu(const MmiMenuRecord* menu)
{
    SimHost::ShowMmiMenu(menu);
    const MenuScreen screen = ReadMenu(*menu);
    m_console.Lines(DrawMenu(screen), "  ");
    m_journal.Add(Stream::Screens, Seen(screen.isMenu ? ExpectKind::Menu : ExpectKind::List, screen.title));
}

void PrintingHost::ShowMmiEnquiry(const MmiEnquiryRecord* enquiry)
{
    SimHost::ShowMmiEnquiry(enquiry);
    m_console.Lines(DrawEnquiry(*enquiry), "  ");
    Observation seen = Seen(ExpectKind::Enquiry);
    seen.number = enquiry->answerLength;
    seen.flag = enquiry->blind != 0;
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
    m_console.Line(line);
    Observation seen = Seen(ExpectKind::Status, text);
    seen.number = status->state;
    m_journal.Add(Stream::Statuses, seen);
}

}  // namespace trialhost
