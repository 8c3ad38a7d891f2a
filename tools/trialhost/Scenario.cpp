/*
 * Turns script text into checked steps, or into one error that says what was expected and where.
 * LineReader does a line: Tokenize splits it, ParseStep and its helpers fill a Step, and the
 * reader then tests the step against what came before, such as whether a tuner is attached.
 * Helpers report a bad line by throwing Bad, which Read catches, so the exception does not leave
 * the reader. ParseScenario runs a reader over a whole script and gives either its steps or an
 * error with no steps. The texts for messages and help and the ready-made PMT section are built
 * here too.
 */
#include "Scenario.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace trialhost {

namespace {

struct Token {
    std::string text;
    // Kept because quotes change the meaning: an unquoted `items` begins the list of a menu's
    // items, while a quoted one is plain text. Numbers and option words must not be quoted.
    bool quoted = false;
};

// Why a line could not be read; carries what was expected there.
struct Bad {
    // Is printed behind the word "expected", so each throw has to give a phrase that reads on from
    // there.
    std::string expected;
};

// The carriage return counts as blank, since scripts are split at the line feed only and a CR LF
// file leaves one at the end of each line.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Splits a line into words and double-quoted texts, up to a '#' outside quotes.
// Returns the line without its comment in `source`.
std::vector<Token> Tokenize(std::string_view line, std::string& source)
{
    // `source` is set only once the whole line has been split. A throw on the way leaves it empty,
    // and Read then shows the raw line instead.
    std::vector<Token> tokens;
    size_t i = 0;
    size_t end = line.size();
    while (i < line.size()) {
        if (IsBlank(line[i])) {
            ++i;
            continue;
        }
        // Outside quotes a '#' also ends a word it touches, so `wait 500#short` is `wait 500`.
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
            // Refuses `"one""two"` and `"one"two`. There is no way to write a quote inside a
            // quoted text, so such a line is most likely a slip.
            if (i < line.size() && !IsBlank(line[i]) && line[i] != '#')
                throw Bad{"a blank after the closing \""};
        } else {
            // A word also ends at a quote: `menu"Main"` gives the word `menu` and the quoted text
            // `Main`, just as if a blank stood between them.
            const size_t start = i;
            while (i < line.size() && !IsBlank(line[i]) && line[i] != '#' && line[i] != '"') ++i;
            token.text = std::string(line.substr(start, i - start));
        }
        tokens.push_back(std::move(token));
    }
    while (end > 0 && IsBlank(line[end - 1])) --end;
    // The line is kept without its comment and outer blanks: `  wait 5  # pause` becomes `wait 5`.
    // Inner blanks and quotes stay, so it can be written out and read again.
    size_t begin = 0;
    while (begin < end && IsBlank(line[begin])) ++begin;
    source = std::string(line.substr(begin, end - begin));
    return tokens;
}

bool ParseUnsigned(std::string_view text, uint64_t max, uint64_t& value)
{
    // Decimal unless 0x leads: 010 is ten, not eight. A bare `0x` is too short to count as a
    // prefix and fails below, because reading stops at the x.
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty()) return false;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // All of the text must have been used, so `12ab` fails. A number too big for 64 bits gives an
    // error code, and from_chars takes no sign for an unsigned type, so `-1` fails as well.
    return ec == std::errc() && ptr == text.data() + text.size() && value <= max;
}

// Both limits are allowed values. `what` becomes the whole message, so it should name the range.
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
    // An odd count cannot be split into bytes: `E01` is refused, `E010` gives E0 and 10. Bytes
    // read before a bad digit stay in the vector; the callers throw in that case and the step is
    // dropped.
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
    // The width must fit exactly and there is no prefix: a code is `06`, neither `6` nor `0x06`.
    // With the 4 and 2 digits asked for here, the value fits the fields it is stored in.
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
    // The length is tested first so that looking for the '=' stays inside the text. `sid=` gives
    // an empty value, not a missing one; Number then refuses it.
    if (token.quoted || token.text.size() <= name.size() || token.text.compare(0, name.size(), name) != 0 ||
        token.text[name.size()] != '=')
        return std::nullopt;
    return token.text.substr(name.size() + 1);
}

