// The interactive prompt: each line typed (or piped in) is done at once; a
// bad line is told and the session goes on.
#pragma once

#include <vector>

#include "Runner.h"
#include "Scenario.h"

namespace trialhost {

enum class SessionEnd {
    Quit,         // `quit` or `exit`
    EndOfInput,   // the pipe's end, or Ctrl-D (Ctrl-Z) at a console
    Interrupted,  // Ctrl-C, or the console closed
};

struct SessionOutcome {
    SessionEnd end = SessionEnd::Quit;
    std::vector<int> unmet;  // the input's lines whose expectation was not met
};

SessionOutcome RunInteractive(Runner& runner, Console& console, const ParseOptions& options);

}  // namespace trialhost
