/*
 * Turns observations and expect steps into the words of the scenario language and decides whether
 * one satisfies the other. StreamOf tells which stream an expectation reads from, Meets compares
 * the step with an observation, and Describe and DescribeWanted put the two sides into matching
 * words. The functions keep no state, and each switches on the kind, so a new kind has to be
 * considered in all four.
 */
#include "Observation.h"

#include <cstdio>

namespace trialhost {

namespace {

std::string Hex16(uint16_t value)
{
    // Takes the six characters of a value such as 0x00E0 and the terminator.
    char text[8];
    std::snprintf(text, sizeof(text), "0x%04X", value);
    return text;
}

std::string Hex32(uint32_t value)
{
    char text[12];
    std::snprintf(text, sizeof(text), "0x%08X", value);
    return text;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Starts with a blank, because it is appended to a quoted title. An empty list still gives "
// items", which differs from leaving the clause out.
std::string ItemsWords(const std::vector<std::string>& items)
{
    std::string text = " items";
    for (const std::string& item : items) text += " " + Quoted(item);
    return text;
}

}  // namespace

// Bytes are upper-case pairs with a blank between them: E0 and 10 give "E0 10". No bytes give an
// empty string.
std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    for (uint8_t b : bytes) {
        char two[4];
        std::snprintf(two, sizeof(two), "%02X", b);
        if (!text.empty()) text += ' ';
        text += two;
    }
    return text;
}

namespace {

// Used for both what was seen and what was wanted, so the two read alike. A detail without a value
// is left out.
std::string DiseqcWords(const std::vector<uint8_t>& bytes, std::optional<uint32_t> enable,
                        std::optional<uint32_t> repeats, std::optional<uint32_t> range)
{
    std::string text = "diseqc " + Hex(bytes);
    if (enable) text += " enable=" + std::to_string(*enable);
    if (repeats) text += " repeats=" + std::to_string(*repeats);
    if (range) text += " range=" + Hex32(*range);
    return text;
}

}  // namespace

// Kinds that share a stream are also in order among themselves: a list that comes before an
// expected menu is the next screen, and is not passed over.
Stream StreamOf(ExpectKind kind)
{
    switch (kind) {
    case ExpectKind::Command: return Stream::Commands;
    case ExpectKind::Menu:
    case ExpectKind::List:
    case ExpectKind::Enquiry: return Stream::Screens;
    case ExpectKind::Status: return Stream::Statuses;
    case ExpectKind::Diseqc: return Stream::Diseqc;
    case ExpectKind::Filter:
    case ExpectKind::FilterStop: return Stream::Filters;
    case ExpectKind::ApType: return Stream::Receiver;
    case ExpectKind::Call: return Stream::Calls;
    case ExpectKind::Pmt:
    case ExpectKind::Result:
    case ExpectKind::Nothing: break;
    }
    // Pmt arrives here by leaving the switch. Result and Nothing do too, though Meets matches
    // neither with an observation.
    return Stream::Pmts;
}

// The kind must agree first. After that, the optional details count only where the step names
// them.
bool Meets(const Step& e, const Observation& seen)
{
    if (seen.kind != e.expect) return false;
    switch (e.expect) {
    case ExpectKind::Command: return seen.text == e.text;
    case ExpectKind::Menu:
    // When items are given, the whole list must agree in number and order: A B is not met by A B
    // C. Without them the title alone decides.
    case ExpectKind::List: return seen.text == e.text && (!e.items || *e.items == seen.items);
    case ExpectKind::ApType: return static_cast<uint32_t>(e.number) == seen.number;
    case ExpectKind::Call: return seen.text == e.text;
    case ExpectKind::Enquiry:
        return (!e.answerLength || *e.answerLength == seen.number) && (!e.blind || *e.blind == seen.flag);
    case ExpectKind::Status:
        // hasText separates a step that names no text, which accepts any, from one that names an
        // empty text, which accepts only an empty one.
        return static_cast<uint32_t>(e.number) == seen.number && (!e.hasText || e.text == seen.text) &&
               (!e.param || *e.param == seen.param);
    case ExpectKind::Diseqc:
        // The message bytes must always agree. A step that gives only bytes is met whatever the
        // enable, repeats and range values were.
        return seen.bytes == e.bytes && (!e.enable || e.enable == seen.enable) &&
               (!e.repeats || e.repeats == seen.repeats) && (!e.range || e.range == seen.range);
    case ExpectKind::Filter: return seen.serviceId == e.serviceId && seen.pmtPid == e.pmtPid;
    // The kind was compared above, and a stop has no further detail to check.
    case ExpectKind::FilterStop: return true;
    case ExpectKind::Pmt: return seen.serviceId == e.serviceId;
    case ExpectKind::Result:
    case ExpectKind::Nothing: break;
    }
    return false;
}

// Writes every detail of what was seen, including those an expectation may leave out, such as a
// status's param.
std::string Describe(const Observation& seen)
{
    switch (seen.kind) {
    case ExpectKind::Command: return "command " + Quoted(seen.text);
    case ExpectKind::Menu:
    case ExpectKind::List:
        return (seen.kind == ExpectKind::Menu ? "menu " : "list ") + Quoted(seen.text) + ItemsWords(seen.items);
    case ExpectKind::Enquiry:
        return "enquiry length=" + std::to_string(seen.number) + " blind=" + (seen.flag ? "1" : "0");
    case ExpectKind::Status:
        return "status " + std::to_string(seen.number) + " " + Quoted(seen.text) + " param=" +
               std::to_string(seen.param);
    case ExpectKind::Diseqc: return DiseqcWords(seen.bytes, seen.enable, seen.repeats, seen.range);
    case ExpectKind::Filter: return "filter sid=" + Hex16(seen.serviceId) + " pmt=" + Hex16(seen.pmtPid);
    case ExpectKind::FilterStop: return "filter stopped";
    case ExpectKind::Pmt: return "pmt sid=" + Hex16(seen.serviceId);
    case ExpectKind::ApType: return "aptype " + std::to_string(seen.number);
    case ExpectKind::Call: return "call " + seen.text;
    case ExpectKind::Result:
    case ExpectKind::Nothing: break;
    }
    // Reached for Result and Nothing, which have no wording as observations.
    return "?";
}

// Writes only the details the step names, so the text shows just what was compared: an enquiry
// with a length of 4 and no blind gives "enquiry length=4".
std::string DescribeWanted(const Step& e)
{
    switch (e.expect) {
    case ExpectKind::Command: return "command " + Quoted(e.text);
    case ExpectKind::Menu:
    case ExpectKind::List:
        return (e.expect == ExpectKind::Menu ? "menu " : "list ") + Quoted(e.text) +
               (e.items ? ItemsWords(*e.items) : "");
    case ExpectKind::Enquiry: {
        std::string text = "enquiry";
        if (e.answerLength) text += " length=" + std::to_string(*e.answerLength);
        if (e.blind) text += std::string(" blind=") + (*e.blind ? "1" : "0");
        return text;
    }
    case ExpectKind::Status:
        return "status " + std::to_string(e.number) + (e.hasText ? " " + Quoted(e.text) : "") +
               (e.param ? " param=" + std::to_string(*e.param) : "");
    case ExpectKind::Diseqc: return DiseqcWords(e.bytes, e.enable, e.repeats, e.range);
    case ExpectKind::Filter: return "filter sid=" + Hex16(e.serviceId) + " pmt=" + Hex16(e.pmtPid);
    case ExpectKind::FilterStop: return "filter stopped";
    case ExpectKind::Pmt: return "pmt sid=" + Hex16(e.serviceId);
    case ExpectKind::ApType: return "aptype " + std::to_string(e.number);
    case ExpectKind::Call: return "call " + e.text;
    // For this kind `number` is a time in milliseconds and not a value to compare.
    case ExpectKind::Nothing: return "nothing for " + std::to_string(e.number) + " ms";
    case ExpectKind::Result: return std::string("result ") + (e.result ? "true" : "false");
    }
    return "?";
}

}  // namespace trialhost
