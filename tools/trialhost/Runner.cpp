/*
 * Carries out a scenario's steps one at a time on the plug-in's instance and checks what they
 * caused. RunStep is the way in for a step: it hands an `expect` to Check, which compares it with
 * the journal or the last result, and the rest to Do. The Report methods feed the journal from the
 * simulated tuner's lists of calls and writes, each starting at the count it has already told; the
 * host is built on the same journal. Since an action first skips what is still unread there, the
 * order of the calls in RunStep matters. The Recorder keeps a place of its own in the journal.
 */
#include "Runner.h"

#include <cstdio>
#include <cstring>

#include "ConsoleOutput.h"
#include "DiseqcText.h"
#include "Interruption.h"
#include "base/UniqueHandle.h"
#include "remote/RemoteKeys.h"

namespace trialhost {

namespace {

// The limit for expectations that wait for something to come; `expect nothing` brings its own time
// and `expect result` does not wait. Check divides it by 1000 for its message, so a part of a
// second would not be told.
constexpr DWORD kExpectTimeoutMs = 5000;
// How long a recorded `expect nothing` watches behind an action that gave nothing.
constexpr int kRecordedNothingMs = 500;

// Pads to four digits, so 0x100 reads "0x0100". The buffer has room for five digits and the
// terminator; snprintf would cut a longer value.
std::string Hex16(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof(text), "0x%04X", value);
    return text;
}

std::string Pointer(const void* p)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%p", p);
    return text;
}

// The text behind `marker` in the first line that holds it.
std::optional<std::string> After(const std::vector<std::string>& lines, const std::string& marker)
{
    // The first match wins, even if later lines hold the marker too. A marker at the very end of
    // its line gives an empty text, which Holds still counts as found.
    for (const std::string& line : lines) {
        const size_t at = line.find(marker);
        if (at != std::string::npos) return line.substr(at + marker.size());
    }
    return std::nullopt;
}

bool Holds(const std::vector<std::string>& lines, const std::string& marker)
{
    return After(lines, marker).has_value();
}

}  // namespace

// Asks for the size without opening the file. A file that is missing gives 0 just as an empty one
// does, so a caller that takes the size as a starting place then reads from the beginning.
size_t FileSize(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<size_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::vector<std::string> LogLines(const std::wstring& path, size_t from)
{
    std::vector<std::string> lines;
    // All three kinds of sharing are granted because the plug-in may have the log open for writing
    // at this moment; without FILE_SHARE_WRITE the open would then fail and the log would look
    // empty.
    const UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE) return lines;
    std::string bytes;
    LARGE_INTEGER start;
    start.QuadPart = static_cast<LONGLONG>(from);
    // A place behind the file's end is no error for SetFilePointerEx: the first read then gives 0
    // bytes and the result has no lines.
    if (SetFilePointerEx(file.Get(), start, nullptr, FILE_BEGIN)) {
        char chunk[65536];
        DWORD read = 0;
        while (ReadFile(file.Get(), chunk, sizeof(chunk), &read, nullptr) && read != 0) bytes.append(chunk, read);
    }
    constexpr size_t kStamp = 15;  // "hh:mm:ss.mmm - "
    // The UTF-8 byte-order mark can only stand at the file's start, so this matters when reading
    // from 0. Left in, it would shift the first line's time stamp by three bytes.
    size_t at = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (at < bytes.size()) {
        size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) end = bytes.size();
        const std::string line = bytes.substr(at, end - at);
        // The cut goes by length alone and does not look for a stamp: a line of 15 characters or
        // more loses its first 15, a shorter one is kept whole.
        lines.push_back(line.size() >= kStamp ? line.substr(kStamp) : line);
        // Steps over the CR LF. Behind a last line without one, `at` lands two past the end, which
        // also ends the loop.
        at = end + 2;
    }
    return lines;
}

LogMark MarkLog(const std::wstring& path)
{
    // A log that does not exist yet gives size 0 and an empty head, which ThisRunStart reads as
    // "this run's part begins at 0".
    LogMark mark;
    mark.size = FileSize(path);
    const UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE) return mark;
    char head[64];
    DWORD read = 0;
    if (ReadFile(file.Get(), head, sizeof(head), &read, nullptr)) mark.head.assign(head, read);
    return mark;
}

