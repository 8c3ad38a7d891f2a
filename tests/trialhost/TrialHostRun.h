// trialhost.exe run as a person runs it, in a work folder of its own, with
// what it printed and its exit status.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace trialhosttest {

struct Outcome {
    DWORD exitCode = 0;
    std::string out;   // standard output
    std::string err;   // standard error

    bool Shows(const std::string& text) const { return out.find(text) != std::string::npos; }
    std::vector<std::string> OutLines() const;
};

// Runs trialhost.exe (beside the test program) with `args` and --work set
// to a folder inside `work`; waits for its end. With `input`, its standard
// input is that text, as from a pipe.
Outcome RunTrialHost(const std::vector<std::wstring>& args, const testsupport::TempFolder& work,
                     const std::optional<std::string>& input = std::nullopt);

// Writes a scenario file into the folder and returns its path.
std::wstring WriteScenario(const testsupport::TempFolder& folder, const std::string& text,
                           const std::wstring& name = L"test.scn");

// The folder for the trial host's INI file and log inside `work`.
std::wstring WorkFolder(const testsupport::TempFolder& work);

}  // namespace trialhosttest
