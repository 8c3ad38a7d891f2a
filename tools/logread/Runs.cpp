// The runs and the damage: the files' bytes cut into lines (UTF-16 decoded
// first), each line's damage, its time stamp, the runs it opens or belongs
// to, the operations begun and left and the gaps inside them; then each
// line handed to the part that reads it.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "Reader.h"

namespace logread {

namespace {

// The operation whose name, then a blank, begins the text. No name holds a
// blank: the byte behind each name tells most of them apart before their
// bytes are compared, with no search for the blank.
Op FindOp(std::string_view text)
{
    for (size_t i = 0; i < std::size(kOpNames); ++i) {
        const size_t n = kOpNames[i].size();
        if (text.size() > n && text[n] == ' ' && SameBytes(text.data(), kOpNames[i].data(), n))
            return static_cast<Op>(i);
    }
    return kOpNone;
}

constexpr std::string_view kBom = "\xEF\xBB\xBF";

void PutUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string Time(int32_t ms)
{
    if (ms < 0) return "--:--:--.---";
    char text[16];
    std::snprintf(text, sizeof(text), "%02d:%02d:%02d.%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return text;
}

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

std::string Count(uint64_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Quoted(std::string_view text) { return "\"" + Printable(text) + "\""; }

void Put(std::string& out, const std::string& line) { out += line + "\n"; }

LogReader::State::State(Options o) : options(std::move(o))
{
    if (options.files.empty()) options.files.push_back("log");
    if (options.all) runsKept = problemsKept = shown = ciNotesKept = SIZE_MAX;
    files.resize(1);
    files[0].name = options.files[0];
}

void LogReader::State::StartAt(size_t index, uint64_t linesBefore)
{
    startFile = file = index;
    files.resize(index + 1);
    for (size_t i = 1; i <= index; ++i) files[i].name = i < options.files.size() ? options.files[i] : "log";
    files[index].encoding = File::Encoding::kUtf8;
    lineBase = static_cast<uint64_t>(index) << kFileShift;
    splitter = LineSplitter(linesBefore);
}

void LogReader::State::NextFile()
{
    if (finished) return;
    EndFile();
    files.emplace_back();
    file = files.size() - 1;
    files.back().name = file < options.files.size() ? options.files[file] : "log";
    lineBase = static_cast<uint64_t>(file) << kFileShift;
    splitter = LineSplitter();
    fileStart = true;
}

void LogReader::State::ReadFailed(uint64_t offset)
{
    if (finished) return;
    files[file].readFailed = true;
    files[file].readFailedAt = offset;
}

void LogReader::State::Finish()
{
    if (finished) return;
    EndFile();
    if (!runs.empty()) EndRun(runs.back());
    finished = true;
}

void LogReader::State::Split(const char* data, size_t size)
{
    splitter.Feed(data, size, [this](const Line& line) { OnLine(line); });
}

void LogReader::State::FeedFile(const char* data, size_t size)
{
    File& f = files[file];
    if (f.encoding == File::Encoding::kUnknown) {
        // The first two bytes tell UTF-16's byte-order mark; they may come
        // in two pieces.
        const size_t before = static_cast<size_t>(f.bytes);
        const size_t take = std::min<size_t>(2 - before, size);
        std::memcpy(f.head + before, data, take);
        f.bytes += size;
        if (before + take < 2) return;
        f.encoding = File::EncodingOf(f.head[0], f.head[1]);
        if (f.encoding != File::Encoding::kUtf8) {
            DecodeUtf16(data + take, size - take);  // the mark itself is no text
            return;
        }
        if (before > 0) Split(reinterpret_cast<const char*>(f.head), before);
        Split(data, size);
        return;
    }
    f.bytes += size;
    if (f.encoding == File::Encoding::kUtf8)
        Split(data, size);
    else
        DecodeUtf16(data, size);
}

void LogReader::State::DecodeUtf16(const char* data, size_t size)
{
    File& f = files[file];
    const bool little = f.encoding == File::Encoding::kUtf16Le;
    decoded.clear();
    for (size_t i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        if (f.oddByte < 0) {
            f.oddByte = b;
            continue;
        }
        const uint32_t unit = little ? (static_cast<uint32_t>(b) << 8 | static_cast<uint32_t>(f.oddByte))
                                     : (static_cast<uint32_t>(f.oddByte) << 8 | b);
        f.oddByte = -1;
        if (f.highSurrogate != 0) {
            const uint32_t high = f.highSurrogate;
            f.highSurrogate = 0;
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                PutUtf8(decoded, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
                continue;
            }
            ++f.invalidUtf16;
            PutUtf8(decoded, 0xFFFD);
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            f.highSurrogate = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            ++f.invalidUtf16;
            PutUtf8(decoded, 0xFFFD);
        } else {
            PutUtf8(decoded, unit);
        }
    }
    Split(decoded.data(), decoded.size());
}

void LogReader::State::EndFile()
{
    File& f = files[file];
    if (f.encoding == File::Encoding::kUnknown) {
        f.encoding = File::Encoding::kUtf8;
        Split(reinterpret_cast<const char*>(f.head), static_cast<size_t>(f.bytes));
    } else if (f.encoding != File::Encoding::kUtf8 && (f.oddByte >= 0 || f.highSurrogate != 0)) {
        ++f.invalidUtf16;
        f.oddByte = -1;
        f.highSurrogate = 0;
        decoded.clear();
        PutUtf8(decoded, 0xFFFD);
        Split(decoded.data(), decoded.size());
    }
    splitter.Finish([this](const Line& line) { OnLine(line); });
    if (pendingEmpty) {
        pendingEmpty = false;
        Run& run = CurrentRun(pendingPlace);
        ++run.lines;
    }
    if (current != nullptr) {
        current->endsAtFileEnd = true;
        lastFileStamp = current->lastStamp;
    }
}

void LogReader::State::OnLine(const Line& line)
{
    ++lines;
    files[file].lines = line.number;
    std::string_view bytes = line.bytes;
    // Most lines are whole, ended by CR LF, short and ASCII: one test for them.
    if (!(line.ascii && line.crlf && line.ended) || line.number == 1 || line.length > kMaxLineBytes) [[unlikely]] {
        bytes = LineDamage(line);
        // Another log begins inside this line: the line before it was cut
        // there, and the rest is the other log's first line.
        if (const size_t inside = line.ascii ? std::string_view::npos : bytes.find(kBom);
            inside != std::string_view::npos) {
            // The cut part is counted with its run, not read: its text is not whole.
            cutInside.Add(lineBase | line.number);
            joined.Add(lineBase | line.number);
            if (pendingEmpty) {
                pendingEmpty = false;
                ++CurrentRun(pendingPlace).lines;
            }
            Run& run = CurrentRun(Place{lineBase | line.number, -1});
            ++run.lines;
            run.last.line = lineBase | line.number;
            run.endsCut = true;
            bytes.remove_prefix(inside + kBom.size());
        }
    }
    Stamped(line, bytes);
}

void LogReader::State::Stamped(const Line& line, std::string_view bytes)
{
    // Most lines fall in the second of the line before: its "hh:mm:ss" read
    // then serves again, and only the milliseconds are read.
    int32_t stamp = -1;
    uint64_t seconds = 0;
    if (bytes.size() >= kStampLength) std::memcpy(&seconds, bytes.data(), 8);
    if (lastSecondsValue >= 0 && seconds == lastSeconds) {
        stamp = ReadMilliseconds(bytes.data());
        if (stamp >= 0) stamp += lastSecondsValue;
    } else {
        stamp = ReadTimeStamp(bytes);
        if (stamp >= 0) {
            lastSeconds = seconds;
            lastSecondsValue = stamp - stamp % 1000;
        }
    }
    const Place at{lineBase | line.number, stamp};
    if (stamp < 0) {
        // Not a line of the plug-in: junk, or a line whose start was lost.
        noStamp.Add(at.line);
        if (pendingEmpty) {
            pendingEmpty = false;
            ++CurrentRun(pendingPlace).lines;
        }
        Run& run = CurrentRun(at);
        ++run.lines;
        run.last.line = at.line;
        fileStart = false;
        return;
    }
    ++stamped;
    const std::string_view text(bytes.data() + kStampLength, bytes.size() - kStampLength);
    if (text.empty()) {
        if (pendingEmpty) ++CurrentRun(pendingPlace).lines;  // two empty lines in a row
        pendingEmpty = true;
        pendingPlace = at;
        return;
    }
    if (Same(text, t::kStartLogging)) {
        // A run begins: at the empty line just before, if there is one.
        const bool withEmpty = pendingEmpty && pendingPlace.line + 1 == at.line;
        if (pendingEmpty && !withEmpty) ++CurrentRun(pendingPlace).lines;
        pendingEmpty = false;
        // A file after the first that begins within moments of the last
        // line before it: the log was moved aside at its size limit and
        // started afresh, and the run goes on.
        if (fileStart && current != nullptr && current->lastStamp >= 0) {
            int32_t delta = stamp - lastFileStamp;
            if (delta < -kDayMs / 2) delta += kDayMs;
            if (delta >= 0 && delta <= kGapMs) {
                fileStart = false;
                Run& run = *current;
                run.continued = true;
                run.endsAtFileEnd = false;
                run.lines += withEmpty ? 2 : 1;
                Advance(run, stamp);
                run.last = at;
                return;
            }
        }
        fileStart = false;
        NewRun(withEmpty ? pendingPlace : at, true);
        Run& run = runs.back();
        if (withEmpty) {
            ++run.lines;
            Advance(run, pendingPlace.time);
        }
        ++run.lines;
        Advance(run, stamp);
        run.last = at;
        return;
    }
    fileStart = false;
    if (pendingEmpty) {
        pendingEmpty = false;
        Run& run = CurrentRun(pendingPlace);
        ++run.lines;
        Advance(run, pendingPlace.time);
        run.last = pendingPlace;
    }
    Text(at, text);
}

std::string_view LogReader::State::LineDamage(const Line& line)
{
    std::string_view bytes = line.bytes;
    if (StartsWith(bytes, kBom)) {
        bytes.remove_prefix(kBom.size());
        if (line.number == 1) {
            files[file].bom = true;
        } else {
            // Another log's start: a log appended to this one.
            joined.Add(lineBase | line.number);
            if (current != nullptr) current->endsAtFileEnd = true;
        }
    }
    const uint64_t number = lineBase | line.number;
    if (!line.ended) {
        files[file].cutLast = true;
        files[file].cutLine = number;
        if (current != nullptr) current->endsCut = true;
    } else if (!line.crlf) {
        lf.Add(number);
    }
    if (line.length > kMaxLineBytes) tooLong.Add(number);
    if (!line.ascii && FindInvalidUtf8(bytes) != std::string_view::npos) invalidUtf8.Add(number);
    return bytes;
}

Run& LogReader::State::CurrentRun(const Place& at)
{
    if (current == nullptr) NewRun(at, false);
    return *current;
}

bool LogReader::State::Kept(const Run& run) const { return options.run == 0 || run.number == options.run; }

void LogReader::State::NewRun(const Place& at, bool started)
{
    if (!runs.empty()) EndRun(runs.back());
    if (!runs.empty() && !Kept(runs.back())) {
        Drop(runs.back());
        runs.pop_back();
    }

    // The storage of a run dropped serves the next one, made in its place.
    const auto reuse = [](Run& next, Run& old) {
        const auto take = [](auto& to, auto& from) {
            from.clear();
            to.swap(from);
        };
        take(next.instances, old.instances);
        take(next.diseqc, old.diseqc);
        take(next.ci, old.ci);
        take(next.ciNotes, old.ciNotes);
        take(next.detailText, old.detailText);
        take(next.problems, old.problems);
        take(next.open, old.open);
        take(next.notes, old.notes);
        take(next.debuggerMessages, old.debuggerMessages);
        take(next.commands, old.commands);
        take(next.sequence, old.sequence);
        take(next.outside, old.outside);
        take(next.channels, old.channels);
    };
    const bool full = runs.size() >= runsKept;
    if (full) Drop(runs.front());
    runs.emplace_back();
    if (full) {
        reuse(runs.back(), runs.front());
        runs.pop_front();
    }
    Run& run = runs.back();
    current = &run;  // a deque keeps its elements in place as it grows
    run.number = ++runCount;
    run.first = at;
    run.last = at;
    run.started = started;
}

void LogReader::State::Drop(const Run& run)
{
    // What is not kept is counted: its lines and its problems.
    ++runsDropped;
    linesDropped += run.lines;
    problemsNotKept += run.problems.size();
    DroppedNumbers(run.number, run.number);
}

void LogReader::State::DroppedNumbers(uint64_t first, uint64_t last)
{
    // The runs dropped, first and last, whatever the order they are dropped in.
    firstDroppedRun = firstDroppedRun == 0 ? first : std::min(firstDroppedRun, first);
    lastDroppedRun = std::max(lastDroppedRun, last);
}

void LogReader::State::Merge(State& later)
{
    // The file that this one ended in goes on in `later`, and the files
    // after it are `later`'s alone.
    for (size_t i = later.startFile; i < later.files.size(); ++i) {
        File& from = later.files[i];
        if (i >= files.size()) {
            files.push_back(std::move(from));
            continue;
        }
        File& to = files[i];
        to.bytes += from.bytes;
        to.lines = std::max(to.lines, from.lines);
        to.bom = to.bom || from.bom;
        if (from.cutLast) to.cutLast = true, to.cutLine = from.cutLine;
        if (from.readFailed) to.readFailed = true, to.readFailedAt = from.readFailedAt;
        to.invalidUtf16 += from.invalidUtf16;
    }
    file = later.file;
    lineBase = later.lineBase;
    lines += later.lines;
    stamped += later.stamped;
    unrecognised += later.unrecognised;
    for (auto [to, from] : {std::pair{&lf, &later.lf}, {&invalidUtf8, &later.invalidUtf8}, {&noStamp, &later.noStamp},
                            {&tooLong, &later.tooLong}, {&joined, &later.joined}, {&cutInside, &later.cutInside}}) {
        for (uint64_t i = 0; i < from->count && i < kDamageLines; ++i) to->Add(from->lines[i]);
        if (from->count > kDamageLines) to->count += from->count - kDamageLines;
    }

    // Its runs go on from this one's last number; those that this one
    // drops for them are counted as any run dropped.
    const uint64_t base = runCount;
    runsDropped += later.runsDropped;
    linesDropped += later.linesDropped;
    problemsNotKept += later.problemsNotKept;
    problems += later.problems;
    if (later.firstDroppedRun != 0) DroppedNumbers(later.firstDroppedRun + base, later.lastDroppedRun + base);
    for (Run& run : later.runs) {
        run.number += base;
        if (runs.size() >= runsKept) {
            Drop(runs.front());
            runs.pop_front();
        }
        runs.push_back(std::move(run));
    }
    later.runs.clear();
    runCount += later.runCount;
    current = runs.empty() ? nullptr : &runs.back();
    fileStart = later.fileStart;
    lastFileStamp = later.lastFileStamp;
    finished = later.finished;
}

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

void LogReader::State::Text(const Place& at, std::string_view text)
{
    Run& run = CurrentRun(at);
    ++run.lines;
    Advance(run, at.time);
    run.last = at;

    // The remote's polls make most of a Z889's log: their lines first.
    constexpr size_t kPoll = t::kGetRemoteData.size();
    if (text.size() > kPoll && text[kPoll] == ' ' && SameBytes(text.data(), t::kGetRemoteData.data(), kPoll)) {
        Poll(run, at, std::string_view(text.data() + kPoll, text.size() - kPoll));
        return;
    }
    // Then the readings, which stand alone, and the detail lines.
    if (text[0] == '[') {
        constexpr size_t kPrefix = t::kDetailPrefix.size();
        if (text.size() >= kPrefix && SameBytes(text.data(), t::kDetailPrefix.data(), kPrefix)) {
            Detail(run, at, text.substr(kPrefix));
            return;
        }
        if (!Reading(run, at, text)) Standalone(run, at, text);
        return;
    }
    const Op op = FindOp(text);
    if (op != kOpNone)
        Operation(run, at, op, text.substr(kOpNames[op].size()));
    else
        Standalone(run, at, text);
}

void LogReader::State::AddProblem(Run& run, const Place& at, std::string text, std::string_view meaning)
{
    ++problems;
    if (run.problems.size() >= problemsKept) {
        ++run.problemsDropped;
        ++problemsNotKept;
        return;
    }
    run.problems.push_back({at, std::move(text), meaning});
}

void LogReader::State::AddNote(Run& run, const Place& at, std::string text)
{
    if (run.notes.size() < shown) run.notes.push_back({at, std::move(text)});
}

// --- operations begun and left ---

void LogReader::State::ReportGap(Run& run, const Place& at, OpenOp& o, int64_t gap)
{
    o.gapReported = true;
    AddProblem(run, at,
               "a gap of " + Seconds(gap) + " inside " + std::string(kOpNames[o.op]) + ": nothing of it from line " +
                   LineText(o.last.line) + " (" + Time(o.last.time) + ") to this line; it began at line " +
                   LineText(o.entered.line));
}

void LogReader::State::Enter(Run& run, const Place& at, Op op)
{
    // The remote's polls of several receivers may overlap; any other
    // operation begun again has returned without its " -" before.
    if (op != kOpGetRemoteData) {
        for (size_t i = run.open.size(); i-- > 0;) {
            if (run.open[i].op == op) {
                run.open.erase(run.open.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
    }
    if (run.open.size() >= kOpenKept) run.open.erase(run.open.begin());
    run.open.push_back({op, at, at, run.clock, false});
}

void LogReader::State::Touch(Run& run, const Place& at, Op op)
{
    for (size_t i = run.open.size(); i-- > 0;) {
        if (run.open[i].op == op) {
            CheckGap(run, at, run.open[i]);
            return;
        }
    }
}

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

// --- the operations' lines, handed to their parts ---

void LogReader::State::Operation(Run& run, const Place& at, Op op, std::string_view message)
{
    if (op == kOpGetRemoteData) {
        Poll(run, at, message);
        return;
    }
    if (op < kOpCount) {
        if (Same(message, t::kEnter)) {
            Enter(run, at, op);
        } else if (Same(message, t::kLeave)) {
            Leave(run, at, op, false);
        } else if (!(op == kOpEnableCi && StartsWith(message, " +"))) {
            Touch(run, at, op);
        }
    }
    if (op == kOpDoDiseqCommand) {
        DiseqcOperation(run, at, message);
        return;
    }
    if (op == kOpEnableCi) {
        CiOperation(run, at, message);
        return;
    }
    if (!AttachOperation(run, at, op, message)) Unknown(run, at, op, message);
}

// A message behind an operation's name that none of its texts matched.
void LogReader::State::Unknown(Run& run, const Place& at, Op op, std::string_view message)
{
    if (StartsWith(message, " Error: ") || StartsWith(message, " Warning: ")) {
        AddProblem(run, at, std::string(kOpNames[op]) + ": " + Quoted(message.substr(1)), Meaning(message.substr(1)));
        return;
    }
    ++run.unrecognised;
    ++unrecognised;
    run.unrecognisedLines.Add(at.line);
}

void LogReader::State::EndRun(Run& run)
{
    if (run.attaching >= 0) CompleteAttach(run, run.last);
    EndDiseqc(run, DiseqcOutcome::kOpen);
    EndCi(run, CiOutcome::kOpen);
    // Where the log itself ends inside the run, what is left open may be
    // the cut's doing, not the plug-in's.
    const bool cut = run.endsCut;
    for (OpenOp& o : run.open) {
        const int64_t left = run.clock - o.lastClock;
        if (cut) {
            AddNote(run, o.last,
                    std::string(kOpNames[o.op]) + " begun at line " + LineText(o.entered.line) +
                        " has no end in the log: the log is cut before it");
        } else if (left > kGapMs) {
            AddProblem(run, o.last,
                       std::string(kOpNames[o.op]) + " begun at line " + LineText(o.entered.line) +
                           " never returned: no line of it in the " + Seconds(left) + " until the run ends");
        }
    }
    run.open.clear();
    if (run.pollsWithoutZ889.count)
        AddProblem(run, run.pollsWithoutZ889.first,
                   Count(run.pollsWithoutZ889.count, "poll", "polls") +
                       " of a remote with no Z889 attached in this run: these lines are not this host's (two "
                       "hosts, or two runs of a trial host, writing one log folder?)");
    EndRunInstances(run);
}

std::string LogReader::State::LineText(uint64_t line) const
{
    if (files.size() < 2 && options.files.size() < 2) return std::to_string(line);
    return std::to_string(FileOf(line) + 1) + ":" + std::to_string(LineInFile(line));
}

std::string LogReader::State::At(const Place& p) const
{
    std::string n = LineText(p.line);
    if (n.size() < 6) n.insert(0, 6 - n.size(), ' ');
    return "line " + n + "  " + Time(p.time) + "  ";
}

std::string LogReader::State::Lines(const Damage& d) const
{
    std::string s;
    for (uint64_t i = 0; i < d.count && i < kDamageLines; ++i) s += (i ? ", " : "") + LineText(d.lines[i]);
    if (d.count > kDamageLines) s += " and " + std::to_string(d.count - kDamageLines) + " more";
    return s;
}

}  // namespace logread
