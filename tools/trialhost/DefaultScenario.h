// The scenario that runs when none is given (scenarios/default.scn, built in).
#pragma once

namespace trialhost {
extern const char* const kDefaultScenario;
}
