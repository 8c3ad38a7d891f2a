// Instances and their attach: the constructor's traces (the tuner's and the
// capture filter's names, the route that found the launch filter, the device
// path and so the model, the Z889's receiver and AP type), the lines of the
// device finder that stand alone, the destruction, and a creation that
// failed.
#include "Reader.h"
#include "devices/DevicePath.h"

namespace logread {

namespace {

// For kNone the two search results tell why. The capture filter's is asked first, so it gives the
// reason when both are 1.
const char* RouteText(const Instance& i)
{
    switch (i.route) {
    case Route::kCapture: return "the capture filter: a receiver component of the system bears its name";
    case Route::kTuner: return "the tuner filter: a receiver component bears the tuner filter's name";
    case Route::kNone:
        if (i.foundCapture == 1) return "none: the capture filter is a receiver component, but no listed device matched";
        if (i.sameTuner == 1) return "none: a receiver component bears the tuner's name, but no listed tuner matched";
        return "none: no receiver component bears the capture or the tuner filter's name";
    case Route::kUnknown: break;
    }
    return "not seen in the log";
}

// Asks for the Z889 before the general classes, so such a stick is named with its remote whatever
// class its path falls in.
std::string ModelText(const Instance& i)
{
    if (i.launchPath.empty()) return "not known (no launch device)";
    if (IsZ889DevicePath(i.launchPath.c_str())) return "Z889 USB stick, with the infrared remote";
    switch (ClassifyDevicePath(i.launchPath.c_str())) {
    case DEVICE_TYPE_PCI: return "PCI or PCIe card";
    case DEVICE_TYPE_USB: return "USB stick (no remote served)";
    default: return "not one of the vendor's devices";
    }
}

}  // namespace

// Opens a record for a new instance and makes it the one in progress; an attach still in progress
// is completed first, so its findings are settled before lines go to the new one. Returns null
// once kInstancesKept records are held, so callers must test the pointer. It points into a vector
// and holds only until the next push_back.
Instance* LogReader::State::StartAttach(Run& run, const Place& at)
{
    if (run.attaching >= 0 && !run.instances[static_cast<size_t>(run.attaching)].complete) CompleteAttach(run, at);
    if (run.instances.size() >= kInstancesKept) {
        ++run.instancesDropped;
        run.attaching = -1;
        return nullptr;
    }
    Instance instance;
    // Ids start at 1, which leaves 0 for "no instance" in DiseqcOperation.
    instance.id = static_cast<int>(run.instances.size() + run.instancesDropped) + 1;
    instance.attached = at;
    run.instances.push_back(std::move(instance));
    // Kept as an index, not a pointer, because the vector may move its elements when it grows.
    run.attaching = static_cast<int>(run.instances.size()) - 1;
    return &run.instances.back();
}

// Gives the record of the attach in progress or starts one, so a log that lacks the tuner's name
// search still gets its later lines recorded. Null in the same case as StartAttach.
Instance* LogReader::State::Attaching(Run& run, const Place& at)
{
    if (run.attaching < 0 || run.instances[static_cast<size_t>(run.attaching)].complete) return StartAttach(run, at);
    return &run.instances[static_cast<size_t>(run.attaching)];
}

// Settles what the attach lines left open: the route and the remote's polling. It is called where
// a line shows that the attach is over (the next attach, the second clear-entry line, a DiSEqC
// request, a polling stop) and does nothing when none is in progress.
void LogReader::State::CompleteAttach(Run& run, const Place& at)
{
    if (run.attaching < 0) return;
    Instance& i = run.instances[static_cast<size_t>(run.attaching)];
    run.attaching = -1;
    if (i.complete) return;
    i.complete = true;
    // A search result without a match line means that the search ran and found nothing. With
    // neither result seen the route stays kUnknown, since the log then proves nothing either way.
    if (i.route == Route::kUnknown && (i.foundCapture >= 0 || i.sameTuner >= 0)) i.route = Route::kNone;
    if (i.route == Route::kNone)
        AddProblem(run, i.attached,
                   "instance #" + std::to_string(i.id) +
                       " found no launch filter: the CI component gets no device to launch on, and no remote is served");
    // Set by StartPolling's enter line and cleared by its leave line: if it is still set here, the
    // start never came to its end.
    if (i.startPollingOpen) {
        i.polling = 0;
        AddProblem(run, at, "instance #" + std::to_string(i.id) +
                                ": remote polling did not start (KelvHWRC::StartPolling has no \" -\")");
        Leave(run, at, kOpStartPolling, true);
    }
}

// Returns an index into run.instances, or -1. With two live instances and z889Only false the
// answer is -1 rather than a guess, so callers must be ready to credit a line to no instance.
int LogReader::State::LiveInstance(Run& run, bool z889Only)
{
    int found = -1;
    int live = 0;
    for (size_t k = 0; k < run.instances.size(); ++k) {
        const Instance& i = run.instances[k];
        if (!i.Live() || (z889Only && !i.Z889())) continue;
        ++live;
        if (found < 0) found = static_cast<int>(k);
    }
    if (z889Only) return found;  // the first one attached
    return live == 1 ? found : -1;
}

bool LogReader::State::Z889Attached(const Run& run) const
{
    // Until its destruction's CI switch-off: its last poll may still come
    // while its polling is being stopped.
    for (const Instance& i : run.instances)
        if (i.Z889() && !i.destroyedSeen) return true;
    // Where instances were dropped or the run's start was not seen, one without a record may be
    // attached, so the answer leans to true.
    return run.instancesDropped > 0 || !run.started;
}

// Decides whether a CI switch-off is the end of a failed creation, and if so marks the event `e`
// and returns true. An instance that AttachDetail marked as failed is taken first; without one,
// the absence of a live instance is the evidence.
bool LogReader::State::CreationFailed(Run& run, const Place& at, CiEvent& e)
{
    // An instance whose creation failed after its attach: this is its destruction.
    for (Instance& i : run.instances) {
        if (i.failed.empty() || i.destroyedSeen) continue;
        // Marked, so that the next switch-off is not credited to the same instance again.
        i.destroyedSeen = true;
        i.destroyed = at;
        e.outcome = CiOutcome::kCreationFailed;
        return true;
    }
    // The destruction of an instance whose creation failed traces only its
    // CI switch-off. With no instance attached in a run seen from its start,
    // nothing else traces one.
    if (!run.started || run.instancesDropped > 0) return false;
    // A good instance that is still live could have traced this switch-off itself, so nothing can
    // be concluded.
    for (const Instance& i : run.instances)
        if (i.Live() && i.failed.empty()) return false;
    run.failedCreations.Add(at);
    e.outcome = CiOutcome::kCreationFailed;
    // The reason came in an earlier detail line. It is used once and cleared, or it would explain
    // a later failure as well.
    if (!run.pendingFailure.empty()) {
        e.why = run.pendingFailure;
        run.pendingFailure.clear();
        AddProblem(run, at, "a creation failed: " + e.why);
    } else {
        // e.why stays empty here, which lets AttachDetail fill in the reason when its line comes
        // after the switch-off.
        AddProblem(run, at,
                   "a creation failed: the plug-in's destruction ran with no tuner attached before it. The log alone "
                   "suggests the tuner filter the host passed offers no BDA topology or control node (not a BDA "
                   "tuner, or its driver failed), or the host passed no graph or tuner filter");
    }
    return true;
}

namespace {

// What a detail line's "missing=" names, in words.
std::string MissingText(std::string_view missing)
{
    if (Same(missing, "graph")) return "the host passed no filter graph";
    if (Same(missing, "tuner-filter")) return "the host passed no tuner filter";
    if (Same(missing, "IBDA_Topology")) return "the tuner filter offers no BDA topology (IBDA_Topology): not a BDA tuner";
    if (Same(missing, "GetControlNode") || Same(missing, "control-node"))
        return "the tuner filter's BDA topology gave no control node (GetControlNode): its driver failed";
    if (Same(missing, "IBDA_FrequencyFilter"))
        return "the tuner's control node offers no frequency filter (IBDA_FrequencyFilter): not a tuner this plug-in "
               "serves";
    if (Same(missing, "memory")) return "out of memory";
    return "missing " + Printable(missing);
}

}  // namespace

// "[detail] create failed ...".
bool LogReader::State::AttachDetail(Run& run, const Place& at, const DetailLine& d)
{
    // Finds the event that a failure's reason belongs to: an instance already attached, a
    // switch-off already read without a reason, or a switch-off still to come.
    const std::string_view event = d.words[1];
    if (Same(d.words[0], "create") && Same(event, "failed")) {
        const std::string why = MissingText(d.Token("missing")) + " (" + Printable(d.Token("result", "none")) + ")";
        // After the discovery: the instance attached last has failed.
        if (d.Token("missing") == "IBDA_FrequencyFilter" || d.Token("missing") == "memory") {
            // Counts down from the newest; testing before the decrement lets the unsigned k end at
            // 0, so three instances give 2, 1, 0. If no live instance without a failure is found,
            // the line is handled like a failure before the attach.
            for (size_t k = run.instances.size(); k-- > 0;) {
                Instance& i = run.instances[k];
                if (!i.Live() || !i.failed.empty()) continue;
                i.failed = why;
                AddProblem(run, at, "instance #" + std::to_string(i.id) + "'s creation failed: " + why);
                return true;
            }
        }
        // Before: the destruction's switch-off follows, or came just before.
        for (auto p = run.problems.rbegin(); p != run.problems.rend(); ++p) {
            // Looks for the problem that CreationFailed added for the last CI event: same line,
            // same opening words, no reason yet. The reason then replaces the guess in both the
            // event and the problem, so one failure is not reported twice.
            if (!run.ci.empty() && run.ci.back().outcome == CiOutcome::kCreationFailed && run.ci.back().why.empty() &&
                p->at.line == run.ci.back().at.line && StartsWith(p->text, "a creation failed: ")) {
                run.ci.back().why = why;
                p->text = "a creation failed: " + why;
                return true;
            }
        }
        // Held for CreationFailed, which takes it at the next such switch-off.
        run.pendingFailure = why;
        return true;
    }
    return false;
}

// "[detail] remote aptype at=attach ..." and "... at=detach ...": kept as
// written, told in words for the runs shown.
bool LogReader::State::ApTypeDetail(Run& run, std::string_view raw)
{
    constexpr std::string_view kHead = "remote aptype at=";
    if (!StartsWith(raw, kHead)) return false;
    const std::string_view when = raw.substr(kHead.size(), 6);
    const bool attach = Same(when, "attach");
    if (!attach && !Same(when, "detach")) return false;
    // An attach line belongs to the attach in progress, a detach line to the instance whose remote
    // was stopped but whose CI switch-off has not come yet.
    Instance* i = nullptr;
    if (attach && run.attaching >= 0) i = &run.instances[static_cast<size_t>(run.attaching)];
    for (Instance& k : run.instances)
        if (!attach && k.destroyingSeen && !k.destroyedSeen) i = &k;
    // Still true: the line was understood, there is just no instance to keep it for.
    if (i == nullptr) return true;
    (attach ? i->apAttachDetail : i->apDetachDetail) = Keep(run, raw);
    (attach ? i->apAttachLength : i->apDetachLength) = static_cast<uint32_t>(raw.size());
    return true;
}

// Takes the traces of the operations that run during attach and destruction. Returns true for a
// message it knows, even where nothing is recorded from it, and false for one that is not among
// the operation's texts. Without a record to write to, the recording is skipped, but a problem is
// still reported.
bool LogReader::State::AttachOperation(Run& run, const Place& at, Op op, std::string_view message)
{
    switch (op) {
    case kOpFindFilterFriendlyName:
        if (Same(message, t::kEnter)) {
            // Taken as the beginning of a new instance, so a record is started even if another
            // attach is in progress.
            StartAttach(run, at);
            return true;
        }
        if (Same(message, t::kLeave)) return true;
        if (std::string_view name; EndsInText(message, t::kFilterName, name)) {
            if (Instance* i = Attaching(run, at)) {
                i->tunerName = std::string(name);
                // A separate flag, so that an empty name differs from one not seen.
                i->tunerNameRead = true;
            }
            return true;
        }
        if (Same(message, t::kQueryFilterInfoError)) {
            if (Instance* i = Attaching(run, at)) i->tunerNameFailed = true;
            Leave(run, at, op, true);
            AddProblem(run, at, "the tuner filter's name could not be read: " + Quoted(message.substr(1)));
            return true;
        }
        return false;
    case kOpFindFilterWithFriendlyName:
        return Same(message, t::kEnter) || Same(message, t::kLeave) || Same(message, t::kFoundFilter);
    case kOpFindCaptureFilter:
        if (Same(message, t::kEnter)) {
            // Called for its effect alone: a record is begun if none is in progress.
            Attaching(run, at);
            return true;
        }
        if (std::string_view ignored; Same(message, t::kLeave) || Same(message, t::kFindTunerFilter) ||
                                      EndsInText(message, t::kFilterName, ignored) ||
                                      EndsInText(message, t::kPpCaptureFilter, ignored) ||
                                      Match(message, t::kFoundCapture))
            return true;
        if (std::string_view name; EndsInText(message, t::kCaptureFilterName, name)) {
            if (Instance* i = Attaching(run, at)) {
                i->captureName = std::string(name);
                // An empty name is a finding of its own: InstanceReport tells it as the tuner
                // filter standing first in the graph.
                i->captureNameSeen = true;
            }
            return true;
        }
        if (Same(message, t::kQueryFilterInfoError)) {
            // Unlike the same text in the tuner's name search, this closes nothing: one filter is
            // passed over and the operation stays open.
            AddProblem(run, at, "a filter of the host's graph was passed over: " + Quoted(message.substr(1)));
            return true;
        }
        return false;
    case kOpConstructor:
        if (Fields f; Match(message, t::kFoundCorresponding, &f)) {
            Instance* i = Attaching(run, at);
            // This constructor line is taken as coming after the walk, so a walk still listed as
            // open ended without its leave line and is closed here.
            for (const OpenOp& o : run.open) {
                if (o.op == kOpFindCaptureFilter) {
                    AddProblem(run, at, "the host's graph could not be walked for the capture filter "
                                        "(FindCaptureFilterByTunerFilter ended after its \" +\")");
                    Leave(run, at, kOpFindCaptureFilter, true);
                    break;
                }
            }
            if (i != nullptr) {
                // From here on Standalone counts the clear-entry lines, the second of which ends
                // the attach.
                i->foundLineSeen = true;
                i->foundCapture = f.value[0] == "TRUE" ? 1 : 0;
            }
            return true;
        }
        if (int64_t same = 0; EndsInDecimal(message, t::kSameTuner, same)) {
            if (Instance* i = Attaching(run, at)) i->sameTuner = same == 0 ? 0 : 1;
            return true;
        }
        if (Same(message, t::kZ889)) {
            if (Instance* i = Attaching(run, at)) i->z889Traced = i->z889 = true;
            return true;
        }
        return false;
    case kOpRemoteBase:
        if (Same(message, t::kPropertySetError)) {
            if (Instance* i = Attaching(run, at)) i->propertySet = 0;
            AddProblem(run, at, "the launch filter offers no remote-control property set: the remote stays silent (" +
                                    Quoted(message.substr(1)) + ")");
            return true;
        }
        return false;
    case kOpSelectAp:
        if (Same(message, t::kEnter)) return true;
        if (Same(message, t::kLeave)) {
            if (run.attaching >= 0) {
                Instance& i = run.instances[static_cast<size_t>(run.attaching)];
                // The usual wording is set only when no error came before the leave line; a kept
                // detail line takes precedence over both in InstanceReport.
                if (i.apAttach.empty()) i.apAttachUsual = "set to 3";
            }
            return true;
        }
        if (StartsWith(message, " Error: ")) {
            if (run.attaching >= 0)
                run.instances[static_cast<size_t>(run.attaching)].apAttach = "not set: " + Quoted(message.substr(1));
            AddProblem(run, at, "the receiver's AP type was not set: " + Quoted(message.substr(1)),
                       Meaning(message.substr(1)));
            return true;
        }
        return false;
    case kOpStartPolling:
        if (Same(message, t::kEnter)) {
            if (run.attaching >= 0) run.instances[static_cast<size_t>(run.attaching)].startPollingOpen = true;
            return true;
        }
        if (Same(message, t::kLeave)) {
            if (run.attaching >= 0) {
                Instance& i = run.instances[static_cast<size_t>(run.attaching)];
                i.startPollingOpen = false;
                i.polling = 1;
            }
            return true;
        }
        return false;
    case kOpStopPolling:
        if (Same(message, t::kEnter)) {
            // An attach still in progress is settled first, so the instance about to be destroyed
            // has its route and polling state.
            if (run.attaching >= 0) CompleteAttach(run, at);
            // The destruction of a Z889 instance begins.
            const int k = LiveInstance(run, true);
            if (k >= 0) {
                // An earlier destruction that never showed its CI switch-off is closed now, so
                // that the detach lines that follow do not go to it. `destroyed` stays unset, by
                // which InstanceReport knows that the switch-off is absent.
                for (Instance& other : run.instances) {
                    if (other.destroyingSeen && !other.destroyedSeen) {
                        other.destroyedSeen = true;
                        AddProblem(run, other.destroying,
                                   "instance #" + std::to_string(other.id) +
                                       " was destroyed without its CI switch-off: its destruction stopped after "
                                       "the remote");
                    }
                }
                Instance& i = run.instances[static_cast<size_t>(k)];
                i.destroyingSeen = true;
                i.destroying = at;
            }
            return true;
        }
        return Same(message, t::kLeave) || Same(message, t::kStopOnPollThread);
    case kOpUnSelectAp: {
        // The instance whose destruction is under way, or null; the traces below are accepted in
        // both cases.
        Instance* d = nullptr;
        for (Instance& i : run.instances)
            if (i.destroyingSeen && !i.destroyedSeen) d = &i;
        if (Same(message, t::kEnter)) return true;
        if (Same(message, t::kNoRestore)) {
            if (d != nullptr) d->apDetachUsual = "it was 3 when read: nothing to restore";
            return true;
        }
        if (Same(message, t::kLeave)) {
            // "Written back" is the outcome that remains when neither an error nor the
            // nothing-to-restore line came before.
            if (d != nullptr && d->apDetach.empty() && d->apDetachUsual == nullptr)
                d->apDetachUsual = "the type read at attach written back";
            return true;
        }
        if (StartsWith(message, " Error: ")) {
            if (d != nullptr) d->apDetach = "not restored: " + Quoted(message.substr(1));
            AddProblem(run, at, "the receiver's AP type was not restored: " + Quoted(message.substr(1)),
                       Meaning(message.substr(1)));
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

// Takes lines that stand without a known operation. `text` must not be empty: its first byte picks
// the few texts to compare. A line that matches none of them goes on to the general error and
// warning test, and what is left is counted as unrecognised.
void LogReader::State::Standalone(Run& run, const Place& at, std::string_view text)
{
    switch (text[0]) {
    case 'M':
        if (std::string_view path; EndsInText(text, t::kMatchCapture, path) || EndsInText(text, t::kMatchTuner, path)) {
            if (Instance* i = Attaching(run, at)) {
                // The two texts are told apart by their seventh character, 'C' for the capture
                // route.
                i->route = text[6] == 'C' ? Route::kCapture : Route::kTuner;
                i->launchPath = std::string(path);
                // Or-ed, so a path that is not recognised cannot undo what the constructor's trace
                // said.
                i->z889 = i->z889 || IsZ889DevicePath(i->launchPath.c_str());
            }
            return;
        }
        break;
    case 'C':
        if (Same(text, t::kClearEntry)) {
            if (run.attaching >= 0) {
                Instance& i = run.instances[static_cast<size_t>(run.attaching)];
                // Clear-entry lines before the constructor's found line are not counted; the
                // second one after it ends the attach.
                if (i.foundLineSeen && ++i.clearEntries == 2) CompleteAttach(run, at);
            }
            return;
        }
        if (Match(text, t::kSelectDevice)) return;
        break;
    case 'A':
        if (Same(text, t::kAddDevice)) return;
        break;
    case 'K':
        if (Same(text, t::kPciFound) || Same(text, t::kUsbFound)) return;
        break;
    case '@':
        if (StartsWith(text, t::kDisplayNameStart)) return;
        break;
    case 'm':
        if (Same(text, t::kAlreadyInitialized)) {
            // The CI enabling in progress ends at this text, so both the operation and its CI
            // event are closed here.
            if (run.ciOpen) {
                Leave(run, at, kOpEnableCi, true);
                EndCi(run, CiOutcome::kAlreadyCreated);
            }
            return;
        }
        break;
    case 'E':
        // After closing the searches this case breaks rather than returns, so the line still goes
        // through the error test below.
        if (Same(text, t::kNullPointer) || Same(text, t::kCoCreateError) || Same(text, t::kClassEnumError)) {
            // These end the name search early, when it runs.
            for (const OpenOp& o : run.open) {
                if (o.op == kOpFindFilterWithFriendlyName) {
                    Leave(run, at, kOpFindFilterWithFriendlyName, true);
                    break;
                }
            }
            if (Same(text, t::kNullPointer)) Leave(run, at, kOpFindFilterFriendlyName, true);
        }
        break;
    default:
        break;
    }
    if (StartsWith(text, t::kErrorStart) || StartsWith(text, t::kWarningStart)) {
        AddProblem(run, at, Quoted(text), Meaning(text));
        return;
    }
    // An error or warning behind a name that is none of the operations above.
    if (const size_t space = text.find(' '); space != std::string_view::npos) {
        // For a line such as "Name Error: text" the message is "Error: text". The problem quotes
        // the whole line, but Meaning gets the message without the name.
        const std::string_view message = text.substr(space + 1);
        if (StartsWith(message, t::kErrorStart) || StartsWith(message, t::kWarningStart)) {
            AddProblem(run, at, Quoted(text), Meaning(message));
            return;
        }
    }
    ++run.unrecognised;
    ++unrecognised;
    run.unrecognisedLines.Add(at.line);
}

// Reports the destructions not seen to their end. An absent line is a problem when the run is
// whole, but just a note when the log is cut, as the line may stand in the lost part.
void LogReader::State::EndRunInstances(Run& run)
{
    for (Instance& i : run.instances) {
        if (i.destroyingSeen && !i.destroyedSeen) {
            i.destroyedSeen = true;
            if (run.endsCut)
                AddNote(run, i.destroying, "instance #" + std::to_string(i.id) +
                                               "'s CI switch-off is not in the log: the log is cut after its remote "
                                               "was stopped");
            else
                AddProblem(run, i.destroying, "instance #" + std::to_string(i.id) +
                                                  " was destroyed without its CI switch-off: the run ends after its "
                                                  "remote was stopped");
        } else if (i.Live() && i.Z889()) {
            // Other models get no such report, because their destruction traces nothing but a CI
            // switch-off that cannot be told apart.
            const std::string who = "instance #" + std::to_string(i.id) + " (Z889)";
            if (run.endsCut)
                AddNote(run, run.last, who + " is attached where the log is cut: its destruction may be in what was lost");
            else if (run.endsAtFileEnd)
                AddProblem(run, run.last, who + " was never destroyed: the log ends with it attached (or the host "
                                                "was still running when the log was copied)");
            else
                AddProblem(run, run.last, who + " was never destroyed: the next run begins with it attached (did the "
                                                "host end without destroying it, or crash?)");
        }
    }
}

namespace {

// "[detail] remote aptype ..." in words.
std::string ApText(std::string_view raw)
{
    // An attach line with "read=1 set=3" gives "read as 1, set to 3"; a detach line with
    // "restored=1" gives "1 written back". A failed result is added in brackets.
    DetailLine d;
    ParseDetail(raw, d);
    const std::string_view result = d.Token("result", "none");
    const std::string failed = Failed(result) ? " (" + Printable(result) + ")" : "";
    if (Same(d.Token("at"), "attach")) {
        const std::string_view read = d.Token("read");
        return (Same(read, "none") ? std::string("could not be read") : "read as " + Printable(read)) +
               (Same(d.Token("set"), "3") ? ", set to 3" : ", not set") + failed;
    }
    const std::string_view restored = d.Token("restored");
    return (Same(restored, "none") ? std::string("nothing written back") : Printable(restored) + " written back") + failed;
}

}  // namespace

// Prints one instance, with a text of its own for what the log did not show, so that absent
// evidence is not taken for a finding.
void LogReader::State::InstanceReport(std::string& out, const Run& run, const Instance& i) const
{
    Put(out, "  Instance #" + std::to_string(i.id) + ", attached at line " + LineText(i.attached.line) + " (" +
                 Time(i.attached.time) + ")");
    if (!i.failed.empty()) Put(out, "    its creation failed: " + i.failed);
    Put(out, "    tuner filter    " + (i.tunerNameRead     ? Quoted(i.tunerName)
                                      : i.tunerNameFailed ? std::string("its name could not be read")
                                                          : std::string("not in the log")));
    std::string capture = i.captureNameSeen ? (i.captureName.empty() ? std::string("none (the tuner filter comes first "
                                                                                   "in the graph)")
                                                                     : Quoted(i.captureName))
                                            : std::string("not in the log");
    if (i.foundCapture == 1) capture += ", a receiver component of the system";
    // An empty name already has its own text, which this addition would not fit.
    if (i.foundCapture == 0 && !i.captureName.empty()) capture += ", not a receiver component";
    Put(out, "    capture filter  " + capture);
    Put(out, "    launch filter   " + std::string(RouteText(i)));
    Put(out, "    device path     " + (i.launchPath.empty() ? std::string("none") : Printable(i.launchPath)));
    Put(out, "    model           " + ModelText(i));
    if (i.Z889()) {
        std::string remote = i.propertySet == 0 ? "no property set on the launch filter" : "polled";
        // Set last, since a failed start outranks what the property set suggests.
        if (i.polling == 0) remote = "polling did not start";
        Put(out, "    remote          " + remote);
        const std::string_view text(run.detailText);
        // In order of precedence: the kept detail line, the error trace, then the usual outcome
        // noted at the leave line. A length of 0 means that no detail was kept.
        const std::string attach = i.apAttachLength ? ApText(text.substr(i.apAttachDetail, i.apAttachLength))
                                   : !i.apAttach.empty()  ? i.apAttach
                                   : i.apAttachUsual     ? std::string(i.apAttachUsual)
                                                         : std::string("not in the log");
        const std::string detach = i.apDetachLength ? ApText(text.substr(i.apDetachDetail, i.apDetachLength))
                                   : !i.apDetach.empty()  ? i.apDetach
                                   : i.apDetachUsual     ? std::string(i.apDetachUsual)
                                                         : std::string("not in the log");
        Put(out, "    AP type         at attach " + attach + "; at detach " + detach);
    }
    // destroyedSeen without a line number means that the instance was closed at the next
    // destruction or at the run's end, not by a switch-off, so it falls to the next case.
    if (i.destroyedSeen && i.destroyed.line != 0)
        Put(out, "    detached        at line " + LineText(i.destroying.line) + " (" + Time(i.destroying.time) +
                     "), its CI switched off at line " + LineText(i.destroyed.line));
    else if (i.destroyingSeen)
        Put(out, "    detached        at line " + LineText(i.destroying.line) + " (" + Time(i.destroying.time) +
                     "), without its CI switch-off");
    else if (!i.Z889())
        Put(out, "    detached        not told apart: this model's destruction traces only a CI switch-off");
    else
        Put(out, "    detached        not in the log");
}

}  // namespace logread