// Words from `first` on, joined by one blank: a command name may hold blanks.
std::string RestOfLine(const std::vector<Token>& tokens, size_t first)
{
    // Blanks between words shrink to one and quotes are gone, so a name with several blanks in a
    // row has to be written as a single quoted text.
    std::string text;
    for (size_t i = first; i < tokens.size(); ++i) {
        if (i > first) text += ' ';
        text += tokens[i].text;
    }
    return text;
}

const std::string kDiseqcBytes = "1 to 12 hex bytes, like E0 10 38 F0";
const std::string kCount = "nothing more";

// `used` counts the words that belong to the action, the verb included, and so is the index of the
// first one too many: for `ci on now` it is 2, and `now` is reported.
void NoMore(const std::vector<Token>& tokens, size_t used, const std::string& syntax)
{
    if (tokens.size() > used)
        throw Bad{kCount + " behind `" + syntax + "` (found `" + Printable(tokens[used].text, 40) + "`)"};
}

void ParseDiseqc(const std::vector<Token>& t, Step& step)
{
    // The type used when no --type is given; the repeat count likewise keeps the Step's own
    // default.
    step.diseqcType = 5;
    size_t i = 1;
    for (; i < t.size() && t[i].text.rfind("--", 0) != 0; ++i)
        if (t[i].quoted || !AppendHexBytes(t[i].text, step.bytes)) throw Bad{kDiseqcBytes};
    // Up to 12 bytes pass, though SendDiseqc names 6 as a message's limit, so a script can also
    // show how a longer one is refused.
    if (step.bytes.empty() || step.bytes.size() > 12) throw Bad{kDiseqcBytes};
    // Options come in pairs of name and number, in either order. If one is given twice, the later
    // number counts.
    for (; i < t.size(); i += 2) {
        const std::string& option = t[i].text;
        if (option != "--type" && option != "--repeat")
            throw Bad{"--type N or --repeat N behind the bytes (found `" + Printable(option, 40) + "`)"};
        if (i + 1 >= t.size()) throw Bad{"a number behind " + option};
        if (option == "--type")
            step.diseqcType = static_cast<int32_t>(Number(t[i + 1], 0, 0x7FFFFFFF, "a number behind --type"));
        else
            step.repeat = static_cast<uint32_t>(Number(t[i + 1], 0, 0xFFFFFFFF, "a number behind --repeat"));
    }
}

