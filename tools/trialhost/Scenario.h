// The trial host's scenario language: one action a line, '#' starts a
// comment, blank lines are skipped. A script is read whole before anything
// runs, so a bad line stops the run before the tuner is touched.
// No Windows header here: the parser is plain text work.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trialhost {

enum class Verb {
    Attach,
    Detach,
    Diseqc,
    Channel,
    Section,
    CiOn,
    CiOff,
    Module,
    MmiOpen,
    MmiClose,
    Choose,
    Back,
    Answer,
    Key,
    Wait,
    Expect,
};

// What the simulated CI module reports with `module ...`.
enum class ModuleEvent { Removed, Inserted, Ready };

// What an `expect` line waits for.
enum class ExpectKind {
    Command,   // the host was sent this command
    Menu,      // the next screen is a menu with this title
    List,      // the next screen is a list with this title
    Enquiry,   // the next screen is an enquiry
    Status,    // the next CI status has this state
    Diseqc,    // the driver was sent these bytes
    Filter,    // the host was asked for a section filter on this PID and service
    FilterStop,// the host was asked to stop its section filter
    Pmt,       // the CI module was handed a PMT for this service
    Result,    // the last action's call answered this
};

struct Step {
    int line = 0;              // 1-based line in the script
    std::string source;        // the line as written, without its comment
    Verb verb = Verb::Wait;

    std::vector<uint8_t> bytes;     // diseqc, section, expect diseqc
    int32_t diseqcType = 0;         // diseqc --type
    uint32_t repeat = 0;            // diseqc --repeat
    uint16_t serviceId = 0;         // channel, expect filter, expect pmt
    uint16_t pmtPid = 0;            // channel, expect filter
    int32_t number = 0;             // choose, wait (ms), key --hold (polls), expect status
    uint16_t address = 0;           // key
    uint8_t code = 0;               // key
    ModuleEvent module = ModuleEvent::Ready;
    std::string text;               // answer, module name; expect command/menu/list/status text

    ExpectKind expect = ExpectKind::Command;
    bool hasText = false;           // expect status "text"
    std::optional<uint32_t> answerLength;  // expect enquiry length=N
    std::optional<bool> blind;             // expect enquiry blind=0|1
    bool result = false;                   // expect result true|false
};

struct ParseError {
    int line = 0;
    std::string source;
    std::string expected;   // what would have been right there
};

struct Scenario {
    std::vector<Step> steps;
};

// Reads a whole script. On the first bad line, returns its error instead.
struct ParseOutcome {
    Scenario scenario;
    std::optional<ParseError> error;
};
ParseOutcome ParseScenario(std::string_view script);

// "file:12: bad line `...`: expected ..." for a reader of the script.
std::string Describe(const ParseError& error, std::string_view scriptName);

// One entry per action: how it is written and what it does.
struct ActionHelp {
    const char* syntax;
    const char* example;
    const char* meaning;
};
const std::vector<ActionHelp>& Actions();

// The list of every action, as --help prints it.
std::string ActionsHelp();

}  // namespace trialhost
