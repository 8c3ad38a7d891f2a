// trialhost.exe: loads BDA_Kelvora.dll as a host does and drives it against
// a simulated tuner, by a scenario script or the built-in walk through
// everything the plug-in does.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "DefaultScenario.h"
#include "Runner.h"
#include "Scenario.h"
#include "Tuner.h"

using namespace trialhost;

namespace {

enum Exit { kOk = 0, kNotMet = 1, kBadInput = 2, kNoSetUp = 3 };

std::string Narrow(const std::wstring& text)
{
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                          nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), bytes, nullptr, nullptr);
    return out;
}

std::wstring FullPath(const std::wstring& path)
{
    wchar_t full[MAX_PATH];
    const DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    return n > 0 && n < MAX_PATH ? std::wstring(full, n) : path;
}

std::wstring Folder(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\') + 1); }

// The folder and every missing folder above it.
bool MakeFolders(const std::wstring& folder)
{
    for (size_t at = folder.find(L'\\', 3); at != std::wstring::npos; at = folder.find(L'\\', at + 1))
        CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool ReadText(const std::wstring& path, std::string& text)
{
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (file == nullptr) return false;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0) text.append(chunk, n);
    std::fclose(file);
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    return true;
}

void PrintHelp()
{
    std::printf(
        "Usage: trialhost [--model z889|pci|usb] [--scenario FILE] [--work FOLDER] [--dll PATH]\n"
        "\n"
        "Loads BDA_Kelvora.dll as a host does and drives it against a simulated tuner:\n"
        "the tuner's filters in the Filter Graph Manager, the system's device lists,\n"
        "a driver with DiSEqC and a remote receiver, a CI module with its menus.\n"
        "Without --scenario it runs a built-in walk through all of it.\n"
        "\n"
        "  --model     the simulated tuner (z889 by default; only the Z889 has the remote)\n"
        "  --scenario  a script of actions, one a line; '#' starts a comment\n"
        "  --work      the folder for host.ini and the plug-in's log (trialhost-work)\n"
        "  --dll       the plug-in (BDA_Kelvora.dll beside trialhost.exe)\n"
        "\n"
        "Actions:\n%s"
        "\n"
        "Numbers are decimal or 0x hex; hex bytes are written as E0 10 38 F0 or E01038F0.\n"
        "An expect line takes the next thing of its kind that came since the last\n"
        "action (wait aside) began, waiting up to 5 s for it, and compares.\n"
        "Exit status: 0 done, 1 an expectation not met, 2 bad arguments or a bad\n"
        "script line (nothing is run), 3 the plug-in or the simulated tuner cannot be set up.\n",
        ActionsHelp().c_str());
}

bool LoadPlugin(const std::wstring& path, Plugin& plugin)
{
    plugin.module = LoadLibraryW(path.c_str());
    if (plugin.module == nullptr) {
        std::fprintf(stderr, "trialhost: cannot load %s (error %lu)\n", Narrow(path).c_str(), GetLastError());
        return false;
    }
    plugin.create = reinterpret_cast<PFN_BdaExt_CreateInstanceParams>(
        reinterpret_cast<void*>(GetProcAddress(plugin.module, "BdaExt_CreateInstanceParams")));
    plugin.destroy = reinterpret_cast<PFN_BdaExt_DestroyInstance>(
        reinterpret_cast<void*>(GetProcAddress(plugin.module, "BdaExt_DestroyInstance")));
    plugin.getOfflineInfo = reinterpret_cast<PFN_BdaExt_GetOfflineInfo>(
        reinterpret_cast<void*>(GetProcAddress(plugin.module, "BdaExt_GetOfflineInfo")));
    if (plugin.create == nullptr || plugin.destroy == nullptr || plugin.getOfflineInfo == nullptr) {
        std::fprintf(stderr, "trialhost: %s lacks one of the three exports\n", Narrow(path).c_str());
        return false;
    }
    return true;
}

// host.ini with logging on; the log starts afresh with this run.
bool WriteIni(const std::wstring& iniPath)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const uint64_t stamp = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return WritePrivateProfileStringW(L"Debug", L"EnableLogs", L"1", iniPath.c_str()) &&
           WritePrivateProfileStructW(L"Debug", L"LastUIStart", const_cast<uint64_t*>(&stamp), sizeof(stamp),
                                      iniPath.c_str());
}