// Reads sid and pmt in either order; both are needed, and a repeated one replaces the earlier.
// Index 0 is taken to be the action's word and is not looked at, which ParseExpect makes use of.
void ParseChannel(const std::vector<Token>& t, Step& step)
{
    const std::string syntax = "sid=N pmt=N, like channel sid=0x1234 pmt=0x0100";
    bool sid = false, pmt = false;
    for (size_t i = 1; i < t.size(); ++i) {
        if (auto v = KeyValue(t[i], "sid")) {
            step.serviceId = static_cast<uint16_t>(Number(Token{*v, false}, 0, 0xFFFF, "a service id from 0 to 0xFFFF"));
            sid = true;
        } else if (auto p = KeyValue(t[i], "pmt")) {
            // A PID has 13 bits, hence the limit of 0x1FFF where the service id may use all 16.
            step.pmtPid = static_cast<uint16_t>(Number(Token{*p, false}, 0, 0x1FFF, "a PMT PID from 0 to 0x1FFF"));
            pmt = true;
        } else {
            throw Bad{syntax + " (found `" + Printable(t[i].text, 40) + "`)"};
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
    // A key without --hold is read in one poll. PressKey works out from this number how long it
    // waits.
    step.number = 1;
    if (t.size() == 3) return;
    // Exactly five words: key, address, code, --hold and the number. Anything else behind the code
    // ends here, a --hold without its number too.
    if (t[3].text != "--hold" || t.size() != 5) throw Bad{"--hold N behind the code, N polls from 1 to 100"};
    step.number = static_cast<int32_t>(Number(t[4], 1, 100, "a number of polls from 1 to 100 behind --hold"));
}

// Fills only the fields its kind uses. Optional parts that are not written stay unset, so that
// leaving one out differs from asking for 0.
void ParseExpect(const std::vector<Token>& t, Step& step)
{
    const std::string kinds =
        "command, menu, list, enquiry, status, diseqc, filter, pmt, aptype, call, nothing or result behind expect";
    if (t.size() < 2) throw Bad{kinds};
    const std::string& kind = t[1].text;
    if (kind == "command") {
        step.expect = ExpectKind::Command;
        if (t.size() < 3) throw Bad{"a command name, like expect command Mute"};
        // `expect command Volume Up` needs no quotes, as the words are joined again. A single
        // quoted text is taken exactly as written.
        step.text = t.size() == 3 ? t[2].text : RestOfLine(t, 2);
    } else if (kind == "menu" || kind == "list") {
        step.expect = kind == "menu" ? ExpectKind::Menu : ExpectKind::List;
        if (t.size() < 3 || !t[2].quoted) throw Bad{"a quoted title, like expect " + kind + " \"Main menu\""};
        step.text = t[2].text;
        if (t.size() == 3) return;
        const std::string syntax = "items and each item quoted behind the title, like expect " + kind +
                                   " \"Smart card\" items \"Card information\" \"Entitlements\"";
        if (t[3].quoted || t[3].text != "items") throw Bad{syntax};
        // Makes the list present even if no item follows: `expect menu "Main" items` asks for a
        // menu with no items, while the line without `items` leaves them open.
        step.items.emplace();
        for (size_t i = 4; i < t.size(); ++i) {
            // Tested before the item is added, so the 50th is still taken and the 51st refused.
            // `choose` has the same limit.
            if (!t[i].quoted || step.items->size() == 50) throw Bad{syntax + ", at most 50"};
            step.items->push_back(t[i].text);
        }
    } else if (kind == "enquiry") {
        step.expect = ExpectKind::Enquiry;
        for (size_t i = 2; i < t.size(); ++i) {
            if (auto v = KeyValue(t[i], "length"))
                step.answerLength = static_cast<uint32_t>(Number(Token{*v, false}, 0, 255, "a length from 0 to 255"));
            else if (auto b = KeyValue(t[i], "blind"))
                step.blind = Number(Token{*b, false}, 0, 1, "blind=0 or blind=1") != 0;
            else
                throw Bad{"length=N or blind=0|1 behind expect enquiry (found `" + Printable(t[i].text, 40) + "`)"};
        }
    } else if (kind == "status") {
        step.expect = ExpectKind::Status;
        const std::string syntax =
            "a state 0, 1 or 2, perhaps a quoted text and param=N, like expect status 2 \"OK\" param=0";
        if (t.size() < 3) throw Bad{syntax};
        step.number = static_cast<int32_t>(Number(t[2], 0, 2, syntax));
        for (size_t i = 3; i < t.size(); ++i) {
            // The text and the param may come in either order, once each; a second quoted text
            // drops through to the error. hasText tells that a text was asked for, which `text`
            // alone would not show if it is empty.
            if (t[i].quoted && !step.hasText) {
                step.text = t[i].text;
                step.hasText = true;
            } else if (auto p = KeyValue(t[i], "param"); p && !step.param) {
                step.param = static_cast<uint32_t>(Number(Token{*p, false}, 0, 255, "a param from 0 to 255"));
            } else {
                throw Bad{syntax};
            }
        }
    } else if (kind == "diseqc") {
        step.expect = ExpectKind::Diseqc;
        size_t i = 2;
        // The first word with a '=' ends the bytes; the action's own parser looks for `--`
        // instead, since the options are written differently there.
        for (; i < t.size() && t[i].text.find('=') == std::string::npos; ++i)
            if (t[i].quoted || !AppendHexBytes(t[i].text, step.bytes)) throw Bad{kDiseqcBytes};
        if (step.bytes.empty() || step.bytes.size() > 12) throw Bad{kDiseqcBytes};
        for (; i < t.size(); ++i) {
            // Each name is taken once, in any order. A repeated one fails its own test, matches
            // none of the others and ends in the error.
            if (auto v = KeyValue(t[i], "enable"); v && !step.enable)
                step.enable = static_cast<uint32_t>(Number(Token{*v, false}, 0, 1, "enable=0 or enable=1"));
            else if (auto r = KeyValue(t[i], "repeats"); r && !step.repeats)
                step.repeats =
                    static_cast<uint32_t>(Number(Token{*r, false}, 0, 0xFFFFFFFF, "a number behind repeats="));
            else if (auto g = KeyValue(t[i], "range"); g && !step.range)
                step.range = static_cast<uint32_t>(Number(Token{*g, false}, 0, 0xFFFFFFFF, "a number behind range="));
            else
                throw Bad{"enable=0|1, repeats=N or range=N behind the bytes (found `" + Printable(t[i].text, 40) +
                          "`)"};
        }
    } else if (kind == "filter") {
        if (t.size() == 3 && t[2].text == "stopped") {
            step.expect = ExpectKind::FilterStop;
            return;
        }
        step.expect = ExpectKind::Filter;
        // Hands over the words from `filter` on, so that `filter` takes the place of the action's
        // word which ParseChannel skips.
        ParseChannel({t.begin() + 1, t.end()}, step);
    } else if (kind == "pmt") {
        step.expect = ExpectKind::Pmt;
        const std::string syntax = "sid=N, like expect pmt sid=0x1234";
        if (t.size() != 3) throw Bad{syntax};
        const auto v = KeyValue(t[2], "sid");
        if (!v) throw Bad{syntax};
        step.serviceId = static_cast<uint16_t>(Number(Token{*v, false}, 0, 0xFFFF, "a service id from 0 to 0xFFFF"));
    } else if (kind == "nothing") {
        step.expect = ExpectKind::Nothing;
        const std::string syntax = "a time in milliseconds from 1 to 60000, like expect nothing 1000";
        if (t.size() != 3) throw Bad{syntax};
        // Serves as the waiting time in Check. At least 1 ms is asked for, where `wait` also takes
        // 0.
        step.number = static_cast<int32_t>(Number(t[2], 1, 60000, syntax));
    } else if (kind == "aptype") {
        step.expect = ExpectKind::ApType;
        const std::string syntax = "an AP type from 0 to 255, like expect aptype 1";
        if (t.size() != 3) throw Bad{syntax};
        step.number = static_cast<int32_t>(Number(t[2], 0, 255, syntax));
    } else if (kind == "call") {
        step.expect = ExpectKind::Call;
        const std::string syntax = "a CI component operation (RegisterMsgCallBack, LaunchCIAPI, CloseCI, SendPMT, "
                                   "RegisterMMICallBack, EnterMenu, CloseMMI, AnswerEnquiry, SelectMenuItem), "
                                   "like expect call CloseCI";
        if (t.size() != 3 || t[2].quoted) throw Bad{syntax};
        bool known = false;
        // Upper and lower case count. ReportCiCalls puts an operation's name into the journal, so
        // these spellings have to agree with the names used there.
        for (const char* name : {"RegisterMsgCallBack", "LaunchCIAPI", "CloseCI", "SendPMT", "RegisterMMICallBack",
                                 "EnterMenu", "CloseMMI", "AnswerEnquiry", "SelectMenuItem"})
            known = known || t[2].text == name;
        if (!known) throw Bad{syntax};
        step.text = t[2].text;
    } else if (kind == "result") {
        step.expect = ExpectKind::Result;
        if (t.size() != 3 || (t[2].text != "true" && t[2].text != "false"))
            throw Bad{"true or false, like expect result true"};
        step.result = t[2].text == "true";
    } else {
        throw Bad{kinds + " (found `" + Printable(kind, 40) + "`)"};
    }
}

// Needs at least one word, as t[0] is read at once; Read returns before this for a blank line.
// What it gives back is checked on its own only, not against earlier steps.
Step ParseStep(const std::vector<Token>& t, const ParseOptions& options)
{
    Step step;
    const std::string& word = t[0].text;
    // Empty when there is no second word, which lets `ci`, `module` and `mmi` without one run into
    // their normal error.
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
        if (second == "pmt") {
            const std::string syntax = "sid=N and perhaps version=N, like section pmt sid=0x1234 version=3";
            std::optional<uint16_t> sid;
            std::optional<uint8_t> version;
            for (size_t i = 2; i < t.size(); ++i) {
                if (auto v = KeyValue(t[i], "sid"); v && !sid)
                    sid = static_cast<uint16_t>(Number(Token{*v, false}, 0, 0xFFFF, "a service id from 0 to 0xFFFF"));
                else if (auto n = KeyValue(t[i], "version"); n && !version)
                    version = static_cast<uint8_t>(Number(Token{*n, false}, 0, 31, "a version from 0 to 31"));
                else
                    throw Bad{syntax + " (found `" + Printable(t[i].text, 40) + "`)"};
            }
            if (!sid) throw Bad{syntax};
            // The section is made while parsing, so the runner sees only bytes and treats both
            // ways of writing it alike. Without a version it is 0.
            step.bytes = PmtSection(*sid, version.value_or(0));
            return step;
        }
        for (size_t i = 1; i < t.size(); ++i)
            if (t[i].quoted || !AppendHexBytes(t[i].text, step.bytes))
                throw Bad{"the section's bytes in hex, like section 02 B0 17 12 34 ..., or section pmt sid=N"};
        // Here the empty case covers `section` with nothing behind it, where the loop above did
        // not run at all.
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
        else if (second == "silent")
            step.module = ModuleEvent::Silent;
        else if (second == "answers")
            step.module = ModuleEvent::Answers;
        else
            throw Bad{"ready, inserted, removed, silent or answers behind module"};
        NoMore(t, 2, "module " + second);
    } else if (word == "mmi") {
        if (second != "open" && second != "close") throw Bad{"open or close behind mmi"};
        step.verb = second == "open" ? Verb::MmiOpen : Verb::MmiClose;
        NoMore(t, 2, "mmi " + second);
    } else if (word == "choose") {
        step.verb = Verb::Choose;
        if (t.size() != 2) throw Bad{"the number of a menu item, like choose 2"};
        // Begins at 1 because 0 is the choice that `back` sends to the plug-in. The upper limit is
        // not the menu's own size, which is not known while parsing.
        step.number = static_cast<int32_t>(Number(t[1], 1, 50, "the number of a menu item, from 1 to 50"));
    } else if (word == "back") {
        step.verb = Verb::Back;
        NoMore(t, 1, "back");
    } else if (word == "answer") {
        step.verb = Verb::Answer;
        if (t.size() != 2 || t[1].text.empty()) throw Bad{"the answer's text, like answer 1234"};
        step.text = t[1].text;
        // Read as unsigned, so that bytes from 0x80 on count as above 0x7E and not as negative.
        // The runner widens the answer byte by byte and needs plain ASCII for that.
        for (unsigned char c : step.text)
            if (c < 0x20 || c > 0x7E) throw Bad{"an answer of plain ASCII characters"};
    } else if (word == "key") {
        step.verb = Verb::Key;
        ParseKey(t, step);
        // The words of the key are checked first, so a mistyped key is reported as such even for a
        // model without a remote.
        if (!options.hasRemote)
            throw Bad{std::string("a model with a remote receiver for `key`: the ") + options.model +
                      " model has none (only the Z889 has one)"};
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

// Decides both where `expect result` is allowed and which results are recorded. A verb added here
// must also set m_lastResult in Runner::Do, or an older action's value would be taken for its own.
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

// Has three outcomes: a step, nothing without an error for a blank or comment line, or nothing
// with `error` set. The reader can go on after an error, which is what a prompt needs.
std::optional<Step> LineReader::Read(std::string_view line, std::optional<ParseError>& error)
{
    error.reset();
    // Counts each line read, blank and bad ones too, so that the number agrees with an editor's.
    const int number = ++m_number;
    std::string source;
    try {
        if (line.size() > kMaxLineBytes)
            throw Bad{"a line of at most " + std::to_string(kMaxLineBytes) + " bytes (this one has " +
                      std::to_string(line.size()) + ")"};
        const std::vector<Token> tokens = Tokenize(line, source);
        if (tokens.empty()) return std::nullopt;
        Step step = ParseStep(tokens, m_options);
        if (step.verb == Verb::Attach && m_attached) throw Bad{"`detach` first: a tuner is attached already"};
        // What destruction did can still be checked behind a detach.
        const bool needsTuner = step.verb != Verb::Attach && step.verb != Verb::Wait;
        // Before any `attach` only `wait` and `attach` itself pass. After a `detach` the
        // expectations do as well, so `detach` and then `expect call CloseCI` is a valid order.
        if (needsTuner && !m_attached && !(step.verb == Verb::Expect && m_everAttached))
            throw Bad{"`attach` before this action: no tuner is attached here"};
        // The last action is remembered across expectations, so several may stand before this one.
        // A `wait` does take its place: behind `attach` and `wait 100` the result can no longer be
        // asked for.
        if (step.verb == Verb::Expect && step.expect == ExpectKind::Result &&
            (!m_lastAction || !HasResult(*m_lastAction)))
            throw Bad{"`expect result` right behind an action that answers true or false (attach, diseqc, "
                      "ci, mmi, choose, back, answer)"};
        // The reader's state changes only after all the checks have passed, so a refused line
        // leaves it as it was and can simply be typed again. It goes by the words alone and does
        // not know whether the attach gave an instance.
        if (step.verb == Verb::Attach) m_attached = m_everAttached = true;
        if (step.verb == Verb::Detach) m_attached = false;
        if (step.verb != Verb::Expect) m_lastAction = step.verb;
        step.line = number;
        step.source = source;
        return step;
    } catch (const Bad& bad) {
        // Empty after a throw that came before or during the splitting. A line that was too long
        // is cut to the limit for the message.
        if (source.empty()) source = std::string(line.substr(0, std::min(line.size(), kMaxLineBytes)));
        while (!source.empty() && (source.back() == '\r' || IsBlank(source.back()))) source.pop_back();
        error = ParseError{number, source, bad.expected};
        return std::nullopt;
    }
}

// Looks at the script as a whole before any line is read; an empty text means it may be parsed.
// UTF-16 is caught here because its lines would otherwise fail one character at a time with a
// puzzling message.
std::string RefuseText(std::string_view script)
{
    if (script.size() > kMaxScriptBytes)
        return "a script of at most 1 MiB (" + std::to_string(kMaxScriptBytes) + " bytes); this one is larger";
    const std::string_view mark = script.substr(0, 2);
    if (mark == "\xFF\xFE" || mark == "\xFE\xFF")
        return "a script in UTF-8 or ASCII; this one is UTF-16 (it starts with a UTF-16 byte-order mark): "
               "save it as UTF-8";
    // UTF-16 without its mark: a NUL in every other byte of the first line's worth.
    const size_t look = std::min<size_t>(script.size(), 256);
    size_t evenNuls = 0, oddNuls = 0;
    for (size_t i = 0; i < look; ++i)
        if (script[i] == '\0') ++(i % 2 == 0 ? evenNuls : oddNuls);
    // ASCII text as UTF-16 has its NULs on one side only. In a full 256 bytes there must be 128 of
    // them on even or on odd places, that is all of one side; in the four bytes 61 00 74 00 the
    // two odd ones are enough. Equal counts, as in a run of zeros, are not taken for UTF-16.
    if (look >= 4 && (evenNuls * 2 >= look - 1 || oddNuls * 2 >= look - 1) && evenNuls != oddNuls)
        return "a script in UTF-8 or ASCII; this one looks like UTF-16 (a NUL in every other byte): save it as UTF-8";
    return {};
}

// All or nothing: the first bad line ends the reading and the steps before it are dropped, so a
// script with a mistake near its end does not run halfway.
ParseOutcome ParseScenario(std::string_view script, const ParseOptions& options)
{
    ParseOutcome outcome;
    if (const std::string refused = RefuseText(script); !refused.empty()) {
        outcome.error = ParseError{0, "", refused};
        return outcome;
    }
    LineReader reader(options);
    size_t at = 0;
    // The test includes the size itself, so an empty script is read as one blank line, and so is
    // what follows a final line feed. Neither gives a step; the break below ends the loop in both
    // cases.
    while (at <= script.size()) {
        size_t end = script.find('\n', at);
        if (end == std::string_view::npos) end = script.size();
        std::optional<ParseError> error;
        std::optional<Step> step = reader.Read(script.substr(at, end - at), error);
        if (error) {
            outcome.error = std::move(error);
            outcome.scenario.steps.clear();
            return outcome;
        }
        if (step) outcome.scenario.steps.push_back(std::move(*step));
        if (end == script.size()) break;
        at = end + 1;
    }
    // A script of comments and waits is correct line by line, so this can only be seen at the end.
    if (!reader.EverAttached()) {
        outcome.error = ParseError{0, "", "an `attach`: this script never attaches the plug-in, so it checks nothing"};
        outcome.scenario.steps.clear();
    }
    return outcome;
}

// Gives for example "name:7: bad line `foo`: expected ...". The name, the line and the expectation
// can hold bytes from outside, so they go through Printable; words it has escaped already are
// plain ASCII and do not change when it runs again.
std::string Describe(const ParseError& error, std::string_view scriptName)
{
    const std::string name = Printable(scriptName, 200);
    if (error.line == 0) return name + ": expected " + error.expected;
    return name + ":" + std::to_string(error.line) + ": bad line `" + Printable(error.source) + "`: expected " +
           Printable(error.expected, 400);
}

std::string Printable(std::string_view text, size_t max)
{
    std::string out;
    // Counts characters, with an escaped byte as one, so the result can have more than `max`
    // bytes. A text of exactly `max` characters gets no dots, since the loop ends before the limit
    // is tested again.
    size_t chars = 0;
    for (size_t i = 0; i < text.size();) {
        if (chars == max) return out + "...";
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The length of a well-formed UTF-8 character starting here, or 0.
        size_t length = 0;
        // Control bytes, the tab and 0x7F fail here and are escaped, so a script cannot move the
        // cursor or break a message into several lines.
        if (c >= 0x20 && c < 0x7F) length = 1;
        else if (c >= 0xC2 && c <= 0xF4) {
            length = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            // Has to come before the other tests: once the length fits into the text, reading the
            // bytes that follow stays in range.
            if (i + length > text.size()) length = 0;
            for (size_t k = 1; k < length; ++k)
                if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) length = 0;
            if (length == 3 && ((c == 0xE0 && static_cast<unsigned char>(text[i + 1]) < 0xA0) ||
                                (c == 0xED && static_cast<unsigned char>(text[i + 1]) >= 0xA0)))
                length = 0;  // overlong, or a UTF-16 surrogate
            // Below 0x90 behind F0 is an overlong form, and from 0x90 on behind F4 lies beyond
            // U+10FFFF, the last code point.
            if (length == 4 && ((c == 0xF0 && static_cast<unsigned char>(text[i + 1]) < 0x90) ||
                                (c == 0xF4 && static_cast<unsigned char>(text[i + 1]) >= 0x90)))
                length = 0;
        }
        // Only one byte is escaped and the next is tried afresh, so a broken character does not
        // take the good text behind it along: the byte C3 before a bracket gives \xC3 and then the
        // bracket.
        if (length == 0) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02X", c);
            out += escaped;
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
        ++chars;
    }
    return out;
}

// The CRC of MPEG-2 sections: highest bit first, begun with all ones, with no inversion at the
// end. For that reason running it over a section together with its own CRC gives 0.
uint32_t Crc32Mpeg(const uint8_t* bytes, size_t size)
{
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < size; ++i) {
        crc ^= static_cast<uint32_t>(bytes[i]) << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000) != 0 ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
    }
    return crc;
}

