// trialhost.exe: loads BDA_Kelvora.dll as a host does and drives it against
// a simulated tuner, by a scenario script, the built-in walk through
// everything the plug-in does, or actions typed at a prompt.
#include <windows.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DefaultScenario.h"
#include "Runner.h"
#include "Scenario.h"
#include "Tuner.h"
#include "base/UniqueHandle.h"

using namespace trialhost;

namespace {

// wmain returns these as the process's exit status. kNoSetUp also stands for a record that could
// not be written whole, and then takes the place of kNotMet.
enum Exit { kOk = 0, kNotMet = 1, kBadInput = 2, kNoSetUp = 3 };

// The first call only measures the UTF-8 bytes and the second fills them in. The length is passed
// explicitly, so no terminator is counted: one wide character such as é gives a string of two
// bytes. Empty text gives 0 bytes and an empty string.
std::string Narrow(const std::wstring& text)
{
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                          nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), bytes, nullptr, nullptr);
    return out;
}

// On success the call returns the length without the terminator. When the buffer is too small it
// returns the size it needs, which is not below MAX_PATH, and on failure 0. In both of those cases
// the path comes back as it was given.
std::wstring FullPath(const std::wstring& path)
{
    wchar_t full[MAX_PATH];
    const DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    return n > 0 && n < MAX_PATH ? std::wstring(full, n) : path;
}

