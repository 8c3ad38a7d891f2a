// What the trial host prints is UTF-8: the console is told so for the run
// and given its own output code page back at the end, however the run ends
// (also at once, by a second Ctrl-C or a crash).
#pragma once

namespace trialhost {

// Gives the console its code page back; again, or without a console, it
// does nothing.
void RestoreOutputCodePage();

class Utf8Console {
public:
    Utf8Console();
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;
    ~Utf8Console() { RestoreOutputCodePage(); }
};

}  // namespace trialhost
