// The log reader's own state, shared by its parts: what it keeps of each
// run (Runs.cpp: the runs, the damage, the operations begun and left;
// Detail.cpp: the detail lines, handed to the parts; Instances.cpp: each
// tuner's attach and destruction; Diseqc.cpp; Ci.cpp: the CI switchings,
// the module, the CA PMTs and the MMI; Remote.cpp) and the summary's words
// for it (Report.cpp). Not for the reader's users: they
// see LogReader.h. No Windows header here.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "LineScan.h"
#include "LogReader.h"
#include "TraceTexts.h"

namespace logread {

namespace t = texts;

// Bounds of what is kept: lists longer than these are counted, not kept
// (unless the reader is asked for everything).
inline constexpr size_t kShown = 20;         // entries of a list shown one by one
inline constexpr size_t kProblemsKept = 200; // problems of a run
inline constexpr size_t kRunsKept = 50;      // the last runs, in detail
inline constexpr size_t kInstancesKept = 32; // instances of a run
inline constexpr size_t kOpenKept = 64;      // operations begun and not yet left
inline constexpr size_t kDamageLines = 10;   // line numbers named for each kind of damage
inline constexpr size_t kCiNotesKept = 200;  // lines of the CI's story from the detail log, of a run

// An operation longer than this between two of its lines has hung there.
inline constexpr int64_t kGapMs = 2000;

inline constexpr int32_t kDayMs = 24 * 60 * 60 * 1000;

// A line's number holds its file's index above this many bits (the first
// file's lines are plain numbers).
inline constexpr int kFileShift = 48;
inline uint64_t LineInFile(uint64_t line) { return line & ((uint64_t{1} << kFileShift) - 1); }
inline size_t FileOf(uint64_t line) { return static_cast<size_t>(line >> kFileShift); }

// Operations that trace " +" and " -".
enum Op {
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

inline constexpr std::string_view kOpNames[] = {
    t::kFindFilterFriendlyName, t::kFindFilterWithFriendlyName, t::kFindCaptureFilter, t::kDoDiseqCommand,
    t::kEnableCi, t::kStartPolling, t::kStopPolling, t::kSelectAp, t::kUnSelectAp, t::kGetRemoteData,
    t::kConstructor, t::kDestructor, t::kRemoteBase,
};

inline bool StartsWith(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && SameBytes(s.data(), prefix.data(), prefix.size());
}

// A detail line's "result=0x...": true for an HRESULT of failure ("none",
// no call made, is none).
inline bool Failed(std::string_view result)
{
    // The top bit of the first of its eight digits.
    return result.size() == 10 && result[0] == '0' && result[1] == 'x' &&
           ((result[2] >= '8' && result[2] <= '9') || (result[2] >= 'A' && result[2] <= 'F'));
}

// Words of the summary.
std::string Time(int32_t ms);
std::string Seconds(int64_t ms);
std::string Count(uint64_t n, const char* one, const char* many);
// Text of the log in quotes, made safe to print.
std::string Quoted(std::string_view text);
void Put(std::string& out, const std::string& line);

// A line number and a time, the place of a thing in the log.
struct Place {
    uint64_t line = 0;
    int32_t time = -1;
};

// Line numbers of one kind of damage: the first few, and how many in all.
struct Damage {
    uint64_t count = 0;
    uint64_t lines[kDamageLines] = {};

    void Add(uint64_t line)
    {
        if (count < kDamageLines) lines[count] = line;
        ++count;
    }
};

struct Problem {
    Place at;
    std::string text;
    std::string_view meaning = {};  // what an error line of the plug-in means, in a line
};

enum class Route { kUnknown, kCapture, kTuner, kNone };

struct Instance {
    int id = 0;
    Place attached;
    std::string tunerName;
    bool tunerNameRead = false;
    bool tunerNameFailed = false;
    std::string captureName;
    bool captureNameSeen = false;
    int foundCapture = -1;  // a receiver component bears the capture filter's name
    int sameTuner = -1;     // a receiver component bears the tuner filter's name
    Route route = Route::kUnknown;
    std::string launchPath;
    bool z889Traced = false;
    int propertySet = -1;   // 0: the launch filter lacks the remote's property set
    std::string apAttach;   // what SelectAP did, when it is not one of the usual
    const char* apAttachUsual = nullptr, *apDetachUsual = nullptr;  // the usual, in words
    int polling = -1;       // 1: polling started
    bool startPollingOpen = false;
    int clearEntries = 0;
    bool foundLineSeen = false;
    bool complete = false;  // the constructor's traces have ended
    std::string failed;     // why its creation failed, when a detail line says
    // The detail lines of its AP type at attach and at detach, in its run's detailText.
    uint32_t apAttachDetail = 0, apAttachLength = 0, apDetachDetail = 0, apDetachLength = 0;