// The last backslash is kept, so a file name can be appended directly: C:\bin\trialhost.exe gives
// C:\bin\. Without a backslash, npos + 1 wraps to 0 and the result is empty.
std::wstring Folder(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\') + 1); }

// The folder and every missing folder above it.
bool MakeFolders(const std::wstring& folder)
{
    // The search starts at 3 to pass over the backslash of a root such as C:\. For C:\a\b\c the
    // loop creates C:\a and C:\a\b, and the call after it creates the last folder.
    for (size_t at = folder.find(L'\\', 3); at != std::wstring::npos; at = folder.find(L'\\', at + 1))
        CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    // CreateDirectoryW also fails for a folder that already exists, so its results are not looked
    // at. What is there afterwards decides.
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsFolder(const std::wstring& path)
{
    // A missing path gives INVALID_FILE_ATTRIBUTES, which has every bit set, the directory bit
    // too. It must therefore be ruled out before that bit is tested.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The script's bytes, at most one chunk more than a script may have: a
// larger file, or a device that never ends, costs no more than that.
bool ReadText(const std::wstring& path, std::string& text)
{
    if (IsFolder(path)) return false;
    // Binary mode hands on carriage returns and a Ctrl+Z byte as they stand in the file. The bytes
    // read are appended to `text`, so the caller has to pass it empty.
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (file == nullptr) return false;
    char chunk[4096];
    size_t n;
    while (text.size() <= kMaxScriptBytes && (n = std::fread(chunk, 1, sizeof(chunk), file)) > 0) text.append(chunk, n);
    std::fclose(file);
    // A UTF-8 byte order mark would otherwise become part of the first line's first word. A file
    // shorter than three bytes simply compares unequal.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    return true;
}

const char* const kSimulatedModule =
    "The simulated CI module, \"Kelvora CAM\", and its menus:\n"
    "  Main menu (menu; subtitle \"Kelvora CAM 2.1\")\n"
    "    1 Smart card (menu)\n"
    "        1 Card information (list)\n"
    "        2 Entitlements (list)\n"
    "    2 Subscriptions (list)\n"
    "    3 Parental control: \"Enter your PIN\" (enquiry, 4 characters, blind)\n"
    "        answer 1234: Parental control (menu); any other answer: Wrong PIN (list)\n"
    "  choose N on a list goes back to the menu above, as back does; an answer\n"
    "  while no enquiry is shown gets no reply (the plug-in's CI watchdog asks for\n"
    "  the main menu again after 15 s).\n"
    "  module removed   reports status type 0: no module in the slot\n"
    "  module inserted  reports status type 1: a module, not yet up\n"
    "  module ready     reports the module's name (type 2), then initialised\n"
    "                   (type 3): the host gets status 2 \"CI module initialization OK.\"\n"
    "  Before `ci on` no callback is registered and the component drops these reports.\n";

void PrintHelp()
{
    // The text is a printf format. Its two %s take ActionsHelp() and kSimulatedModule in that
    // order, and a percent sign meant literally has to be doubled here, though not in those two.
    std::printf(
        "Usage: trialhost [--model z889|pci|usb] [--scenario FILE | --interactive] [--record FILE]\n"
        "                 [--work FOLDER] [--dll PATH]\n"
        "\n"
        "Loads BDA_Kelvora.dll as a host does and drives it against a simulated tuner:\n"
        "the tuner's filters in the Filter Graph Manager, the system's device lists,\n"
        "a driver with DiSEqC and a remote receiver, a CI module with its menus.\n"
        "Without --scenario it runs a built-in walk through all of it.\n"
        "\n"
        "  --model        the simulated tuner (z889 by default; only the Z889 has the remote)\n"
        "  --scenario     a script of actions, one a line; '#' starts a comment\n"
        "                 (UTF-8 or ASCII, at most 1 MiB and 4,096 bytes a line)\n"
        "  --interactive  the same actions typed at a prompt, each done at once;\n"
        "                 `help` lists them, `quit` or the end of the input ends\n"
        "  --record       writes the session as a scenario: each action, then an expect\n"
        "                 line for each thing that came of it; --scenario FILE replays it\n"
        "  --work         the folder for host.ini and the plug-in's log (trialhost-work)\n"
        "  --dll          the plug-in (BDA_Kelvora.dll beside trialhost.exe)\n"
        "  A value follows its option or is joined to it by '=', as in --model=pci.\n"
        "\n"
        "Actions:\n%s"
        "\n"
        "Numbers are decimal or 0x hex; hex bytes are written as E0 10 38 F0 or E01038F0.\n"
        "An expect line takes the next thing of its kind that came since the last\n"
        "action (wait aside) began, waiting up to 5 s for it, and compares; the\n"
        "details it names (items, param, enable, repeats, range) are compared exactly.\n"
        "What the plug-in's own threads do (the poll thread's commands, the CI\n"
        "watchdog's calls) is printed when it happens, behind a line that names the\n"
        "thread and the time into the step: (the plug-in's thread N, M ms into the step).\n"
        "\n%s"
        "\n"
        "Exit status: 0 done, 1 an expectation not met, 2 bad arguments or a bad\n"
        "script line (nothing is run), 3 the plug-in or the simulated tuner cannot be\n"
        "set up, or the plug-in was never attached.\n",
        ActionsHelp().c_str(), kSimulatedModule);
}

// What a failed LoadLibrary means, for the one who named the DLL.
std::string LoadFailure(DWORD error)
{
    // Starts as null because a failed FormatMessageW allocates nothing, and the tests below rely
    // on that.
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
    // pointer, so it has to be released with LocalFree. IGNORE_INSERTS leaves marks such as %1 in
    // the text, since no arguments are passed for them.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring reason = n > 0 && text != nullptr ? std::wstring(text, n) : L"";
    if (text != nullptr) LocalFree(text);
    // System messages usually end in a full stop and a line break. Both go, so that the meaning
    // and the error number can follow on the same line.
    while (!reason.empty() &&
           (reason.back() == L'\r' || reason.back() == L'\n' || reason.back() == L' ' || reason.back() == L'.'))
        reason.pop_back();
    std::string meaning;
    // Only errors with a plainer explanation get one. For the others `meaning` stays empty and the
    // system's own words stand alone.
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: meaning = "there is no such file"; break;
    case ERROR_MOD_NOT_FOUND: meaning = "the file, or a DLL that it needs, is missing"; break;
    case ERROR_BAD_EXE_FORMAT: meaning = "not a 64-bit Windows DLL"; break;
    case ERROR_DLL_INIT_FAILED: meaning = "the DLL refused to load (its DllMain failed)"; break;
    case ERROR_ACCESS_DENIED: meaning = "the file cannot be read"; break;
    case ERROR_PROC_NOT_FOUND: meaning = "a DLL that it needs lacks a function it imports"; break;
    default: break;
    }
    // Each search starts again at the front. The loop ends because the replacement holds no %1
    // itself.
    for (size_t at = reason.find(L"%1"); at != std::wstring::npos; at = reason.find(L"%1"))
        reason.replace(at, 2, L"the file");
    std::string words = Narrow(reason);
    // Either part may be empty. With both, error 126 reads in English: "The specified module could
    // not be found: the file, or a DLL that it needs, is missing (error 126)".
    if (!meaning.empty()) words = words.empty() ? meaning : words + ": " + meaning;
    if (words.empty()) words = "the system gives no reason";
    return words + " (error " + std::to_string(error) + ")";
}

// Fills `plugin` and returns true only when the module is loaded and all three exports are found.
// Otherwise the reason has gone to standard error and plugin.module is left null or as the caller
// passed it.
bool LoadPlugin(const std::wstring& path, Plugin& plugin)
{
    // A folder and a missing file are told apart before the load, so that the message is exact and
    // does not depend on which error the loader reports.
    if (IsFolder(path)) {
        std::fprintf(stderr, "trialhost: cannot load %s: it is a folder, not a DLL\n", Narrow(path).c_str());
        return false;
    }
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::fprintf(stderr, "trialhost: cannot load %s: there is no such file\n", Narrow(path).c_str());
        return false;
    }
    // No dialog box of the system's for a DLL that cannot be loaded.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    plugin.module = LoadLibraryW(path.c_str());
    if (plugin.module == nullptr) {
        // Read before anything else is called: the conversion and the printing that follow could
        // overwrite the thread's last error.
        const DWORD error = GetLastError();
        std::fprintf(stderr, "trialhost: cannot load %s: %s\n", Narrow(path).c_str(), LoadFailure(error).c_str());
        return false;
    }
    // GetProcAddress gives null for a name that is not exported. All three are looked up before
    // any is judged, so that one message names every missing export.
    const auto find = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(plugin.module, name)); };
    plugin.create = reinterpret_cast<PFN_BdaExt_CreateInstanceParams>(find("BdaExt_CreateInstanceParams"));
    plugin.destroy = reinterpret_cast<PFN_BdaExt_DestroyInstance>(find("BdaExt_DestroyInstance"));
    plugin.getOfflineInfo = reinterpret_cast<PFN_BdaExt_GetOfflineInfo>(find("BdaExt_GetOfflineInfo"));
    std::vector<std::string> missing;
    if (plugin.create == nullptr) missing.push_back("BdaExt_CreateInstanceParams");
    if (plugin.destroy == nullptr) missing.push_back("BdaExt_DestroyInstance");
    if (plugin.getOfflineInfo == nullptr) missing.push_back("BdaExt_GetOfflineInfo");
    if (!missing.empty()) {
        std::string names;
        for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
        std::fprintf(stderr, "trialhost: %s is no tuner extension plug-in: it lacks the export%s %s\n",
                     Narrow(path).c_str(), missing.size() > 1 ? "s" : "", names.c_str());
        // The module has just been loaded here and the caller gets false, so it is released on the
        // spot.
        FreeLibrary(plugin.module);
        plugin.module = nullptr;
        return false;
    }
    return true;
}

