// The CI: its switchings from the fixed traces (and the destruction of an
// instance, which ends with one), and from the detail log the module's
// states and texts, the CA PMTs handed over per channel and the MMI screens
// as the host saw them.
#include <cstdio>

#include "Reader.h"

namespace logread {

// Closes the switching in progress and files it. Every path that ends a switching comes through
// here, and the ciOpen test makes a second call harmless: a leave line that follows a switching
// already closed as kUnchanged adds nothing.
void LogReader::State::EndCi(Run& run, CiOutcome outcome)
{
    if (!run.ciOpen) return;
    run.ciOpen = false;
    CiEvent& e = run.currentCi;
    // An outcome of kCreationFailed already on the event outranks the caller's: the ordinary leave
    // line would otherwise turn it into a plain kOff.
    if (e.outcome != CiOutcome::kCreationFailed) e.outcome = outcome;
    // Instance 0 means no instance was found when the switching began. The launch path read since
    // then may name one: the live instance on the same path, the last such if several match.
    if (e.instance == 0 && !e.launchPath.empty()) {
        for (const Instance& i : run.instances)
            if (i.Live() && i.launchPath == e.launchPath) e.instance = i.id;
    }
    // The count takes in every switching, the list only the first ones up to shown; CiReport
    // prints the difference as "and N more".
    ++run.ciCount;
    if (run.ci.size() < shown) run.ci.push_back(e);
}

// Reads one trace line of a switching. The enable line opens a new event, the lines after it fill
// that event in, and either an is-enabled line equal to the request or the leave line closes it. A
// message that fits none of these goes to Unknown.
void LogReader::State::CiOperation(Run& run, const Place& at, std::string_view message)
{
    int64_t value = 0;
    if (EndsInDecimal(message, t::kEnable, value)) {
        // A new switching settles what came before it: an attach still in progress is completed
        // first, and a switching whose end never came is filed as kOpen before currentCi is
        // overwritten.
        if (run.attaching >= 0) CompleteAttach(run, at);
        if (run.ciOpen) EndCi(run, CiOutcome::kOpen);
        Enter(run, at, kOpEnableCi);
        run.ciOpen = true;
        run.currentCi = CiEvent{};
        CiEvent& e = run.currentCi;
        e.at = at;
        e.enable = value != 0;
        // Index of the instance this switching belongs to; -1 until one is found.
        int k = -1;
        if (!e.enable) {
            // The destruction of a Z889 instance ends with its switch-off.
            for (size_t n = 0; n < run.instances.size(); ++n)
                if (run.instances[n].destroyingSeen && !run.instances[n].destroyedSeen) k = static_cast<int>(n);
            // Marking the instance destroyed here also takes it out of the search above, so the
            // next switch-off is not put down to the same destruction.
            if (k >= 0) {
                e.byDestruction = true;
                run.instances[static_cast<size_t>(k)].destroyedSeen = true;
                run.instances[static_cast<size_t>(k)].destroyed = at;
            } else if (CreationFailed(run, at, e)) {
                e.byDestruction = true;
            }
        }
        // Reached with -1 by a switch-on, by a plain switch-off and by one after a failed
        // creation: all three fall back on LiveInstance, and on id 0 when that finds none.
        if (k < 0) k = LiveInstance(run, false);
        e.instance = k >= 0 ? run.instances[static_cast<size_t>(k)].id : 0;
        return;
    }
    // EndCi leaves currentCi in place, so a line that comes after the close still writes to it,
    // without changing the copy in run.ci. The ciOpen tests below keep such a line from raising a
    // problem for a switching already filed.
    CiEvent& e = run.currentCi;
    if (EndsInDecimal(message, t::kIsEnabled, value)) {
        e.wasEnabled = value != 0 ? 1 : 0;
        // The state found is the state asked for, so there is nothing to switch. Example: enable
        // is true and the line ends in 1, so 1 == 1 and the operation is left here as kUnchanged,
        // without waiting for a leave line.
        if (run.ciOpen && e.wasEnabled == (e.enable ? 1 : 0)) {
            Leave(run, at, kOpEnableCi, true);
            EndCi(run, CiOutcome::kUnchanged);
        }
        return;
    }
    if (std::string_view path; EndsInText(message, t::kLaunchName, path)) {
        // Kept apart from the path because the path may be empty: the launch line alone tells that
        // the component exists, and the leave line decides between kOn and kMissing by it.
        e.launchSeen = true;
        e.launchPath = std::string(path);
        return;
    }
    if (std::string_view filter; EndsInText(message, t::kLaunchFilter, filter)) {
        if (run.ciOpen && e.launchPath.empty())
            AddProblem(run, e.at, "the CI component was launched with no device path (no launch filter was found "
                                  "at attach): it cannot reach the module");
        return;
    }
    if (Same(message, t::kLeave)) {
        // A switch-on that ends with no launch line never got its component. The reason in e.why
        // is there only if the detail log gave a failed creation while this switching was open.
        if (run.ciOpen && e.enable && !e.launchSeen)
            AddProblem(run, e.at, "the CI component could not be created: the CI stays off" +
                                      (e.why.empty() ? std::string() : " (" + e.why + ")"));
        EndCi(run, !e.enable ? CiOutcome::kOff : e.launchSeen ? CiOutcome::kOn : CiOutcome::kMissing);
        return;
    }
    Unknown(run, at, kOpEnableCi, message);
}

namespace {

std::string CreateFailedText(std::string_view result)
{
    return "creating the component answered " + Printable(result) +
           (result == "0x80040154" ? ": it is not installed (its class is not registered)" : "");
}

std::string StatusType(std::string_view type)
{
    if (Same(type, "0")) return "type 0, the module reset or gone";
    if (Same(type, "1")) return "type 1, a module initialising";
    if (Same(type, "3")) return "type 3, the module ready";
    return "type " + Printable(type);
}

}  // namespace

// Stores a detail line for the report. The caller passes the counter of its own group (module, CA
// PMT or MMI), which rises even when the line is dropped, so the report's totals stay true beyond
// ciNotesKept.
void LogReader::State::AddCiNote(Run& run, const Place& at, uint64_t& kind, std::string_view raw)
{
    // The line as written: its words are made only for the runs the summary shows.
    ++kind;
    if (run.ciNotes.size() >= ciNotesKept) {
        ++run.ciNotesDropped;
        return;
    }
    // The note holds an offset and a length, not a view, since detailText may move as it grows.
    // The offset is the size before the append, so these two statements must keep their order.
    run.ciNotes.push_back({at, static_cast<uint32_t>(run.detailText.size()), static_cast<uint32_t>(raw.size())});
    run.detailText.append(raw);
}

// "[detail] ci launch path=... result=0x...": a launch that succeeded is
// only kept (one that failed is read whole).
bool LogReader::State::CiLaunchDetail(Run& run, const Place& at, std::string_view raw)
{
    // The shortest line accepted is 32 characters: 15 for "ci launch path=" and 17 for "result="
    // with a ten-character code, so head and tail cannot overlap. A failed launch returns false
    // and reaches CiDetail parsed, which raises the problem.
    if (!StartsWith(raw, "ci launch path=") || raw.size() < 32 || !StartsWith(raw.substr(raw.size() - 17), "result=") ||
        Failed(raw.substr(raw.size() - 10)))
        return false;
    AddCiNote(run, at, run.moduleNotes, raw);
    return true;
}

// "[detail] ci ...": the component's creation, its launch, each status message.
bool LogReader::State::CiDetail(Run& run, const Place& at, const DetailLine& d, std::string_view raw)
{
    const std::string_view event = d.words[1];
    // For a status line Detail passes only the two words, with no fields parsed, so result is
    // "none" there. Nothing on the status path may rely on a field of d; NoteText parses the line
    // again when it is printed.
    const std::string_view result = d.Token("result", "none");
    if (Same(event, "create") && d.Has("failed")) {
        // The failure belongs to the switching in progress or, if that has been filed already, to
        // the last one kept. CiText prints the reason from there.
        CiEvent* e = run.ciOpen ? &run.currentCi : run.ci.empty() ? nullptr : &run.ci.back();
        if (e != nullptr) e->why = CreateFailedText(result);
    } else if (Same(event, "launch")) {
        if (Failed(result))
            AddProblem(run, at, "the CI component could not be launched on the device " + Value(d.Find("path")) +
                                    ": it answered " + Printable(result) + "; the module cannot be reached");
    } else if (!Same(event, "status")) {
        return false;
    }
    AddCiNote(run, at, run.moduleNotes, raw);
    return true;
}

// "[detail] pmt sent program=0x1234 ... result=0x..." and "[detail] pmt
// channel ... filter=N", read at their places (the others whole).
bool LogReader::State::PmtSentDetail(Run& run, const Place& at, std::string_view raw)
{
    constexpr std::string_view kSent = "pmt sent program=0x", kChannel = "pmt channel service=0x";
    if (StartsWith(raw, kChannel)) {
        // The tail " filter=-1" is ten characters long. Such a line is left to PmtDetail, which
        // reports the channel as a problem.
        if (raw.size() > 10 && StartsWith(raw.substr(raw.size() - 10), " filter=-1")) return false;  // read whole
        AddCiNote(run, at, run.pmtNotes, raw);
        return true;
    }
    // Room for the prefix, four hex digits and the 17-character result: 19 + 4 + 17 = 40. In "pmt
    // sent program=0x1234 ..." the digits start at 19 and the space is at 23; a number of another
    // length is left to PmtDetail.
    if (!StartsWith(raw, kSent) || raw.size() < kSent.size() + 4 + 17) return false;
    uint64_t program = 0;
    if (raw[kSent.size() + 4] != ' ' || !ToHex(raw.substr(kSent.size(), 4), program)) return false;
    if (!StartsWith(raw.substr(raw.size() - 17), "result=") || Failed(raw.substr(raw.size() - 10))) return false;
    // Counted only once every test has passed: a line turned away above goes on to PmtDetail,
    // which does its own count, and would otherwise be counted twice.
    CountPmt(run, at, static_cast<uint32_t>(program));
    AddCiNote(run, at, run.pmtNotes, raw);
    return true;
}

// Adds one CA PMT to its program's channel, creating the channel at its first appearance with a
// count of 0 and the place where it was first seen. Once shown channels exist, further programs
// are not tallied, though their lines are still kept as notes.
void LogReader::State::CountPmt(Run& run, const Place& at, uint32_t program)
{
    Run::Channel* channel = nullptr;
    for (Run::Channel& c : run.channels)
        if (c.program == program) channel = &c;
    if (channel == nullptr && run.channels.size() < shown) {
        run.channels.push_back({program, 0, at});
        channel = &run.channels.back();
    }
    if (channel != nullptr) ++channel->handedOver;
}

// "[detail] pmt ...": the channel set, each CA PMT handed over, the sections ignored.
bool LogReader::State::PmtDetail(Run& run, const Place& at, const DetailLine& d, std::string_view raw)
{
    const std::string_view event = d.words[1];
    if (Same(event, "channel")) {
        if (d.Token("filter") == "-1")
            AddProblem(run, at, "the host gave no section filter for the PMT of service " + Printable(d.Token("service")) +
                                    ": no CA PMT can reach the module, the channel stays scrambled");
        AddCiNote(run, at, run.pmtNotes, raw);
        return true;
    }
    if (Same(event, "sent")) {
        uint64_t program = 0;
        const std::string_view number = d.Token("program");
        // The first two characters are the "0x": "0x1234" gives "1234" to ToHex. A number too
        // short or not hexadecimal leaves the line unrecognised.
        if (number.size() < 3 || !ToHex(number.substr(2), program)) return false;
        CountPmt(run, at, static_cast<uint32_t>(program));
        if (Failed(d.Token("result", "none")))
            AddProblem(run, at, "the module's component refused the CA PMT of program " + Printable(number) + ": " +
                                    Printable(d.Token("result")));
        AddCiNote(run, at, run.pmtNotes, raw);
        return true;
    }
    if (Same(event, "ignored")) {
        // Counted, not told one by one: they may come at line rate.
        int64_t count = 0;
        // A negative count must be refused before the cast below, which would turn it into a huge
        // unsigned number.
        if (!ToInt(d.Token("count"), count) || count < 0) return false;
        // The total is raised before the reasons are looked at, so it covers sections whose reason
        // finds no room in ignoredBy.
        run.sectionsIgnored += static_cast<uint64_t>(count);
        const std::string_view reason = d.Token("reason", "?");
        for (auto& [why, n] : run.ignoredBy) {
            if (why == reason) {
                n += static_cast<uint64_t>(count);
                return true;
            }
        }
        if (run.ignoredBy.size() < kShown) run.ignoredBy.emplace_back(std::string(reason.substr(0, 40)), static_cast<uint64_t>(count));
        return true;
    }
    return false;
}

// "[detail] mmi ...": the screens the host was shown, its answers (never an
// answer's characters), the watchdog's repeated requests.
bool LogReader::State::MmiDetail(Run& run, const Place& at, std::string_view raw)
{
    // Its event, among those the detail log writes.
    static constexpr std::string_view kEvents[] = {"mmi menu ", "mmi list ",  "mmi item ",   "mmi enquiry ", "mmi object ",
                                                   "mmi open ", "mmi close ", "mmi answer ", "mmi watchdog "};
    for (const std::string_view event : kEvents) {
        if (!StartsWith(raw, event)) continue;
        // Index 4 is the first letter after "mmi ", and of the events listed only "watchdog"
        // begins with w. Another event with that initial would be counted as a repeat too.
        if (event[4] == 'w') ++run.watchdogRepeats;
        AddCiNote(run, at, run.mmiNotes, raw);
        return true;
    }
    return false;
}

// A line of the CI's story in words: a detail line of the module, a
// channel's CA PMT or the MMI.
std::string LogReader::State::NoteText(std::string_view raw)
{
    // Notes are kept raw, so the line is parsed again here, once for each line printed.
    DetailLine d;
    ParseDetail(raw, d);
    const std::string_view area = d.words[0], event = d.words[1];
    const std::string_view result = d.Token("result", "none");
    const std::string failed = Failed(result) ? ", which answered " + Printable(result) : "";
    const std::string notShown = d.Token("host") == "not-shown" ? ", not shown to the host" : "";
    if (Same(area, "ci")) {
        if (Same(event, "create")) return "the CI component could not be created: " + CreateFailedText(result);
        if (Same(event, "launch"))
            return Failed(result) ? "the component's launch on " + Value(d.Find("path")) + " failed: " + Printable(result)
                                  : "the component launched on " + Value(d.Find("path"));
        const std::string_view type = d.Token("type"), reason = d.Token("reason");
        // Tested before the status wording because this line carries a name, not a state shown to
        // the host.
        if (Same(reason, "module-name")) return "module: its name " + Value(d.Find("name")) + " (the host is not told it)";
        std::string text = "module: status " + StatusType(type) + ", param " + Printable(d.Token("param"));
        if (d.Token("host") == "shown")
            return text + ": the host is shown state " + Printable(d.Token("state")) + ", " + Value(d.Find("text"));
        return text + ": not passed to the host (" +
               std::string(Same(reason, "no-component") ? "the CI is off"
                           : Same(reason, "closed")     ? "the instance is being destroyed"
                                                    : Printable(reason)) +
               ")";
    }
    if (Same(area, "pmt")) {
        if (Same(event, "channel")) {
            const std::string filter = Printable(d.Token("filter"));
            return "channel: service " + Printable(d.Token("service")) + ", its PMT on PID " + Printable(d.Token("pid")) +
                   (filter == "-1" ? ": the host gave no section filter" : ", the host's section filter " + filter);
        }
        return "CA PMT of program " + Printable(d.Token("program")) + " (" + Printable(d.Token("length")) +
               " bytes) handed to the module" + failed;
    }
    // The ci and pmt areas have returned by now, so what is left is MMI and the event alone
    // decides.
    if (Same(event, "menu") || Same(event, "list"))
        return "MMI " + std::string(event) + " " + Value(d.Find("title")) + " / " + Value(d.Find("subtitle")) + " / " +
               Value(d.Find("bottom")) + ", " + Printable(d.Token("items")) + " items" + notShown;
    if (Same(event, "item")) return "  item " + Printable(d.Token("n")) + ": " + Value(d.Find("text"));
    if (Same(event, "enquiry"))
        return "MMI enquiry: an answer of " + Printable(d.Token("length")) + " characters asked" +
               (d.Token("blind") == "1" ? ", typed blind (a PIN?)" : "") + notShown;
    if (Same(event, "object")) return "MMI object of type " + Printable(d.Token("type")) + ", ignored";
    if (Same(event, "open") || Same(event, "close"))
        return "the host " + std::string(Same(event, "open") ? "opened" : "closed") + " the MMI (slot " +
               Printable(d.Token("slot")) + ")" + (d.Token("ok") == "1" ? "" : ": refused");
    // Two kinds of line share the event "answer". The one with an enquiry field must be tested
    // first, or a typed answer would be told as a menu choice.
    if (Same(event, "answer") && d.Has("enquiry"))
        // Its length, blindness and whether it was sent: never its characters.
        return "the host answered the enquiry: " + Printable(d.Token("length")) + " characters" +
               (d.Token("blind") == "1" ? ", blind" : "") + (d.Token("sent") == "1" ? ", sent to the module" : ", not sent") +
               failed;
    if (Same(event, "answer")) {
        const std::string_view choice = d.Token("choice"), step = d.Token("step");
        std::string text = Same(choice, "0") ? "the host went back" : "the host chose item " + Printable(choice);
        if (Same(step, "up")) text += " (a menu up)";
        else if (Same(step, "top-menu")) text += " (the module's top menu asked for)";
        else if (Same(step, "saved-menu")) text += " (the saved top menu shown again)";
        return text + failed;
    }
    // What remains is the watchdog: MmiDetail admits nine events and the other eight have returned
    // above. An event added to its list needs a branch here, or it is told as a watchdog request.
    return "the module left a request unanswered for " + Printable(d.Token("waited-ms")) +
           " ms: the watchdog asked it for its top menu again";
}

namespace {

std::string CiText(const CiEvent& e)
{
    switch (e.outcome) {
    case CiOutcome::kOn:
        return "switched on: the CI component was started on the device " +
               (e.launchPath.empty() ? std::string("(none)") : Printable(e.launchPath));
    case CiOutcome::kMissing:
        return "switch-on failed: the CI component could not be created; the CI stays off" +
               (e.why.empty() ? std::string() : " (" + e.why + ")");
    case CiOutcome::kAlreadyCreated: return "switch-on skipped: the component exists already";
    case CiOutcome::kCreationFailed: return "switched off by the destruction of an instance whose creation failed";
    case CiOutcome::kUnchanged:
        if (e.byDestruction) return "switched off by the instance's destruction (it was off)";
        return e.enable ? "switch-on while on: nothing to do"
                        : "switch-off while off: nothing to do (a host's call, or the instance's destruction)";
    case CiOutcome::kOff:
        return e.byDestruction ? "switched off by the instance's destruction" : "switched off";
    // Leaves the switch for the closing text: the switching was filed because another began, or
    // otherwise without its own end being read.
    case CiOutcome::kOpen: break;
    }
    return std::string(e.enable ? "switch-on" : "switch-off") + ": its end is not in the log";
}

}  // namespace

void LogReader::State::CiReport(std::string& out, const Run& run) const
{
    if (run.ciCount == 0 && run.ciNotes.empty()) return;
    // Whether the detail log was on is inferred from what it left behind, not from a setting.
    const bool detail = !run.ciNotes.empty() || !run.channels.empty() || run.sectionsIgnored > 0;
    Put(out, "  CI: " + Count(run.ciCount, "switching", "switchings") +
                 (detail ? "" : " (the module's states, CA PMTs and the MMI are in the detail log only, which was off)"));
    for (const CiEvent& e : run.ci) Put(out, "    " + At(e.at) + Who(run, e.instance) + CiText(e));
    if (run.ciCount > run.ci.size()) Put(out, "    and " + std::to_string(run.ciCount - run.ci.size()) + " more");
    if (!run.channels.empty() || run.sectionsIgnored > 0) {
        std::string channels;
        for (const Run::Channel& c : run.channels) {
            char program[16];
            // At least four digits, as in 0x1234 or 0x0012; even a full 32-bit value takes ten
            // characters and the terminator, well within the buffer.
            std::snprintf(program, sizeof(program), "0x%04X", static_cast<unsigned>(c.program));
            channels += (channels.empty() ? "" : ", ") + std::string("program ") + program + " " +
                        Count(c.handedOver, "time", "times") + " (first at line " + LineText(c.first.line) + ")";
        }
        std::string ignored;
        for (const auto& [why, n] : run.ignoredBy)
            ignored += (ignored.empty() ? "" : ", ") + Printable(why) + " " + std::to_string(n);
        Put(out, "    CA PMTs handed to the module: " + (channels.empty() ? std::string("none") : channels) +
                     (run.sectionsIgnored ? "; " + Count(run.sectionsIgnored, "section", "sections") + " ignored (" +
                                                ignored + ")"
                                          : ""));
    }
    if (!run.ciNotes.empty()) {
        Put(out, "    the module, the channels and the menus, in order (" + Count(run.moduleNotes, "module line", "module lines") +
                     ", " + Count(run.pmtNotes, "CA PMT line", "CA PMT lines") + ", " +
                     Count(run.mmiNotes, "MMI line", "MMI lines") +
                     (run.watchdogRepeats ? ", " + Count(run.watchdogRepeats, "request repeated", "requests repeated") : "") +
                     "):");
        // Each note is cut out of detailText by its offset and length and put into words only now.
        // The buffer is shared with the lines Detail keeps through Keep, so it must only ever be
        // appended to.
        for (const CiNote& n : run.ciNotes)
            Put(out, "    " + At(n.at) + NoteText(std::string_view(run.detailText).substr(n.offset, n.length)));
        if (run.ciNotesDropped) Put(out, "    and " + std::to_string(run.ciNotesDropped) + " more");
    }
}

}  // namespace logread
