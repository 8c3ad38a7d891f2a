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

// What the simulated CI module reports with `module ...`, or how it
// answers from then on (silent: MMI requests go unanswered).
enum class ModuleEvent { Removed, Inserted, Ready, Silent, Answers };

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
    Nothing,   // nothing at all comes within a time
    ApType,    // the plug-in set the remote receiver's AP type to this
    Call,      // the CI component was called with this operation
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
    std::optional<std::vector<std::string>> items;  // expect menu|list ... items "a" "b"
    std::optional<uint32_t> param;         // expect status ... param=N
    std::optional<uint32_t> enable;        // expect diseqc ... enable=0|1
    std::optional<uint32_t> repeats;       // expect diseqc ... repeats=N
    std::optional<uint32_t> range;         // expect diseqc ... range=N (m_ulRange written back)
};

struct ParseError {
    int line = 0;              // 0: the script as a whole
    std::string source;
    std::string expected;   // what would have been right there
};

struct Scenario {
    std::vector<Step> steps;
};

// Actions whose call answers true or false, so that `expect result` can follow.
bool HasResult(Verb verb);

// What a script is read for.
struct ParseOptions {
    // The simulated tuner has a remote receiver: `key` lines can be done.
    bool hasRemote = true;
    const char* model = "z889";  // named where a `key` line is refused
};

// The bounds of a script: whatever file is handed over, reading it costs
// no more than this.
constexpr size_t kMaxScriptBytes = 1024 * 1024;
constexpr size_t kMaxLineBytes = 4096;

// Reads a whole script. On the first bad line, returns its error instead.
struct ParseOutcome {
    Scenario scenario;
    std::optional<ParseError> error;
};
ParseOutcome ParseScenario(std::string_view script, const ParseOptions& options = {});

// Reads a script a line at a time, as the interactive prompt does: each
// line is checked against the lines before it (attached or not, the last
// action's result).
class LineReader {
public:
    explicit LineReader(ParseOptions options = {}) : m_options(options) {}
    // A step, nothing (a blank or comment line), or the line's error.
    std::optional<Step> Read(std::string_view line, std::optional<ParseError>& error);
    bool EverAttached() const { return m_everAttached; }

private:
    ParseOptions m_options;
    int m_number = 0;
    bool m_attached = false;
    bool m_everAttached = false;
    std::optional<Verb> m_lastAction;
};

// Why a whole text is no script, before its lines are read: too large, or
// not in an 8-bit encoding. Empty if it may be read.
std::string RefuseText(std::string_view script);

// "file:12: bad line `...`: expected ..." for a reader of the script.
std::string Describe(const ParseError& error, std::string_view scriptName);

// A text as it can be shown on a terminal: control bytes, NUL and bytes
// that are no UTF-8 written as \xNN, cut with "..." after `max` characters.
std::string Printable(std::string_view text, size_t max = 120);

// A PMT section for one service, valid down to its CRC: PCR on PID 0x0100,
// one video stream (type 0x1B) on PID 0x0101.
std::vector<uint8_t> PmtSection(uint16_t serviceId, uint8_t version);
uint32_t Crc32Mpeg(const uint8_t* bytes, size_t size);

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
