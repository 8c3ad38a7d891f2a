// How a DiSEqC command is summarised for the host: its bytes as one 32-bit
// number, first byte highest, so that a command of up to four bytes reads as
// itself and a longer one keeps its last four.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int32_t kMaxDiseqCommandLength = 6;

uint32_t PackDiseqCommand(const uint8_t* bytes, size_t count);
