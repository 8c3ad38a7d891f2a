#include "Prompt.h"

#include <windows.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "ConsoleOutput.h"
#include "Files.h"
#include "Interruption.h"
#include "LineCollector.h"
#include "base/UniqueHandle.h"

namespace trialhost {

namespace {

// The lines typed at the prompt (or piped in), read on a thread of their
// own so that the scenario's thread goes on serving its apartment and
// printing what comes meanwhile. A console's line is read only once it is
// asked for, behind the prompt: a console edits the line from where its
// read began. A pipe is read a chunk at a time, and only while no line of
// it waits.
class InputLines {
public:
    enum class Got { Line, End, Interrupted };

    InputLines() : m_state(std::make_shared<State>())
    {
        // A read of the console or of a pipe may block for good: the reader
        // is left behind at the end with the state it shares, which it alone
        // may still use, and ends by itself once it is let go.
        std::thread([state = m_state] { state->ReadAll(); }).detach();
    }
    InputLines(const InputLines&) = delete;
    InputLines& operator=(const InputLines&) = delete;
    ~InputLines()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->closed = true;
    }

    // The next line, serving window messages and the console meanwhile.
    Got Next(Console& console, std::string& line)
    {
        SetEvent(m_state->want.Get());
        const HANDLE waits[] = {m_state->ready.Get(), InterruptEvent()};
        for (;;) {
            if (Interrupted()) return Got::Interrupted;
            {
                std::lock_guard lock(m_state->mutex);
                if (!m_state->lines.empty()) {
                    line = std::move(m_state->lines.front());
                    m_state->lines.pop_front();
                    return Got::Line;
                }
                if (m_state->ended) return Got::End;
            }
            MsgWaitForMultipleObjects(waits[1] != nullptr ? 2 : 1, waits, FALSE, 10, QS_ALLINPUT);
            PumpFor(0, console);
        }
    }

private:
    struct State {
        UniqueHandle ready{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
        UniqueHandle want{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
        std::mutex mutex;
        std::deque<std::string> lines;
        bool ended = false;
        bool closed = false;

        // Until a line is asked for and none read waits; false once the
        // prompt has gone.
        bool Wanted()
        {
            for (;;) {
                const bool asked = WaitForSingleObject(want.Get(), 100) == WAIT_OBJECT_0;
                std::lock_guard lock(mutex);
                if (closed) return false;
                if (asked && lines.empty()) return true;
            }
        }

        void ReadAll()
        {
            const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
            DWORD mode = 0;
            const bool console = GetConsoleMode(input, &mode) != 0;
            LineCollector collector(console);
            std::vector<std::string> got;
            wchar_t typed[1024];
            char bytes[4096];
            std::wstring pending;  // a high surrogate whose pair comes with the next read
            bool asked = Wanted();
            while (asked && !collector.Ended()) {
                DWORD n = 0;
                bool ok;
                if (console) {
                    // Ctrl-D and Ctrl-Z end the read at once, as Enter does.
                    CONSOLE_READCONSOLE_CONTROL control{sizeof(control), 0, (1u << 0x04) | (1u << 0x1A), 0};
                    ok = ReadConsoleW(input, typed, static_cast<DWORD>(std::size(typed)), &n, &control) != 0;
                    if (ok) {
                        pending.append(typed, n);
                        const bool split = !pending.empty() && pending.back() >= 0xD800 && pending.back() < 0xDC00;
                        const std::string text = Narrow(split ? pending.substr(0, pending.size() - 1) : pending);
                        pending = split ? pending.substr(pending.size() - 1) : L"";
                        collector.Feed(text, got);
                    }
                } else {
                    ok = ReadFile(input, bytes, sizeof(bytes), &n, nullptr) != 0;
                    if (ok) collector.Feed(std::string_view(bytes, n), got);
                }
                if (!ok || n == 0) collector.End(got);
                if (got.empty()) continue;
                {
                    std::lock_guard lock(mutex);
                    for (std::string& line : got) lines.push_back(std::move(line));
                }
                got.clear();
                SetEvent(ready.Get());
                if (!collector.Ended()) asked = Wanted();
            }
            std::lock_guard lock(mutex);
            ended = true;
            SetEvent(ready.Get());
        }
    };

    std::shared_ptr<State> m_state;
};

std::string Trimmed(const std::string& text)
{
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

}  // namespace

SessionOutcome RunInteractive(Runner& runner, Console& console, const ParseOptions& options)
{
    InputLines input;
    LineReader reader(options);
    SessionOutcome outcome;
    for (;;) {
        console.Flush();
        Print(stdout, "trialhost> ");
        std::string typed;
        const InputLines::Got got = input.Next(console, typed);
        if (got != InputLines::Got::Line) {
            console.Line("");
            outcome.end = got == InputLines::Got::End ? SessionEnd::EndOfInput : SessionEnd::Interrupted;
            return outcome;
        }
        const std::string line = Trimmed(typed);
        if (line == "quit" || line == "exit") {
            outcome.end = SessionEnd::Quit;
            return outcome;
        }
        if (line == "help") {
            console.Line("Actions:\n" + ActionsHelp() +
                         "quit (or the end of the input: Ctrl-D, or Ctrl-Z and Enter) ends the session.");
            continue;
        }
        if (typed.size() > kMaxLineBytes) {
            console.Line("  not done: a line of at most " + std::to_string(kMaxLineBytes) +
                         " bytes was expected; this one is longer");
            continue;
        }
        std::optional<ParseError> error;
        const std::optional<Step> step = reader.Read(typed, error);
        if (error) {
            console.Line("  not done: " + Describe(*error, "input"));
            continue;
        }
        if (step && !runner.RunStep(*step)) outcome.unmet.push_back(step->line);
        if (Interrupted()) {
            outcome.end = SessionEnd::Interrupted;
            return outcome;
        }
    }
}

}  // namespace trialhost
