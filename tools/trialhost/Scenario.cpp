#include "Scenario.h"

#include <charconv>
#include <cstdlib>

namespace trialhost {

namespace {

struct Token {
    std::string text;
    bool quoted = false;
};

// Why a line could not be read; carries what was expected there.
struct Bad {
    std::string expected;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Splits a line into words and double-quoted texts, up to a '#' outside quotes.
// Returns the line without its comment in `source`.
std::vector<Token> Tokenize(std::string_view line, std::string& source)
{
    std::vector<Token> tokens;
    size_t i = 0;
    size_t end = line.size();
    while (i < line.size()) {
        if (IsBlank(line[i])) {
            ++i;
            continue;
        }
        if (line[i] == '#') {
            end = i;
            break;
        }
        Token token;
        if (line[i] == '"') {
            const size_t close = line.find('"', i + 1);
            if (close == std::string_view::npos) throw Bad{"a closing \" for the text that begins here"};
            token.text = std::string(line.substr(i + 1, close - i - 1));
            token.quoted = true;
            i = close + 1;
            if (i < line.size() && !IsBlank(line[i]) && line[i] != '#')
                throw Bad{"a blank after the closing \""};
        } else {
            const size_t start = i;
            while (i < line.size() && !IsBlank(line[i]) && line[i] != '#' && line[i] != '"') ++i;
            token.text = std::string(line.substr(start, i - start));
        }
        tokens.push_back(std::move(token));
    }
    while (end > 0 && IsBlank(line[end - 1])) --end;
    size_t begin = 0;
    while (begin < end && IsBlank(line[begin])) ++begin;
    source = std::string(line.substr(begin, end - begin));
    return tokens;
}

bool ParseUnsigned(std::string_view text, uint64_t max, uint64_t& value)
{
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty()) return false;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return ec == std::errc() && ptr == text.data() + text.size() && value <= max;
}

uint64_t Number(const Token& token, uint64_t min, uint64_t max, const std::string& what)
{
    uint64_t value = 0;
    if (token.quoted || !ParseUnsigned(token.text, max, value) || value < min) throw Bad{what};
    return value;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Hex bytes, either one a word ("E0 10") or run together ("E010").
bool AppendHexBytes(const std::string& text, std::vector<uint8_t>& bytes)
{
    if (text.empty() || text.size() % 2 != 0) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return true;
}

// Fixed-width hex ("04FB", "06"), as remote codes are written.
uint32_t FixedHex(const Token& token, size_t digits, const std::string& what)
{
    if (token.quoted || token.text.size() != digits) throw Bad{what};
    uint32_t value = 0;
    for (char c : token.text) {
        const int d = HexDigit(c);
        if (d < 0) throw Bad{what};
        value = value * 16 + static_cast<uint32_t>(d);
    }
    return value;
}

// "name=value" with a known name; returns the value part.
std::optional<std::string> KeyValue(const Token& token, std::string_view name)
{
    if (token.quoted || token.text.size() <= name.size() || token.text.compare(0, name.size(), name) != 0 ||
        token.text[name.size()] != '=')
        return std::nullopt;
    return token.text.substr(name.size() + 1);
}

// Words from `first` on, joined by one blank: a command name may hold blanks.
std::string RestOfLine(const std::vector<Token>& tokens, size_t first)
{
    std::string text;
    for (size_t i = first; i < tokens.size(); ++i) {
        if (i > first) text += ' ';
        text += tokens[i].text;
    }
    return text;
}

const std::string kDiseqcBytes = "1 to 12 hex bytes, like E0 10 38 F0";
const std::string kCount = "nothing more";

void NoMore(const std::vector<Token>& tokens, size_t used, const std::string& syntax)
{
    if (tokens.size() > used) throw Bad{kCount + " behind `" + syntax + "` (found `" + tokens[used].text + "`)"};
}

void ParseDiseqc(const std::vector<Token>& t, Step& step)
{
    step.diseqcType = 5;
    size_t i = 1;
    for (; i < t.size() && t[i].text.rfind("--", 0) != 0; ++i)
        if (t[i].quoted || !AppendHexBytes(t[i].text, step.bytes)) throw Bad{kDiseqcBytes};
    if (step.bytes.empty() || step.bytes.size() > 12) throw Bad{kDiseqcBytes};
    for (; i < t.size(); i += 2) {
        const std::string& option = t[i].text;
        if (option != "--type" && option != "--repeat")
            throw Bad{"--type N or --repeat N behind the bytes (found `" + option + "`)"};
        if (i + 1 >= t.size()) throw Bad{"a number behind " + option};
        if (option == "--type")
            step.diseqcType = static_cast<int32_t>(Number(t[i + 1], 0, 0x7FFFFFFF, "a number behind --type"));
        else
            step.repeat = static_cast<uint32_t>(Number(t[i + 1], 0, 0xFFFFFFFF, "a number behind --repeat"));
    }
}

void ParseChannel(const std::vector<Token>& t, Step& step)
{
    const std::string syntax = "sid=N pmt=N, like channel sid=0x1234 pmt=0x0100";
    bool sid = false, pmt = false;
    for (size_t i = 1; i < t.size(); ++i) {
        if (auto v = KeyValue(t[i], "sid")) {
            step.serviceId = static_cast<uint16_t>(Number(Token{*v, false}, 0, 0xFFFF, "a service id from 0 to 0xFFFF"));
            sid = true;
        } else if (auto p = KeyValue(t[i], "pmt")) {
            step.pmtPid = static_cast<uint16_t>(Number(Token{*p, false}, 0, 0x1FFF, "a PMT PID from 0 to 0x1FFF"));
            pmt = true;
        } else {
            throw Bad{syntax + " (found `" + t[i].text + "`)"};
        }
    }
    if (!sid || !pmt) throw Bad{syntax};
}

void ParseKey(const std::vector<Token>& t, Step& step)
{
    const std::string syntax = "an address of 4 hex digits and a code of 2, like key 04FB 06";
    if (t.size() < 3) throw Bad{syntax};
    step.address = static_cast<uint16_t>(FixedHex(t[1], 4, syntax));
    step.code = static_cast<uint8_t>(FixedHex(t[2], 2, syntax));
    step.number = 1;
    if (t.size() == 3) return;
    if (t[3].text != "--hold" || t.size() != 5) throw Bad{"--hold N behind the code, N polls from 1 to 100"};
    step.number = static_cast<int32_t>(Number(t[4], 1, 100, "a number of polls from 1 to 100 behind --hold"));
}

void ParseExpect(const std::vector<Token>& t, Step& step)
{
    const std::string kinds = "command, menu, list, enquiry, status, diseqc, filter, pmt or result behind expect";
    if (t.size() < 2) throw Bad{kinds};
    const std::string& kind = t[1].text;
    if (kind == "command") {
        step.expect = ExpectKind::Command;
        if (t.size() < 3) throw Bad{"a command name, like expect command Mute"};
        step.text = t.size() == 3 ? t[2].text : RestOfLine(t, 2);
    } else if (kind == "menu" || kind == "list") {
        step.expect = kind == "menu" ? ExpectKind::Menu : ExpectKind::List;
        if (t.size() != 3 || !t[2].quoted) throw Bad{"a quoted title, like expect " + kind + " \"Main menu\""};
        step.text = t[2].text;
    } else if (kind == "enquiry") {
        step.expect = ExpectKind::Enquiry;
        for (size_t i = 2; i < t.size(); ++i) {
            if (auto v = KeyValue(t[i], "length"))
                step.answerLength = static_cast<uint32_t>(Number(Token{*v, false}, 0, 255, "a length from 0 to 255"));
            else if (auto b = KeyValue(t[i], "blind"))
                step.blind = Number(Token{*b, false}, 0, 1, "blind=0 or blind=1") != 0;
            else
                throw Bad{"length=N or blind=0|1 behind expect enquiry (found `" + t[i].text + "`)"};
        }
    } else if (kind == "status") {
        step.expect = ExpectKind::Status;
        const std::string syntax = "a state 0, 1 or 2 and perhaps a quoted text, like expect status 2";
        if (t.size() < 3 || t.size() > 4) throw Bad{syntax};
        step.number = static_cast<int32_t>(Number(t[2], 0, 2, syntax));
        if (t.size() == 4) {
            if (!t[3].quoted) throw Bad{syntax};
            step.text = t[3].text;
            step.hasText = true;
        }
    } else if (kind == "diseqc") {
        step.expect = ExpectKind::Diseqc;
        for (size_t i = 2; i < t.size(); ++i)
            if (t[i].quoted || !AppendHexBytes(t[i].text, step.bytes)) throw Bad{kDiseqcBytes};
        if (step.bytes.empty() || step.bytes.size() > 12) throw Bad{kDiseqcBytes};
    } else if (kind == "filter") {
        if (t.size() == 3 && t[2].text == "stopped") {
            step.expect = ExpectKind::FilterStop;
            return;
        }
        step.expect = ExpectKind::Filter;
        ParseChannel({t.begin() + 1, t.end()}, step);
    } else if (kind == "pmt") {
        step.expect = ExpectKind::Pmt;
        const std::string syntax = "sid=N, like expect pmt sid=0x1234";
        if (t.size() != 3) throw Bad{syntax};
        const auto v = KeyValue(t[2], "sid");
        if (!v) throw Bad{syntax};
        step.serviceId = static_cast<uint16_t>(Number(Token{*v, false}, 0, 0xFFFF, "a service id from 0 to 0xFFFF"));
    } else if (kind == "result") {
        step.expect = ExpectKind::Result;
        if (t.size() != 3 || (t[2].text != "true" && t[2].text != "false"))
            throw Bad{"true or false, like expect result true"};
        step.result = t[2].text == "true";
    } else {
        throw Bad{kinds + " (found `" + kind + "`)"};
    }
}

// Actions whose call answers true or false, so that `expect result` can follow.
bool HasResult(Verb verb)
{
    switch (verb) {
    case Verb::Attach:
    case Verb::Diseqc:
    case Verb::CiOn:
    case Verb::CiOff:
    case Verb::MmiOpen:
    case Verb::MmiClose:
    case Verb::Choose:
    case Verb::Back:
    case Verb::Answer: return true;
    default: return false;
    }
}

Step ParseStep(const std::vector<Token>& t)
{
    Step step;
    const std::string& word = t[0].text;
    const std::string second = t.size() > 1 ? t[1].text : "";
    if (t[0].quoted) throw Bad{"an action, not a quoted text (see --help)"};
    if (word == "attach") {
        step.verb = Verb::Attach;
        NoMore(t, 1, "attach");
    } else if (word == "detach") {
        step.verb = Verb::Detach;
        NoMore(t, 1, "detach");
    } else if (word == "diseqc") {
        step.verb = Verb::Diseqc;
        ParseDiseqc(t, step);
    } else if (word == "channel") {
        step.verb = Verb::Channel;
        ParseChannel(t, step);
    } else if (word == "section") {
        step.verb = Verb::Section;
        for (size_t i = 1; i < t.size(); ++i)
            if (t[i].quoted || !AppendHexBytes(t[i].text, step.bytes))
                throw Bad{"the section's bytes in hex, like section 02 B0 17 12 34 ..."};
        if (step.bytes.empty() || step.bytes.size() > 4096)
            throw Bad{"the section's bytes in hex, 1 to 4096 of them"};
    } else if (word == "ci") {
        if (second != "on" && second != "off") throw Bad{"on or off behind ci"};
        step.verb = second == "on" ? Verb::CiOn : Verb::CiOff;
        NoMore(t, 2, "ci " + second);
    } else if (word == "module") {
        step.verb = Verb::Module;
        if (second == "ready")
            step.module = ModuleEvent::Ready;
        else if (second == "inserted")
            step.module = ModuleEvent::Inserted;
        else if (second == "removed")
            step.module = ModuleEvent::Removed;
        else
            throw Bad{"ready, inserted or removed behind module"};
        NoMore(t, 2, "module " + second);
    } else if (word == "mmi") {
        if (second != "open" && second != "close") throw Bad{"open or close behind mmi"};
        step.verb = second == "open" ? Verb::MmiOpen : Verb::MmiClose;
        NoMore(t, 2, "mmi " + second);
    } else if (word == "choose") {
        step.verb = Verb::Choose;
        if (t.size() != 2) throw Bad{"the number of a menu item, like choose 2"};
        step.number = static_cast<int32_t>(Number(t[1], 1, 50, "the number of a menu item, from 1 to 50"));
    } else if (word == "back") {
        step.verb = Verb::Back;
        NoMore(t, 1, "back");
    } else if (word == "answer") {
        step.verb = Verb::Answer;
        if (t.size() != 2 || t[1].text.empty()) throw Bad{"the answer's text, like answer 1234"};
        step.text = t[1].text;
        for (unsigned char c : step.text)
            if (c < 0x20 || c > 0x7E) throw Bad{"an answer of plain ASCII characters"};
    } else if (word == "key") {
        step.verb = Verb::Key;
        ParseKey(t, step);
    } else if (word == "wait") {
        step.verb = Verb::Wait;
        if (t.size() != 2) throw Bad{"a time in milliseconds, like wait 500"};
        step.number = static_cast<int32_t>(Number(t[1], 0, 60000, "a time in milliseconds from 0 to 60000"));
    } else if (word == "expect") {
        step.verb = Verb::Expect;
        ParseExpect(t, step);
    } else {
        throw Bad{"an action (one of attach, detach, diseqc, channel, section, ci, module, mmi, choose, back, "
                  "answer, key, wait, expect; see --help)"};
    }
    return step;
}

}  // namespace

ParseOutcome ParseScenario(std::string_view script)
{
    ParseOutcome outcome;
    bool attached = false;
    std::optional<Verb> lastAction;
    int number = 0;
    size_t at = 0;
    while (at <= script.size()) {
        size_t end = script.find('\n', at);
        if (end == std::string_view::npos) end = script.size();
        const std::string_view line = script.substr(at, end - at);
        ++number;
        at = end + 1;
        std::string source;
        try {
            const std::vector<Token> tokens = Tokenize(line, source);
            if (tokens.empty()) continue;
            Step step = ParseStep(tokens);
            if (step.verb == Verb::Attach && attached) throw Bad{"`detach` first: a tuner is attached already"};
            if (step.verb != Verb::Attach && step.verb != Verb::Wait && !attached)
                throw Bad{"`attach` before this action: no tuner is attached here"};
            if (step.verb == Verb::Expect && step.expect == ExpectKind::Result &&
                (!lastAction || !HasResult(*lastAction)))
                throw Bad{"`expect result` right behind an action that answers true or false (attach, diseqc, "
                          "ci, mmi, choose, back, answer)"};
            if (step.verb == Verb::Attach) attached = true;
            if (step.verb == Verb::Detach) attached = false;
            if (step.verb != Verb::Expect) lastAction = step.verb;
            step.line = number;
            step.source = source;
            outcome.scenario.steps.push_back(std::move(step));
        } catch (const Bad& bad) {
            if (source.empty()) source = std::string(line);
            while (!source.empty() && (source.back() == '\r' || IsBlank(source.back()))) source.pop_back();
            outcome.error = ParseError{number, source, bad.expected};
            outcome.scenario.steps.clear();
            return outcome;
        }
        if (end == script.size()) break;
    }
    return outcome;
}

std::string Describe(const ParseError& error, std::string_view scriptName)
{
    return std::string(scriptName) + ":" + std::to_string(error.line) + ": bad line `" + error.source +
           "`: expected " + error.expected;
}

const std::vector<ActionHelp>& Actions()
{
    static const std::vector<ActionHelp> actions = {
        {"attach", "attach", "create the plug-in's instance on the simulated tuner"},
        {"detach", "detach", "destroy the instance (also done at the end of the script)"},
        {"diseqc <hex bytes> [--type N] [--repeat N]", "diseqc E0 10 38 F0 --type 5 --repeat 1",
         "send a DiSEqC message (type 5 by default); shows what the driver got"},
        {"channel sid=N pmt=N", "channel sid=0x1234 pmt=0x0100",
         "tune: hand the plug-in a channel record; it asks for a section filter on the PMT PID"},
        {"section <hex bytes>", "section 02 B0 12 12 34 C1 00 00 E1 00 F0 00 1B E1 01 F0 00 6F 19 93 0E",
         "deliver one section to the plug-in's open section filter"},
        {"ci on", "ci on", "switch the CI on"},
        {"ci off", "ci off", "switch the CI off"},
        {"module ready|inserted|removed", "module ready",
         "the simulated CI module reports its state (ready: initialised)"},
        {"mmi open", "mmi open", "open the module's MMI; its main menu follows"},
        {"mmi close", "mmi close", "close the MMI"},
        {"choose N", "choose 2", "choose item N of the menu shown"},
        {"back", "back", "go back one menu level"},
        {"answer <text>", "answer 1234", "answer the enquiry shown"},
        {"key <address> <code> [--hold N]", "key 04FB 06 --hold 10",
         "press a key of the remote, held for N polls of 200 ms (1 by default)"},
        {"wait <ms>", "wait 500", "let the plug-in and the simulations run"},
        {"expect command <name>", "expect command Mute", "the host is sent this command next"},
        {"expect menu \"<title>\"", "expect menu \"Main menu\"", "the next screen is a menu with this title"},
        {"expect list \"<title>\"", "expect list \"Subscriptions\"", "the next screen is a list with this title"},
        {"expect enquiry [length=N] [blind=0|1]", "expect enquiry length=4 blind=1",
         "the next screen is an enquiry"},
        {"expect status <0|1|2> [\"<text>\"]", "expect status 2 \"CI module initialization OK.\"",
         "the next CI status has this state (2: module initialised)"},
        {"expect diseqc <hex bytes>", "expect diseqc E0 10 38 F0", "the driver is sent these bytes next"},
        {"expect filter sid=N pmt=N", "expect filter sid=0x1234 pmt=0x0100",
         "the host is asked for a section filter next"},
        {"expect filter stopped", "expect filter stopped", "the host is asked to stop its section filter next"},
        {"expect pmt sid=N", "expect pmt sid=0x1234", "the CI module is handed this service's PMT next"},
        {"expect result true|false", "expect result false", "the action just before answered this"},
    };
    return actions;
}

std::string ActionsHelp()
{
    std::string text;
    for (const ActionHelp& a : Actions()) {
        std::string line = "  " + std::string(a.syntax);
        if (line.size() < 46) line.resize(46, ' ');
        else line += "  ";
        text += line + a.meaning + "\n";
    }
    return text;
}

}  // namespace trialhost
