// Scenario scripts come from whoever runs the trial host: any bytes. The
// reader reads them within its bounds, keeps nothing of a refused script,
// and what it tells of a bad line is short and printable; a script it
// takes reads the same again a line at a time, as the prompt reads it. The
// same bytes typed at the prompt, in reads of any size, are cut into the
// same lines as when they come at once, none longer than the bound allows.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "LineCollector.h"
#include "Scenario.h"

namespace {

void CollectLines(std::string_view input)
{
    for (const bool console : {false, true}) {
        trialhost::LineCollector whole(console), pieces(console);
        std::vector<std::string> once, chunked;
        whole.Feed(input, once);
        whole.End(once);
        // Reads of 1, 2, 3, ... bytes.
        for (size_t at = 0, n = 1; at < input.size(); at += n, ++n) pieces.Feed(input.substr(at, n), chunked);
        pieces.End(chunked);
        if (once != chunked) abort();
        for (const std::string& line : once)
            if (line.size() > trialhost::kMaxLineBytes + 1 || line.find('\n') != std::string::npos) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view script(reinterpret_cast<const char*>(data), size);
    CollectLines(script);
    const trialhost::ParseOutcome parsed = trialhost::ParseScenario(script);
    if (parsed.error) {
        if (!parsed.scenario.steps.empty()) abort();
        const std::string told = trialhost::Describe(*parsed.error, "fuzz.scn");
        if (told.size() > 4096) abort();
        for (const char c : told)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) abort();
        return 0;
    }
    trialhost::LineReader reader;
    size_t steps = 0;
    for (size_t at = 0; at <= script.size();) {
        size_t end = script.find('\n', at);
        if (end == std::string_view::npos) end = script.size();
        std::optional<trialhost::ParseError> error;
        const std::optional<trialhost::Step> step = reader.Read(script.substr(at, end - at), error);
        if (error) abort();
        if (step) {
            if (steps >= parsed.scenario.steps.size() || step->source != parsed.scenario.steps[steps].source) abort();
            ++steps;
        }
        at = end + 1;
    }
    if (steps != parsed.scenario.steps.size()) abort();
    return 0;
}
