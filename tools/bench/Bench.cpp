// The benchmark: every figure side by side with a floor measured in the same
// run, one table. Without arguments it runs each row in a child process of
// its own and prints the table; "--row <id>" runs one row and writes its
// result to standard output for the parent. BENCH_QUICK=1 runs every row
// with tiny counts, so that the tests can prove the benchmark still works.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/UniqueHandle.h"
#include "bench/Rows.h"

namespace bench {

// The table's order is the order in which the parent runs and prints the rows. An id serves both
// as the argument of "--row" and as the prefix of the row's notes. An entry whose run is null
// stays in the table as "not built" and starts no child.
const std::vector<Row>& Rows()
{
    static const std::vector<Row> rows = {
        {"diseqc-log-on", "DiSEqC request, logging on, per line", &RunDiseqcLogOn},
        {"diseqc-log-off", "1-byte DiSEqC request, logging off (8 traces)", &RunDiseqcLogOff},
        {"creation", "Instance creation, tuner route, 10 + 10 devices", &RunCreationTunerRoute},
        {"cpu-z889", "CPU, Z889 attached, CI on, module ready, MMI idle, 20 s", &RunCpuZ889},
        {"memory", "Private memory per live instance, 100 instances", &RunMemoryPerInstance},
        {"key-release", "Key release -> SendCommand returned", &RunKeyRelease},
        {"diseqc-threads", "8 threads x 1,000 DiSEqC requests, logging on", &RunDiseqcThreads},
    };
    return rows;
}

// Text beyond 1,023 characters is cut, as vsnprintf keeps the last byte for the terminator; a
// longer note needs a larger buffer.
std::string Text(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

std::string Duration(double seconds)
{
    if (seconds < 1e-6) return Text("%.0f ns", seconds * 1e9);
    if (seconds < 1e-3) return Text("%.2f us", seconds * 1e6);
    if (seconds < 1) return Text("%.2f ms", seconds * 1e3);
    return Text("%.2f s", seconds);
}

std::string Ratio(double ratio) { return Text("%.2fx", ratio); }

std::string Met(bool met) { return met ? "yes" : "no"; }

}  // namespace bench

namespace {

using bench::RowResult;

// Tabs and line ends would break the parent's reading of the fields.
std::string Field(std::string text)
{
    for (char& c : text)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return text;
}

int RunChild(const wchar_t* id, const bench::Settings& settings)
{
    for (const bench::Row& row : bench::Rows()) {
        // Widening byte by byte is enough because the ids are plain ASCII. A row with a null run
        // is passed over, so asking for it ends in "no such row".
        if (row.run == nullptr || wcscmp(id, std::wstring(row.id, row.id + strlen(row.id)).c_str()) != 0) continue;
        // An exception is not caught here: it ends the process before the ROW line is written, and
        // the parent sees the failure in the exit code.
        const RowResult result = row.run(settings);
        // Five tabs make six fields counting the tag, the number the parent insists on; an empty
        // result field still holds its place.
        std::printf("ROW\t%s\t%s\t%s\t%s\t%s\n", Field(result.ours).c_str(), Field(result.floor).c_str(),
                    Field(result.ratio).c_str(), Field(result.goal).c_str(), Field(result.met).c_str());
        for (const std::string& note : result.notes) std::printf("NOTE\t%s\n", Field(note).c_str());
        std::fflush(stdout);
        return 0;
    }
    std::fprintf(stderr, "no such row: %ls\n", id);
    return 2;
}

// Empty fields are kept: "a\t\tb" gives "a", "" and "b". An empty line gives one empty field, so
// the caller may read fields[0] without a check.
std::vector<std::string> Split(const std::string& line)
{
    std::vector<std::string> fields;
    size_t at = 0;
    for (;;) {
        const size_t tab = line.find('\t', at);
        fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (tab == std::string::npos) return fields;
        at = tab + 1;
    }
}

// Runs this program with "--row <id>"; its standard output, or false when it
// failed.
bool RunRowProcess(const char* id, std::string& output)
{
    // The counter keeps marks apart when two children start within the same tick of
    // GetTickCount64.
    static int started = 0;
    const std::wstring mark = std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(GetTickCount64()) +
                              L"." + std::to_wstring(++started);
    return bench::RunThisProgram(L"--row " + std::wstring(id, id + strlen(id)) + L" --mark " + mark, output);
}

}  // namespace

// What the child prints is appended to output, which is not cleared first and keeps its text even
// when false is returned for a non-zero exit code. Rows call this too, so a child may start a
// child of its own.
bool bench::RunThisProgram(const std::wstring& arguments, std::string& output)
{
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    // The quotes keep a program path with spaces together as the first argument.
    std::wstring command = L"\"" + std::wstring(exe) + L"\" " + arguments;

    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return false;
    UniqueHandle reader(readEnd), writer(writeEnd);
    // Both ends were created inheritable, but the child needs only the writing one. Were it to
    // hold a reading end too, its writes could block instead of failing once the parent's reader
    // is gone.
    SetHandleInformation(reader.Get(), HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writer.Get();
    // Errors and progress go straight to the parent's own stream, so they never mix with the ROW
    // and NOTE lines in the pipe.
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    // Handle inheritance must be on for the child to receive the pipe, and the command must be a
    // writable buffer, as CreateProcessW may change it.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return false;
    UniqueHandle child(process.hProcess), thread(process.hThread);
    writer.Reset();  // the pipe ends when the child's copy closes

    // The pipe is drained before the wait: a child that filled it would block on its write and
    // never exit.
    char chunk[4096];
    DWORD read = 0;
    while (ReadFile(reader.Get(), chunk, sizeof(chunk), &read, nullptr) && read != 0) output.append(chunk, read);
    WaitForSingleObject(child.Get(), INFINITE);
    // Starting from 1 makes a failed query of the exit code count as a failed run.
    DWORD exitCode = 1;
    GetExitCodeProcess(child.Get(), &exitCode);
    return exitCode == 0;
}

namespace {

struct TableRow {
    std::string figure, ours, floor, ratio, goal, met;
};

// The output is a Markdown table. The headings go in as the first row, so they count towards the
// column widths like any other text.
void PrintTable(const std::vector<TableRow>& rows)
{
    TableRow widths{"Figure", "Ours", "Floor", "Ratio", "Goal", "Met"};
    std::vector<TableRow> all{widths};
    all.insert(all.end(), rows.begin(), rows.end());
    size_t w[6] = {};
    for (const TableRow& r : all) {
        const std::string* f[6] = {&r.figure, &r.ours, &r.floor, &r.ratio, &r.goal, &r.met};
        for (int i = 0; i < 6; ++i) w[i] = std::max(w[i], f[i]->size());
    }
    auto print = [&](const TableRow& r) {
        const std::string* f[6] = {&r.figure, &r.ours, &r.floor, &r.ratio, &r.goal, &r.met};
        std::printf("|");
        for (int i = 0; i < 6; ++i) std::printf(" %-*s |", static_cast<int>(w[i]), f[i]->c_str());
        std::printf("\n");
    };
    print(all[0]);
    std::printf("|");
    // The two extra dashes cover the spaces around a cell: a column 5 wide gets 7.
    for (size_t i = 0; i < 6; ++i) std::printf("%s|", std::string(w[i] + 2, '-').c_str());
    std::printf("\n");
    for (size_t i = 1; i < all.size(); ++i) print(all[i]);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    bench::Settings settings;
    const char* quick = std::getenv("BENCH_QUICK");
    // Unset, empty and "0" all mean a full run. Children inherit the environment, so they reach
    // the same answer without an argument.
    settings.quick = quick != nullptr && quick[0] != 0 && std::strcmp(quick, "0") != 0;

    if (argc == 5 && wcscmp(argv[1], L"--row") == 0 && wcscmp(argv[3], L"--mark") == 0) {
        settings.mark = argv[4];
        return RunChild(argv[2], settings);
    }
    if (argc == 3 && wcscmp(argv[1], L"--row") == 0) return RunChild(argv[2], settings);
    // The creation row starts this mode in a separate process to compare its own list of traces
    // with a real log.
    if (argc == 2 && wcscmp(argv[1], L"--creation-log") == 0) return bench::PrintCreationLog();
    if (argc != 1) {
        std::fprintf(stderr, "usage: kelvora_bench [--row <id> [--mark <text>] | --creation-log]"
                             "   (BENCH_QUICK=1: tiny counts)\n");
        return 2;
    }

    std::vector<TableRow> table;
    std::vector<std::string> notes;
    bool failed = false;
    for (const bench::Row& row : bench::Rows()) {
        TableRow line{row.figure, "not built", "", "", "", ""};
        if (row.run != nullptr) {
            std::fprintf(stderr, "running %s ...\n", row.id);
            std::string output;
            if (!RunRowProcess(row.id, output)) {
                line.ours = "FAILED";
                failed = true;
            }
            // Lines of any other shape are ignored, so stray output from a row does not disturb
            // the table. A last line without a line end is still read, and the '\r' of a text-mode
            // line end is dropped.
            size_t at = 0;
            while (at < output.size()) {
                size_t end = output.find('\n', at);
                if (end == std::string::npos) end = output.size();
                std::string text = output.substr(at, end - at);
                if (!text.empty() && text.back() == '\r') text.pop_back();
                at = end + 1;
                const std::vector<std::string> fields = Split(text);
                if (fields[0] == "ROW" && fields.size() == 6) {
                    line.ours = fields[1];
                    line.floor = fields[2];
                    line.ratio = fields[3];
                    line.goal = fields[4];
                    line.met = fields[5];
                } else if (fields[0] == "NOTE" && fields.size() == 2) {
                    notes.push_back(std::string(row.id) + ": " + fields[1]);
                }
            }
        }
        table.push_back(line);
    }

    if (settings.quick) std::printf("BENCH_QUICK: tiny counts; the figures below say nothing about speed.\n\n");
    PrintTable(table);
    if (!notes.empty()) std::printf("\n");
    for (const std::string& note : notes) std::printf("- %s\n", note.c_str());

    // The closing note: which goals this run missed, and by how much; the
    // breakdowns are among the notes above.
    std::string missed;
    for (const TableRow& row : table)
        if (row.met == "no")
            missed += "\n- " + row.figure + ": " + row.ratio + " (" + row.ours + ") against " + row.goal;
    std::printf("\n%s%s\n", missed.empty() ? "Every goal built so far is met." : "Goals missed in this run:",
                missed.c_str());
    // Only a failed child makes the exit code 1; a missed goal is reported in the text alone.
    return failed ? 1 : 0;
}
