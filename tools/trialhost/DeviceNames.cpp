/*
 * Cuts a path to its last part's bare name, upper-cases it and compares it with a fixed set; other
 * names give nullopt.
 */
#include "DeviceNames.h"

namespace trialhost {

std::optional<std::string> DeviceName(std::string_view path)
{
    const size_t slash = path.find_last_of("\\/:");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // The name before its first dot, blanks behind it dropped, decides.
    name = name.substr(0, name.find('.'));
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    std::string upper;
    for (const char c : name) upper += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" || upper == "CONIN$" ||
        upper == "CONOUT$")
        return upper;
    // COM1 to COM9 and LPT1 to LPT9 match here; COM0 and COM10 pass as file names.
    if (upper.size() == 4 && (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0) &&
        upper[3] >= '1' && upper[3] <= '9')
        return upper;
    return std::nullopt;
}

}  // namespace trialhost