size_t ThisRunStart(const std::wstring& path, const LogMark& mark)
{
    if (mark.size == 0) return 0;
    // Started afresh, its first line (with its time) is another.
    const LogMark now = MarkLog(path);
    // With a mark of 900 bytes, a log now of 1400 bytes with the same head gives 900, so only the
    // 500 new bytes are this run's. With another head, or with only 300 bytes now, it was started
    // afresh and the answer is 0.
    return now.size >= mark.size && now.head == mark.head ? mark.size : 0;
}

void Recorder::Write(const std::string& line)
{
    // Each line is flushed at once, so what was recorded is out of the buffer even if the plug-in
    // brings the process down in the next step. m_failed is never cleared again: one failed write
    // marks the whole recording.
    if (std::fputs(line.c_str(), m_file) < 0 || std::fputc('\n', m_file) < 0 || std::fflush(m_file) != 0)
        m_failed = true;
}

void Recorder::WriteCame(Journal& journal)
{
    if (m_result) Write(std::string("expect result ") + (*m_result ? "true" : "false"));
    m_result.reset();
    // m_seen is moved to the journal's last entry below, so that the next call begins behind what
    // is written here. It is separate from what Check has read.
    const std::vector<Observation> came = journal.Since(m_seen);
    for (const Observation& seen : came) Write("expect " + Describe(seen));
    // An action that gave nothing (a refused message, a key that sends no
    // command) is checked to give nothing again.
    if (came.empty() && m_afterAction) Write("expect nothing " + std::to_string(kRecordedNothingMs));
    m_afterAction = false;
    m_seen = journal.Last();
}

void Recorder::Before(const Step& step, Journal& journal)
{
    // Nothing is written and m_afterAction stays as it is, so an `expect` typed in the session
    // does not part an action from what came of it.
    if (step.verb == Verb::Expect) return;
    // What came while waiting belongs to the action before the wait.
    if (step.verb != Verb::Wait) WriteCame(journal);
    Write(step.source);
    if (step.verb != Verb::Wait) m_afterAction = true;
}

void Recorder::End(Journal& journal, const std::string& note)
{
    // What an action brought is otherwise written only when the next one begins; without this call
    // the last action's results would be missing from the file.
    WriteCame(journal);
    if (!note.empty()) Write("# " + note);
}

// The console, the plug-in and the tuner are held by reference and must outlive the runner. m_host
// is given m_journal here, so the journal has to stay declared before the host in the class.
Runner::Runner(Console& console, const Plugin& plugin, SimulatedTuner& tuner, std::wstring iniPath,
               std::wstring logPath, LogMark logMark)
    : m_console(console),
      m_plugin(plugin),
      m_tuner(tuner),
      m_iniPath(std::move(iniPath)),
      m_logPath(std::move(logPath)),
      m_logMark(std::move(logMark)),
      m_host(console, m_journal)
{
    m_host.SetPluginModule(plugin.module);
    // Between actions, what the plug-in's threads ask of the CI component
    // is told as it comes.
    m_console.SetIdleWork([this] { ReportCiCalls(); });
    // Of the threads that call in, the simulated CI component has one; the
    // others are the plug-in's (its poll thread, its CI watchdog).
    m_console.SetThreadNamer([&ci = m_tuner.Ci()](DWORD thread) {
        return std::string(thread == ci.DeliveryThreadId() ? "the CI component's thread" : "the plug-in's thread");
    });
}

// Detach comes first, while the idle work and the thread namer are still in place for what the
// destruction brings. Both are then taken away because the console lives on and they refer to this
// runner and to its tuner's CI component.
Runner::~Runner()
{
    Detach();
    m_console.SetIdleWork(nullptr);
    m_console.SetThreadNamer(nullptr);
}

// An interruption also gives true, since no expectation failed; a caller that must tell the two
// apart has to ask Interrupted itself.
bool Runner::Run(const Scenario& scenario)
{
    for (const Step& step : scenario.steps) {
        if (Interrupted()) return true;
        if (!RunStep(step)) return false;
    }
    return true;
}

