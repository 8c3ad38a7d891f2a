// The summary: the files and their damage, the totals over every run (and
// what of them is left out, and how to see it), each run kept in detail,
// and a few words of the plug-in's explained for a support desk.
#include <algorithm>

#include "Reader.h"

namespace logread {

namespace {

// What the plug-in's error and warning lines mean, for someone who has
// never seen its code.
struct Explained {
    // Stands without the blank that follows the operation's name in the log: Unknown cuts it off
    // with substr(1) before it asks for a meaning. A text put in here with a leading blank would
    // find no match from there.
    std::string_view text;  // as TraceTexts.h writes them
    std::string_view meaning;
};

// Meaning takes the first entry that matches, so a text that also fits a narrower one has to stand
// behind it, or the narrower entry is not reached.
constexpr Explained kMeanings[] = {
    {t::kClassEnumError, "the system lists no device of a kind the plug-in looks for (the tuner's driver not installed, "
                         "or the device unplugged): the tuner's device cannot be found"},
    {t::kCoCreateError, "the system's device enumerator could not be created: the system's DirectShow components are "
                        "missing or damaged"},
    {t::kNoCallback, "an internal call of the plug-in went wrong: worth reporting to the plug-in's maker"},
    {t::kNullPointer, "a call got nothing where it needed an object (the host's or the plug-in's own): what it was to do is "
                      "left undone"},
    {"Error: GetDisplayName failed. 0x%X", "a device the system lists has no device path: it is passed over"},
    {"Error: Select invalid device %d", "the device list does not hold the device asked for: the tuner's device was not "
                                        "found"},
    {"Error: Invalid index %d", "the device list does not hold the device asked for: the tuner's device was not found"},
    {"Error: No device available", "the device list is empty: no device of the maker's was found"},
    {"Warning: Read FriendlyName failed", "a device the system lists has no name: it cannot be matched to the tuner"},
    {"Warning: BindToObject failed, 0x%x", "a device the system lists could not be opened (in use, or its driver failed)"},
    {"Error: Get AP Type is not implemented", "the tuner's driver offers no receiver mode (AP type): an older driver? "
                                              "The remote may not work"},
    {"Error: Set AP Type is not implemented", "the tuner's driver offers no receiver mode (AP type): an older driver? "
                                              "The remote may not work"},
    {"Error: Get AP Type failed", "the tuner's driver would not tell the receiver's mode (AP type): the remote may not work"},
    {"Error: Set AP Type failed", "the tuner's driver would not set the receiver's mode (AP type): the remote may not work"},
    {"Error: Can't get remote code", "the driver could not give the remote's last key: one reading is lost (the stick "
                                     "unplugged, or busy)"},
    {"Error: QueryFilterInfo", "a filter of the host's graph would not tell its name"},
};

}  // namespace

// The view returned points into the literals of kMeanings, which last as long as the program, so a
// Problem can hold it without a copy. It is empty when no entry matches, and RunReport then leaves
// out the "that is:" line.
std::string_view Meaning(std::string_view message)
{
    for (const Explained& e : kMeanings)
        if (Match(message, e.text)) return e.meaning;
    return {};
}

std::string LogReader::State::Who(const Run& run, int instance) const
{
    // Instances dropped count too: with one kept and one dropped the sum is 2, and the lines still
    // need a number to tell the two apart. With a single instance there is nothing to confuse, and
    // the prefix is empty.
    if (run.instances.size() + run.instancesDropped < 2) return "";
    // An instance of 0 or less stands for one that could not be told, and gives "#? ". The blank
    // at the end belongs to the prefix, so a caller can put its text directly behind it.
    return instance > 0 ? "#" + std::to_string(instance) + " " : "#? ";
}

// Appends one run to the report. With problemsOnly set, the instances, the DiSEqC, CI and remote
// parts, the debugger's messages and the unrecognised lines are left out; the run's heading, its
// cuts and its problems are still written.
void LogReader::State::RunReport(std::string& out, const Run& run, bool problemsOnly) const
{
    Put(out, "");
    // The length is run.clock, not the last stamp less the first: Advance adds up the steps
    // forward and carries them past midnight. A run from 23:59:59.000 to 00:00:01.000 gives 2.0 s.
    // The end is lastStamp because the last line may have no stamp of its own; a run without one
    // shows dashes from Time.
    Put(out, "Run " + std::to_string(run.number) + ": lines " + LineText(run.first.line) + " to " +
                 LineText(run.last.line) + ", " + Time(run.first.time) + " to " + Time(run.lastStamp) + " (" +
                 Seconds(run.clock) + "), " + Count(run.lines, "line", "lines"));
    // Such a run was opened by CurrentRun, for a line that came before any start line.
    if (!run.started) Put(out, "  its start is not in the log (no \"Start logging...\" line)");
    if (run.continued) Put(out, "  it goes on from one file into the next: the log was moved aside at its size limit");
    if (!problemsOnly) {
        for (const Instance& i : run.instances) InstanceReport(out, run, i);
        if (run.instancesDropped) Put(out, "  and " + Count(run.instancesDropped, "instance", "instances") + " more, not shown");
        // Both counts must be zero: a run whose instances were all dropped did have some, and the
        // line above has told so.
        if (run.instances.empty() && run.instancesDropped == 0)
            Put(out, run.failedCreations.count ? "  no instance attached: its creation failed (see the problems)"
                                               : "  no instance attached");
        DiseqcReport(out, run);
        CiReport(out, run);
        RemoteReport(out, run);
        if (!run.debuggerMessages.empty()) {
            Put(out, "  for the debugger, now in the detail log: " + Count(run.debuggerCount, "message", "messages"));
            for (const CiNote& m : run.debuggerMessages) {
                DetailLine d;
                // A message is kept as an offset and a length into detailText, which stay right
                // when that string grows and moves its storage. The DetailLine is made anew for
                // each message, so no field of the one before can show up in it.
                ParseDetail(std::string_view(run.detailText).substr(m.offset, m.length), d);
                Put(out, "    " + At(m.at) + Value(d.Find("text")));
            }
        }
        if (run.unrecognised)
            Put(out, "  not recognised: " + Count(run.unrecognised, "line", "lines") + ": " + Lines(run.unrecognisedLines));
    }
    // Notes are apart from the problems and not in their number: EndRun writes them for operations
    // left open where the log is cut, since the missing end may be the cut's doing.
    if (!run.notes.empty()) {
        Put(out, "  where the log is cut (not the plug-in's doing):");
        for (const Problem& n : run.notes) Put(out, "    " + At(n.at) + n.text);
    }
    if (run.problems.empty() && run.problemsDropped == 0) {
        Put(out, "  problems: none");
        return;
    }
    Put(out, "  problems: " + std::to_string(run.problems.size() + run.problemsDropped));
    // Pointers let the list be ordered while the run stays const and its texts uncopied; they hold
    // because run.problems does not change here.
    std::vector<const Problem*> byLine;
    for (const Problem& p : run.problems) byLine.push_back(&p);
    // Problems are not recorded in line order: EndRun adds those of operations that never returned
    // at their last line, which may lie far before problems already listed. The line number
    // carries the file's index in its high bits, so the order holds across files too. The stable
    // sort leaves problems of one line as they were recorded.
    std::stable_sort(byLine.begin(), byLine.end(), [](const Problem* a, const Problem* b) { return a->at.line < b->at.line; });
    for (const Problem* p : byLine) {
        Put(out, "    " + At(p->at) + p->text);
        if (!p->meaning.empty()) Put(out, "      that is: " + std::string(p->meaning));
    }
    // With --all the limit is SIZE_MAX, so this line does not come up there.
    if (run.problemsDropped)
        Put(out, "    and " + std::to_string(run.problemsDropped) + " more, not shown (--all shows every problem)");
}

// Builds the whole text from what the State has gathered. Finish should come first: it ends the
// last run, and only then do that run's unfinished operations turn into problems or notes.
std::string LogReader::Report(bool problemsOnly) const
{
    const State& s = *m;
    std::string out;
    std::string names;
    for (size_t i = 0; i < s.files.size(); ++i)
        names += (i ? ", then " : "") + Printable(s.files[i].name, 1000);
    Put(out, "logread: " + names);
    if (s.files.size() > 1) {
        std::string which;
        for (size_t i = 0; i < s.files.size(); ++i)
            which += (i ? ", " : "") + std::to_string(i + 1) + ": " + Printable(s.files[i].name, 1000);
        Put(out, "  read as one history, earliest first; a line is told as file:line (" + which + ")");
    }
    if (s.lines == 0) {
        Put(out, "  the file is empty: logging was never on, or the log was started afresh and nothing written");
        return out;
    }
    // Lines without a stamp raise neither count, so a file of 50 such lines gives 0 <= 0 and ends
    // here. One stamped line that is recognised gives 1 <= 0, and the report goes on. Without this
    // return junk would be shown as a run, since CurrentRun opens one for unstamped lines as well.
    if (s.stamped <= s.unrecognised) {
        // Not one line the plug-in writes.
        Put(out, "  " + Count(s.lines, "line", "lines") + ": this is not a log of the plug-in. None of its lines is one the "
                                                        "plug-in writes (" +
                     std::to_string(s.lines - s.stamped) + " without its time stamp). Its log is Logs\\BDA_Kelvora.log "
                                                            "in the folder of the host's INI file");
        return out;
    }
    Put(out, "  " + Count(s.lines, "line", "lines") + " in " + Count(s.runCount, "run", "runs") + ", " +
                 std::to_string(s.unrecognised) + " not recognised, " + Count(s.problems, "problem", "problems"));

    // What is wrong with the files themselves.
    std::vector<std::string> damage;
    for (const File& f : s.files) {
        const std::string which = s.files.size() > 1 ? Printable(f.name, 1000) + ": " : "";
        // UTF-16 must be tested first: FeedFile takes its mark away before the text is split into
        // lines, so f.bom stays false and the file would be blamed for a missing mark it has.
        if (f.encoding == File::Encoding::kUtf16Le || f.encoding == File::Encoding::kUtf16Be)
            damage.push_back(which + "the file is in UTF-16 (" +
                             (f.encoding == File::Encoding::kUtf16Le ? "little" : "big") +
                             "-endian), not UTF-8: saved again by another program (an editor?); read decoded" +
                             (f.invalidUtf16 ? ", " + Count(f.invalidUtf16, "unit", "units") + " of it invalid" : ""));
        else if (!f.bom && f.bytes > 0)
            damage.push_back(which + "no byte-order mark at its start");
        // No file name in front: with several files LineText already tells which one it is.
        if (f.cutLast) damage.push_back("the last line, " + s.LineText(f.cutLine) + ", is cut: it has no line end");
        if (f.readFailed) damage.push_back(which + "the file could not be read on after " + std::to_string(f.readFailedAt) + " bytes");
    }
    if (s.joined.count)
        damage.push_back("another log's start (its byte-order mark) in " + Count(s.joined.count, "line", "lines") + ": " +
                         s.Lines(s.joined) + ": logs joined into one file, each read as its own runs");
    // OnLine puts these lines into joined as well, so each is told in both places.
    if (s.cutInside.count)
        damage.push_back("cut inside, where another log begins: " + s.Lines(s.cutInside));
    if (s.lf.count) damage.push_back("LF without CR at the end of " + Count(s.lf.count, "line", "lines") + ": " + s.Lines(s.lf));
    if (s.invalidUtf8.count)
        damage.push_back("invalid UTF-8 in " + Count(s.invalidUtf8.count, "line", "lines") + ": " + s.Lines(s.invalidUtf8));
    if (s.noStamp.count)
        damage.push_back("no time stamp (junk, or a line's start lost) in " + Count(s.noStamp.count, "line", "lines") + ": " +
                         s.Lines(s.noStamp));
    if (s.tooLong.count) damage.push_back("longer than any line of the plug-in (read in part): " + s.Lines(s.tooLong));
    if (damage.empty()) {
        if (!problemsOnly) Put(out, "  input: no damage found");
    } else {
        Put(out, "  input: damaged");
        for (const std::string& d : damage) Put(out, "    " + d);
    }
    if (s.runsDropped) {
        // Without --run the oldest runs go first, so the numbers dropped form one range: 25 runs
        // with room for 20 give "runs 1 to 5".
        std::string which = s.options.run != 0 ? "runs other than " + std::to_string(s.options.run)
                                               : "runs " + std::to_string(s.firstDroppedRun) + " to " +
                                                     std::to_string(s.lastDroppedRun);
        Put(out, "  " + which + " (" + Count(s.linesDropped, "line", "lines") + ") not shown" +
                     (s.options.run != 0 ? "" : ": only the last " + std::to_string(kRunsKept) + " are") +
                     "; --run N tells run N, --all every run");
    }
    // No problem is counted twice: AddProblem counts those past the limit as they come, and Drop
    // adds just those the run had kept. With a limit of 100, a dropped run of 130 problems adds 30
    // and then 100.
    if (s.problemsNotKept)
        Put(out, "  of the " + Count(s.problems, "problem", "problems") + ", " + std::to_string(s.problemsNotKept) +
                     " not listed below (in runs not shown, or past a run's first " + std::to_string(kProblemsKept) +
                     "): --run N lists a run's, --all every one");
    // Runs are numbered from 1, which leaves 0 to mean that no run was asked for.
    if (s.options.run != 0 && s.options.run > s.runCount)
        Put(out, "  there is no run " + std::to_string(s.options.run) + ": the log holds " + Count(s.runCount, "run", "runs"));

    // Gathered from the runs written out, so that the words explained at the end fit what stands
    // above them.
    bool attached = false, z889 = false;
    for (const Run& run : s.runs) {
        s.RunReport(out, run, problemsOnly);
        for (const Instance& i : run.instances) {
            attached = true;
            z889 = z889 || i.Z889();
        }
    }
    if (!problemsOnly && attached) {
        Put(out, "");
        Put(out, "Words used above:");
        Put(out, "  run                 one start of the host with logging on (its \"Start logging...\" line)");
        Put(out, "  receiver component  a filter that the system lists among the BDA receivers; for most tuners the "
                 "capture filter, which stands in front of the tuner filter in the host's graph");
        Put(out, "  launch filter       the filter of the tuner's own device, found at attach in the system's device "
                 "lists: the CI component is started on it, and the Z889's remote is read through it");
        if (z889)
            Put(out, "  AP type             the Z889 receiver's mode: 3 lets its remote be polled; the mode read at "
                     "attach is written back at detach");
    }
    return out;
}

}  // namespace logread
