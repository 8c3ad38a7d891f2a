/*
 * Records what reaches the host, so that a test can look at it afterwards. Each callback appends
 * to the list for its kind, and the getters return copies of those lists. One mutex guards all
 * state, so a test may walk a returned list while other threads go on recording. Nothing is
 * removed, so a list covers the host's whole life.
 */
#include "sim/SimHost.h"

namespace sim {

void SimHost::SetNextFilterHandle(int32_t handle)
{
    std::lock_guard lock(m_mutex);
    m_nextHandle = handle;
}

std::vector<std::string> SimHost::Commands() const
{
    std::lock_guard lock(m_mutex);
    return m_commands;
}

std::vector<SimHost::SectionFilterCall> SimHost::SectionFilterCalls() const
{
    std::lock_guard lock(m_mutex);
    return m_filterCalls;
}

std::vector<MmiMenuRecord> SimHost::Menus() const
{
    std::lock_guard lock(m_mutex);
    return m_menus;
}

std::vector<MmiEnquiryRecord> SimHost::Enquiries() const
{
    std::lock_guard lock(m_mutex);
    return m_enquiries;
}

std::vector<CiStatusRecord> SimHost::Statuses() const
{
    std::lock_guard lock(m_mutex);
    return m_statuses;
}

void* SimHost::LastModuleHandle() const
{
    std::lock_guard lock(m_mutex);
    return m_lastModule;
}

void SimHost::SendCommand(const char* commandName, void* hModule)
{
    std::lock_guard lock(m_mutex);
    // A null name is stored as an empty text, because std::string cannot be built from null.
    m_commands.emplace_back(commandName != nullptr ? commandName : "");
    m_lastModule = hModule;
}

int32_t SimHost::StartSectionFilter(uint16_t pmtPid, uint16_t programNumber)
{
    std::lock_guard lock(m_mutex);
    // After SetNextFilterHandle(7), two starts return 7 and 8.
    const int32_t handle = m_nextHandle++;
    m_filterCalls.push_back({true, pmtPid, programNumber, handle});
    return handle;
}

void SimHost::StopSectionFilter(int32_t handle)
{
    std::lock_guard lock(m_mutex);
    // The handle is not checked against earlier starts; a stop carries no PID or program, so both
    // are 0.
    m_filterCalls.push_back({false, 0, 0, handle});
}

void SimHost::ShowMmiMenu(const MmiMenuRecord* menu)
{
    std::lock_guard lock(m_mutex);
    m_menus.push_back(*menu);
}

void SimHost::ShowMmiEnquiry(const MmiEnquiryRecord* enquiry)
{
    std::lock_guard lock(m_mutex);
    m_enquiries.push_back(*enquiry);
}

void SimHost::OnCiStatus(const CiStatusRecord* status)
{
    std::lock_guard lock(m_mutex);
    m_statuses.push_back(*status);
}

}  // namespace sim
