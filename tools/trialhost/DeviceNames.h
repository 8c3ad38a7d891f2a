// Windows' reserved device names, without Windows: a file named CON, NUL,
// COM1 and the like, with any extension (nul.scn, con.txt), opens the
// device, not a file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trialhost {

// The device that the last part of `path` names ("NUL" for "C:\x\nul.scn"),
// or none when it names a file. `path` is UTF-8; '\' and '/' separate.
std::optional<std::string> DeviceName(std::string_view path);

}  // namespace trialhost
