// The plug-in loaded as a host loads it: LoadLibrary and its three exports,
// and what a failure means for the one who named the DLL.
#pragma once

#include <string>

#include "Runner.h"

namespace trialhost {

// False once the failure is told on standard error.
bool LoadPlugin(const std::wstring& path, Plugin& plugin);

// The file version of its version resource ("1.4.0.0"), or why there is none.
std::string FileVersion(const std::wstring& path);

}  // namespace trialhost