bool Runner::RunStep(const Step& step)
{
    m_console.Flush();
    // Must come before Do: the recorder writes what the previous action brought, and once this
    // step has run its own observations would be mixed in with them.
    if (m_recorder != nullptr) m_recorder->Before(step, m_journal);
    m_console.StepBegins();
    char head[16];
    std::snprintf(head, sizeof(head), "[%3d] ", step.line);
    // A blind answer is echoed as stars, so `answer 1234` reads "answer ****". This is decided
    // before the step runs, while the enquiry it answers is still the screen shown.
    m_console.Line(head + (step.verb == Verb::Answer && AnswerIsBlind() ? "answer " + Masked(step.text) : step.source));
    bool met = true;
    if (step.verb == Verb::Expect) {
        met = Check(step);
    } else {
        // An expectation looks at what the actions since the one before
        // it caused; waiting lets things come and is no action.
        if (step.verb != Verb::Wait) m_journal.SkipUnread();
        Do(step);
        // Asked only for verbs that have a result. For the others m_lastResult still holds an
        // earlier action's value, which would be recorded as theirs.
        if (m_recorder != nullptr && HasResult(step.verb)) m_recorder->Answered(m_lastResult);
    }
    m_console.Flush();
    return met;
}

// Each kind either returns true at once or leaves in `came` what was found instead; the shared end
// then decides between an interruption and a failure.
bool Runner::Check(const Step& step)
{
    std::string came;
    if (step.expect == ExpectKind::Nothing) {
        const std::optional<Observation> seen =
            m_journal.AnyWithin(static_cast<DWORD>(step.number), m_console);
        m_console.Flush();
        if (!seen) {
            m_console.Line("  ok: nothing came within " + std::to_string(step.number) + " ms");
            return true;
        }
        came = Describe(*seen);
    } else if (step.expect == ExpectKind::Result) {
        // Compares with what the last action left behind, without waiting and without reading from
        // the journal, so other expectations may stand in between.
        if (m_lastResult == step.result) {
            m_console.Line("  ok: result " + std::string(m_lastResult ? "true" : "false"));
            return true;
        }
        came = std::string("result ") + (m_lastResult ? "true" : "false");
    } else {
        // Only the next observation of the kind's stream is looked at. A different one fails the
        // step straight away; it is not passed over in the hope that a later one fits.
        const std::optional<Observation> seen = m_journal.Next(StreamOf(step.expect), kExpectTimeoutMs, m_console);
        m_console.Flush();
        if (seen && Meets(step, *seen)) {
            m_console.Line("  ok: " + Describe(*seen));
            return true;
        }
        came = seen ? Describe(*seen) : "nothing within " + std::to_string(kExpectTimeoutMs / 1000) + " s";
    }
    // The wait may have been cut short, so a missing observation proves nothing here. The step
    // counts as met, and Run stops before its next step.
    if (Interrupted()) {
        m_console.Line("  (interrupted: not checked)");
        return true;
    }
    // The line for stderr names the script's line because it stands there alone; on the console
    // the step's head with its number has been printed already.
    const std::string message = "line " + std::to_string(step.line) + ": expectation not met: expected " +
                                DescribeWanted(step) + ", came " + came;
    m_console.Line("  NOT MET: expected " + DescribeWanted(step) + ", came " + came);
    Print(stderr, message + "\n");
    return false;
}

bool Runner::AnswerIsBlind()
{
    // Hidden unless the screen shown asks for an answer in clear.
    const std::optional<Observation> shown = m_host.Shown();
    return !shown || shown->kind != ExpectKind::Enquiry || shown->flag;
}

// One star for each byte, so the length of the answer can still be seen.
std::string Runner::Masked(const std::string& answer) { return std::string(answer.size(), '*'); }

// Callers make the plug-in's call inside the argument list, so it has returned before this prints
// or stores anything. The stored value is what `expect result` and the recorder use.
void Runner::Answered(const std::string& call, bool result)
{
    m_lastResult = result;
    m_console.Line("  " + call + " -> " + (result ? "true" : "false"));
}

