// Handing the CA PMT of the current channel to the CI module: one section per
// channel change, taken from the host's section filter on the PMT PID.
#include <cstdio>
#include <cstring>
#include <utility>

#include "ci/CiSession.h"
#include "ci/CiFlags.h"
#include "ci/PmtSection.h"
#include "diag/DbgTrace.h"
#include "diag/DetailLog.h"

using Microsoft::WRL::ComPtr;

void CCiSession::SetChannel(const ChannelRecord* record, int32_t count)
{
    if (count <= 0) return;
    if (record == nullptr) {
        DbgTrace("CKelvoraBdaExt::SetChannel Error: NULL pointer detected!");
        return;
    }
    const bool detail = DetailOn();
    ci::IgnoredSectionLines ignored;
    {
        ExclusiveLock lock(m_lock);
        // cppcheck-suppress memsetClassFloat ; the doubles are IEEE 754, whose zero bytes are 0.0
        std::memset(&m_Channel, 0, sizeof(m_Channel));
        m_bPmtArmed = true;
        if (detail) m_SectionTally.Flush(ignored);
    }
    if (detail) WriteSectionLines(ignored);
    const int32_t handle = StartPmtFilter(record->pmtPid, record->serviceId);
    int32_t replaced = -1;
    {
        // The filter and the channel it belongs to are stored together.
        ExclusiveLock lock(m_lock);
        if (m_pHost != nullptr) replaced = std::exchange(m_nPmtFilter, handle);
        std::memcpy(&m_Channel, record, sizeof(m_Channel));
        m_ChannelTag = ChannelTagOf(*record);
    }
    if (detail)
        DetailLine("pmt channel service=0x%04X pid=0x%04X filter=%d", static_cast<unsigned>(record->serviceId),
                   static_cast<unsigned>(record->pmtPid), static_cast<int>(handle));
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
    const bool detail = DetailOn();
    if (view.fit == ci::SectionFit::Ignored && !detail) return;

    IBdaExtHost* const host = m_pHost;
    ComPtr<ICIAPI> api;
    int32_t filter = -1;
    bool matched = false;
    ci::IgnoredSectionLines ignored;
    {
        ExclusiveLock lock(m_lock);
        matched = view.fit != ci::SectionFit::Ignored && m_bPmtArmed && view.programNumber == m_Channel.serviceId;
        if (matched && view.fit == ci::SectionFit::Forwardable) {
            api = m_pCIAPI;
            // Disarmed before the call, so that a second section on another
            // delivery thread is not forwarded as well.
            if (api) m_bPmtArmed = false;
            // The matched channel's filter is the one to stop: a SetChannel
            // on another thread while the section goes to the module starts
            // a filter of its own, which must stay on.
            filter = std::exchange(m_nPmtFilter, -1);
        }
        if (detail) TallySectionLocked(view, length, matched, static_cast<bool>(api), filter, ignored);
    }
    if (detail) WriteSectionLines(ignored);
    if (!matched) return;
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
        const HRESULT hr = api->SendPMT(&pmt, 1, view.programNumber);
        api.Reset();
        if (detail)
            DetailLine("pmt sent program=0x%04X length=%d filter=%d result=0x%08lX",
                       static_cast<unsigned>(view.programNumber), static_cast<int>(length), static_cast<int>(filter),
                       DetailResult(hr));
    }
    if (host != nullptr && filter >= 0) host->StopSectionFilter(filter);
}

// A section handed over ends the count of those ignored before it; any other
// is counted with its reason.
void CCiSession::TallySectionLocked(const ci::PmtSectionView& view, int32_t length, bool matched, bool sent,
                                    int32_t filter, ci::IgnoredSectionLines& lines)
{
    ci::IgnoredSectionLine section{};
    section.length = length;
    section.filter = m_nPmtFilter;
    section.programNumber = view.fit != ci::SectionFit::Ignored ? view.programNumber : -1;
    if (view.fit == ci::SectionFit::Ignored) {
        section.reason = ci::IgnoredReason::TooShort;
    } else if (!matched) {
        const bool channelSet = m_Channel.serviceId != 0 || m_Channel.pmtPid != 0;
        section.reason = !m_bPmtArmed  ? ci::IgnoredReason::AlreadySent
                         : channelSet ? ci::IgnoredReason::OtherProgram
                                      : ci::IgnoredReason::NoChannel;
    } else if (view.fit == ci::SectionFit::TooLong) {
        section.reason = ci::IgnoredReason::TooLong;
    } else if (!sent) {
        section.reason = ci::IgnoredReason::CiOff;
        section.filter = filter;
    } else {
        m_SectionTally.Flush(lines);
        return;
    }
    m_SectionTally.Ignore(section, GetTickCount64(), lines);
}

void CCiSession::WriteSectionLines(const ci::IgnoredSectionLines& lines)
{
    for (size_t i = 0; i < lines.count; ++i) {
        const ci::IgnoredSectionLine& line = lines.lines[i];
        char program[8] = "none";
        if (line.programNumber >= 0) snprintf(program, sizeof(program), "0x%04X", static_cast<unsigned>(line.programNumber));
        DetailLine("pmt ignored reason=%s count=%lu program=%s length=%d filter=%d", ci::IgnoredReasonName(line.reason),
                   static_cast<unsigned long>(line.count), program, static_cast<int>(line.length),
                   static_cast<int>(line.filter));
    }
}