// host.ini with logging on; the log starts afresh with this run.
bool WriteIni(const std::wstring& iniPath)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // FILETIME holds a 64-bit count of 100-nanosecond units in two halves. Shifting the high half
    // up by 32 bits and joining the low one restores it.
    const uint64_t stamp = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    // The folder must exist already, because these calls create the file but no folders. If the
    // first write fails, the second is not tried. The cast is there because the struct call takes
    // a non-const pointer, though it only reads the bytes.
    return WritePrivateProfileStringW(L"Debug", L"EnableLogs", L"1", iniPath.c_str()) &&
           WritePrivateProfileStructW(L"Debug", L"LastUIStart", const_cast<uint64_t*>(&stamp), sizeof(stamp),
                                      iniPath.c_str());
}

// Keeps COM initialised on the current thread for as long as the object lives. A copy would
// uninitialise a second time, so copying is deleted.
class ComThread {
public:
    // A single-threaded apartment receives calls from other threads through window messages, which
    // is why the waits on this thread have to serve them.
    ComThread() : m_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ComThread(const ComThread&) = delete;
    ComThread& operator=(const ComThread&) = delete;
    ~ComThread()
    {
        // Each successful initialisation, S_FALSE included, needs one matching CoUninitialize. A
        // failed one must have none.
        if (SUCCEEDED(m_result)) CoUninitialize();
    }
    HRESULT Result() const { return m_result; }

private:
    HRESULT m_result;
};