    Place destroying;       // its destruction began (the remote stopped)
    bool destroyingSeen = false;
    std::string apDetach;   // what UnSelectAP did, when it is not one of the usual
    Place destroyed;        // its destruction's CI switch-off
    bool destroyedSeen = false;

    bool z889 = false;      // the Z889: traced so, or its launch device path tells
    bool Z889() const { return z889; }
    bool Live() const { return !destroyedSeen && !destroyingSeen; }
};

enum class DiseqcOutcome { kOpen, kSent, kNotSent, kTooLong, kBadLength };

struct Diseqc {
    Place at;
    int instance = 0;
    int64_t repeat = 0, delay = 0, range = 0, type = 0, length = 0;
    bool haveLength = false;
    bool sendLine = false;
    // Its detail line ("diseqc sent ... bytes=..."), in its run's detailText.
    uint32_t detail = 0, detailLength = 0;
    DiseqcOutcome outcome = DiseqcOutcome::kOpen;
};

enum class CiOutcome { kOpen, kOn, kMissing, kUnchanged, kAlreadyCreated, kOff, kCreationFailed };

struct CiEvent {
    Place at;
    int instance = 0;
    bool enable = false;
    int wasEnabled = -1;
    bool launchSeen = false;
    std::string launchPath;
    bool byDestruction = false;
    std::string why;        // a detail line's reason, for a creation or a launch that failed
    CiOutcome outcome = CiOutcome::kOpen;
};

// A line of the CI's story from the detail lines: the module's states and
// texts, the CA PMTs handed over, the MMI screens as the host saw them.
struct CiNote {
    Place at;
    uint32_t offset = 0, length = 0;  // its detail line's text in the run's detailText
};

struct Command {
    const char* name = nullptr;
    uint64_t count = 0;
    Place first;
};

struct Outside {
    uint32_t address = 0, command = 0;
    uint64_t count = 0;
    Place first;
};

struct OpenOp {
    Op op = kOpNone;
    Place entered;
    Place last;
    int64_t lastClock = 0;
    bool gapReported = false;
};

// A count of things and where the first of them stands.
struct Tally {
    uint64_t count = 0;
    Place first;
    void Add(const Place& at)
    {
        if (count++ == 0) first = at;
    }
};

struct Run {
    uint64_t number = 0;
    Place first;
    Place last;
    uint64_t lines = 0;
    bool started = false;   // begins with the log's set-up lines
    bool continued = false; // the log was moved aside and goes on in the next file
    // How the run's lines end: at the next run's start, at the end of the
    // files, or inside a line cut by the next log's start.
    bool endsAtFileEnd = false;
    bool endsCut = false;
    int64_t clock = 0;      // milliseconds since the run's first line
    int32_t lastStamp = -1;

    uint64_t unrecognised = 0;
    Damage unrecognisedLines;

    std::vector<Instance> instances;
    uint64_t instancesDropped = 0;
    int attaching = -1;     // index of the instance whose constructor traces
    Tally failedCreations;  // destructions with no instance attached
    std::string pendingFailure;  // a detail line's reason for the creation that ends next

    std::vector<Diseqc> diseqc;  // the first kShown
    Diseqc currentDiseqc;
    bool diseqcOpen = false;
    uint64_t diseqcCount = 0, diseqcSent = 0, diseqcNotSent = 0, diseqcRefused = 0;
    bool diseqcBytesSeen = false;

    std::vector<CiEvent> ci;     // the first kShown
    CiEvent currentCi;
    bool ciOpen = false;
    uint64_t ciCount = 0;
    std::vector<CiNote> ciNotes; // the first kCiNotesKept, in order
    std::string detailText;      // their detail lines' texts, and those of other detail lines kept
    uint64_t moduleNotes = 0, pmtNotes = 0, mmiNotes = 0, ciNotesDropped = 0;
    uint64_t watchdogRepeats = 0;
    // CA PMTs handed over, by channel (program number).
    struct Channel {
        uint32_t program = 0;
        uint64_t handedOver = 0;
        Place first;
    };
    std::vector<Channel> channels;    // the first kShown
    uint64_t sectionsIgnored = 0;
    std::vector<std::pair<std::string, uint64_t>> ignoredBy;  // sections ignored, by reason

