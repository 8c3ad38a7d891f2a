/*
 * Rebuilds from a plug-in's trace log what happened in it, and writes that as a text report. Bytes
 * go from Feed through the line splitter to OnLine, which reads the time stamp and settles which
 * run the line belongs to; Text then hands the message to Poll, Reading, Operation or Standalone,
 * and these fill the current Run. The recognisers share state across lines: the instance being
 * attached, the open DiSEqC and CI requests, and the list of operations begun but not left. A run
 * is closed by EndRun when the next one starts or at Finish, and that is where unfinished things
 * become problems. So Feed comes first, then Finish once, then Report.
 */
#include "LogReader.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string_view>
#include <vector>

#include "LineScan.h"
#include "TraceTexts.h"
#include "devices/DevicePath.h"
#include "remote/RemoteKeys.h"

namespace logread {

namespace {

namespace t = texts;

// Bounds of what is kept: lists longer than these are counted, not kept.
constexpr size_t kShown = 20;         // entries of a list shown one by one
// This one bound serves the DiSEqC requests, the CI switchings, the sequence of commands and the
// keys outside the key maps. Each has a separate counter beside its list, from which the report
// works out how many were left out.
constexpr size_t kProblemsKept = 200; // problems of a run
constexpr size_t kRunsKept = 50;      // the last runs, in detail
constexpr size_t kInstancesKept = 32; // instances of a run
// When the list is full the oldest entry makes room, so calls that never return cannot make it
// grow without end.
constexpr size_t kOpenKept = 64;      // operations begun and not yet left
constexpr size_t kDamageLines = 10;   // line numbers named for each kind of damage

// An operation longer than this between two of its lines has hung there.
constexpr int64_t kGapMs = 2000;

// 86,400,000, one more than the largest stamp ReadTimeStamp can give.
constexpr int32_t kDayMs = 24 * 60 * 60 * 1000;

// Operations that trace " +" and " -".
enum Op {
    // The values double as indexes into kOpNames, so both lists must keep the same order. Those
    // below kOpCount take part in the tracking of begun and left operations; kOpNone has no name
    // and must not be used as an index.
    kOpFindFilterFriendlyName,
    kOpFindFilterWithFriendlyName,
    kOpFindCaptureFilter,
    kOpDoDiseqCommand,
    kOpEnableCi,
    kOpStartPolling,
    kOpStopPolling,
    kOpSelectAp,
    kOpUnSelectAp,
    kOpGetRemoteData,
    kOpCount,
    // Named operations without " +" and " -".
    kOpConstructor = kOpCount,
    kOpDestructor,
    kOpRemoteBase,
    kOpNone,
};

// A new operation needs its name here at the position of its enum value. A name put in the wrong
// place would make FindOp return a different operation, and every message behind it would go to
// the wrong case.
constexpr std::string_view kOpNames[] = {
    t::kFindFilterFriendlyName, t::kFindFilterWithFriendlyName, t::kFindCaptureFilter, t::kDoDiseqCommand,
    t::kEnableCi, t::kStartPolling, t::kStopPolling, t::kSelectAp, t::kUnSelectAp, t::kGetRemoteData,
    t::kConstructor, t::kDestructor, t::kRemoteBase,
};

Op FindOp(std::string_view head)
{
    // Most names differ in length: the length first, then the bytes.
    for (size_t i = 0; i < std::size(kOpNames); ++i) {
        // Same compares the sizes before it touches the bytes, so names of another length cost one
        // comparison.
        if (Same(kOpNames[i], head))
            return static_cast<Op>(i);
    }
    return kOpNone;
}

// substr cuts at the end of `s`, so a text shorter than the prefix simply compares unequal.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string Time(int32_t ms)
{
    // A place without a stamp has time -1; the dashes are as wide as a real time, which keeps the
    // columns of the report in line.
    if (ms < 0) return "--:--:--.---";
    char text[16];
    std::snprintf(text, sizeof(text), "%02d:%02d:%02d.%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return text;
}

// Picks the unit by size and cuts off what is smaller: 1,500 ms gives "1.5 s", 61,500 ms gives "1
// min 1 s", and 3,720,000 ms gives "1 h 2 min".
std::string Seconds(int64_t ms)
{
    char text[48];
    if (ms < 60000)
        std::snprintf(text, sizeof(text), "%.1f s", static_cast<double>(ms) / 1000.0);
    else if (ms < 3600000)
        std::snprintf(text, sizeof(text), "%" PRId64 " min %" PRId64 " s", ms / 60000, ms / 1000 % 60);
    else
        std::snprintf(text, sizeof(text), "%" PRId64 " h %" PRId64 " min", ms / 3600000, ms / 60000 % 60);
    return text;
}

// The singular is for exactly 1; 0 takes the plural.
std::string Count(uint64_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Log text goes through Printable before it reaches the report, so control characters and broken
// UTF-8 appear as \xNN, and a long text ends in dots.
std::string Quoted(std::string_view text) { return "\"" + Printable(text) + "\""; }

// A line number and a time, the place of a thing in the log.
struct Place {
    uint64_t line = 0;
    // Milliseconds since midnight, or -1 when the line had no readable stamp.
    int32_t time = -1;
};

std::string At(const Place& p)
{
    std::string n = std::to_string(p.line);
    // Padded to six places so that entries below each other line up; a longer number is printed
    // whole and just makes its line wider.
    if (n.size() < 6) n.insert(0, 6 - n.size(), ' ');
    return "line " + n + "  " + Time(p.time) + "  ";
}

// Line numbers of one kind of damage: the first few, and how many in all.
struct Damage {
    uint64_t count = 0;
    uint64_t lines[kDamageLines] = {};

    // The count goes on after the array is full, and Lines works out the rest from it: with 12
    // damaged lines it names ten and adds " and 2 more".
    void Add(uint64_t line)
    {
        if (count < kDamageLines) lines[count] = line;
        ++count;
    }
    std::string Lines() const
    {
        std::string s;
        for (uint64_t i = 0; i < count && i < kDamageLines; ++i) s += (i ? ", " : "") + std::to_string(lines[i]);
        if (count > kDamageLines) s += " and " + std::to_string(count - kDamageLines) + " more";
        return s;
    }
};

struct Problem {
    Place at;
    std::string text;
};

// Which filter led to the launch device. kUnknown means that no line told; kNone is set by
// CompleteAttach once the log has shown that the search ran and matched nothing.
enum class Route { kUnknown, kCapture, kTuner, kNone };

// One attached instance, pieced together from the traces of its constructor and destructor. The
// int fields that start at -1 have three states: -1 for not seen in the log, 0 for no and 1 for
// yes. The report depends on that difference, because a missing line is not the same as a negative
// answer.
struct Instance {
    // Counted from 1 within the run; 0 stands elsewhere for an instance that could not be told.
    int id = 0;
    Place attached;
    std::string tunerName;
    bool tunerNameRead = false;
    bool tunerNameFailed = false;
    std::string captureName;
    bool captureNameSeen = false;
    int foundCapture = -1;  // a receiver component bears the capture filter's name
    std::string capturePointer;
    int sameTuner = -1;     // a receiver component bears the tuner filter's name
    Route route = Route::kUnknown;
    std::string launchPath;
    bool z889Traced = false;
    int propertySet = -1;   // 0: the launch filter lacks the remote's property set
    std::string apAttach;   // what SelectAP did
    int polling = -1;       // 1: polling started
    // Set by the " +" of StartPolling and cleared by its " -". If it is still set when the
    // constructor's traces end, polling did not start.
    bool startPollingOpen = false;
    // Counted only once the constructor's "found" line has been seen; the second one marks the end
    // of the constructor's traces.
    int clearEntries = 0;
    bool foundLineSeen = false;
    bool complete = false;  // the constructor's traces have ended

    Place destroying;       // its destruction began (the remote stopped)
    bool destroyingSeen = false;
    std::string apDetach;   // what UnSelectAP did
    Place destroyed;        // its destruction's CI switch-off
    bool destroyedSeen = false;

    bool z889 = false;      // the Z889: traced so, or its launch device path tells
    bool Z889() const { return z889; }
    // An instance stops being live as soon as its destruction begins, not when it ends. That lets
    // the next StopPolling pick the next Z889 instead of the same one again.
    bool Live() const { return !destroyedSeen && !destroyingSeen; }
};

// kOpen is both the starting value and the final result for a request whose end is not in the log.
enum class DiseqcOutcome { kOpen, kSent, kNotSent, kTooLong, kBadLength };

struct Diseqc {
    Place at;
    // The instance's id, or 0 when more than one was live, or none, and the request could not be
    // assigned.
    int instance = 0;
    int64_t repeat = 0, delay = 0, range = 0, type = 0, length = 0;
    bool haveLength = false;
    // Set by the send trace. When " -" arrives without it, the request was accepted but did not go
    // out.
    bool sendLine = false;
    DiseqcOutcome outcome = DiseqcOutcome::kOpen;
};

enum class CiOutcome { kOpen, kOn, kMissing, kUnchanged, kAlreadyCreated, kOff };

struct CiEvent {
    Place at;
    int instance = 0;
    bool enable = false;
    // The state the plug-in traced before acting: 1 on, 0 off, -1 when that line is missing.
    int wasEnabled = -1;
    // Set by the launch-name line, also when the name in it is empty. Its absence at the end of a
    // switch-on is read as a component that could not be created.
    bool launchSeen = false;
    std::string launchPath;
    std::string launchFilter;
    bool byDestruction = false;
    CiOutcome outcome = CiOutcome::kOpen;
};

struct Command {
    // Compared by pointer in SendKey, not by its characters, so FindHostCommand must return the
    // same pointer for the same command, and the text must outlive the report.
    const char* name = nullptr;
    uint64_t count = 0;
    Place first;
};

// A pair of address and command that FindHostCommand does not know, with how often it was read and
// where it was first seen.
struct Outside {
    uint32_t address = 0, command = 0;
    uint64_t count = 0;
    Place first;
};

// One call that has been begun and has not returned yet.
struct OpenOp {
    Op op = kOpNone;
    Place entered;
    Place last;
    // Taken from the run's clock, not from the stamp, so a gap across midnight comes out right.
    int64_t lastClock = 0;
    // One problem per call is enough: an operation that stalls several times is reported at its
    // first long gap.
    bool gapReported = false;
};

// What is known of one stretch of the log, from one "Start logging..." to the next. The lists in
// it are bounded, so a long log cannot make it grow without limit.
struct Run {
    uint64_t number = 0;
    Place first;
    Place last;
    uint64_t lines = 0;
    bool started = false;   // begins with the log's set-up lines
    // Adds up the steps between stamps, so it keeps growing past midnight, where the stamps start
    // again at 0.
    int64_t clock = 0;      // milliseconds since the run's first line
    int32_t lastStamp = -1;

    uint64_t unrecognised = 0;
    Damage unrecognisedLines;

    std::vector<Instance> instances;
    uint64_t instancesDropped = 0;
    // An index and not a pointer, since the vector may move its elements as it grows. It is -1
    // while no constructor is being traced.
    int attaching = -1;     // index of the instance whose constructor traces

    std::vector<Diseqc> diseqc;  // the first kShown
    // Filled line by line and copied into the list when the request ends. It also takes values
    // when no request is open; EndDiseqc then leaves the counters and the list alone.
    Diseqc currentDiseqc;
    bool diseqcOpen = false;
    uint64_t diseqcCount = 0, diseqcSent = 0, diseqcNotSent = 0, diseqcRefused = 0;

    std::vector<CiEvent> ci;     // the first kShown
    CiEvent currentCi;
    bool ciOpen = false;
    uint64_t ciCount = 0;

    uint64_t polls = 0, readings = 0, failedReads = 0;
    // The last two readings. A send is matched with the older one, so both have to be kept.
    uint32_t prevAddress = 0, prevCommand = 0, curAddress = 0, curCommand = 0;
    bool receiversMixed = false;
    std::vector<Command> commands;          // by name, in order of first use
    std::vector<std::pair<const char*, Place>> sequence;  // the first kShown commands in order
    uint64_t commandsSent = 0;
    std::vector<Outside> outside;
    // Counts readings, not different keys: a key that found no room in `outside` adds one here
    // each time it is read.
    uint64_t outsideOther = 0;

    std::vector<OpenOp> open;

    std::vector<Problem> problems;
    uint64_t problemsDropped = 0;
};

}  // namespace

// All the reader remembers between two calls of Feed. Findings about the file as a whole stand
// here; those about one run stand in its Run.
struct LogReader::State {
    LineSplitter splitter;
    uint64_t lines = 0;
    uint64_t bytes = 0;
    bool finished = false;
    bool empty = true;
    bool bom = false;
    bool utf16 = false;
    unsigned char head[2] = {0, 0};  // the file's first two bytes, however they arrive
    bool cutLast = false;
    uint64_t cutLine = 0;
    bool readFailed = false;
    uint64_t readFailedAt = 0;
    Damage lf, invalidUtf8, noStamp, tooLong;
    uint64_t unrecognised = 0;

    std::deque<Run> runs;
    // Null until the first line that belongs to a run. It has to be set anew whenever a run is
    // added, which NewRun does.
    Run* current = nullptr;  // runs.back()
    uint64_t runCount = 0;
    uint64_t runsDropped = 0, linesDropped = 0;

    // The empty line waits for the next one: with "Start logging..." behind
    // it, it opens a run.
    bool pendingEmpty = false;
    // The place of the waiting empty line, needed because that line may turn out to be the first
    // of a new run.
    Place pendingPlace;

    // The "hh:mm:ss" of the last time stamp, as it stands and as read.
    uint64_t lastSeconds = 0;
    // The stamp cut down to whole seconds: 12:34:56.789 is kept as 45,296,000. It is -1 until a
    // stamp has been read.
    int32_t lastSecondsValue = -1;
    // The last reading of the remote, as it stands and as read.
    char lastReading[48] = {};
    // 0 means that nothing is remembered. A reading is never empty, so it cannot match by
    // accident.
    size_t lastReadingSize = 0;
    uint64_t lastAddress = 0, lastCommand = 0;

    void OnLine(const Line& line);
    void Text(const Place& at, std::string_view text);
    Run& CurrentRun(const Place& at);
    void NewRun(const Place& at, bool started);
    void EndRun(Run& run);
    void Advance(Run& run, int32_t stamp);

    // The parts of a line.
    void Standalone(Run& run, const Place& at, std::string_view text);
    void Operation(Run& run, const Place& at, Op op, std::string_view message);
    void Poll(Run& run, const Place& at, std::string_view message);
    bool Reading(Run& run, const Place& at, std::string_view text);
    void Unknown(Run& run, const Place& at, Op op, std::string_view message);

    // Begun and left operations, and the gaps inside them.
    void Enter(Run& run, const Place& at, Op op);
    void Touch(Run& run, const Place& at, Op op);
    void Leave(Run& run, const Place& at, Op op, bool early);
    void CheckGap(Run& run, const Place& at, OpenOp& o)
    {
        // Works on the time since the last line of this very call, so a long operation that keeps
        // tracing is not taken for a hang. With kGapMs at 2000, a pause of 2,000 ms passes and one
        // of 2,001 ms is reported.
        const int64_t gap = run.clock - o.lastClock;
        if (gap > kGapMs && !o.gapReported) [[unlikely]]
            ReportGap(run, at, o, gap);
        // Moved on only after ReportGap, which still needs the old place to name the line where
        // the gap began.
        o.last = at;
        o.lastClock = run.clock;
    }
    void ReportGap(Run& run, const Place& at, OpenOp& o, int64_t gap);
    // The damage a line may show: its first line's byte-order mark, no line
    // end or no CR, its length, its UTF-8. Returns its bytes less the mark.
    std::string_view LineDamage(const Line& line);

    void AddProblem(Run& run, const Place& at, std::string text);
    Instance* Attaching(Run& run, const Place& at);
    Instance* StartAttach(Run& run, const Place& at);
    void CompleteAttach(Run& run, const Place& at);
    int LiveInstance(Run& run, bool z889Only);
    void EndDiseqc(Run& run, DiseqcOutcome outcome);
    void EndCi(Run& run, CiOutcome outcome);
    void SendKey(Run& run, const Place& at);
};

namespace {

// Puts the launch route into words. For Route::kNone the order of the tests matters: a match on
// the capture filter's name is told before one on the tuner's, and the last text is for when
// neither was found to be a receiver component.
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

// Judges the model by the launch device path alone. The Z889 is asked for first, since the broader
// classes of ClassifyDevicePath would leave out that it has the remote.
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

LogReader::LogReader() : m(std::make_unique<State>()) {}
LogReader::~LogReader() = default;

void LogReader::Feed(const char* data, size_t size)
{
    // Input after Finish is ignored, because the last run has been closed by then.
    if (size == 0 || m->finished) return;
    // The byte-order mark of UTF-16 may come split over two pieces.
    for (size_t i = 0; m->bytes + i < 2 && i < size; ++i) {
        // `m->bytes + i` is the position in the whole file, so this works when the first piece
        // holds a single byte: the second is then stored at index 1 by the next call.
        m->head[m->bytes + i] = static_cast<unsigned char>(data[i]);
        if (m->bytes + i == 1) {
            const unsigned char b0 = m->head[0], b1 = m->head[1];
            m->utf16 = (b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF);
        }
    }
    // Added only after the loop above, which needs the count from before this piece.
    m->bytes += size;
    // The splitter calls OnLine while Feed is running, and the views in `line` may point straight
    // into `data`. Whatever is to be kept from a line must therefore be copied before OnLine
    // returns.
    m->splitter.Feed(data, size, [this](const Line& line) { m->OnLine(line); });
}

// The order matters: the splitter first hands over a last line without a line end, which may
// itself be an empty one that starts to wait; then the waiting line is counted; then the last run
// is closed. A second call does nothing.
void LogReader::Finish()
{
    if (m->finished) return;
    m->splitter.Finish([this](const Line& line) { m->OnLine(line); });
    if (m->pendingEmpty) {
        m->pendingEmpty = false;
        Run& run = m->CurrentRun(m->pendingPlace);
        ++run.lines;
    }
    if (!m->runs.empty()) m->EndRun(m->runs.back());
    m->finished = true;
}

// Only notes the offset for the report. What was read before stays valid, and Finish is still
// needed to close the last run.
void LogReader::ReadFailed(uint64_t offset)
{
    m->readFailed = true;
    m->readFailedAt = offset;
}


// Takes one line from the splitter: records its damage, reads its stamp and decides which run it
// belongs to. Lines with a stamp and a text go on to Text. Empty ones are held back until the next
// line shows whether they open a run.
void LogReader::State::OnLine(const Line& line)
{
    lines = line.number;
    empty = false;
    std::string_view bytes = line.bytes;
    // Most lines are whole, ended by CR LF, short and ASCII: one test for them.
    if (!(line.ascii && line.crlf && line.ended) || line.number == 1 || line.length > kMaxLineBytes) [[unlikely]]
        bytes = LineDamage(line);

    // Most lines fall in the second of the line before: its "hh:mm:ss" read
    // then serves again, and only the milliseconds are read.
    int32_t stamp = -1;
    // Stays 0 for a line too short for a stamp. The remembered seconds are ASCII digits and colons
    // and so not 0, which sends such a line to ReadTimeStamp, where its length is refused.
    uint64_t seconds = 0;
    if (bytes.size() >= kStampLength) std::memcpy(&seconds, bytes.data(), 8);
    if (lastSecondsValue >= 0 && seconds == lastSeconds) {
        // Equal seconds do not prove the rest: the ".mmm - " part is still checked, and when it is
        // wrong the stamp stays -1.
        stamp = ReadMilliseconds(bytes.data());
        if (stamp >= 0) stamp += lastSecondsValue;
    } else {
        stamp = ReadTimeStamp(bytes);
        if (stamp >= 0) {
            lastSeconds = seconds;
            // Takes off the milliseconds, so that the next line in the same second can add its
            // own.
            lastSecondsValue = stamp - stamp % 1000;
        }
    }
    Place at{line.number, stamp};
    if (stamp < 0) {
        // Not a line of the plug-in: junk, or a line whose start was lost.
        noStamp.Add(line.number);
        if (pendingEmpty) {
            pendingEmpty = false;
            ++CurrentRun(pendingPlace).lines;
        }
        Run& run = CurrentRun(at);
        ++run.lines;
        // Only the line number moves on; the time of the last stamped line is kept, since this
        // line has none.
        run.last.line = line.number;
        return;
    }
    const std::string_view text(bytes.data() + kStampLength, bytes.size() - kStampLength);
    if (text.empty()) {
        // The earlier empty line opened no run, so it is counted in the current one before the new
        // one takes its place.
        if (pendingEmpty) ++CurrentRun(pendingPlace).lines;  // two empty lines in a row
        pendingEmpty = true;
        pendingPlace = at;
        return;
    }
    if (text == t::kStartLogging) {
        // A run begins: at the empty line just before, if there is one.
        const bool withEmpty = pendingEmpty && pendingPlace.line + 1 == at.line;
        if (pendingEmpty && !withEmpty) ++CurrentRun(pendingPlace).lines;
        pendingEmpty = false;
        // NewRun closes the run before, so lines that belong to the old run have to be counted
        // ahead of this call.
        NewRun(withEmpty ? pendingPlace : at, true);
        Run& run = runs.back();
        if (withEmpty) {
            ++run.lines;
            // The empty line's stamp goes in first, so the run's clock starts there and includes
            // the time up to "Start logging...".
            Advance(run, pendingPlace.time);
        }
        ++run.lines;
        Advance(run, stamp);
        run.last = at;
        return;
    }
    if (pendingEmpty) {
        pendingEmpty = false;
        Run& run = CurrentRun(pendingPlace);
        ++run.lines;
        // Must come before Text handles the present line: Advance expects the stamps in the order
        // of the lines.
        Advance(run, pendingPlace.time);
        run.last = pendingPlace;
    }
    Text(at, text);
}

std::string_view LogReader::State::LineDamage(const Line& line)
{
    std::string_view bytes = line.bytes;
    if (line.number == 1) {
        // The mark is taken off before the stamp is read; otherwise the first line would begin
        // with EF BB BF and count as one without a time stamp.
        bom = StartsWith(bytes, "\xEF\xBB\xBF");
        if (bom) bytes.remove_prefix(3);
    }
    // A line with no end at all is reported as cut, and is not counted among those with LF alone
    // as well.
    if (!line.ended) {
        cutLast = true;
        cutLine = line.number;
    } else if (!line.crlf) {
        lf.Add(line.number);
    }
    if (line.length > kMaxLineBytes) tooLong.Add(line.number);
    // Lines known to be ASCII are valid as they stand, so the scan is spared for them.
    if (!line.ascii && FindInvalidUtf8(bytes) != std::string_view::npos) invalidUtf8.Add(line.number);
    return bytes;
}

// Returns the run that lines now belong to. When the log does not begin with a "Start logging..."
// line, a run is opened at `at` and marked as not started, which the report then mentions.
Run& LogReader::State::CurrentRun(const Place& at)
{
    if (current == nullptr) NewRun(at, false);
    return *current;
}

void LogReader::State::NewRun(const Place& at, bool started)
{
    // The old run is closed while it is still the last one and before anything is removed, so its
    // final problems are in it when its successor begins.
    if (!runs.empty()) EndRun(runs.back());
    if (runs.size() == kRunsKept) {
        ++runsDropped;
        // The lines of a dropped run are added up, so the report can still say how much of the log
        // it leaves out.
        linesDropped += runs.front().lines;
        runs.pop_front();
    }
    runs.emplace_back();
    Run& run = runs.back();
    current = &run;  // a deque keeps its elements in place as it grows
    run.number = ++runCount;
    run.first = at;
    run.last = at;
    run.started = started;
}

// Moves the run's clock on by the step from the last stamp. The stamps hold no date, so a jump
// back of more than half a day is taken for midnight: from 23:59:59.900 to 00:00:00.100 is
// -86,399,800 ms, and adding a day makes it 200 ms.
void LogReader::State::Advance(Run& run, int32_t stamp)
{
    if (stamp < 0) return;
    if (run.first.time < 0) run.first.time = stamp;
    if (run.lastStamp >= 0) {
        int32_t delta = stamp - run.lastStamp;
        if (delta < -kDayMs / 2) delta += kDayMs;  // past midnight
        if (delta > 0) run.clock += delta;        // lines of threads a little out of order count nothing
    }
    run.lastStamp = stamp;
}

// Sorts a line by how it begins, the commonest kinds first. The text is not empty here, which
// OnLine has made sure of, so looking at its first character is allowed.
void LogReader::State::Text(const Place& at, std::string_view text)
{
    Run& run = CurrentRun(at);
    ++run.lines;
    Advance(run, at.time);
    run.last = at;

    // The remote's polls make most of a Z889's log: their lines first.
    constexpr size_t kPoll = t::kGetRemoteData.size();
    if (text.size() > kPoll && text[kPoll] == ' ' && SameBytes(text.data(), t::kGetRemoteData.data(), kPoll)) {
        // The message keeps its leading space, as in the call of Operation below; the trace texts
        // it is compared with begin with that space too.
        Poll(run, at, std::string_view(text.data() + kPoll, text.size() - kPoll));
        return;
    }
    // Then the readings, which stand alone.
    if (text[0] == '[') {
        // A text in brackets that is no reading gets a second chance among the lines that stand
        // alone, and is counted as unrecognised there if nothing fits.
        if (!Reading(run, at, text)) Standalone(run, at, text);
        return;
    }
    const size_t space = text.find(' ');
    const Op op = space == std::string_view::npos ? kOpNone : FindOp(text.substr(0, space));
    if (op != kOpNone)
        Operation(run, at, op, text.substr(space));
    else
        Standalone(run, at, text);
}

// Files a problem under the line given, which may lie well before the line being read. Beyond
// kProblemsKept only the number goes up, so a badly damaged log cannot fill the memory.
void LogReader::State::AddProblem(Run& run, const Place& at, std::string text)
{
    if (run.problems.size() >= kProblemsKept) {
        ++run.problemsDropped;
        return;
    }
    run.problems.push_back({at, std::move(text)});
}

// --- operations begun and left ---

void LogReader::State::ReportGap(Run& run, const Place& at, OpenOp& o, int64_t gap)
{
    // CheckGap looks at this flag, so no later gap of the same call is reported.
    o.gapReported = true;
    AddProblem(run, at,
               "a gap of " + Seconds(gap) + " inside " + std::string(kOpNames[o.op]) + ": nothing of it from line " +
                   std::to_string(o.last.line) + " (" + Time(o.last.time) + ") to this line; it began at line " +
                   std::to_string(o.entered.line));
}

void LogReader::State::Enter(Run& run, const Place& at, Op op)
{
    // The remote's polls of several receivers may overlap; any other
    // operation begun again has returned without its " -" before.
    if (op != kOpGetRemoteData) {
        // Searched from the back and ended at the first hit, so at most one entry is removed and
        // no index is used after the erase.
        for (size_t i = run.open.size(); i-- > 0;) {
            if (run.open[i].op == op) {
                run.open.erase(run.open.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
    }
    if (run.open.size() >= kOpenKept) run.open.erase(run.open.begin());
    // `last` starts as the place of entry, so a call that hangs before its first line inside is
    // measured from its " +".
    run.open.push_back({op, at, at, run.clock, false});
}

// Notes a sign of life from an operation. With several calls of the same name open, the newest
// gets it, and if none is open nothing happens. Calling this for the lines inside a call is what
// keeps CheckGap from reporting a gap that is none.
void LogReader::State::Touch(Run& run, const Place& at, Op op)
{
    for (size_t i = run.open.size(); i-- > 0;) {
        if (run.open[i].op == op) {
            CheckGap(run, at, run.open[i]);
            return;
        }
    }
}

// Takes a finished call off the list, after a last look at the gap before this line. Nothing
// happens when no such call is open, so a " -" whose " +" was lost does no harm.
void LogReader::State::Leave(Run& run, const Place& at, Op op, bool early)
{
    // " -" ends the oldest call begun; an early return the newest.
    if (early) {
        for (size_t i = run.open.size(); i-- > 0;) {
            if (run.open[i].op == op) {
                CheckGap(run, at, run.open[i]);
                run.open.erase(run.open.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
        }
        return;
    }
    for (size_t i = 0; i < run.open.size(); ++i) {
        if (run.open[i].op == op) {
            CheckGap(run, at, run.open[i]);
            run.open.erase(run.open.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

// --- instances ---

Instance* LogReader::State::StartAttach(Run& run, const Place& at)
{
    // A constructor that is still open has stopped tracing when the next one begins, so it is
    // wound up first; otherwise its missing end of StartPolling would go unreported.
    if (run.attaching >= 0 && !run.instances[static_cast<size_t>(run.attaching)].complete) CompleteAttach(run, at);
    if (run.instances.size() >= kInstancesKept) {
        ++run.instancesDropped;
        run.attaching = -1;
        // Callers have to test for null: past kInstancesKept there is no record to write into.
        return nullptr;
    }
    Instance instance;
    // Kept instances are not removed during a run, so the first gets 1, the second 2, and an id is
    // the index plus one.
    instance.id = static_cast<int>(run.instances.size() + run.instancesDropped) + 1;
    instance.attached = at;
    run.instances.push_back(instance);
    run.attaching = static_cast<int>(run.instances.size()) - 1;
    return &run.instances.back();
}

// Gives the instance to which a constructor line belongs. If none is open, one is started here, so
// a log that begins in the middle of a constructor still yields an instance. The pointer holds
// only until the next instance is added.
Instance* LogReader::State::Attaching(Run& run, const Place& at)
{
    if (run.attaching < 0 || run.instances[static_cast<size_t>(run.attaching)].complete) return StartAttach(run, at);
    return &run.instances[static_cast<size_t>(run.attaching)];
}

// Ends the constructor's part of an instance. The log has no line that says so outright, so this
// is called from whatever shows it: the second clear-entry line, a new attach, a DiSEqC or CI
// request, StopPolling or the end of the run. After the first call `attaching` is -1 and further
// calls do nothing.
void LogReader::State::CompleteAttach(Run& run, const Place& at)
{
    if (run.attaching < 0) return;
    Instance& i = run.instances[static_cast<size_t>(run.attaching)];
    run.attaching = -1;
    if (i.complete) return;
    i.complete = true;
    // Needs proof that the search ran: without a found or same-tuner line the route stays unknown,
    // and no missing launch filter is reported.
    if (i.route == Route::kUnknown && (i.foundCapture >= 0 || i.sameTuner >= 0)) i.route = Route::kNone;
    if (i.route == Route::kNone)
        AddProblem(run, i.attached,
                   "instance #" + std::to_string(i.id) +
                       " found no launch filter: the CI component gets no device to launch on, and no remote is served");
    if (i.startPollingOpen) {
        i.polling = 0;
        AddProblem(run, at, "instance #" + std::to_string(i.id) +
                                ": remote polling did not start (KelvHWRC::StartPolling has no \" -\")");
        // Closes the call in the list as well, so EndRun does not report the same failure again as
        // an operation that never returned.
        Leave(run, at, kOpStartPolling, true);
    }
}

// Returns an index into the run's instances, or -1. For the Z889 the first live one is taken.
// Otherwise the answer must be the only one possible: with two live instances a DiSEqC line could
// belong to either, so the result is -1 and the report prints "#?".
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

// --- DiSEqC, CI, remote ---

void LogReader::State::EndDiseqc(Run& run, DiseqcOutcome outcome)
{
    // Makes the call harmless when no request is open, so that EndRun may call it without a test.
    if (!run.diseqcOpen) return;
    run.diseqcOpen = false;
    Diseqc& d = run.currentDiseqc;
    // A request that ends as kOpen counts in the total but in none of the sent, not sent and
    // refused numbers, so these three may add up to less.
    d.outcome = outcome;
    ++run.diseqcCount;
    if (outcome == DiseqcOutcome::kSent) ++run.diseqcSent;
    if (outcome == DiseqcOutcome::kNotSent) ++run.diseqcNotSent;
    if (outcome == DiseqcOutcome::kTooLong || outcome == DiseqcOutcome::kBadLength) ++run.diseqcRefused;
    if (run.diseqc.size() < kShown) run.diseqc.push_back(d);
}

// Closes the open CI switching, counts it and keeps it if there is room. Like EndDiseqc it does
// nothing when none is open.
void LogReader::State::EndCi(Run& run, CiOutcome outcome)
{
    if (!run.ciOpen) return;
    run.ciOpen = false;
    CiEvent& e = run.currentCi;
    e.outcome = outcome;
    // A second attempt at finding the instance, by the device path that came to light after the
    // entry line. If two live instances share the path, the later one is taken.
    if (e.instance == 0 && !e.launchPath.empty()) {
        for (const Instance& i : run.instances)
            if (i.Live() && i.launchPath == e.launchPath) e.instance = i.id;
    }
    ++run.ciCount;
    if (run.ci.size() < kShown) run.ci.push_back(e);
}

void LogReader::State::SendKey(Run& run, const Place& at)
{
    // A send carries the previous poll's reading.
    if (run.prevCommand == 0) return;
    // With a reading A, then a reading B, then a send, the key looked up is A: Reading has already
    // moved it to the prev fields. Command 0 and keys that no map lists are not counted as sent.
    const char* name = FindHostCommand(run.prevAddress, run.prevCommand);
    if (name == nullptr) return;
    ++run.commandsSent;
    if (run.sequence.size() < kShown) run.sequence.emplace_back(name, at);
    // A search through a short list is enough, and it keeps the commands in the order in which
    // they were first used.
    for (Command& c : run.commands) {
        if (c.name == name) {
            ++c.count;
            return;
        }
    }
    run.commands.push_back({name, 1, at});
}

// --- the recognisers ---

void LogReader::State::Operation(Run& run, const Place& at, Op op, std::string_view message)
{
    if (op == kOpGetRemoteData) {
        Poll(run, at, message);
        return;
    }

    // Keeps the list of open calls up to date before the meaning of the line is looked at. An
    // EnableCi message that starts with " +" is left out, because its case below calls Enter
    // itself; a Touch here would measure a gap against an earlier call.
    if (op < kOpCount) {
        if (message == t::kEnter) {
            Enter(run, at, op);
        } else if (message == t::kLeave) {
            Leave(run, at, op, false);
        } else if (!(op == kOpEnableCi && StartsWith(message, " +"))) {
            Touch(run, at, op);
        }
    }

    switch (op) {
    case kOpFindFilterFriendlyName:
        if (message == t::kEnter) {
            // This call is the first thing a constructor traces, so its " +" begins a new
            // instance, even if the one before looks unfinished.
            StartAttach(run, at);
            return;
        }
        if (message == t::kLeave) return;
        if (Fields f; Match(message, t::kFilterName, &f)) {
            if (Instance* i = Attaching(run, at)) {
                // Copied, because the field is a view into the line and ends with it.
                i->tunerName = std::string(f.value[0]);
                i->tunerNameRead = true;
            }
            return;
        }
        if (message == t::kQueryFilterInfoError) {
            if (Instance* i = Attaching(run, at)) i->tunerNameFailed = true;
            // After this error the function returns without a " -", so the call has to be closed
            // here or it would look as if it hung.
            Leave(run, at, op, true);
            AddProblem(run, at, "the tuner filter's name could not be read: " + Quoted(message.substr(1)));
            return;
        }
        break;
    case kOpFindFilterWithFriendlyName:
        if (message == t::kEnter || message == t::kLeave || message == t::kFoundFilter) return;
        break;
    case kOpFindCaptureFilter:
        if (message == t::kEnter) {
            Attaching(run, at);
            return;
        }
        // Known lines that add nothing to the report. They are matched all the same, to keep them
        // out of the number of unrecognised lines.
        if (message == t::kLeave || message == t::kFindTunerFilter || Match(message, t::kFilterName) ||
            Match(message, t::kPpCaptureFilter) || Match(message, t::kFoundCapture))
            return;
        if (Fields f; Match(message, t::kCaptureFilterName, &f)) {
            if (Instance* i = Attaching(run, at)) {
                i->captureName = std::string(f.value[0]);
                i->captureNameSeen = true;
            }
            return;
        }
        if (message == t::kQueryFilterInfoError) {
            // Here the error concerns one filter and the walk goes on, so the call stays open,
            // unlike after the same text in FindFilterFriendlyName.
            AddProblem(run, at, "a filter of the host's graph was passed over: " + Quoted(message.substr(1)));
            return;
        }
        break;
    case kOpConstructor:
        if (Fields f; Match(message, t::kFoundCorresponding, &f)) {
            Instance* i = Attaching(run, at);
            for (const OpenOp& o : run.open) {
                // The constructor goes on only after the capture search has returned, so a search
                // still open at this line has ended without its " -".
                if (o.op == kOpFindCaptureFilter) {
                    AddProblem(run, at, "the host's graph could not be walked for the capture filter "
                                        "(FindCaptureFilterByTunerFilter ended after its \" +\")");
                    Leave(run, at, kOpFindCaptureFilter, true);
                    // Leave has erased an element of the vector being walked, so the loop must not
                    // go on.
                    break;
                }
            }
            if (i != nullptr) {
                i->foundLineSeen = true;
                // The first value is the text of a BOOL, and what is not "TRUE" counts as no.
                i->foundCapture = f.value[0] == "TRUE" ? 1 : 0;
                i->capturePointer = std::string(f.value[1]);
            }
            return;
        }
        if (Fields f; Match(message, t::kSameTuner, &f)) {
            if (Instance* i = Attaching(run, at)) i->sameTuner = f.value[0] == "0" ? 0 : 1;
            return;
        }
        if (message == t::kZ889) {
            // Either this line or the launch device path is enough to make the instance a Z889;
            // the branch for the matched device in Standalone keeps a value set here.
            if (Instance* i = Attaching(run, at)) i->z889Traced = i->z889 = true;
            return;
        }
        break;
    case kOpRemoteBase:
        if (message == t::kPropertySetError) {
            // The absence is recorded for the instance's own part of the report, next to the
            // problem filed for the run.
            if (Instance* i = Attaching(run, at)) i->propertySet = 0;
            AddProblem(run, at, "the launch filter offers no remote-control property set: the remote stays silent (" +
                                    Quoted(message.substr(1)) + ")");
            return;
        }
        break;
    case kOpSelectAp:
        if (message == t::kEnter) return;
        if (message == t::kLeave) {
            if (run.attaching >= 0) {
                Instance& i = run.instances[static_cast<size_t>(run.attaching)];
                // An error line inside the same call comes before its " -", so a text that is
                // already there is the error and must stay.
                if (i.apAttach.empty()) i.apAttach = "set to 3";
            }
            return;
        }
        if (StartsWith(message, " Error: ")) {
            if (run.attaching >= 0)
                run.instances[static_cast<size_t>(run.attaching)].apAttach = "not set: " + Quoted(message.substr(1));
            AddProblem(run, at, "the receiver's AP type was not set: " + Quoted(message.substr(1)));
            return;
        }
        break;
    case kOpStartPolling:
        if (message == t::kEnter) {
            // Left set until the " -" arrives; CompleteAttach turns a flag that is still set into
            // "polling did not start".
            if (run.attaching >= 0) run.instances[static_cast<size_t>(run.attaching)].startPollingOpen = true;
            return;
        }
        if (message == t::kLeave) {
            if (run.attaching >= 0) {
                Instance& i = run.instances[static_cast<size_t>(run.attaching)];
                i.startPollingOpen = false;
                i.polling = 1;
            }
            return;
        }
        break;
    case kOpStopPolling:
        if (message == t::kEnter) {
            // A destruction cannot begin inside a constructor, so the attach is over. It is wound
            // up before LiveInstance is asked.
            if (run.attaching >= 0) CompleteAttach(run, at);
            // The destruction of a Z889 instance begins.
            const int k = LiveInstance(run, true);
            if (k >= 0) {
                for (Instance& other : run.instances) {
                    // Destructions are taken one after another. If #1 was still waiting for its CI
                    // switch-off when the polling of #2 stops, that switch-off will not come; #1
                    // is closed with a problem, so the next switch-off goes to #2.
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
            return;
        }
        if (message == t::kLeave || message == t::kStopOnPollThread) return;
        break;
    case kOpUnSelectAp: {
        Instance* d = nullptr;
        // At most one instance is in this state, since StopPolling closes the one before when it
        // marks a new one.
        for (Instance& i : run.instances)
            if (i.destroyingSeen && !i.destroyedSeen) d = &i;
        if (message == t::kEnter) return;
        if (message == t::kNoRestore) {
            // Written ahead of the " -", whose branch fills the text only when it is empty and so
            // leaves this one alone.
            if (d != nullptr) d->apDetach = "it was 3 when read: nothing to restore";
            return;
        }
        if (message == t::kLeave) {
            // The " -" alone, with neither an error nor the no-restore line before it, is taken as
            // a restored type.
            if (d != nullptr && d->apDetach.empty()) d->apDetach = "the type read at attach written back";
            return;
        }
        if (StartsWith(message, " Error: ")) {
            if (d != nullptr) d->apDetach = "not restored: " + Quoted(message.substr(1));
            AddProblem(run, at, "the receiver's AP type was not restored: " + Quoted(message.substr(1)));
            return;
        }
        break;
    }
    case kOpDoDiseqCommand: {
        if (message == t::kEnter) {
            if (run.attaching >= 0) CompleteAttach(run, at);
            // The earlier request has no end in the log, so it is kept as kOpen before its record
            // is cleared for the new one.
            if (run.diseqcOpen) EndDiseqc(run, DiseqcOutcome::kOpen);
            run.diseqcOpen = true;
            run.currentDiseqc = Diseqc{};
            run.currentDiseqc.at = at;
            const int k = LiveInstance(run, false);
            // With several live instances the log does not tell which of them was asked, and 0 is
            // stored.
            run.currentDiseqc.instance = k >= 0 ? run.instances[static_cast<size_t>(k)].id : 0;
            return;
        }
        Diseqc& d = run.currentDiseqc;
        Fields f;
        int64_t value = 0;
        // Both tests have to pass: a value that fits the pattern but is no number for ToInt lets
        // the line fall through to Unknown.
        if (Match(message, t::kRepeat, &f) && ToInt(f.value[0], value)) {
            d.repeat = value;
            return;
        }
        if (Match(message, t::kDelay, &f) && ToInt(f.value[0], value)) {
            d.delay = value;
            return;
        }
        if (Match(message, t::kRange, &f) && ToInt(f.value[0], value)) {
            d.range = value;
            return;
        }
        if (Match(message, t::kDiseqType, &f) && ToInt(f.value[0], value)) {
            d.type = value;
            return;
        }
        if (Match(message, t::kLength, &f) && ToInt(f.value[0], value)) {
            d.length = value;
            d.haveLength = true;
            // The plug-in refuses such a length and returns at once, with no " -". Leave is
            // therefore called as for an early return, and the request is closed here.
            if (value <= 0) {
                Leave(run, at, op, true);
                AddProblem(run, d.at, "a DiSEqC request of length " + std::to_string(value) + " was refused");
                EndDiseqc(run, DiseqcOutcome::kBadLength);
            }
            return;
        }
        if (message == t::kTooLong) {
            Leave(run, at, op, true);
            // The length comes from the line before, which is why that value is kept in `d`.
            AddProblem(run, at, "a DiSEqC request of " + std::to_string(d.length) +
                                    " bytes was refused, more than 6: " + Quoted(message.substr(1)));
            EndDiseqc(run, DiseqcOutcome::kTooLong);
            return;
        }
        if (message == t::kSend) {
            d.sendLine = true;
            return;
        }
        if (message == t::kLeave) {
            // Tests diseqcOpen as well, because after a lost " +" the values in `d` belong to an
            // older request.
            if (run.diseqcOpen && !d.sendLine)
                AddProblem(run, at, "a DiSEqC request of " + std::to_string(d.length) +
                                        " bytes was accepted but not sent: the tuner offers no DiSEqC interface");
            EndDiseqc(run, d.sendLine ? DiseqcOutcome::kSent : DiseqcOutcome::kNotSent);
            return;
        }
        break;
    }
    case kOpEnableCi: {
        Fields f;
        int64_t value = 0;
        // This line is the " +" of EnableCi with its argument, so it does the work that the
        // general part above does for the other operations.
        if (Match(message, t::kEnable, &f) && ToInt(f.value[0], value)) {
            if (run.attaching >= 0) CompleteAttach(run, at);
            if (run.ciOpen) EndCi(run, CiOutcome::kOpen);
            Enter(run, at, op);
            run.ciOpen = true;
            run.currentCi = CiEvent{};
            CiEvent& e = run.currentCi;
            e.at = at;
            // A BOOL may hold other values than 1, so whatever is not 0 counts as on.
            e.enable = value != 0;
            int k = -1;
            if (!e.enable) {
                // The destruction of a Z889 instance ends with its switch-off.
                for (size_t n = 0; n < run.instances.size(); ++n)
                    if (run.instances[n].destroyingSeen && !run.instances[n].destroyedSeen) k = static_cast<int>(n);
                // An instance whose polling has stopped is no longer live, and LiveInstance would
                // pass it over. It is looked for first, and the switch-off completes its
                // destruction.
                if (k >= 0) {
                    e.byDestruction = true;
                    run.instances[static_cast<size_t>(k)].destroyedSeen = true;
                    run.instances[static_cast<size_t>(k)].destroyed = at;
                }
            }
            // For a switch-on, or a switch-off outside a destruction, the instance is named only
            // if exactly one is live. EndCi may still find it by the launch path.
            if (k < 0) k = LiveInstance(run, false);
            e.instance = k >= 0 ? run.instances[static_cast<size_t>(k)].id : 0;
            return;
        }
        CiEvent& e = run.currentCi;
        if (Match(message, t::kIsEnabled, &f) && ToInt(f.value[0], value)) {
            e.wasEnabled = value != 0 ? 1 : 0;
            // Asked for on while on, or off while off: the call returns here without a " -". With
            // enable 1 and wasEnabled 1 the event ends as kUnchanged; with 1 and 0 more lines are
            // expected.
            if (run.ciOpen && e.wasEnabled == (e.enable ? 1 : 0)) {
                Leave(run, at, op, true);
                EndCi(run, CiOutcome::kUnchanged);
            }
            return;
        }
        if (Match(message, t::kLaunchName, &f)) {
            // Noted apart from the path, which may be empty although the line was there.
            e.launchSeen = true;
            e.launchPath = std::string(f.value[0]);
            return;
        }
        if (Match(message, t::kLaunchFilter, &f)) {
            e.launchFilter = std::string(f.value[0]);
            // The launch-name line comes before this one, so an empty path here means that the
            // component got no device.
            if (run.ciOpen && e.launchPath.empty())
                AddProblem(run, e.at, "the CI component was launched with no device path (no launch filter was found "
                                      "at attach): it cannot reach the module");
            return;
        }
        if (message == t::kLeave) {
            // The launch lines appear only once the component exists, so a " -" without them is a
            // failed switch-on. For a switch-off their absence says nothing.
            if (run.ciOpen && e.enable && !e.launchSeen)
                AddProblem(run, e.at, "the CI component could not be created: the CI stays off");
            EndCi(run, !e.enable ? CiOutcome::kOff : e.launchSeen ? CiOutcome::kOn : CiOutcome::kMissing);
            return;
        }
        break;
    }
    case kOpDestructor:
        break;  // its problems are told below
    default:
        break;
    }
    // Reached by every `break` above, that is, by messages that none of the operation's known
    // texts matched.
    Unknown(run, at, op, message);
}

// The remote's polls: most lines of a Z889's log are theirs.
void LogReader::State::Poll(Run& run, const Place& at, std::string_view message)
{
    // Polls are handled apart from Operation since they are so many. Same compares in words
    // without a call, and the commonest messages are tested first.
    const Op op = kOpGetRemoteData;
    if (Same(message, t::kEnter)) {
        ++run.polls;
        if (run.open.size() < kOpenKept)
            run.open.push_back({op, at, at, run.clock, false});  // what Enter does for a poll, without the call
        else
            Enter(run, at, op);
    } else if (Same(message, t::kLeave)) {
        if (run.open.size() == 1 && run.open.back().op == op) {
            // The usual: this poll is all that is open.
            CheckGap(run, at, run.open.back());
            run.open.pop_back();
        } else {
            Leave(run, at, op, false);
        }
    } else if (message == t::kSendKeyRelease || message == t::kSendKeyRepeat) {
        // Touch gives the line to the newest open poll, so a poll that is busy sending is not
        // taken for one that hangs.
        Touch(run, at, op);
        SendKey(run, at);
    } else if (message == t::kKeyReleased) {
        Touch(run, at, op);
    } else if (message == t::kRemoteCodeError) {
        Touch(run, at, op);
        // A failed read leaves the last two readings as they are, since no reading line comes with
        // it.
        ++run.failedReads;
        AddProblem(run, at, "the remote's code could not be read: " + Quoted(message.substr(1)));
    } else {
        Unknown(run, at, op, message);
    }
}

// A message behind an operation's name that none of its texts matched.
void LogReader::State::Unknown(Run& run, const Place& at, Op op, std::string_view message)
{
    // An error or warning from a known operation is worth a problem even if its text is new, so it
    // does not count as unrecognised.
    if (StartsWith(message, " Error: ") || StartsWith(message, " Warning: ")) {
        AddProblem(run, at, std::string(kOpNames[op]) + ": " + Quoted(message.substr(1)));
        return;
    }
    ++run.unrecognised;
    // Kept for the whole file as well, because the run's own number goes when the run is dropped.
    ++unrecognised;
    run.unrecognisedLines.Add(at.line);
}

// A reading of the remote, "[0x%04x, 0x%02x], RepeatCnt = %d" (false when
// the text is none).
bool LogReader::State::Reading(Run& run, const Place& at, std::string_view text)
{
    // Starts from the values of the last reading, which hold if the text is the same; otherwise
    // the branch below replaces them.
    uint64_t address = lastAddress, command = lastCommand;
    // Most readings repeat the one before.
    if (!Same(text, std::string_view(lastReading, lastReadingSize))) {
        Fields f;
        if (!Match(text, t::kReading, &f)) return false;
        ToHex(f.value[0], address);
        ToHex(f.value[1], command);
        lastReadingSize = std::min(text.size(), sizeof(lastReading));
        std::memcpy(lastReading, text.data(), lastReadingSize);
        // A text longer than the buffer was copied in part and must not be compared later: another
        // reading with the same first 48 bytes would pass for it.
        if (lastReadingSize != text.size()) lastReadingSize = 0;
        lastAddress = address;
        lastCommand = command;
    }
    // Readings carry no operation name, so the poll they belong to has to be told here that it is
    // alive.
    Touch(run, at, kOpGetRemoteData);
    ++run.readings;
    int z889Live = 0;
    for (const Instance& i : run.instances) z889Live += i.Live() && i.Z889() ? 1 : 0;
    // With two Z889 polled at once their readings alternate, and the previous reading may come
    // from the other receiver. The report warns of it.
    if (z889Live > 1) run.receiversMixed = true;
    // The old values have to be moved before the new ones are stored; SendKey relies on prev being
    // the reading before the current one.
    run.prevAddress = run.curAddress;
    run.prevCommand = run.curCommand;
    run.curAddress = static_cast<uint32_t>(address);
    run.curCommand = static_cast<uint32_t>(command);
    // Command 0 stands for no key and is not looked up, or each idle poll would count as an
    // unknown key.
    if (command != 0 && FindHostCommand(run.curAddress, run.curCommand) == nullptr) {
        for (Outside& o : run.outside) {
            if (o.address == run.curAddress && o.command == run.curCommand) {
                ++o.count;
                return true;
            }
        }
        if (run.outside.size() < kShown)
            run.outside.push_back({run.curAddress, run.curCommand, 1, at});
        else
            ++run.outsideOther;
    }
    // True also when the key is unknown: the line was a reading, and Text must not pass it on to
    // Standalone.
    return true;
}

// Handles lines that begin with no known operation name. The first character picks the few texts
// worth comparing. A `break` does not mean that the line is unknown yet: it still goes through the
// tests for errors and warnings at the end.
void LogReader::State::Standalone(Run& run, const Place& at, std::string_view text)
{
    Fields f;
    switch (text[0]) {
    case 'M':
        if (Match(text, t::kMatchCapture, &f) || Match(text, t::kMatchTuner, &f)) {
            if (Instance* i = Attaching(run, at)) {
                // The seventh character tells the two texts apart, so this depends on their
                // wording in TraceTexts.h and has to change with it.
                i->route = text[6] == 'C' ? Route::kCapture : Route::kTuner;
                i->launchPath = std::string(f.value[0]);
                // Keeps a true value set by the constructor's own Z889 line, even if the path does
                // not look like one.
                i->z889 = i->z889 || IsZ889DevicePath(i->launchPath.c_str());
            }
            return;
        }
        break;
    case 'C':
        if (text == t::kClearEntry) {
            if (run.attaching >= 0) {
                Instance& i = run.instances[static_cast<size_t>(run.attaching)];
                // Clear-entry lines ahead of the constructor's found line do not count. The second
                // one after it closes the constructor, so later lines are not added to this
                // instance.
                if (i.foundLineSeen && ++i.clearEntries == 2) CompleteAttach(run, at);
            }
            return;
        }
        if (Match(text, t::kSelectDevice)) return;
        break;
    case 'A':
        if (text == t::kAddDevice) return;
        break;
    case 'K':
        if (text == t::kPciFound || text == t::kUsbFound) return;
        break;
    case '@':
        if (StartsWith(text, t::kDisplayNameStart)) return;
        break;
    case 'm':
        if (text == t::kAlreadyInitialized) {
            // The message bears no name of its own, so it is tied to EnableCi by the request that
            // is open. That call ends here without a " -".
            if (run.ciOpen) {
                Leave(run, at, kOpEnableCi, true);
                EndCi(run, CiOutcome::kAlreadyCreated);
            }
            return;
        }
        break;
    case 'E':
        if (text == t::kNullPointer || text == t::kCoCreateError || text == t::kClassEnumError) {
            // These end the name search early, when it runs.
            for (const OpenOp& o : run.open) {
                if (o.op == kOpFindFilterWithFriendlyName) {
                    Leave(run, at, kOpFindFilterWithFriendlyName, true);
                    // Leave has just erased from this vector, so the walk has to stop at once.
                    break;
                }
            }
            if (text == t::kNullPointer) Leave(run, at, kOpFindFilterFriendlyName, true);
        }
        // No return here: the open calls are closed, but the line itself still has to be reported
        // as an error below.
        break;
    default:
        break;
    }
    if (StartsWith(text, t::kErrorStart) || StartsWith(text, t::kWarningStart)) {
        // The whole text is quoted, because no operation name is known that could introduce it.
        AddProblem(run, at, Quoted(text));
        return;
    }
    // An error or warning behind a name that is none of the operations above.
    if (const size_t space = text.find(' '); space != std::string_view::npos) {
        const std::string_view message = text.substr(space + 1);
        if (StartsWith(message, t::kErrorStart) || StartsWith(message, t::kWarningStart)) {
            AddProblem(run, at, Quoted(text));
            return;
        }
    }
    ++run.unrecognised;
    ++unrecognised;
    run.unrecognisedLines.Add(at.line);
}

// Turns what is still unfinished into findings. It runs once for a run, from NewRun or from
// Finish. The attach is completed first, since that may close an open StartPolling, which the loop
// over the open calls would otherwise report too.
void LogReader::State::EndRun(Run& run)
{
    if (run.attaching >= 0) CompleteAttach(run, run.last);
    EndDiseqc(run, DiseqcOutcome::kOpen);
    EndCi(run, CiOutcome::kOpen);
    for (OpenOp& o : run.open) {
        // Calls whose last line is no more than kGapMs before the end are left out: the log may
        // simply stop in the middle of normal work.
        const int64_t left = run.clock - o.lastClock;
        if (left > kGapMs)
            AddProblem(run, o.last,
                       std::string(kOpNames[o.op]) + " begun at line " + std::to_string(o.entered.line) +
                           " never returned: no line of it in the " + Seconds(left) + " until the run ends");
    }
    // The run is over; nothing can leave these calls any more.
    run.open.clear();
    for (Instance& i : run.instances) {
        if (i.destroyingSeen && !i.destroyedSeen) {
            i.destroyedSeen = true;
            AddProblem(run, i.destroying, "instance #" + std::to_string(i.id) +
                                              " was destroyed without its CI switch-off: the run ends after its "
                                              "remote was stopped");
        } else if (i.Live() && i.Z889()) {
            // Told for the Z889 alone. The destruction of the other models leaves just a CI
            // switch-off, which cannot be told from one by the host.
            AddProblem(run, run.last, "instance #" + std::to_string(i.id) +
                                          " (Z889) was never destroyed: the run ends with it attached");
        }
    }
}

// --- the report ---

namespace {

void Put(std::string& out, const std::string& line) { out += line + "\n"; }

// The prefix that names an instance. With fewer than two instances in the run there is nothing to
// tell apart and it stays empty; otherwise an id of 0 becomes "#?".
std::string Who(const Run& run, int instance)
{
    if (run.instances.size() + run.instancesDropped < 2) return "";
    return instance > 0 ? "#" + std::to_string(instance) + " " : "#? ";
}

std::string DiseqcText(const Diseqc& d)
{
    std::string s = Count(static_cast<uint64_t>(d.length < 0 ? 0 : d.length), "byte", "bytes");
    // A negative length replaces the text made above, for which it was taken as 0 to keep the cast
    // from giving a huge number.
    if (d.length < 0) s = "length " + std::to_string(d.length);
    s += ", type " + std::to_string(d.type) + (d.type == 5 ? "" : " (commands not enabled)") + ", repeat " +
         std::to_string(d.repeat);
    if (d.range != 0) s += ", m_ulRange " + std::to_string(d.range) + " from the host";
    switch (d.outcome) {
    case DiseqcOutcome::kSent: return s + ": sent to the driver";
    case DiseqcOutcome::kNotSent: return s + ": accepted, not sent (no DiSEqC interface)";
    case DiseqcOutcome::kTooLong: return s + ": refused, too long (at most 6)";
    case DiseqcOutcome::kBadLength: return s + ": refused, no bytes";
    case DiseqcOutcome::kOpen: break;
    }
    // Reached for kOpen, when the next request or the end of the run came before the " -".
    return s + ": its end is not in the log";
}

// Words for one CI switching. Paths and filter names come from the log and pass through Printable.
// A switching that changed nothing needs three texts, because an instance's destruction also
// switches the CI off when it was off already.
std::string CiText(const CiEvent& e)
{
    switch (e.outcome) {
    case CiOutcome::kOn:
        return "switched on: the component launched on " +
               (e.launchPath.empty() ? std::string("no device") : Printable(e.launchPath)) + ", filter " +
               Printable(e.launchFilter);
    case CiOutcome::kMissing: return "switch-on failed: the CI component could not be created; the CI stays off";
    case CiOutcome::kAlreadyCreated: return "switch-on skipped: the component exists already";
    case CiOutcome::kUnchanged:
        if (e.byDestruction) return "switched off by the instance's destruction (it was off)";
        return e.enable ? "switch-on while on: nothing to do"
                        : "switch-off while off: nothing to do (a host's call, or the instance's destruction)";
    case CiOutcome::kOff:
        return e.byDestruction ? "switched off by the instance's destruction" : "switched off";
    case CiOutcome::kOpen: break;
    }
    return std::string(e.enable ? "switch-on" : "switch-off") + ": its end is not in the log";
}

void InstanceReport(std::string& out, const Instance& i)
{
    Put(out, "  Instance #" + std::to_string(i.id) + ", attached at line " + std::to_string(i.attached.line) + " (" +
                 Time(i.attached.time) + ")");
    Put(out, "    tuner filter    " + (i.tunerNameRead     ? Quoted(i.tunerName)
                                      : i.tunerNameFailed ? std::string("its name could not be read")
                                                          : std::string("not in the log")));
    // Three cases: a name, a line with an empty name, and no such line at all. The empty name is a
    // finding, not a gap in the log, so captureNameSeen is tested first.
    std::string capture = i.captureNameSeen ? (i.captureName.empty() ? std::string("none (the tuner filter comes first "
                                                                                   "in the graph)")
                                                                     : Quoted(i.captureName))
                                            : std::string("not in the log");
    if (i.foundCapture == 1) capture += ", a receiver component of the system";
    if (i.foundCapture == 0 && !i.captureName.empty()) capture += ", not a receiver component";
    Put(out, "    capture filter  " + capture);
    Put(out, "    launch filter   " + std::string(RouteText(i)));
    Put(out, "    device path     " + (i.launchPath.empty() ? std::string("none") : Printable(i.launchPath)));
    Put(out, "    model           " + ModelText(i));
    if (i.Z889()) {
        std::string remote = i.propertySet == 0 ? "no property set on the launch filter" : "polled";
        // Set last, so that polling that failed to start is shown even if the property set was
        // missing as well.
        if (i.polling == 0) remote = "polling did not start";
        Put(out, "    remote          " + remote);
        Put(out, "    AP type         at attach " + (i.apAttach.empty() ? std::string("not in the log") : i.apAttach) +
                     "; at detach " + (i.apDetach.empty() ? std::string("not in the log") : i.apDetach));
    }
    // The line number separates a real switch-off from an instance that StopPolling or EndRun
    // closed for want of one.
    if (i.destroyedSeen && i.destroyed.line != 0)
        Put(out, "    detached        at line " + std::to_string(i.destroying.line) + " (" + Time(i.destroying.time) +
                     "), its CI switched off at line " + std::to_string(i.destroyed.line));
    else if (i.destroyingSeen)
        Put(out, "    detached        at line " + std::to_string(i.destroying.line) + " (" + Time(i.destroying.time) +
                     "), without its CI switch-off");
    else if (!i.Z889())
        Put(out, "    detached        not told apart: this model's destruction traces only a CI switch-off");
    else
        Put(out, "    detached        not in the log");
}

}  // namespace

// Builds the text from what has been gathered and changes nothing, so it can be called again.
// Finish has to come first, since the problems of the last run are completed there. With
// `problemsOnly` the file's totals, damage, run headings and problems remain, and the details of
// the runs are left out.
std::string LogReader::Report(const std::string& name, bool problemsOnly) const
{
    const State& s = *m;
    std::string out;
    Put(out, "logread: " + name);
    if (s.empty) {
        Put(out, "  the file is empty: logging was never on, or the log was started afresh and nothing written");
        return out;
    }
    uint64_t problems = 0;
    // Adds up the runs that are still kept, with the problems that found no room in them. The line
    // and run totals beside it cover the whole file.
    for (const Run& run : s.runs) problems += run.problems.size() + run.problemsDropped;
    Put(out, "  " + Count(s.lines, "line", "lines") + " in " + Count(s.runCount, "run", "runs") + ", " +
                 std::to_string(s.unrecognised) + " not recognised, " + Count(problems, "problem", "problems"));

    // What is wrong with the file itself.
    std::vector<std::string> damage;
    if (s.utf16) damage.push_back("the file is in UTF-16, not UTF-8: saved again by another program?");
    // In a UTF-16 file the missing UTF-8 mark is a consequence and not a second fault, so it is
    // not named.
    if (!s.bom && !s.utf16) damage.push_back("no byte-order mark at its start");
    if (s.lf.count) damage.push_back("LF without CR at the end of " + Count(s.lf.count, "line", "lines") + ": " + s.lf.Lines());
    if (s.invalidUtf8.count)
        damage.push_back("invalid UTF-8 in " + Count(s.invalidUtf8.count, "line", "lines") + ": " + s.invalidUtf8.Lines());
    if (s.noStamp.count)
        damage.push_back("no time stamp (junk, or a line's start lost) in " + Count(s.noStamp.count, "line", "lines") +
                         ": " + s.noStamp.Lines());
    if (s.tooLong.count)
        damage.push_back("longer than any line of the plug-in (read in part): " + s.tooLong.Lines());
    if (s.cutLast) damage.push_back("the last line, " + std::to_string(s.cutLine) + ", is cut: it has no line end");
    if (s.readFailed) damage.push_back("the file could not be read on after " + std::to_string(s.readFailedAt) + " bytes");
    if (damage.empty()) {
        if (!problemsOnly) Put(out, "  input: no damage found");
    } else {
        Put(out, "  input: damaged");
        for (const std::string& d : damage) Put(out, "    " + d);
    }
    // Runs leave from the front, so those missing are exactly numbers 1 to runsDropped.
    if (s.runsDropped)
        Put(out, "  runs 1 to " + std::to_string(s.runsDropped) + " (" + Count(s.linesDropped, "line", "lines") +
                     ") not shown: only the last " + std::to_string(kRunsKept) + " are");

    for (const Run& run : s.runs) {
        Put(out, "");
        std::string head = "Run " + std::to_string(run.number) + ": lines " + std::to_string(run.first.line) + " to " +
                           std::to_string(run.last.line) + ", " + Time(run.first.time) + " to " +
                           Time(run.lastStamp) + " (" + Seconds(run.clock) + "), " +
                           Count(run.lines, "line", "lines");
        Put(out, head);
        if (!run.started) Put(out, "  its start is not in the log (no \"Start logging...\" line)");
        if (!problemsOnly) {
            for (const Instance& i : run.instances) InstanceReport(out, i);
            if (run.instancesDropped)
                Put(out, "  and " + Count(run.instancesDropped, "instance", "instances") + " more, not shown");
            if (run.instances.empty() && run.instancesDropped == 0) Put(out, "  no instance attached");

            if (run.diseqcCount) {
                Put(out, "  DiSEqC: " + Count(run.diseqcCount, "request", "requests") + ", " +
                             std::to_string(run.diseqcSent) + " sent, " + std::to_string(run.diseqcRefused) +
                             " refused" +
                             (run.diseqcNotSent ? ", " + std::to_string(run.diseqcNotSent) + " accepted, not sent" : "") +
                             " (the log holds no message bytes)");
                for (const Diseqc& d : run.diseqc) Put(out, "    " + At(d.at) + Who(run, d.instance) + DiseqcText(d));
                // The list holds the first kShown requests and the counter all of them: 27
                // requests give 20 lines and "and 7 more".
                if (run.diseqcCount > run.diseqc.size())
                    Put(out, "    and " + std::to_string(run.diseqcCount - run.diseqc.size()) + " more");
            }
            if (run.ciCount) {
                Put(out, "  CI: " + Count(run.ciCount, "switching", "switchings") +
                             " (the module's states, CA PMTs and the MMI are not traced)");
                for (const CiEvent& e : run.ci) Put(out, "    " + At(e.at) + Who(run, e.instance) + CiText(e));
                if (run.ciCount > run.ci.size()) Put(out, "    and " + std::to_string(run.ciCount - run.ci.size()) + " more");
            }
            if (run.polls) {
                Put(out, "  Remote: " + Count(run.polls, "poll", "polls") + ", " +
                             Count(run.readings, "reading", "readings") + ", " +
                             Count(run.commandsSent, "command sent", "commands sent") +
                             (run.failedReads ? ", " + Count(run.failedReads, "failed read", "failed reads") : ""));
                if (run.receiversMixed)
                    Put(out, "    several receivers were polled at once: the commands below may mix their keys");
                if (!run.commands.empty()) {
                    std::string counts;
                    for (const Command& c : run.commands)
                        counts += (counts.empty() ? "" : ", ") + std::string(c.name) +
                                  (c.count > 1 ? " x" + std::to_string(c.count) : "");
                    Put(out, "    commands: " + counts);
                    for (const auto& [commandName, at] : run.sequence) Put(out, "    " + At(at) + commandName);
                    if (run.commandsSent > run.sequence.size())
                        Put(out, "    and " + std::to_string(run.commandsSent - run.sequence.size()) + " more");
                }
                if (!run.outside.empty()) {
                    std::string keys;
                    for (const Outside& o : run.outside) {
                        char key[64];
                        std::snprintf(key, sizeof(key), "%04X %02X", o.address, o.command);
                        keys += (keys.empty() ? "" : ", ") + std::string(key) +
                                (o.count > 1 ? " x" + std::to_string(o.count) : "") + " (line " +
                                std::to_string(o.first.line) + ")";
                    }
                    if (run.outsideOther) keys += " and " + std::to_string(run.outsideOther) + " more";
                    Put(out, "    keys read that no key map lists, nothing sent: " + keys);
                }
            }
            if (run.unrecognised)
                Put(out, "  not recognised: " + Count(run.unrecognised, "line", "lines") + ": " +
                             run.unrecognisedLines.Lines());
        }
        // Enough as a test, since problems are dropped only once the list is full.
        if (run.problems.empty()) {
            Put(out, "  problems: none");
        } else {
            Put(out, "  problems: " + std::to_string(run.problems.size() + run.problemsDropped));
            std::vector<const Problem*> byLine;
            for (const Problem& p : run.problems) byLine.push_back(&p);
            // Problems are filed in the order in which they were noticed, and some point back to
            // an earlier line, such as an instance's attach. Sorting pointers leaves the const run
            // untouched, and the stable sort keeps problems of one line in the order found.
            std::stable_sort(byLine.begin(), byLine.end(),
                             [](const Problem* a, const Problem* b) { return a->at.line < b->at.line; });
            for (const Problem* p : byLine) Put(out, "    " + At(p->at) + p->text);
            if (run.problemsDropped) Put(out, "    and " + std::to_string(run.problemsDropped) + " more, not shown");
        }
    }
    return out;
}

}  // namespace logread
