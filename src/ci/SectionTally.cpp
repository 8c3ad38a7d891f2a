/*
 * Condenses a stream of ignored sections into few log lines: one slot per reason counts them, and
 * callers write the lines out once their lock is released.
 */
#include "ci/SectionTally.h"

namespace ci {

const char* IgnoredReasonName(IgnoredReason reason)
{
    switch (reason) {
    case IgnoredReason::TooShort: return "too-short";
    case IgnoredReason::OtherProgram: return "other-program";
    case IgnoredReason::NoChannel: return "no-channel";
    case IgnoredReason::AlreadySent: return "already-sent";
    case IgnoredReason::CiOff: return "ci-off";
    case IgnoredReason::TooLong: return "too-long";
    }
    return "unknown";
}

void IgnoredSectionTally::Ignore(const IgnoredSectionLine& section, uint64_t nowMs, IgnoredSectionLines& out)
{
    const size_t index = static_cast<size_t>(section.reason);
    if (index >= kIgnoredReasons) return;
    Slot& slot = m_slots[index];
    const uint32_t count = slot.last.count + 1;
    slot.last = section;
    // The assignment above overwrote the running count, so it is put back.
    slot.last.count = count;
    // The first section gives a line with count 1; three more within the interval are held, and
    // the next after it gives count 4.
    if (slot.written && nowMs - slot.writtenAtMs < kIntervalMs) return;
    if (out.count < kIgnoredReasons) out.lines[out.count++] = slot.last;
    slot.last.count = 0;
    slot.written = true;
    slot.writtenAtMs = nowMs;
}

void IgnoredSectionTally::Flush(IgnoredSectionLines& out)
{
    for (Slot& slot : m_slots) {
        if (slot.last.count != 0 && out.count < kIgnoredReasons) out.lines[out.count++] = slot.last;
        // Clearing written too lets the next ignored section be reported at once.
        slot = Slot{};
    }
}

}  // namespace ci