    uint64_t polls = 0, readings = 0, failedReads = 0, invalidReadings = 0, keysWithoutCommand = 0;
    uint32_t prevAddress = 0, prevCommand = 0, curAddress = 0, curCommand = 0;
    bool receiversMixed = false;
    std::vector<Command> commands;          // by name, in order of first use
    std::vector<std::pair<const char*, Place>> sequence;  // the first kShown commands in order
    uint64_t commandsSent = 0;
    std::vector<Outside> outside;
    uint64_t outsideOther = 0;
    Tally pollsWithoutZ889;  // polls of no Z889 attached in this run

    std::vector<OpenOp> open;

    std::vector<CiNote> debuggerMessages;  // messages once only for the debugger, the first kShown, in detailText
    uint64_t debuggerCount = 0;

    std::vector<Problem> problems;
    uint64_t problemsDropped = 0;
    std::vector<Problem> notes;  // what may be the log's cut rather than the plug-in's doing
};

// What a file of the history is, as far as its bytes tell.
struct File {
    std::string name;
    uint64_t bytes = 0;
    uint64_t lines = 0;
    unsigned char head[2] = {0, 0};  // its first two bytes, however they arrive
    enum class Encoding { kUnknown, kUtf8, kUtf16Le, kUtf16Be } encoding = Encoding::kUnknown;
    bool bom = false;
    bool cutLast = false;
    uint64_t cutLine = 0;
    bool readFailed = false;
    uint64_t readFailedAt = 0;
    uint64_t invalidUtf16 = 0;
    // UTF-16 decoding: an odd byte, a high surrogate waiting for its pair.
    int oddByte = -1;
    uint32_t highSurrogate = 0;

    // The encoding a file's first two bytes tell.
    static Encoding EncodingOf(unsigned char b0, unsigned char b1)
    {
        return b0 == 0xFF && b1 == 0xFE ? Encoding::kUtf16Le : b0 == 0xFE && b1 == 0xFF ? Encoding::kUtf16Be : Encoding::kUtf8;
    }
};

struct LogReader::State {
    Options options;
    size_t runsKept = kRunsKept, problemsKept = kProblemsKept, shown = kShown, ciNotesKept = kCiNotesKept;
    LineSplitter splitter;
    std::vector<File> files;
    size_t file = 0;           // the one being read
    size_t startFile = 0;      // the one it began reading in
    uint64_t lineBase = 0;     // its index, as line numbers carry it
    std::string decoded;       // a piece of a UTF-16 file, as UTF-8
    uint64_t lines = 0;        // of all files
    uint64_t stamped = 0;      // lines with a time stamp
    bool finished = false;
    Damage lf, invalidUtf8, noStamp, tooLong, joined, cutInside;
    uint64_t unrecognised = 0;

    std::deque<Run> runs;
    Run* current = nullptr;  // runs.back()
    uint64_t runCount = 0;
    uint64_t runsDropped = 0, linesDropped = 0;
    uint64_t problems = 0;          // of every run, kept or not
    uint64_t problemsNotKept = 0;   // of them, in runs not kept or past a run's bound
    uint64_t firstDroppedRun = 0, lastDroppedRun = 0;
    bool fileStart = false;         // the next line is the first of a file after the first
    int32_t lastFileStamp = -1;     // the last time stamp of the file before

    // The empty line waits for the next one: with "Start logging..." behind
    // it, it opens a run.
    bool pendingEmpty = false;
    Place pendingPlace;

    // The "hh:mm:ss" of the last time stamp, as it stands and as read.
    uint64_t lastSeconds = 0;
    int32_t lastSecondsValue = -1;
    // The last reading of the remote, as it stands and as read.
    char lastReading[48] = {};
    size_t lastReadingSize = 0;
    uint64_t lastAddress = 0, lastCommand = 0;

    explicit State(Options o);
    // Reading a file from its middle, at a line's start: the file's index
    // and its lines before.
    void StartAt(size_t index, uint64_t linesBefore);
    void NextFile();
    void ReadFailed(uint64_t offset);
    void Finish();
    // The state of the bytes that follow this one's (begun with StartAt at
    // another log's start, and finished), taken in as if read by this one.
    void Merge(State& later);
    void FeedFile(const char* data, size_t size);
    void DecodeUtf16(const char* data, size_t size);
    void EndFile();
    void Split(const char* data, size_t size);

