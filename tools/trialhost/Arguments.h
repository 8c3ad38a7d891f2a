// The trial host's command line and its help.
#pragma once

#include <optional>
#include <string>

#include "Tuner.h"

namespace trialhost {

enum Exit { kOk = 0, kNotMet = 1, kBadInput = 2, kNoSetUp = 3, kCrashed = 4 };

struct Options {
    Model model = Model::Z889;
    std::wstring scenarioPath;
    std::wstring work = L"trialhost-work";
    bool workGiven = false;
    std::wstring dllPath;
    std::wstring recordPath;
    bool interactive = false;
    bool detailLog = false;
};

// The arguments; an exit status if the run ends here (help, version, or a
// bad argument told on standard error).
std::optional<int> ReadArguments(int argc, wchar_t** argv, Options& options);

}  // namespace trialhost