void Runner::Do(const Step& step)
{
    // A script's `attach` may give no instance, and its later steps still arrive here. They are
    // skipped with the result false, which `expect result` can check. Module events go on, because
    // they act on the simulated module and not on the instance.
    const bool needsInstance = step.verb != Verb::Attach && step.verb != Verb::Detach && step.verb != Verb::Wait &&
                               step.verb != Verb::Module;
    if (needsInstance && m_instance == nullptr) {
        m_lastResult = false;
        m_console.Line("  skipped: no instance (the attach gave none)");
        return;
    }
    switch (step.verb) {
    case Verb::Attach: Attach(); break;
    case Verb::Detach: Detach(); break;
    case Verb::Diseqc: SendDiseqc(step); break;
    case Verb::Channel: {
        ChannelRecord record{};
        record.serviceId = step.serviceId;
        record.pmtPid = step.pmtPid;
        // The tag the plug-in echoes in its status and MMI records: the
        // host's own numbering of its tunings.
        ++m_channels;
        // The count begins at 1 and goes on over detach and attach: the first `channel` of a run
        // carries tag 1, the second tag 2.
        record.tagValue = m_channels;
        record.tagNumber = m_channels;
        record.tagByte = 1;
        m_console.Line("  SetChannel: service " + Hex16(step.serviceId) + ", PMT PID " + Hex16(step.pmtPid) +
                       ", tag " + std::to_string(m_channels));
        m_instance->SetChannel(&record, 1);
        break;
    }
    case Verb::Section: DeliverSection(step); break;
    case Verb::CiOn:
    case Verb::CiOff: {
        const bool on = step.verb == Verb::CiOn;
        Answered(std::string("CI_EnableCI(") + (on ? "true" : "false") + ")", m_instance->CI_EnableCI(on ? 1 : 0));
        // Told for the reader only; `expect result` checks what CI_EnableCI answered, not this
        // state.
        const bool enabled = m_instance->CI_IsEnabled();
        m_console.Line(std::string("  CI_IsEnabled -> ") + (enabled ? "true" : "false"));
        AfterCiAction();
        break;
    }
    case Verb::Module: {
        // Taken before the event so that the count afterwards shows whether this very event was
        // dropped.
        const int dropped = m_tuner.Ci().Dropped();
        switch (step.module) {
        case ModuleEvent::Removed:
            m_console.Line("  module: removed (status type 0)");
            m_tuner.CiModule().Removed();
            break;
        case ModuleEvent::Inserted:
            m_console.Line("  module: inserted (status type 1)");
            m_tuner.CiModule().Inserted();
            break;
        case ModuleEvent::Ready:
            m_console.Line(std::string("  module: \"") + sim::SimCiModule::kModuleName +
                           "\" named (status type 2), then initialised (status type 3)");
            m_tuner.CiModule().Ready();
            break;
        case ModuleEvent::Silent:
            m_console.Line("  module: silent: it leaves MMI requests unanswered from now on");
            m_tuner.CiModule().SetSilent(true);
            break;
        case ModuleEvent::Answers:
            m_console.Line("  module: answers MMI requests again");
            m_tuner.CiModule().SetSilent(false);
            break;
        }
        // The component hands its messages over on a thread of its own. Without this wait the
        // count could be compared before the message had been delivered or dropped.
        m_tuner.Ci().WaitUntilIdle();
        if (m_tuner.Ci().Dropped() != dropped)
            m_console.Line("  (no status callback is registered: the CI is off, the component drops the message)");
        AfterCiAction();
        break;
    }
    case Verb::MmiOpen:
        Answered("CI_OpenMmi(0)", m_instance->CI_OpenMmi(0));
        AfterCiAction();
        break;
    case Verb::MmiClose:
        Answered("CI_CloseMmi(0)", m_instance->CI_CloseMmi(0));
        AfterCiAction();
        break;
    case Verb::Choose: {
        // Looked up before the call, as the answer may bring up another screen and the item count
        // told below must be that of the menu chosen from.
        const std::optional<Observation> shown = m_host.Shown();
        Answered("CI_MmiAnswer(0, " + std::to_string(step.number) + ", \"\")",
                 m_instance->CI_MmiAnswer(0, step.number, u""));
        if (shown && shown->kind == ExpectKind::Menu && static_cast<size_t>(step.number) > shown->items.size())
            m_console.Line("  (the menu shown has " + std::to_string(shown->items.size()) +
                           (shown->items.size() == 1 ? " item" : " items") +
                           ": the plug-in hands the choice to the module unchecked; what comes next is the "
                           "module's answer)");
        AfterCiAction();
        break;
    }
    case Verb::Back:
        Answered("CI_MmiAnswer(0, 0, \"\") (back)", m_instance->CI_MmiAnswer(0, 0, u""));
        AfterCiAction();
        break;
    case Verb::Answer: {
        // Widening byte by byte is right only because ParseStep lets nothing but characters from
        // 0x20 to 0x7E into an answer.
        const std::u16string answer(step.text.begin(), step.text.end());
        // Kept in a member because ReportCiCalls prints the same answer again later, when the
        // enquiry may have left the screen. It has to be set before the call into the plug-in.
        m_answerInClear = !AnswerIsBlind();
        Answered("CI_MmiAnswer(0, 0, \"" + (m_answerInClear ? step.text : Masked(step.text)) + "\")",
                 m_instance->CI_MmiAnswer(0, 0, answer.c_str()));
        AfterCiAction();
        break;
    }
    case Verb::Key:
        if (!m_tuner.Info().hasRemote) {
            m_console.Line(std::string("  the ") + m_tuner.Info().option + " model has no remote receiver");
            break;
        }
        PressKey(step);
        break;
    case Verb::Wait: Pump(static_cast<DWORD>(step.number)); break;
    // Never does anything: RunStep sends expectations to Check.
    case Verb::Expect: break;
    }
}