class ComThread {
public:
    ComThread() : m_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ComThread(const ComThread&) = delete;
    ComThread& operator=(const ComThread&) = delete;
    ~ComThread()
    {
        if (SUCCEEDED(m_result)) CoUninitialize();
    }
    HRESULT Result() const { return m_result; }

private:
    HRESULT m_result;
};

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    Model model = Model::Z889;
    std::wstring scenarioPath;
    std::wstring work = L"trialhost-work";
    std::wstring dllPath;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == L"--help" || arg == L"-h" || arg == L"/?") {
            PrintHelp();
            return kOk;
        } else if (arg == L"--model" && hasValue) {
            if (!ModelFromOption(Narrow(argv[++i]), model)) {
                std::fprintf(stderr, "trialhost: --model takes z889, pci or usb, not %s\n", Narrow(argv[i]).c_str());
                return kBadInput;
            }
        } else if (arg == L"--scenario" && hasValue) {
            scenarioPath = argv[++i];
        } else if (arg == L"--work" && hasValue) {
            work = argv[++i];
        } else if (arg == L"--dll" && hasValue) {
            dllPath = argv[++i];
        } else if (!hasValue && (arg == L"--model" || arg == L"--scenario" || arg == L"--work" || arg == L"--dll")) {
            std::fprintf(stderr, "trialhost: %s needs a value (see --help)\n", Narrow(arg).c_str());
            return kBadInput;
        } else {
            std::fprintf(stderr, "trialhost: unknown argument %s (see --help)\n", Narrow(arg).c_str());
            return kBadInput;
        }
    }

    // The whole script is read first: a bad line stops the run before anything is done.
    std::string script = kDefaultScenario;
    std::string scriptName = "built-in scenario";
    if (!scenarioPath.empty()) {
        script.clear();
        scriptName = Narrow(scenarioPath);
        if (!ReadText(scenarioPath, script)) {
            std::fprintf(stderr, "trialhost: cannot read the scenario %s\n", scriptName.c_str());
            return kBadInput;
        }
    }
    const ParseOutcome parsed = ParseScenario(script);
    if (parsed.error) {
        std::fprintf(stderr, "%s\n", Describe(*parsed.error, scriptName).c_str());
        return kBadInput;
    }

    if (dllPath.empty()) {
        wchar_t exe[MAX_PATH];
        GetModuleFileNameW(nullptr, exe, MAX_PATH);
        dllPath = Folder(exe) + L"BDA_Kelvora.dll";
    }
    dllPath = FullPath(dllPath);
    work = FullPath(work);
    if (work.back() != L'\\') work += L'\\';
    const std::wstring iniPath = work + L"host.ini";
    const std::wstring logPath = work + L"Logs\\BDA_Kelvora.log";

    ComThread com;
    if (FAILED(com.Result())) {
        std::fprintf(stderr, "trialhost: COM cannot be initialised\n");
        return kNoSetUp;
    }
    Plugin plugin;
    if (!LoadPlugin(dllPath, plugin)) return kNoSetUp;
    if (!MakeFolders(work.substr(0, work.size() - 1)) || !WriteIni(iniPath)) {
        std::fprintf(stderr, "trialhost: cannot write %s\n", Narrow(iniPath).c_str());
        return kNoSetUp;
    }

    SimulatedTuner tuner(model);
    std::string error;
    if (!tuner.Build(error)) {
        std::fprintf(stderr, "trialhost: the simulated tuner cannot be built: %s\n", error.c_str());
        return kNoSetUp;
    }

    Console console;
    console.Line("Kelvora trial host");
    console.Line("  plug-in   " + Narrow(dllPath));
    BdaExtOfflineInfo info{};
    const bool infoOk = plugin.getOfflineInfo(nullptr, &info);
    std::string record;
    for (size_t i = 0; i < sizeof(info); ++i) {
        char two[4];
        std::snprintf(two, sizeof(two), " %02X", reinterpret_cast<const unsigned char*>(&info)[i]);
        record += two;
    }
    console.Line(std::string("  BdaExt_GetOfflineInfo -> ") + (infoOk ? "true" : "false") + ":" + record);
    console.Line(std::string("  model     ") + tuner.Info().option + ": " + tuner.Info().description);
    std::string order;
    for (const std::string& name : tuner.GraphOrder()) order += (order.empty() ? "\"" : ", \"") + name + "\"";
    console.Line("  graph     " + order + " (the Filter Graph Manager's order)");
    console.Line("  INI file  " + Narrow(iniPath) + " (logging on)");
    console.Line("  scenario  " + scriptName + ", " + std::to_string(parsed.scenario.steps.size()) + " steps");
    console.Line("");

    bool met = true;
    {
        Runner runner(console, plugin, tuner, iniPath, logPath);
        met = runner.Run(parsed.scenario);
        runner.Detach();
    }

    console.Line("");
    console.Line(met ? "scenario done" : "scenario stopped: an expectation was not met");
    const std::vector<std::string> lines = LogLines(logPath);
    constexpr size_t kTail = 12;
    console.Line("log: " + Narrow(logPath) + " (" + std::to_string(lines.size()) + " lines), the last " +
                 std::to_string(std::min(kTail, lines.size())) + ":");
    for (size_t i = lines.size() > kTail ? lines.size() - kTail : 0; i < lines.size(); ++i)
        console.Line("  " + lines[i]);
    return met ? kOk : kNotMet;
}