std::vector<uint8_t> PmtSection(uint16_t serviceId, uint8_t version)
{
    // The length counts what follows its own field: 17 bytes here and 4 of CRC make 21, less the
    // first 3 gives 18, or 0x12. It has to be changed by hand if a stream or descriptor is added.
    // The version takes five bits above the lowest: version 3 gives 0xC1 | 0x06 = 0xC7.
    std::vector<uint8_t> section = {
        0x02, 0xB0, 0x12,                                          // table id, section length 18
        static_cast<uint8_t>(serviceId >> 8), static_cast<uint8_t>(serviceId),
        static_cast<uint8_t>(0xC1 | ((version & 0x1F) << 1)),     // version, current
        0x00, 0x00,                                                // section 0 of 0
        0xE1, 0x00,                                                // PCR PID 0x0100
        0xF0, 0x00,                                                // no program descriptors
        0x1B, 0xE1, 0x01, 0xF0, 0x00,                              // video on PID 0x0101
    };
    const uint32_t crc = Crc32Mpeg(section.data(), section.size());
    // The highest byte goes first, as the standard stores it; in another order a receiver's check
    // of the section would fail.
    for (int shift = 24; shift >= 0; shift -= 8) section.push_back(static_cast<uint8_t>(crc >> shift));
    return section;
}