// Overwrites m_instance without destroying an earlier one. It relies on LineReader, which refuses
// an `attach` while another is in force.
void Runner::Attach()
{
    // The first creation of the process sets the log up and may start it
    // afresh; later ones add to it.
    const bool first = m_attachments++ == 0;
    const size_t logEnd = FileSize(m_logPath);
    // The creation record: three pointers, then the INI path inline.
    std::vector<uint8_t> buffer(sizeof(BdaExtCreateParams) + (m_iniPath.size() + 1) * sizeof(char16_t));
    BdaExtCreateParams head{&m_host, m_tuner.Graph(), m_tuner.TunerFilter()};
    std::memcpy(buffer.data(), &head, sizeof(head));
    // The path goes straight behind the structure with its terminating zero: 10 characters take 22
    // bytes. Copying it as char16_t works because wchar_t has 16 bits on Windows. The buffer is
    // gone when this method returns.
    std::memcpy(buffer.data() + sizeof(head), m_iniPath.c_str(), (m_iniPath.size() + 1) * sizeof(char16_t));

    m_instance = m_plugin.create(reinterpret_cast<const BdaExtCreateParams*>(buffer.data()));
    // Once the creation has set the log up: afresh, or going on.
    const size_t logStart = first ? ThisRunStart(m_logPath, m_logMark) : logEnd;
    m_lastResult = m_instance != nullptr;
    if (m_instance == nullptr) {
        m_console.Line("  BdaExt_CreateInstanceParams -> no instance: the tuner cannot be served");
        return;
    }
    m_everAttached = true;
    m_console.Line("  BdaExt_CreateInstanceParams -> instance " + Pointer(m_instance));

    // What the discovery decided, as the plug-in's log tells it.
    const std::vector<std::string> log = LogLines(m_logPath, logStart);
    // These searches depend on the exact wording of the plug-in's log, blanks included. If a text
    // changed there, the line here would quietly say "none" or "no".
    const bool found = Holds(log, " m_bFoundCorrespondingCaptureFilter = TRUE");
    const std::string captureName = After(log, " Capture Filter name = ").value_or("");
    if (captureName.empty())
        m_console.Line("  capture filter: none in front of the tuner");
    else
        m_console.Line("  capture filter: \"" + captureName + "\", " +
                       (found ? "a receiver component of the system" : "not a receiver component of the system"));
    // The capture filter is looked for first; the tuner filter's path is told only when the log
    // has no match for the capture filter.
    if (const auto path = After(log, "Match Capture Filter DisplayName = "))
        m_console.Line("  CI launch: on the capture filter, device path " + *path);
    else if (const auto tunerPath = After(log, "Match Tuner Filter DisplayName = "))
        m_console.Line("  CI launch: on the tuner filter, device path " + *tunerPath);
    else
        m_console.Line("  CI launch: no filter of the vendor's found");
    const bool remote = Holds(log, " Z889 supports HW remote control");
    m_console.Line(std::string("  remote control: ") + (remote ? "yes (Z889 receiver)" : "no"));
    ReportApType();
    if (log.empty())
        m_console.Line("  (the log holds nothing of the attach: logging is off, or failed; the run's end says why)");
}

