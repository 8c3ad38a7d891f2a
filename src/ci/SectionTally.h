// The PMT sections that the CA PMT forwarding ignores, counted for the
// detail log: sections of other programs may come at line rate, so the
// first of each reason is written at once and the rest at most once every
// few seconds, with their count. No Windows header: built natively and
// tested with sanitizers. Used under the CI session's lock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ci {

enum class IgnoredReason : uint8_t {
    TooShort,      // null, or too short for a program number
    OtherProgram,  // not the channel's program
    NoChannel,     // no channel set
    AlreadySent,   // the channel's section went to the module already
    CiOff,         // the channel's section, with no component to take it
    TooLong,       // longer than the component's 16-bit length
};
inline constexpr size_t kIgnoredReasons = 6;

// The word of the detail line: "too-short", "other-program", ...
const char* IgnoredReasonName(IgnoredReason reason);

// One detail line: `count` sections of this reason, the last of them with
// this program number (-1 when it was not read), length and filter handle.
// Trivial, so that the paths that keep a few on the stack in case the
// detail log is on pay nothing for them when it is off.
struct IgnoredSectionLine {
    IgnoredReason reason;
    uint32_t count;
    int32_t programNumber;
    int32_t length;
    int32_t filter;
};

// NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): only the first `count` lines are read
struct IgnoredSectionLines {
    IgnoredSectionLine lines[kIgnoredReasons];  // the first `count` are set
    size_t count = 0;
};

class IgnoredSectionTally {
public:
    static constexpr uint64_t kIntervalMs = 5000;

    // Counts one section; adds its line to `out` when one is due: the first
    // of its reason since the tally began or was flushed, or the first after
    // kIntervalMs since that reason's last line.
    void Ignore(const IgnoredSectionLine& section, uint64_t nowMs, IgnoredSectionLines& out);

    // The counts not yet written, a line for each reason with any, in the
    // reasons' order; the tally then begins afresh.
    void Flush(IgnoredSectionLines& out);

private:
    struct Slot {
        IgnoredSectionLine last{};  // its count: the sections not yet written
        bool written = false;
        uint64_t writtenAtMs = 0;
    };
    Slot m_slots[kIgnoredReasons];
};

}  // namespace ci
