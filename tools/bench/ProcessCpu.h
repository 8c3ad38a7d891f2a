// CPU time of this process, finer than the 10 ms steps of GetProcessTimes
// under Wine: the scheduler's own count of every thread's time on a CPU, in
// nanoseconds, read from the Linux process directory through Wine's Z:
// drive. Wine opens files in its server, so "self" there names the server:
// the process finds its own directory by a mark on its command line.
// Under ctest the server also serves the other tests of the run.
#pragma once

#include <string>

namespace bench {

class ProcessCpu {
public:
    // mark: text that only this process's command line holds.
    explicit ProcessCpu(const std::wstring& mark);

    bool Found() const { return !m_directory.empty(); }
    // Seconds on a CPU, all threads of the process; of the Wine server,
    // which does the kernel's share of the work on Wine.
    double ProcessSeconds() const;
    double ServerSeconds() const;
    // Threads of this process now.
    int Threads() const;

private:
    std::wstring m_directory;        // Z:\proc\<pid>\ of this process
    std::wstring m_serverDirectory;  // and of the Wine server
};

}  // namespace bench