// May be called again at any time: without an instance it only flushes. The reports behind the
// destruction put its last writes and calls into the journal, which is why an `expect` can still
// follow a `detach`.
void Runner::Detach()
{
    m_console.Flush();
    if (m_instance == nullptr) return;
    m_plugin.destroy(m_instance);
    m_instance = nullptr;
    m_console.Line("  BdaExt_DestroyInstance: instance destroyed");
    ReportApType();
    ReportCiCalls();
}

void Runner::ReportApType()
{
    const std::vector<uint8_t> writes = m_tuner.Receiver().ApTypeWrites();
    // Begins at the first write not told yet, so each one is printed and put into the journal
    // once. This relies on the receiver's list only growing; the same holds for the driver's and
    // the CI component's lists.
    for (size_t i = m_apWritesSeen; i < writes.size(); ++i) {
        m_console.Line("  receiver: AP type set to " + std::to_string(writes[i]));
        Observation seen = Seen(ExpectKind::ApType);
        seen.number = writes[i];
        m_journal.Add(Stream::Receiver, seen);
    }
    m_apWritesSeen = writes.size();
}

// Queues a press and runs until the receiver has been polled often enough. With 12 polls so far
// and a hold of 3 the target is 17: polls 13 to 15 read the press, 16 the release, and 17 shows
// that the plug-in is done with them. A missing command is explained on the console but fails
// nothing; only an `expect` does that.
void Runner::PressKey(const Step& step)
{
    char key[32];
    std::snprintf(key, sizeof(key), "%04X %02X", step.address, step.code);
    m_console.Line(std::string("  remote: key ") + key + " read in " + std::to_string(step.number) +
                   (step.number == 1 ? " poll" : " polls") + ", then let go");
    sim::SimRemoteReceiver& receiver = m_tuner.Receiver();
    // The press and its release are read one a poll; once the poll after
    // them has come, the plug-in has handled them.
    const int target = receiver.Polls() + step.number + 2;
    const size_t commands = m_host.Commands().size();
    receiver.QueuePress(step.address, step.code, step.number);
    // Ten seconds and 400 ms more for each held poll, which is 14 seconds for a hold of 10. It
    // keeps a plug-in that has stopped polling from holding up the run for good.
    const ULONGLONG deadline = GetTickCount64() + 10000 + 400 * static_cast<ULONGLONG>(step.number);
    while (receiver.Polls() < target && GetTickCount64() < deadline && !Interrupted()) Pump(10);
    if (receiver.Polls() < target) {
        if (!Interrupted()) m_console.Line("  (the receiver was not polled in time)");
    } else if (m_host.Commands().size() == commands) {
        // The tests go from the outside in: an unknown address, then an unknown code, then a key
        // that is mapped but sent nothing. By the last branch FindHostCommand is known to give a
        // text for the %s.
        char words[160];
        if (step.address != kRemoteAddressA && step.address != kRemoteAddressB)
            std::snprintf(words, sizeof(words),
                          "  no host command: no key map has the address %04X (the plug-in's maps are those of "
                          "%04X and %04X), so the plug-in sent nothing",
                          step.address, kRemoteAddressA, kRemoteAddressB);
        else if (FindHostCommand(step.address, step.code) == nullptr)
            std::snprintf(words, sizeof(words),
                          "  no host command: the key map of %04X has no code %02X, so the plug-in sent nothing",
                          step.address, step.code);
        else
            std::snprintf(words, sizeof(words), "  no host command came, though the key map of %04X sends %s",
                          step.address, FindHostCommand(step.address, step.code));
        m_console.Line(words);
    }
    m_console.Flush();
}

