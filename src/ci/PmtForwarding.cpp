// Handing the CA PMT of the current channel to the CI module: one section per
// channel change, taken from the host's section filter on the PMT PID.
#include <cstring>
#include <utility>

#include "ci/CiSession.h"
#include "ci/CiFlags.h"
#include "ci/PmtSection.h"
#include "diag/DbgTrace.h"

using Microsoft::WRL::ComPtr;

void CCiSession::SetChannel(const ChannelRecord* record, int32_t count)
{
    if (count <= 0) return;
    if (record == nullptr) {
        DbgTrace("CKelvoraBdaExt::SetChannel Error: NULL pointer detected!");
        return;
    }
    {
        ExclusiveLock lock(m_lock);
        // cppcheck-suppress memsetClassFloat ; the doubles are IEEE 754, whose zero bytes are 0.0
        std::memset(&m_Channel, 0, sizeof(m_Channel));
        m_bPmtArmed = true;
    }
    const int32_t handle = StartPmtFilter(record->pmtPid, record->serviceId);
    int32_t replaced = -1;
    {
        // The filter and the channel it belongs to are stored together.
        ExclusiveLock lock(m_lock);
        if (m_pHost != nullptr) replaced = std::exchange(m_nPmtFilter, handle);
        std::memcpy(&m_Channel, record, sizeof(m_Channel));
        m_ChannelTag = ChannelTagOf(*record);
    }
    // Only when another thread started one meanwhile.
    StopSectionFilter(replaced);
}

int32_t CCiSession::StartPmtFilter(uint16_t pid, uint16_t serviceId)
{
    StopPmtFilter();
    if (m_pHost == nullptr) return -1;
    return m_pHost->StartSectionFilter(pid, serviceId);
}

void CCiSession::StopPmtFilter()
{
    int32_t handle = -1;
    {
        ExclusiveLock lock(m_lock);
        handle = std::exchange(m_nPmtFilter, -1);
    }
    StopSectionFilter(handle);
}

void CCiSession::StopSectionFilter(int32_t handle)
{
    if (m_pHost != nullptr && handle >= 0) m_pHost->StopSectionFilter(handle);
}

void CCiSession::OnSectionData(const uint8_t* section, int32_t length)
{
    const ci::PmtSectionView view = ci::ReadPmtSection(section, length);
    if (view.fit == ci::SectionFit::Ignored) return;

    IBdaExtHost* const host = m_pHost;
    ComPtr<ICIAPI> api;
    int32_t filter = -1;
    {
        ExclusiveLock lock(m_lock);
        if (!m_bPmtArmed || view.programNumber != m_Channel.serviceId) return;
        if (view.fit == ci::SectionFit::Forwardable) {
            api = m_pCIAPI;
            // Disarmed before the call, so that a second section on another
            // delivery thread is not forwarded as well.
            if (api) m_bPmtArmed = false;
            // The matched channel's filter is the one to stop: a SetChannel
            // on another thread while the section goes to the module starts
            // a filter of its own, which must stay on.
            filter = std::exchange(m_nPmtFilter, -1);
        }
    }
    if (view.fit == ci::SectionFit::TooLong) {
        // The buffer's 16-bit length cannot describe it; a cut length would
        // hand the module a different section.
        DbgTrace("CKelvoraBdaExt::OnSectionData Error: a section of %d bytes is too long to forward", length);
        return;
    }
    if (api) {
        CIPmtBuffer pmt{};
        pmt.sectionLength = static_cast<uint16_t>(length);
        pmt.pSection = section;
        api->SendPMT(&pmt, 1, view.programNumber);
        api.Reset();
    }
    if (host != nullptr && filter >= 0) host->StopSectionFilter(filter);
}
