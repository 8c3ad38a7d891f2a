// The prompt's input cut into lines, without Windows: whatever bytes come,
// a line is at most one byte longer than a line may be (so that the reader
// refuses it rather than running a part of it), and a last line without
// its line end is still a line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trialhost {

class LineCollector {
public:
    // consoleEnd: the input is typed at a console, where Ctrl-D (0x04) and
    // Ctrl-Z (0x1A) end it, as in a shell; from a pipe they are bytes like
    // any other.
    explicit LineCollector(bool consoleEnd = false) : m_consoleEnd(consoleEnd) {}

    // Bytes as they come: each line they complete joins `lines` (without
    // its CR LF or LF). Nothing more is taken once the input has ended.
    void Feed(std::string_view bytes, std::vector<std::string>& lines);
    // The input ends: a line begun and not ended joins `lines`.
    void End(std::vector<std::string>& lines);
    // Ctrl-D or Ctrl-Z was typed, or End was called.
    bool Ended() const { return m_ended; }

private:
    void Push(std::vector<std::string>& lines);

    bool m_consoleEnd;
    bool m_ended = false;
    bool m_begun = false;
    std::string m_line;
};

}  // namespace trialhost