void Runner::SendDiseqc(const Step& step)
{
    BdaExtDiseqCommand command{};
    // The length is not checked again here; the parser lets 1 to 12 bytes through, and RawCommand
    // must have room for them.
    std::memcpy(command.RawCommand, step.bytes.data(), step.bytes.size());
    command.RawCommandLength = static_cast<int32_t>(step.bytes.size());
    command.m_DiseqType = step.diseqcType;
    command.m_Repeat = step.repeat;
    const std::string meaning = shared::DescribeDiseqc(step.bytes);
    if (!meaning.empty()) m_console.Line("  message: " + meaning);
    // Measured before the call, so that the search for "Error: " below sees only lines this
    // message caused and not an older error.
    const size_t logEnd = FileSize(m_logPath);
    Answered("DoDiseqCommand(" + Hex(step.bytes) + ", type " + std::to_string(step.diseqcType) + ", repeat " +
                 std::to_string(step.repeat) + ")",
             m_instance->DoDiseqCommand(&command));
    if (!m_lastResult && step.bytes.size() > 6) {
        // The log says why, if logging is on.
        std::string logged;
        if (const auto error = After(LogLines(m_logPath, logEnd), "Error: "))
            logged = " (the log: \"Error: " + *error + "\")";
        m_console.Line("  refused: a DiSEqC message has at most 6 bytes, this one has " +
                       std::to_string(step.bytes.size()) + logged);
    }
    std::optional<uint32_t> range;
    // The field is looked at only after an accepted message. Otherwise `range` stays empty and so
    // does the range of the observations made from it.
    if (m_lastResult) {
        char text[32];
        std::snprintf(text, sizeof(text), "0x%08X", command.m_ulRange);
        m_console.Line(std::string("  m_ulRange written back: ") + text);
        range = command.m_ulRange;
    }
    ReportDriverCalls(range);
}

// Turns the driver's calls into one observation for each message sent. Enable 1, Repeats 2 and a
// send of E0 10 38 F0 become a single entry with enable=1 and repeats=2, so one `expect diseqc`
// line can check them together.
void Runner::ReportDriverCalls(std::optional<uint32_t> range)
{
    // The flag and count that went to the driver before each message.
    std::optional<uint32_t> enable, repeats;
    const std::vector<sim::DiseqCall> calls = m_tuner.DiseqCalls();
    if (calls.size() == m_diseqcCallsSeen) {
        m_console.Line("  driver: nothing received");
        return;
    }
    for (size_t i = m_diseqcCallsSeen; i < calls.size(); ++i) {
        const sim::DiseqCall& c = calls[i];
        switch (c.kind) {
        case sim::DiseqCall::Enable:
            m_console.Line("  driver: put_EnableDiseqCommands(" + std::to_string(c.value) + ")");
            enable = c.value;
            break;
        case sim::DiseqCall::Repeats:
            m_console.Line("  driver: put_DiseqRepeats(" + std::to_string(c.value) + ")");
            repeats = c.value;
            break;
        case sim::DiseqCall::Send: {
            m_console.Line("  driver: put_DiseqSendCommand(request " + std::to_string(c.value) + ", " +
                           std::to_string(c.bytes.size()) + " bytes: " + Hex(c.bytes) + ")");
            Observation seen = Seen(ExpectKind::Diseqc);
            seen.bytes = c.bytes;
            seen.enable = enable;
            seen.repeats = repeats;
            seen.range = range;
            m_journal.Add(Stream::Diseqc, seen);
            // The flag and the count belong to one message. Without the reset, a second send with
            // no calls before it would seem to have been given them as well.
            enable.reset();
            repeats.reset();
            break;
        }
        // Only printed: it does not reach the journal, so no expectation can see it.
        case sim::DiseqCall::Other: m_console.Line("  driver: another DiSEqC call"); break;
        }
    }
    m_diseqcCallsSeen = calls.size();
}

