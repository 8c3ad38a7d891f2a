// What the trial host saw happen, as `expect` lines check it: each thing the
// host received (or the simulated driver and module were handed) joins one
// of a few streams, and an expectation takes the next one of its stream.
// No Windows header here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Scenario.h"

namespace trialhost {

enum class Stream { Commands, Screens, Statuses, Diseqc, Filters, Pmts, Receiver, Calls };
constexpr int kStreams = 8;

struct Observation {
    ExpectKind kind = ExpectKind::Command;  // any but Result and Nothing
    std::string text;                       // command name, screen title, status text, CI operation
    std::vector<uint8_t> bytes;             // diseqc
    uint32_t number = 0;                    // status state; enquiry answer length; AP type
    bool flag = false;                      // enquiry blind
    uint16_t serviceId = 0;                 // filter, pmt
    uint16_t pmtPid = 0;                    // filter
    std::vector<std::string> items;         // menu, list
    uint32_t param = 0;                     // status
    std::optional<uint32_t> enable;         // diseqc: the flag and count the driver got before the bytes
    std::optional<uint32_t> repeats;
    std::optional<uint32_t> range;          // diseqc: m_ulRange as the call wrote it back
    uint64_t order = 0;                     // when it came among all the streams
};

inline Observation Seen(ExpectKind kind, std::string text = {})
{
    Observation seen;
    seen.kind = kind;
    seen.text = std::move(text);
    return seen;
}

// The stream an expectation (other than `expect result`) reads from.
Stream StreamOf(ExpectKind kind);

bool Meets(const Step& expectation, const Observation& seen);

// "menu \"Main menu\" items ...", "command \"Mute\"", "enquiry length=4 blind=1", ...: written
// as the expect line that it meets, with every detail.
std::string Describe(const Observation& seen);
std::string DescribeWanted(const Step& expectation);

std::string Hex(const std::vector<uint8_t>& bytes);

}  // namespace trialhost
