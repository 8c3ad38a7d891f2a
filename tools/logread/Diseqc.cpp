// DiSEqC: each request's parameters and outcome from the fixed traces, its
// bytes and their meaning from the detail log.
#include "DiseqcText.h"
#include "Reader.h"

namespace logread {

namespace {

// "E01038F0" as bytes; false when it is not hex of whole bytes.
bool HexBytes(std::string_view hex, std::vector<uint8_t>& bytes)
{
    // The cap of 64 digits allows 32 bytes; a refusal here leaves `bytes` as the caller passed it.
    if (hex.size() % 2 != 0 || hex.size() > 64) return false;
    bytes.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        uint64_t b = 0;
        // A pair that is no hex ends the reading, and the bytes read before it stay in `bytes`.
        if (!ToHex(hex.substr(i, 2), b)) return false;
        bytes.push_back(static_cast<uint8_t>(b));
    }
    return true;
}

// "E01038F0": "E0 10 38 F0 = committed switch: ...", or the bytes alone
// with a word that the message is not one known here.
std::string MessageText(std::string_view hex)
{
    // Starts empty, because HexBytes may return before it clears the vector. Its result is not
    // asked for: the loop below prints as many pairs as there are bytes.
    std::vector<uint8_t> bytes;
    HexBytes(hex, bytes);
    std::string text;
    // Prints the log's own digits, not the converted byte, so their letter case stays: for
    // "E01038F0" and i = 2 it takes "38".
    for (size_t i = 0; i < bytes.size(); ++i) text += (i ? " " : "") + std::string(hex.substr(2 * i, 2));
    const std::string words = shared::DescribeDiseqc(bytes);
    return text + (words.empty() ? std::string(" (a message not known here)") : " = " + words);
}

}  // namespace

// "[detail] diseqc sent ... bytes=E01038F0 ... result=0x00000000" and
// "[detail] diseqc not-sent ... bytes=...": the message of the request
// begun last (its detail line comes before its " -", or just after). Kept
// as written, and read for the runs shown; only a refusal is read now.
bool LogReader::State::DiseqcDetail(Run& run, const Place& at, std::string_view raw)
{
    const bool sent = StartsWith(raw, "diseqc sent ");
    if (!sent && !StartsWith(raw, "diseqc not-sent ")) return false;
    // While a request is open its record is still being filled; afterwards the last stored one is
    // tried. The line numbers must agree, since EndDiseqc stops storing at `shown` requests and
    // back() can then be an older request than the one begun last.
    Diseqc* request = run.diseqcOpen ? &run.currentDiseqc : nullptr;
    if (request == nullptr && !run.diseqc.empty() && run.diseqc.back().at.line == run.currentDiseqc.at.line &&
        run.diseqc.back().detailLength == 0)
        request = &run.diseqc.back();
    // Set even when no request takes the line, because DiseqcReport uses it to tell whether the
    // log holds message bytes at all.
    run.diseqcBytesSeen = true;
    if (request != nullptr && run.diseqc.size() < shown) {
        request->detail = Keep(run, raw);
        request->detailLength = static_cast<uint32_t>(raw.size());
    }
    // "result=0x00000000" is 17 characters, its value the last 10; the size is tested first so
    // that the subtraction cannot wrap. Looking at this tail spares the full parse for accepted
    // messages.
    if (sent && raw.size() > 17 && StartsWith(raw.substr(raw.size() - 17), "result=") && Failed(raw.substr(raw.size() - 10))) {
        DetailLine d;
        ParseDetail(raw, d);
        AddProblem(run, at, "the driver refused the DiSEqC message " + MessageText(d.Token("bytes")) + ": its answer " +
                                Printable(d.Token("result")));
    }
    return true;
}

// Closes the open request and counts it; a second end line for the same request does nothing.
// currentDiseqc keeps its values afterwards, which DiseqcDetail needs for a detail line that comes
// just after.
void LogReader::State::EndDiseqc(Run& run, DiseqcOutcome outcome)
{
    if (!run.diseqcOpen) return;
    run.diseqcOpen = false;
    Diseqc& d = run.currentDiseqc;
    d.outcome = outcome;
    ++run.diseqcCount;
    if (outcome == DiseqcOutcome::kSent) ++run.diseqcSent;
    if (outcome == DiseqcOutcome::kNotSent) ++run.diseqcNotSent;
    if (outcome == DiseqcOutcome::kTooLong || outcome == DiseqcOutcome::kBadLength) ++run.diseqcRefused;
    if (run.diseqc.size() < shown) run.diseqc.push_back(d);
}

