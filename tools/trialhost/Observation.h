// What the trial host saw happen, as `expect` lines check it: each thing the
// host received (or the simulated driver and module were handed) joins one
// of a few streams, and an expectation takes the next one of its stream.
// No Windows header here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Scenario.h"

namespace trialhost {

enum class Stream { Commands, Screens, Statuses, Diseqc, Filters, Pmts };

struct Observation {
    ExpectKind kind = ExpectKind::Command;  // Command, Menu, List, Enquiry, Status, Diseqc, Filter, FilterStop, Pmt
    std::string text;                       // command name, screen title, status text
    std::vector<uint8_t> bytes;             // diseqc
    uint32_t number = 0;                    // status state; enquiry answer length
    bool flag = false;                      // enquiry blind
    uint16_t serviceId = 0;                 // filter, pmt
    uint16_t pmtPid = 0;                    // filter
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

// "menu \"Main menu\"", "command \"Mute\"", "enquiry length=4 blind=1", ...
std::string Describe(const Observation& seen);
std::string DescribeWanted(const Step& expectation);

std::string Hex(const std::vector<uint8_t>& bytes);

}  // namespace trialhost