// The lines typed at the prompt (or piped in), read on a thread of their
// own so that the scenario's thread goes on serving its apartment and
// printing what comes meanwhile. A line is read only once it is asked for,
// behind the prompt: a console edits the line from where its read began.
class InputLines {
public:
    // The thread's lambda holds its own copy of the shared pointer and not `this`, because this
    // object may be gone while the read is still waiting.
    InputLines() : m_state(std::make_shared<State>())
    {
        // The reader may block in its read for good: it is left behind at
        // the end with the state it shares, which it alone may still use.
        std::thread([state = m_state] { state->ReadAll(); }).detach();
    }

    // The next line, serving window messages and the console meanwhile;
    // none at the end of the input.
    std::optional<std::string> Next(Console& console)
    {
        // Lets the reader fetch one line. The event resets itself when a wait takes it, so one
        // request releases one read.
        SetEvent(m_state->want.Get());
        for (;;) {
            {
                // The lock covers the queue and `ended` together. Queued lines are looked at
                // first, so that a last line pushed just before the end of the input is still
                // handed out.
                std::lock_guard lock(m_state->mutex);
                if (!m_state->lines.empty()) {
                    std::string line = std::move(m_state->lines.front());
                    m_state->lines.pop_front();
                    return line;
                }
                if (m_state->ended) return std::nullopt;
            }
            const HANDLE ready = m_state->ready.Get();
            // Returns when a line is ready, when a message arrives or after 10 ms. Which of them
            // it was does not matter, since the loop looks at the queue again, and the time limit
            // gets the console printed even when nothing else happens.
            MsgWaitForMultipleObjects(1, &ready, FALSE, 10, QS_ALLINPUT);
            // Runs with the mutex released, so the reader can push a line while messages are being
            // served.
            PumpFor(0, console);
        }
    }

private:
    // Shared by the reader thread and Next. The mutex guards `lines` and `ended`. Both events
    // reset themselves and start unsignalled, so nothing is read before the first request.
    struct State {
        UniqueHandle ready{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
        UniqueHandle want{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
        std::mutex mutex;
        std::deque<std::string> lines;
        bool ended = false;

        void ReadAll()
        {
            std::string line;
            WaitForSingleObject(want.Get(), INFINITE);
            for (;;) {
                // Kept as an int, because EOF has to stay distinct from every byte value.
                const int c = std::fgetc(stdin);
                if (c == EOF || c == '\n') {
                    // Text before the end of the input counts as a line even without a newline,
                    // but a final newline adds no empty line: "a\nb" gives a and b, while "a\n"
                    // gives only a.
                    if (c != EOF || !line.empty()) Push(std::move(line));
                    // The string may have been moved from, and clearing it gives it a known state
                    // before the next line is collected.
                    line.clear();
                    if (c == EOF) break;
                    // The wait comes after a line is delivered and before the next character is
                    // read, so that the read begins behind the new prompt.
                    WaitForSingleObject(want.Get(), INFINITE);
                    continue;
                }
                // Past the bound a line is kept one byte longer than a line
                // may be, so that the reader refuses it, and no longer.
                if (line.size() <= kMaxLineBytes) line += static_cast<char>(c);
            }
            std::lock_guard lock(mutex);
            ended = true;
            // Wakes a Next that is waiting for a line that will not come. It then finds the queue
            // empty and `ended` set.
            SetEvent(ready.Get());
        }
        void Push(std::string line)
        {
            while (!line.empty() && line.back() == '\r') line.pop_back();
            std::lock_guard lock(mutex);
            // The line is in the queue before the event is set, so a Next that wakes up finds it
            // there.
            lines.push_back(std::move(line));
            SetEvent(ready.Get());
        }
    };

    std::shared_ptr<State> m_state;
};

std::string Trimmed(const std::string& text)
{
    const size_t begin = text.find_first_not_of(" \t");
    // Text of blanks and tabs alone ends here, so both positions below exist. For "  help " they
    // are 2 and 5, which gives a length of 4.
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// The prompt: each line is done at once; a bad line is told and the
// session goes on. False if an expectation was not met.
bool RunInteractive(Runner& runner, Console& console, const ParseOptions& options)
{
    InputLines input;
    LineReader reader(options);
    bool met = true;
    for (;;) {
        // What other threads left is printed now, so that it stands above the prompt and not
        // behind it.
        console.Flush();
        std::fputs("trialhost> ", stdout);
        // The prompt ends without a newline, so it could stay in the buffer unseen while the input
        // is awaited.
        std::fflush(stdout);
        const std::optional<std::string> typed = input.Next(console);
        if (!typed) {
            // The cursor still stands behind the prompt when the input ends. An empty line moves
            // the closing output to a line of its own.
            console.Line("");
            break;
        }
        // Only the session's own words are compared in trimmed form. The reader gets the line as
        // it was typed.
        const std::string line = Trimmed(*typed);
        if (line == "quit" || line == "exit") break;
        if (line == "help") {
            console.Line("Actions:\n" + ActionsHelp() + "quit (or the end of the input) ends the session.");
            continue;
        }
        // ReadAll keeps at most kMaxLineBytes + 1 bytes, so one byte too many is enough to tell
        // that the line was too long, whatever its real length.
        if (typed->size() > kMaxLineBytes) {
            console.Line("  not done: a line of at most " + std::to_string(kMaxLineBytes) +
                         " bytes was expected; this one is longer");
            continue;
        }
        std::optional<ParseError> error;
        const std::optional<Step> step = reader.Read(*typed, error);
        if (error) {
            console.Line("  not done: " + Describe(*error, "input"));
            continue;
        }
        // A line may give neither an error nor a step, and then nothing runs. An unmet expectation
        // is remembered for the exit status, but the prompt carries on.
        if (step && !runner.RunStep(*step)) met = false;
    }
    return met;
}

// An empty path means that the option was not given, since ReadArguments refuses empty values.
// wmain then takes the built-in scenario, the DLL beside the program, or no record.
struct Options {
    Model model = Model::Z889;
    std::wstring scenarioPath;
    std::wstring work = L"trialhost-work";
    std::wstring dllPath;
    std::wstring recordPath;
    bool interactive = false;
};

// Changes A to Z only, independently of the locale. It lets --model=PCI be taken as pci.
std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

// The arguments; an exit status if the run ends here.
std::optional<int> ReadArguments(int argc, wchar_t** argv, Options& options)
{
    // Starts behind the program's own name. An option given twice keeps its last value.
    for (int i = 1; i < argc; ++i) {
        std::wstring arg = argv[i];
        std::optional<std::wstring> joined;
        // Splits at the first '=' only, so a value may contain more of them: --work=C:\a=b gives
        // --work and C:\a=b.
        if (arg.rfind(L"--", 0) == 0 && arg.find(L'=') != std::wstring::npos) {
            joined = arg.substr(arg.find(L'=') + 1);
            arg = arg.substr(0, arg.find(L'='));
        }
        if (arg == L"--help" || arg == L"-h" || arg == L"/?") {
            PrintHelp();
            return kOk;
        }
        // With a value joined to it, as in --interactive=1, the option is not taken here and ends
        // as an unknown argument.
        if (arg == L"--interactive" && !joined) {
            options.interactive = true;
            continue;
        }
        // Options that take a path share the code below through this pointer. --model leaves it
        // null and is told apart by isModel, because its value has to be translated.
        std::wstring* target = arg == L"--scenario" ? &options.scenarioPath
                               : arg == L"--work"   ? &options.work
                               : arg == L"--dll"    ? &options.dllPath
                               : arg == L"--record" ? &options.recordPath
                                                    : nullptr;
        const bool isModel = arg == L"--model";
        if (target == nullptr && !isModel) {
            std::fprintf(stderr, "trialhost: unknown argument %s (see --help)\n", Printable(Narrow(argv[i])).c_str());
            return kBadInput;
        }
        if (!joined && i + 1 >= argc) {
            std::fprintf(stderr, "trialhost: %s needs a value (see --help)\n", Narrow(arg).c_str());
            return kBadInput;
        }
        // A separate value is consumed by moving `i` on, so the loop does not read it again as an
        // option.
        const std::wstring value = joined ? *joined : argv[++i];
        if (value.empty()) {
            // An unset variable in a check script must not run something else.
            std::fprintf(stderr, "trialhost: %s needs a value, not an empty one (see --help)\n", Narrow(arg).c_str());
            return kBadInput;
        }
        if (isModel) {
            if (!ModelFromOption(Narrow(Lower(value)), options.model)) {
                std::fprintf(stderr, "trialhost: --model takes z889, pci or usb, not %s\n",
                             Printable(Narrow(value)).c_str());
                return kBadInput;
            }
        } else {
            *target = value;
        }
    }
    // Checked after the loop, so that the order of the two options makes no difference.
    if (options.interactive && !options.scenarioPath.empty()) {
        std::fprintf(stderr, "trialhost: --interactive or --scenario, not both\n");
        return kBadInput;
    }
    return std::nullopt;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    Options options;
    if (const std::optional<int> exit = ReadArguments(argc, argv, options)) return *exit;
    const ModelInfo& modelInfo = Describe(options.model);
    ParseOptions parseOptions;
    parseOptions.hasRemote = modelInfo.hasRemote;
    parseOptions.model = modelInfo.option;

    // The whole script is read first: a bad line stops the run before anything is done.
    std::string script = kDefaultScenario;
    std::string scriptName = "built-in scenario";
    ParseOutcome parsed;
    if (options.interactive) {
        scriptName = "interactive";
    } else {
        if (!options.scenarioPath.empty()) {
            // `script` starts out as the built-in scenario and ReadText appends, so without this
            // the file would follow the built-in steps.
            script.clear();
            scriptName = Narrow(options.scenarioPath);
            if (!ReadText(options.scenarioPath, script)) {
                std::fprintf(stderr, "trialhost: cannot read the scenario %s\n", Printable(scriptName).c_str());
                return kBadInput;
            }
        }
        // The built-in walk is for every model: on one without a remote its
        // keys are told to have nowhere to go. A script of one's own that
        // presses keys needs the Z889.
        ParseOptions scriptOptions = parseOptions;
        if (options.scenarioPath.empty()) scriptOptions.hasRemote = true;
        parsed = ParseScenario(script, scriptOptions);
        if (parsed.error) {
            std::fprintf(stderr, "%s\n", Describe(*parsed.error, scriptName).c_str());
            return kBadInput;
        }
    }

    std::wstring dllPath = options.dllPath;
    if (dllPath.empty()) {
        wchar_t exe[MAX_PATH];
        GetModuleFileNameW(nullptr, exe, MAX_PATH);
        dllPath = Folder(exe) + L"BDA_Kelvora.dll";
    }
    // LoadLibraryW searches several folders for a bare name. An absolute path names one file, and
    // it is also what the messages and the heading show.
    dllPath = FullPath(dllPath);
    std::wstring work = FullPath(options.work);
    if (work.back() != L'\\') work += L'\\';
    const std::wstring iniPath = work + L"host.ini";
    const std::wstring logPath = work + L"Logs\\BDA_Kelvora.log";

    // Declared before the plug-in and the tuner, so it is destroyed after the tuner and COM
    // outlasts the objects the tuner holds.
    ComThread com;
    if (FAILED(com.Result())) {
        std::fprintf(stderr, "trialhost: COM cannot be initialised\n");
        return kNoSetUp;
    }
    Plugin plugin;
    if (!LoadPlugin(dllPath, plugin)) return kNoSetUp;
    // The order matters: the folder has to exist before host.ini can be written into it.
    // MakeFolders gets the path without its closing backslash.
    if (!MakeFolders(work.substr(0, work.size() - 1)) || !WriteIni(iniPath)) {
        std::fprintf(stderr, "trialhost: cannot write %s\n", Narrow(iniPath).c_str());
        return kNoSetUp;
    }
    // Closed on every way out; at the end its closing is checked.
    std::unique_ptr<FILE, int (*)(FILE*)> recordOwner(nullptr, &std::fclose);
    if (!options.recordPath.empty()) {
        // Opened before the tuner is built and any step runs, so that a path that cannot be
        // written stops the run early. A folder is turned into the same null as a failed open, and
        // an existing file is emptied.
        recordOwner.reset(IsFolder(options.recordPath) ? nullptr : _wfopen(options.recordPath.c_str(), L"wb"));
        if (recordOwner == nullptr) {
            std::fprintf(stderr, "trialhost: cannot write the record %s\n", Narrow(options.recordPath).c_str());
            return kNoSetUp;
        }
    }
    FILE* const recordFile = recordOwner.get();
    // Taken before the runner exists, so that the end of the run can separate this run's log lines
    // from earlier ones.
    const LogMark logMark = MarkLog(logPath);

    SimulatedTuner tuner(options.model);
    std::string error;
    if (!tuner.Build(error)) {
        std::fprintf(stderr, "trialhost: the simulated tuner cannot be built: %s\n", error.c_str());
        return kNoSetUp;
    }

    Console console;
    console.Line("Kelvora trial host");
    console.Line("  plug-in   " + Narrow(dllPath));
    // Zeroed first, so that the dump below shows defined bytes even where the plug-in writes none.
    BdaExtOfflineInfo info{};
    const bool infoOk = plugin.getOfflineInfo(nullptr, &info);
    std::string record;
    for (size_t i = 0; i < sizeof(info); ++i) {
        // Holds a blank, two hex digits and the terminator: the byte 0x0A is written as " 0A".
        // Reading the record as unsigned char keeps high bytes from being sign-extended to more
        // digits.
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
    if (options.interactive)
        console.Line("  scenario  typed at the prompt: `help` lists the actions, `quit` ends");
    else
        console.Line("  scenario  " + scriptName + ", " + std::to_string(parsed.scenario.steps.size()) + " steps");
    if (recordFile != nullptr) console.Line("  record    " + Narrow(options.recordPath));
    console.Line("");

    bool met = true;
    bool attached = false;
    // Stays true when no record was asked for, so that only a failed record changes the exit
    // status.
    bool recorded = true;
    {
        // The recorder is declared before the runner that points to it, so it is destroyed later.
        // Both are gone before the record file is closed.
        Recorder recorder(recordFile);
        Runner runner(console, plugin, tuner, iniPath, logPath, logMark);
        if (recordFile != nullptr) {
            // The first line starts with '#', which a scenario treats as a comment, so the record
            // can be replayed with this line in it.
            const std::string head = "# Recorded by trialhost --model " + std::string(modelInfo.option) +
                                     (options.interactive ? " --interactive" : " --scenario " + scriptName) + "\n";
            recorded = std::fputs(head.c_str(), recordFile) >= 0;
            runner.SetRecorder(&recorder);
        }
        met = options.interactive ? RunInteractive(runner, console, parseOptions) : runner.Run(parsed.scenario);
        // What destruction at the end does is not part of the record.
        if (recordFile != nullptr) recorder.End(runner.GetJournal());
        runner.SetRecorder(nullptr);
        // Done explicitly before the log is read below, so that what the plug-in logs while it is
        // being destroyed can be counted in this run.
        runner.Detach();
        attached = runner.EverAttached();
        recorded = recorded && !recorder.Failed();
    }
    // Buffered bytes may reach the disk only now, so a full disk can first show here. release()
    // takes the pointer from its owner, which would otherwise close the file a second time.
    if (recordFile != nullptr && std::fclose(recordOwner.release()) != 0) recorded = false;

    console.Line("");
    if (!attached) {
        // Whatever the log holds is an earlier run's.
        console.Line("scenario stopped: the plug-in was never attached (no instance was created)");
        std::fprintf(stderr, "trialhost: the plug-in was never attached\n");
        return kNoSetUp;
    }
    console.Line(met ? "scenario done" : "scenario stopped: an expectation was not met");
    if (recordFile != nullptr)
        console.Line(recorded ? "recorded: " + Narrow(options.recordPath) + " (replay it with --scenario)"
                              : "the record " + Narrow(options.recordPath) + " could not be written whole");
    const std::vector<std::string> lines = LogLines(logPath, ThisRunStart(logPath, logMark));
    constexpr size_t kTail = 12;
    console.Line("log of this run: " + Narrow(logPath) + " (" + std::to_string(lines.size()) + " lines), the last " +
                 std::to_string(std::min(kTail, lines.size())) + ":");
    // With 30 lines this starts at 18 and prints the last 12. With 5 it starts at 0, because 5 -
    // 12 would wrap around in an unsigned type.
    for (size_t i = lines.size() > kTail ? lines.size() - kTail : 0; i < lines.size(); ++i)
        console.Line("  " + lines[i]);
    if (!recorded) return kNoSetUp;
    return met ? kOk : kNotMet;
}
