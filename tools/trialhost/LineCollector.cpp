/*
 * Cuts incoming bytes into lines, keeping an unfinished line between calls: Feed gathers bytes
 * until an LF, Push hands the line over and resets the state, and End flushes what is left.
 */
#include "LineCollector.h"

#include "Scenario.h"

namespace trialhost {

void LineCollector::Push(std::vector<std::string>& lines)
{
    while (!m_line.empty() && m_line.back() == '\r') m_line.pop_back();
    lines.push_back(std::move(m_line));
    m_line.clear();
    m_begun = false;
}

void LineCollector::Feed(std::string_view bytes, std::vector<std::string>& lines)
{
    for (const char c : bytes) {
        if (m_ended) return;
        if (m_consoleEnd && (c == '\x04' || c == '\x1A')) {
            End(lines);
            return;
        }
        if (c == '\n') {
            Push(lines);
            continue;
        }
        m_begun = true;
        // A CR may still follow the bound's last byte before the LF.
        if (m_line.size() <= kMaxLineBytes) m_line += c;
    }
}

void LineCollector::End(std::vector<std::string>& lines)
{
    if (m_ended) return;
    m_ended = true;
    // m_begun decides, not m_line: a lone CR before the end still gives an empty line.
    if (m_begun) Push(lines);
}

}  // namespace trialhost