// Takes one trace line at a time: the enter line starts a fresh record, the parameter lines fill
// it, and a bad length, the too-long text or the leave line closes it.
void LogReader::State::DiseqcOperation(Run& run, const Place& at, std::string_view message)
{
    if (Same(message, t::kEnter)) {
        if (run.attaching >= 0) CompleteAttach(run, at);
        // The earlier request never showed its end, so it is counted as kOpen before its record is
        // overwritten.
        if (run.diseqcOpen) EndDiseqc(run, DiseqcOutcome::kOpen);
        run.diseqcOpen = true;
        run.currentDiseqc = Diseqc{};
        run.currentDiseqc.at = at;
        // The request is credited to an instance only when exactly one is live; 0 stands for none,
        // as ids start at 1.
        const int k = LiveInstance(run, false);
        run.currentDiseqc.instance = k >= 0 ? run.instances[static_cast<size_t>(k)].id : 0;
        return;
    }
    Diseqc& d = run.currentDiseqc;
    int64_t value = 0;
    if (EndsInDecimal(message, t::kRepeat, value)) {
        d.repeat = value;
        return;
    }
    if (EndsInDecimal(message, t::kDelay, value)) {
        d.delay = value;
        return;
    }
    if (EndsInDecimal(message, t::kRange, value)) {
        d.range = value;
        return;
    }
    if (EndsInDecimal(message, t::kDiseqType, value)) {
        d.type = value;
        return;
    }
    if (EndsInDecimal(message, t::kLength, value)) {
        d.length = value;
        d.haveLength = true;
        // The request ends at its length line, so a leave line after it finds nothing open and is
        // not counted again.
        if (value <= 0) {
            Leave(run, at, kOpDoDiseqCommand, true);
            AddProblem(run, d.at, "a DiSEqC request of length " + std::to_string(value) + " was refused");
            EndDiseqc(run, DiseqcOutcome::kBadLength);
        }
        return;
    }
    if (Same(message, t::kTooLong)) {
        Leave(run, at, kOpDoDiseqCommand, true);
        AddProblem(run, at, "a DiSEqC request of " + std::to_string(d.length) + " bytes was refused, more than 6: \"" +
                                std::string(t::kTooLong.substr(1)) + "\"");
        EndDiseqc(run, DiseqcOutcome::kTooLong);
        return;
    }
    // Remembered until the leave line, where it decides between kSent and kNotSent.
    if (Same(message, t::kSend)) {
        d.sendLine = true;
        return;
    }
    if (Same(message, t::kLeave)) {
        if (run.diseqcOpen && !d.sendLine)
            AddProblem(run, at, "a DiSEqC request of " + std::to_string(d.length) +
                                    " bytes was accepted but not sent: the tuner offers no DiSEqC interface");
        EndDiseqc(run, d.sendLine ? DiseqcOutcome::kSent : DiseqcOutcome::kNotSent);
        return;
    }
    Unknown(run, at, kOpDoDiseqCommand, message);
}

namespace {

std::string DiseqcText(const Run& run, const Diseqc& d)
{
    // A negative length would become a huge count when made unsigned, so it is taken as 0 here and
    // the text is replaced on the next line: -3 reads "length -3".
    std::string s = Count(static_cast<uint64_t>(d.length < 0 ? 0 : d.length), "byte", "bytes");
    if (d.length < 0) s = "length " + std::to_string(d.length);
    s += ", type " + std::to_string(d.type) + (d.type == 5 ? "" : " (commands not enabled)") + ", repeat " +
         std::to_string(d.repeat);
    if (d.range != 0) s += ", m_ulRange " + std::to_string(d.range) + " from the host";
    if (d.detailLength != 0) {
        DetailLine line;
        ParseDetail(std::string_view(run.detailText).substr(d.detail, d.detailLength), line);
        s += ", " + MessageText(line.Token("bytes"));
    }
    switch (d.outcome) {
    case DiseqcOutcome::kSent: return s + ": sent to the driver";
    case DiseqcOutcome::kNotSent: return s + ": accepted, not sent (no DiSEqC interface)";
    case DiseqcOutcome::kTooLong: return s + ": refused, too long (at most 6)";
    case DiseqcOutcome::kBadLength: return s + ": refused, no bytes";
    case DiseqcOutcome::kOpen: break;
    }
    return s + ": its end is not in the log";
}

}  // namespace

void LogReader::State::DiseqcReport(std::string& out, const Run& run) const
{
    if (run.diseqcCount == 0) return;
    // Requests left open are in the total but in none of the other counts: 5 requests, 3 sent, 1
    // refused and no "not sent" part means one request without its end in the log.
    Put(out, "  DiSEqC: " + Count(run.diseqcCount, "request", "requests") + ", " + std::to_string(run.diseqcSent) +
                 " sent, " + std::to_string(run.diseqcRefused) + " refused" +
                 (run.diseqcNotSent ? ", " + std::to_string(run.diseqcNotSent) + " accepted, not sent" : "") +
                 (run.diseqcBytesSeen ? "" : " (the log holds no message bytes: the detail log was off)"));
    for (const Diseqc& d : run.diseqc) Put(out, "    " + At(d.at) + Who(run, d.instance) + DiseqcText(run, d));
    if (run.diseqcCount > run.diseqc.size()) Put(out, "    and " + std::to_string(run.diseqcCount - run.diseqc.size()) + " more");
}

}  // namespace logread
