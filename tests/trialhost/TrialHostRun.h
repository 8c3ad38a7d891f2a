// trialhost.exe run as a person runs it, in a work folder of its own, with
// what it printed and its exit status.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "base/UniqueHandle.h"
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
// to a folder inside `work` (unless `args` set it); waits for its end. With `input`, its standard
// input is that text, as from a pipe.
Outcome RunTrialHost(const std::vector<std::wstring>& args, const testsupport::TempFolder& work,
                     const std::optional<std::string>& input = std::nullopt);

// The same with `work` its current folder and no --work of its own: the
// trial host's default work folder, trialhost-work, is then in `work`.
Outcome RunTrialHostInDefaultWork(const std::vector<std::wstring>& args, const testsupport::TempFolder& work);

// trialhost.exe started as RunTrialHost starts it, its output to files named
// `name`.out and `name`.err in `work`, and left running.
class StartedTrialHost {
public:
    StartedTrialHost(const std::vector<std::wstring>& args, const testsupport::TempFolder& work,
                     const std::wstring& name);
    StartedTrialHost(const StartedTrialHost&) = delete;
    StartedTrialHost& operator=(const StartedTrialHost&) = delete;
    // A run the test left running is ended.
    ~StartedTrialHost() { Kill(); }
    // What it has printed so far.
    std::string OutSoFar() const;
    // Waits until its output shows `text` (false if it ends first, or after a minute).
    bool WaitFor(const std::string& text) const;
    // Waits for its end (ending it after 100 s) and reads what it printed.
    Outcome Finish();
    // Ends it at once, as a crash would.
    void Kill();

private:
    std::wstring m_outPath, m_errPath;
    UniqueHandle m_process;
};

// Writes a scenario file into the folder and returns its path.
std::wstring WriteScenario(const testsupport::TempFolder& folder, const std::string& text,
                           const std::wstring& name = L"test.scn");

// The folder for the trial host's INI file and log inside `work`.
std::wstring WorkFolder(const testsupport::TempFolder& work);

}  // namespace trialhosttest
