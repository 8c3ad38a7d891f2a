/*
 * Puts a DiSEqC message into a short phrase by looking at its framing, address and command bytes
 * in turn, and gives "" as soon as one of them, or the length a command needs, is not known here.
 */
#include "DiseqcText.h"

namespace shared {

namespace {

std::string Address(uint8_t address)
{
    switch (address) {
    case 0x00: return "any device";
    case 0x10: return "any LNB or switch";
    case 0x11: return "LNB";
    case 0x14: return "switch";
    case 0x30: return "any positioner";
    case 0x31: return "polar/azimuth positioner";
    default: return "";
    }
}

}  // namespace

std::string DescribeDiseqc(const std::vector<uint8_t>& b)
{
    // The size is tested first because b[0] to b[2] are read without a further check. Framing
    // bytes E0 to EF pass; of their low four bits only the lowest is used, at the end.
    if (b.size() < 3 || (b[0] & 0xF0) != 0xE0) return "";
    const std::string to = Address(b[1]);
    if (to.empty()) return "";
    std::string what;
    switch (b[2]) {
    case 0x00: what = "reset"; break;
    case 0x02: what = "standby"; break;
    case 0x03: what = "power on"; break;
    case 0x38:
        if (b.size() != 4) return "";
        // Only the low four bits count: F0 gives port 1, vertical, low band; F7 gives port 2,
        // horizontal, high band.
        what = "committed switch: port " + std::to_string(((b[3] >> 2) & 3) + 1) +
               ((b[3] & 2) ? ", horizontal" : ", vertical") + ((b[3] & 1) ? ", high band" : ", low band");
        break;
    case 0x39:
        if (b.size() != 4) return "";
        what = "uncommitted switch: port " + std::to_string((b[3] & 0x0F) + 1);
        break;
    case 0x60: what = "halt"; break;
    case 0x68: what = "drive east"; break;
    case 0x69: what = "drive west"; break;
    case 0x6A:
        if (b.size() != 4) return "";
        what = "store position " + std::to_string(b[3]);
        break;
    case 0x6B:
        if (b.size() != 4) return "";
        what = "go to stored position " + std::to_string(b[3]);
        break;
    case 0x6E:
        if (b.size() != 5) return "";
        what = "go to angle";
        break;
    default: return "";
    }
    const bool repeated = (b[0] & 0x01) != 0;
    return what + " (" + to + (repeated ? ", repeated" : "") + ")";
}

}  // namespace shared