// The bytes are handed over as they are, whatever their table id or checksum, so a script can also
// deliver a damaged section. An open filter is required, but its PID is not compared with
// anything.
void Runner::DeliverSection(const Step& step)
{
    const std::optional<int32_t> filter = m_host.OpenFilter();
    if (!filter) {
        m_console.Line("  no section filter is open: the section is not delivered");
        return;
    }
    std::string what = std::to_string(step.bytes.size()) + " bytes";
    // In a PMT section the program number stands in bytes 3 and 4, high byte first: 0x12 and 0x34
    // give 0x1234. Shorter data has no such field to show.
    if (step.bytes.size() >= 5) what += ", program number " + Hex16(step.bytes[3] * 256u + step.bytes[4]);
    m_console.Line("  OnSectionData: section of " + what + " on filter #" + std::to_string(*filter));
    m_instance->OnSectionData(step.bytes.data(), static_cast<int32_t>(step.bytes.size()));
    ReportCiCalls();
}

void Runner::AfterCiAction()
{
    // Without this wait the report could run before the module's answers are in, and they would
    // show up under a later step.
    m_tuner.Ci().WaitUntilIdle();
    ReportCiCalls();
    m_console.Flush();
}

void Runner::ReportCiCalls()
{
    // A copy, taken once. A call that another thread adds during the loop is not in it; the count
    // kept at the end covers only this copy, so that call is told next time.
    const std::vector<sim::CiCall> calls = m_tuner.Ci().Calls();
    if (calls.size() == m_ciCallsSeen) return;
    for (size_t i = m_ciCallsSeen; i < calls.size(); ++i) {
        const sim::CiCall& c = calls[i];
        const std::string slot = "slot " + std::to_string(c.slot);
        std::string text = sim::CiCallName(c.kind);
        switch (c.kind) {
        case sim::CiCall::RegisterMsgCallBack:
        case sim::CiCall::RegisterMMICallBack: text += c.pointer != nullptr ? "(callback)" : "(null)"; break;
        case sim::CiCall::LaunchCIAPI: {
            // A filter the tuner knows is called by its role, as a pointer value differs from run
            // to run.
            std::string filter = c.pointer == nullptr ? "no filter" : "filter " + Pointer(c.pointer);
            if (c.pointer == m_tuner.CaptureFilter()) filter = "the capture filter";
            if (c.pointer == m_tuner.TunerFilter()) filter = "the tuner filter";
            text += "(\"" + c.displayName + "\", " + filter + ", " + std::to_string(c.value) + ")";
            break;
        }
        case sim::CiCall::CloseCI: text += "()"; break;
        case sim::CiCall::SendPMT: {
            text += "(program " + Hex16(c.programNumber) + ", section of " + std::to_string(c.sectionLength) +
                    " bytes, " + std::to_string(c.value) + ")";
            // SendPMT gives two observations, this one and the general one at the loop's end, so
            // both `expect pmt` and `expect call SendPMT` can be met by it.
            Observation seen = Seen(ExpectKind::Pmt);
            seen.serviceId = c.programNumber;
            m_journal.Add(Stream::Pmts, seen);
            break;
        }
        case sim::CiCall::EnterMenu:
        case sim::CiCall::CloseMMI: text += "(" + slot + ")"; break;
        case sim::CiCall::AnswerEnquiry: {
            const std::string answer(c.bytes.begin(), c.bytes.end());
            // Goes by the answer last typed, as the component's call does not tell whether its
            // enquiry was blind.
            text += "(" + slot + ", \"" + (m_answerInClear ? answer : Masked(answer)) + "\", " +
                    std::to_string(c.value) + " bytes)";
            break;
        }
        case sim::CiCall::SelectMenuItem:
            text += "(" + slot + ", " + std::to_string(c.choice) + (c.choice == 0 ? ": back)" : ")");
            break;
        }
        const std::string line = "  CI component: " + text;
        // Calls made on this thread belong under the current step and are printed in place. Those
        // of other threads are handed over with their thread and time.
        if (c.threadId != 0 && c.threadId != GetCurrentThreadId())
            m_console.FromThread(c.threadId, c.tick, {line});
        else
            m_console.Line(line);
        m_journal.Add(Stream::Calls, Seen(ExpectKind::Call, sim::CiCallName(c.kind)));
    }
    m_ciCallsSeen = calls.size();
}

}  // namespace trialhost
