/*
 * Reads the command line into Options and holds the help text. ReadArguments goes through the
 * arguments once, filling the options as it meets them, and checks combinations of options only
 * after the last one. It returns nothing when the run is to go on, and otherwise the exit status
 * to end with: kOk after the help or the version, kBadInput after a message on stderr. Options may
 * be partly filled when a status comes back.
 */
#include "Arguments.h"

#include <cstdio>

#include "ConsoleOutput.h"
#include "DeviceNames.h"
#include "Files.h"
#include "Interruption.h"
#include "Scenario.h"

#ifndef TRIALHOST_VERSION
#error TRIALHOST_VERSION is set by the build
#endif

namespace trialhost {

namespace {

// Goes into the help as the argument of a %s, so its text is not read as a printf format.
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
    "  while no enquiry is shown gets no reply.\n"
    "  module removed   reports status type 0: no module in the slot\n"
    "  module inserted  reports status type 1: a module, not yet up\n"
    "  module ready     reports the module's name (type 2), then initialised\n"
    "                   (type 3): the host gets status 2 \"CI module initialization OK.\"\n"
    "  module silent    the module leaves every MMI request unanswered from now on,\n"
    "                   until module answers: the plug-in's CI watchdog then asks\n"
    "                   for the main menu again (EnterMenu) each 15 s that a menu\n"
    "                   request (mmi open, choose, back) goes unanswered; an\n"
    "                   enquiry's answer starts no such wait. (`back` on the main\n"
    "                   menu shows the plug-in's saved copy and asks the module\n"
    "                   nothing: 15 s later the watchdog asks, silent module or not.)\n"
    "  Before `ci on` no callback is registered and the component drops these reports.\n";

void PrintHelp()
{
    // The whole literal is a printf format: its two %s and its %d take the actions' help, the
    // simulated module's text and the interrupted status, in that order. A conversion added or
    // moved needs its argument moved too, and a plain percent sign has to be written twice.
    std::printf(
        "Usage: trialhost [--model z889|pci|usb] [--scenario FILE | --interactive] [--record FILE]\n"
        "                 [--work FOLDER] [--dll PATH] [--detail-log]\n"
        "       trialhost --help | --version\n"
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
        "                 `help` lists them; `quit`, or the end of the input (Ctrl-D,\n"
        "                 or Ctrl-Z and Enter), ends the session; Ctrl-C ends it too,\n"
        "                 the instance detached, and a second Ctrl-C at once\n"
        "  --record       writes the session as a scenario: each action, then an expect\n"
        "                 line for each thing that came of it; --scenario FILE replays it.\n"
        "                 It holds every answer as typed, a PIN too (the screen shows a\n"
        "                 blind answer as *)\n"
        "  --work         the folder for host.ini and the plug-in's log (trialhost-work);\n"
        "                 one run at a time in a folder\n"
        "  --dll          the plug-in (BDA_Kelvora.dll beside trialhost.exe)\n"
        "  --detail-log   host.ini also switches the plug-in's detail log on\n"
        "                 (DetailLogs=1 in section Debug)\n"
        "  --version      the trial host's version\n"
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
        "set up, the work folder is in use by another run, or the plug-in was never\n"
        "attached, 4 the run crashed, %d interrupted (Ctrl-C, or the console closed).\n",
        ActionsHelp().c_str(), kSimulatedModule, kInterruptedExit);
}

// Changes A to Z only and leaves every other character as it is, so the result does not depend on
// the locale: "PCI" becomes "pci".
std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

// Prints the refusal and hands back the status, so that a check can refuse and leave in one return
// statement.
int Bad(const std::string& message)
{
    Print(stderr, "trialhost: " + message + "\n");
    return kBadInput;
}

}  // namespace

// The scenario, record and DLL paths must be empty on entry: a path that is not empty counts as
// given already, and its option would be refused as a repeat.
std::optional<int> ReadArguments(int argc, wchar_t** argv, Options& options)
{
    // The model and the work folder cannot show by their own value that they were given, so each
    // has a flag for it; this one is needed only within this call.
    bool modelGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::wstring arg = argv[i];
        std::optional<std::wstring> joined;
        // Split at the first '=', so a value may hold more of them: --dll=C:\a=b gives the option
        // --dll and the value C:\a=b. An argument that does not begin with "--" is left whole.
        if (arg.rfind(L"--", 0) == 0 && arg.find(L'=') != std::wstring::npos) {
            joined = arg.substr(arg.find(L'=') + 1);
            arg = arg.substr(0, arg.find(L'='));
        }
        if (arg == L"--help" || arg == L"-h" || arg == L"/?") {
            PrintHelp();
            return kOk;
        }
        // With a value joined, as in --version=1, this and the two switches below do not match,
        // and the argument ends as unknown.
        if (arg == L"--version" && !joined) {
            std::printf("trialhost %s\n", TRIALHOST_VERSION);
            return kOk;
        }
        if (arg == L"--interactive" && !joined) {
            options.interactive = true;
            continue;
        }
        if (arg == L"--detail-log" && !joined) {
            options.detailLog = true;
            continue;
        }
        // Points at the path that the option fills, so the checks on the value are written once
        // for all four. Null means --model or an argument not known, which the next test tells
        // apart.
        std::wstring* target = arg == L"--scenario" ? &options.scenarioPath
                               : arg == L"--work"   ? &options.work
                               : arg == L"--dll"    ? &options.dllPath
                               : arg == L"--record" ? &options.recordPath
                                                    : nullptr;
        const bool isModel = arg == L"--model";
        if (target == nullptr && !isModel)
            return Bad("unknown argument " + Printable(Narrow(argv[i])) + " (see --help)");
        // Only a value that should follow needs another argument; a joined one is already here,
        // even if empty, and an empty one is refused below.
        if (!joined && i + 1 >= argc) return Bad(Narrow(arg) + " needs a value (see --help)");
        // The ++i also steps over the value, so the loop does not take it for an option.
        const std::wstring value = joined ? *joined : argv[++i];
        // An unset variable in a check script must not run something else.
        if (value.empty()) return Bad(Narrow(arg) + " needs a value, not an empty one (see --help)");
        // Given twice, one of the two would be dropped without a word.
        if ((isModel && modelGiven) || (target == &options.work && options.workGiven) ||
            (target != nullptr && target != &options.work && !target->empty()))
            return Bad(Narrow(arg) + " is given twice: once is enough (which of the two was meant?)");
        if (isModel) {
            // The value is lowered before it is looked up, so --model=PCI is taken as pci; the
            // option names themselves must be in lower case.
            if (!ModelFromOption(Narrow(Lower(value)), options.model))
                return Bad("--model takes z889, pci or usb, not " + Printable(Narrow(value)));
            modelGiven = true;
        } else {
            *target = value;
            if (target == &options.work) options.workGiven = true;
        }
    }
    // Tested after the loop, so the order in which the two were given makes no difference.
    if (options.interactive && !options.scenarioPath.empty()) return Bad("--interactive or --scenario, not both");
    // An option left out is asked about too, with its empty path: DeviceName has to return nothing
    // for that, or a run without --record would be refused.
    for (const auto& [option, path] : {std::pair{"--scenario", &options.scenarioPath},
                                       std::pair{"--record", &options.recordPath}})
        if (const std::optional<std::string> device = DeviceName(Narrow(*path)))
            return Bad(std::string(option) + " " + Printable(Narrow(*path)) + ": " + *device +
                       " is a Windows device name, with any extension: Windows opens the device, not a "
                       "file; give the file another name");
    // Both paths must be given before they are compared; a record made without a scenario file has
    // no script to overwrite.
    if (!options.recordPath.empty() && !options.scenarioPath.empty() &&
        SameFile(options.recordPath, options.scenarioPath))
        return Bad("--record names the scenario's own file " + Printable(Narrow(options.scenarioPath)) +
                   ": the record would overwrite the script it replays; record into another file");
    return std::nullopt;
}

}  // namespace trialhost
