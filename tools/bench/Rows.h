// The rows of the benchmark table. Each row runs in a process of its own (the
// plug-in's log is set up once per process, on or off for good), and hands
// back its figures as text.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct Settings {
    bool quick = false;  // tiny counts: proves every row still runs, says nothing about speed
    std::wstring mark;   // on this row process's command line alone (see ProcessCpu)
};

struct RowResult {
    std::string ours, floor, ratio, goal;
    std::string met;                 // "yes", "no", or "-" where there is no goal to meet
    std::vector<std::string> notes;  // breakdowns and remarks, printed under the table
};

struct Row {
    const char* id;      // the child process's argument
    const char* figure;  // the table's first column
    RowResult (*run)(const Settings&);
};

// In table order.
const std::vector<Row>& Rows();

// The rows, one file each.
RowResult RunDiseqcLogOn(const Settings&);
RowResult RunDiseqcLogOff(const Settings&);
RowResult RunCreationTunerRoute(const Settings&);
RowResult RunMemoryPerInstance(const Settings&);
RowResult RunDiseqcThreads(const Settings&);
RowResult RunCpuZ889(const Settings&);
RowResult RunKeyRelease(const Settings&);

// One creation of the creation row's attachment with the log on (not the
// process's first): the texts of its lines on standard output, one a line.
int PrintCreationLog();

// The floor of one trace with the log off: the C runtime's formatter into
// 4,000 bytes, then UTF-8 to UTF-16 into 4,000 units.
void FormatAndWiden(const char* format, ...);

// Runs this program again with the arguments given; its standard output, or
// false when it failed.
bool RunThisProgram(const std::wstring& arguments, std::string& output);

// printf into a std::string, by the C99 formatter (clang knows it as printf).
#if defined(__clang__)
std::string Text(const char* format, ...) __attribute__((format(printf, 1, 2)));
#else
std::string Text(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
#endif
// Seconds in a readable unit: "812 ns", "3.10 us", "41.2 ms".
std::string Duration(double seconds);
std::string Ratio(double ratio);
std::string Met(bool met);

}  // namespace bench