    void OnLine(const Line& line);
    void Stamped(const Line& line, std::string_view bytes);
    void Text(const Place& at, std::string_view text);
    Run& CurrentRun(const Place& at);
    void NewRun(const Place& at, bool started);
    void EndRun(Run& run);
    void Drop(const Run& run);
    void DroppedNumbers(uint64_t first, uint64_t last);
    void Advance(Run& run, int32_t stamp);
    bool Kept(const Run& run) const;

    // The parts of a line.
    void Standalone(Run& run, const Place& at, std::string_view text);
    void Operation(Run& run, const Place& at, Op op, std::string_view message);
    bool AttachOperation(Run& run, const Place& at, Op op, std::string_view message);
    void DiseqcOperation(Run& run, const Place& at, std::string_view message);
    void CiOperation(Run& run, const Place& at, std::string_view message);
    void Poll(Run& run, const Place& at, std::string_view message);
    bool Reading(Run& run, const Place& at, std::string_view text);
    void Unknown(Run& run, const Place& at, Op op, std::string_view message);
    // The detail lines: "[detail] " and what follows it.
    void Detail(Run& run, const Place& at, std::string_view text);
    bool DiseqcDetail(Run& run, const Place& at, std::string_view raw);
    bool CiDetail(Run& run, const Place& at, const DetailLine& d, std::string_view raw);
    bool PmtDetail(Run& run, const Place& at, const DetailLine& d, std::string_view raw);
    bool PmtSentDetail(Run& run, const Place& at, std::string_view raw);
    void CountPmt(Run& run, const Place& at, uint32_t program);
    bool MmiDetail(Run& run, const Place& at, std::string_view raw);
    bool CiLaunchDetail(Run& run, const Place& at, std::string_view raw);
    static std::string NoteText(std::string_view raw);
    bool RemoteDetail(Run& run, const Place& at, std::string_view raw);
    bool AttachDetail(Run& run, const Place& at, const DetailLine& d);
    bool ApTypeDetail(Run& run, std::string_view raw);

    // Begun and left operations, and the gaps inside them.
    void Enter(Run& run, const Place& at, Op op);
    void Touch(Run& run, const Place& at, Op op);
    void Leave(Run& run, const Place& at, Op op, bool early);
    void CheckGap(Run& run, const Place& at, OpenOp& o)
    {
        // From the operation's line before, not from its start.
        const int64_t gap = run.clock - o.lastClock;
        if (gap > kGapMs && !o.gapReported) [[unlikely]]
            ReportGap(run, at, o, gap);
        o.last = at;
        o.lastClock = run.clock;
    }
    void ReportGap(Run& run, const Place& at, OpenOp& o, int64_t gap);
    // The damage a line may show: a byte-order mark, no line end or no CR,
    // its length, its UTF-8. Returns its bytes less the mark.
    std::string_view LineDamage(const Line& line);

    void AddProblem(Run& run, const Place& at, std::string text, std::string_view meaning = {});
    void AddNote(Run& run, const Place& at, std::string text);
    void AddCiNote(Run& run, const Place& at, uint64_t& kind, std::string_view raw);
    // A quoted value of a detail line as the summary shows it.
    static std::string Value(const DetailField* f);
    Instance* Attaching(Run& run, const Place& at);
    Instance* StartAttach(Run& run, const Place& at);
    void CompleteAttach(Run& run, const Place& at);
    int LiveInstance(Run& run, bool z889Only);
    bool Z889Attached(const Run& run) const;
    void EndDiseqc(Run& run, DiseqcOutcome outcome);
    void EndCi(Run& run, CiOutcome outcome);
    void SendKey(Run& run, const Place& at);
    void EndRunInstances(Run& run);
    // A destruction with no instance attached: the creation failed.
    bool CreationFailed(Run& run, const Place& at, CiEvent& e);

    // The summary's parts.
    std::string LineText(uint64_t line) const;
    std::string At(const Place& p) const;
    std::string Lines(const Damage& d) const;
    std::string Who(const Run& run, int instance) const;
    void InstanceReport(std::string& out, const Run& run, const Instance& i) const;
    void DiseqcReport(std::string& out, const Run& run) const;
    // Keeps a detail line's text with its run; its place there.
    static uint32_t Keep(Run& run, std::string_view raw);
    void CiReport(std::string& out, const Run& run) const;
    void RemoteReport(std::string& out, const Run& run) const;
    void RunReport(std::string& out, const Run& run, bool problemsOnly) const;
};

// What an error or warning line of the plug-in means, in a line for a
// support desk; empty when there is nothing to add to its text.
std::string_view Meaning(std::string_view message);

}  // namespace logread
