// A DiSEqC message in words, for the trial host and logread: the framing, the
// device addressed and the common commands. No Windows header here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace shared {

// "committed switch: port 1, vertical, low band", or "" for a message it
// does not know.
std::string DescribeDiseqc(const std::vector<uint8_t>& bytes);

}  // namespace shared
