// Ctrl-C, Ctrl-Break and the console's closing: the run is asked to end as
// `quit` ends it (the instance detached, the record written whole); a
// second Ctrl-C while it ends ends the process at once.
#pragma once

#include <windows.h>

namespace trialhost {

// The exit status of a run that was interrupted.
constexpr int kInterruptedExit = 5;

// Installs the console's control handler for the rest of the process.
void CatchInterruptions();
// Ctrl-C (or the like) has come: the run stops at its next step.
bool Interrupted();
// Set once Ctrl-C has come; for waits that end with it.
HANDLE InterruptEvent();
// "Ctrl-C", "Ctrl-Break" or "the console was closed".
const char* InterruptionName();
// The run has ended what it had to: a console that is closing may go.
void InterruptionHandled();

}  // namespace trialhost
