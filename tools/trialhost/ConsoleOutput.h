// What the trial host prints is UTF-8: the console is told so for the run
// and given its own output code page back at the end, however the run ends
// (also at once, by a second Ctrl-C or a crash). The text goes to the
// console as it is, for the console to read in that code page.
#pragma once

#include <cstdio>
#include <string>

namespace trialhost {

// Writes UTF-8 text to standard output or error (`stream` stdout or
// stderr), each LF as CR LF, behind what the C runtime holds of the stream.
// (The C runtime itself may convert text for a console by its own code
// page, as Wine's does.)
void Print(FILE* stream, const std::string& text);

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