const std::vector<ActionHelp>& Actions()
{
    // Built on the first call and kept, so the reference stays valid. The table serves the help
    // only and the parser does not read it: a new action needs a branch in ParseStep and an entry
    // here. Each entry has the syntax, a line that shows it in use, and the meaning.
    static const std::vector<ActionHelp> actions = {
        {"attach", "attach", "create the plug-in's instance on the simulated tuner"},
        {"detach", "detach", "destroy the instance (also done at the end of the script)"},
        {"diseqc <hex bytes> [--type N] [--repeat N]", "diseqc E0 10 38 F0 --type 5 --repeat 1",
         "send a DiSEqC message (type 5 by default); shows what the driver got"},
        {"channel sid=N pmt=N", "channel sid=0x1234 pmt=0x0100",
         "tune: hand the plug-in a channel record; it asks for a section filter on the PMT PID"},
        {"section <hex bytes>", "section 02 B0 12 12 34 C1 00 00 E1 00 F0 00 1B E1 01 F0 00 6F 19 93 0E",
         "deliver one section to the plug-in's open section filter"},
        {"section pmt sid=N [version=N]", "section pmt sid=0x1234 version=3",
         "deliver a PMT section made for this service (with its CRC; PCR PID 0x0100, video on 0x0101)"},
        {"ci on", "ci on", "switch the CI on"},
        {"ci off", "ci off", "switch the CI off"},
        {"module ready|inserted|removed", "module ready",
         "the simulated CI module reports its state (ready: initialised)"},
        {"module silent|answers", "module silent",
         "the module leaves MMI requests unanswered from now on (silent), or answers them again"},
        {"mmi open", "mmi open", "open the module's MMI; its main menu follows"},
        {"mmi close", "mmi close", "close the MMI"},
        {"choose N", "choose 2", "choose item N of the menu shown"},
        {"back", "back", "go back one menu level"},
        {"answer <text>", "answer 1234", "answer the enquiry shown"},
        {"key <address> <code> [--hold N]", "key 04FB 06 --hold 10",
         "press a key of the remote, held for N polls of 200 ms (1 by default)"},
        {"wait <ms>", "wait 500", "let the plug-in and the simulations run"},
        {"expect command <name>", "expect command Mute", "the host is sent this command next"},
        {"expect menu \"<title>\" [items \"<item>\" ...]",
         "expect menu \"Smart card\" items \"Card information\" \"Entitlements\"",
         "the next screen is a menu with this title (and exactly these items)"},
        {"expect list \"<title>\" [items \"<item>\" ...]", "expect list \"Subscriptions\"",
         "the next screen is a list with this title (and exactly these items)"},
        {"expect enquiry [length=N] [blind=0|1]", "expect enquiry length=4 blind=1",
         "the next screen is an enquiry"},
        {"expect status <0|1|2> [\"<text>\"] [param=N]", "expect status 2 \"CI module initialization OK.\" param=0",
         "the next CI status has this state (2: module initialised), text and param"},
        {"expect diseqc <hex bytes> [enable=0|1] [repeats=N] [range=N]",
         "expect diseqc E0 10 38 F0 enable=1 repeats=1 range=0xE01038F0",
         "the driver is sent these bytes next, after this enable flag and repeat count; the record's m_ulRange "
         "was written back as N"},
        {"expect filter sid=N pmt=N", "expect filter sid=0x1234 pmt=0x0100",
         "the host is asked for a section filter next"},
        {"expect filter stopped", "expect filter stopped", "the host is asked to stop its section filter next"},
        {"expect pmt sid=N", "expect pmt sid=0x1234", "the CI module is handed this service's PMT next"},
        {"expect aptype N", "expect aptype 1", "the plug-in sets the remote receiver's AP type to N next"},
        {"expect call <operation>", "expect call CloseCI", "the CI component's operation is called next"},
        {"expect nothing <ms>", "expect nothing 1000",
         "nothing at all comes (command, screen, status, driver call, filter, PMT, AP type, CI call) "
         "since the last action, waiting this long"},
        {"expect result true|false", "expect result false", "the action just before answered this"},
    };
    return actions;
}

std::string ActionsHelp()
{
    std::string text;
    for (const ActionHelp& a : Actions()) {
        // The meanings begin in column 46, counted from 0. `  attach` has 8 characters and is
        // filled up with 38 blanks; a syntax that reaches the column would leave no gap, so its
        // meaning moves to the next line under the same column.
        std::string line = "  " + std::string(a.syntax);
        // A long syntax has its meaning on the line below.
        if (line.size() < 46) line.resize(46, ' ');
        else line += "\n" + std::string(46, ' ');
        text += line + a.meaning + "\n";
    }
    return text;
}

}  // namespace trialhost
