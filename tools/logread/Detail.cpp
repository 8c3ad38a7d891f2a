// The detail lines ("[detail] " and their text): each handed to the part
// that reads it. Most are kept as written and told in words only for the
// runs shown, with no more read now than what counts (a refusal, a channel,
// a tally); the rare ones are read whole.
#include "Reader.h"

namespace logread {

std::string LogReader::State::Value(const DetailField* f)
{
    if (f == nullptr) return "(none)";
    if (!f->quoted) return Printable(f->value);
    return "\"" + Printable(f->value, 400) + "\"" + (f->cut ? "..." : "");
}

uint32_t LogReader::State::Keep(Run& run, std::string_view raw)
{
    const auto at = static_cast<uint32_t>(run.detailText.size());
    run.detailText.append(raw);
    return at;
}

void LogReader::State::Detail(Run& run, const Place& at, std::string_view text)
{
    switch (text[0]) {
    case 'm':
        if (MmiDetail(run, at, text)) return;
        break;
    case 'c':
        if (StartsWith(text, "ci status ")) {
            DetailLine d;
            d.words[0] = "ci";
            d.words[1] = "status";
            d.wordCount = 2;
            if (CiDetail(run, at, d, text)) return;
        }
        if (CiLaunchDetail(run, at, text)) return;
        break;
    case 'd':
        if (DiseqcDetail(run, at, text)) return;
        if (StartsWith(text, "debug text=\"")) {
            // What the plug-in also tells the debugger; an error among it is a problem.
            ++run.debuggerCount;
            if (run.debuggerMessages.size() < shown)
                run.debuggerMessages.push_back({at, Keep(run, text), static_cast<uint32_t>(text.size())});
            if (text.find("rror") != std::string_view::npos) {
                DetailLine d;
                ParseDetail(text, d);
                const DetailField* f = d.Find("text");
                AddProblem(run, at, "for the debugger: " + Value(f),
                           f != nullptr && StartsWith(f->value, "Critical Error: DbgStartSync")
                               ? "a trace waited too long for the log's lock and was written without it: a line may "
                                 "be lost or mixed with another"
                               : std::string_view{});
            }
            return;
        }
        break;
    case 'r':
        if (RemoteDetail(run, at, text) || ApTypeDetail(run, text)) return;
        break;
    case 'p':
        if (PmtSentDetail(run, at, text)) return;
        break;
    default:
        break;
    }
    DetailLine d;
    if (ParseDetail(text, d)) {
        const std::string_view area = d.words[0];
        bool known = false;
        if (Same(area, "ci")) {
            known = CiDetail(run, at, d, text);
        } else if (Same(area, "pmt")) {
            known = PmtDetail(run, at, d, text);
        } else if (Same(area, "create")) {
            known = AttachDetail(run, at, d);
        }
        if (known) return;
    }
    ++run.unrecognised;
    ++unrecognised;
    run.unrecognisedLines.Add(at.line);
}

}  // namespace logread
