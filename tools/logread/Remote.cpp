// The Z889's remote: the polls (most lines of its log), the readings, the
// commands sent to the host, keys that no map lists; from the detail log,
// the invalid readings and the keys with no host command.
#include <cstdio>
#include <cstring>

#include "Reader.h"
#include "remote/RemoteKeys.h"

namespace logread {

// Counts one command sent to the host, found from the reading that Reading moved to prevAddress
// and prevCommand. A zero command or a pair with no host command leaves the counts as they are.
void LogReader::State::SendKey(Run& run, const Place& at)
{
    // A send carries the previous poll's reading.
    if (run.prevCommand == 0) return;
    const char* name = FindHostCommand(run.prevAddress, run.prevCommand);
    if (name == nullptr) return;
    ++run.commandsSent;
    // The sequence stops growing at the bound while commandsSent goes on, and RemoteReport prints
    // the difference as "and N more".
    if (run.sequence.size() < shown) run.sequence.emplace_back(name, at);
    for (Command& c : run.commands) {
        // This compares pointers, not characters: two sends add up only when FindHostCommand
        // returned the same pointer for both.
        if (c.name == name) {
            ++c.count;
            return;
        }
    }
    run.commands.push_back({name, 1, at});
}

// Sorts one message of the poll operation: its start, its end, a key sent or released, or a failed
// read. Other messages go to Unknown.
void LogReader::State::Poll(Run& run, const Place& at, std::string_view message)
{
    const Op op = kOpGetRemoteData;
    if (Same(message, t::kEnter)) {
        ++run.polls;
        if (!Z889Attached(run)) [[unlikely]]
            run.pollsWithoutZ889.Add(at);
        // Polls make up most of the log, so the entry is added here directly; once kOpenKept
        // operations are open, Enter handles it instead.
        if (run.open.size() < kOpenKept)
            run.open.push_back({op, at, at, run.clock, false});  // what Enter does for a poll, without the call
        else
            Enter(run, at, op);
    } else if (Same(message, t::kLeave)) {
        // With another operation open as well, or a different one, the matching is left to Leave.
        if (run.open.size() == 1 && run.open.back().op == op) {
            // The usual: this poll is all that is open.
            CheckGap(run, at, run.open.back());
            // Removed only after CheckGap, which still needs the entry's last clock: a poll last
            // seen at 1000 ms and left at 3500 ms gives a gap of 2500, over kGapMs, and is
            // reported.
            run.open.pop_back();
        } else {
            Leave(run, at, op, false);
        }
    } else if (Same(message, t::kSendKeyRelease) || Same(message, t::kSendKeyRepeat)) {
        Touch(run, at, op);
        SendKey(run, at);
    } else if (Same(message, t::kKeyReleased)) {
        Touch(run, at, op);
    } else if (Same(message, t::kRemoteCodeError)) {
        Touch(run, at, op);
        ++run.failedReads;
        // The quote and the lookup of the meaning both leave out the message's first character.
        AddProblem(run, at, "the remote's code could not be read: " + Quoted(message.substr(1)),
                   Meaning(message.substr(1)));
    } else {
        Unknown(run, at, op, message);
    }
}

namespace {

// Gives the digit's value, or -1 for a character that is no hex digit, which FixedReading tests
// for.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "[0x04fb, 0x06], RepeatCnt = 3" as the plug-in writes it, four and two
// digits, read at their places; other forms go to Match.
bool FixedReading(std::string_view text, uint64_t& address, uint64_t& command)
{
    constexpr std::string_view kTail = "], RepeatCnt = ";
    // The size is tested first, so the fixed offsets below stay inside the text: the tail fills 13
    // to 27, and 29 bytes leave at least one for the repeat count.
    if (text.size() < 29 || !SameBytes(text.data(), "[0x", 3) || !SameBytes(text.data() + 7, ", 0x", 4) ||
        !SameBytes(text.data() + 13, kTail.data(), kTail.size()))
        return false;
    int digits[6];
    const size_t at[6] = {3, 4, 5, 6, 11, 12};
    for (int i = 0; i < 6; ++i)
        if ((digits[i] = HexDigit(text[at[i]])) < 0) return false;
    int64_t repeat = 0;
    // The repeat count must be a number, but its value is not used.
    if (!ToInt(text.substr(28), repeat)) return false;
    // Set only once all checks have passed, so a false return leaves the caller's values alone.
    // "[0x04fb, 0x06]" gives address 0x04fb and command 6.
    address = static_cast<uint64_t>(digits[0] << 12 | digits[1] << 8 | digits[2] << 4 | digits[3]);
    command = static_cast<uint64_t>(digits[4] << 4 | digits[5]);
    return true;
}

}  // namespace

// A reading of the remote, "[0x%04x, 0x%02x], RepeatCnt = %d" (false when
// the text is none).
bool LogReader::State::Reading(Run& run, const Place& at, std::string_view text)
{
    uint64_t address = lastAddress, command = lastCommand;
    // Most readings repeat the one before.
    if (!Same(text, std::string_view(lastReading, lastReadingSize))) {
        if (!FixedReading(text, address, command)) {
            Fields f;
            // Nothing has been counted or remembered yet, so a text that is no reading leaves the
            // run as it was.
            if (!Match(text, t::kReading, &f)) return false;
            ToHex(f.value[0], address);
            ToHex(f.value[1], command);
        }
        lastReadingSize = std::min(text.size(), sizeof(lastReading));
        std::memcpy(lastReading, text.data(), lastReadingSize);
        // A text longer than the buffer was stored cut short; a size of 0 keeps later readings
        // from being compared with the cut copy.
        if (lastReadingSize != text.size()) lastReadingSize = 0;
        lastAddress = address;
        lastCommand = command;
    }
    Touch(run, at, kOpGetRemoteData);
    ++run.readings;
    int z889Live = 0;
    // Readings carry no instance, so with two or more live Z889s their keys cannot be told apart.
    // The mark then stays for the whole run.
    for (const Instance& i : run.instances) z889Live += i.Live() && i.Z889() ? 1 : 0;
    if (z889Live > 1) run.receiversMixed = true;
    // Repeated readings shift the pair too, since SendKey looks one reading back: after commands
    // 0x06 and then 0x00, a send counts for 0x06.
    run.prevAddress = run.curAddress;
    run.prevCommand = run.curCommand;
    run.curAddress = static_cast<uint32_t>(address);
    run.curCommand = static_cast<uint32_t>(command);
    // Command 0 is not looked up, just as SendKey sends nothing for it.
    if (command != 0 && FindHostCommand(run.curAddress, run.curCommand) == nullptr) {
        for (Outside& o : run.outside) {
            if (o.address == run.curAddress && o.command == run.curCommand) {
                ++o.count;
                return true;
            }
        }
        // Past the bound, outsideOther counts readings rather than distinct keys: a key not in the
        // list adds one each time it is read.
        if (run.outside.size() < shown)
            run.outside.push_back({run.curAddress, run.curCommand, 1, at});
        else
            ++run.outsideOther;
    }
    return true;
}

// "[detail] remote invalid ..." and "[detail] remote no-command ...": counted.
bool LogReader::State::RemoteDetail(Run& run, const Place& at, std::string_view raw)
{
    (void)at;
    if (StartsWith(raw, "remote invalid ")) {
        ++run.invalidReadings;
        return true;
    }
    if (StartsWith(raw, "remote no-command ")) {
        ++run.keysWithoutCommand;
        return true;
    }
    // False tells the caller that the line is not one of these two and nothing was counted.
    return false;
}

void LogReader::State::RemoteReport(std::string& out, const Run& run) const
{
    // Readings alone do not bring up the section; it takes a poll or one of the two detail counts.
    if (run.polls == 0 && run.invalidReadings == 0 && run.keysWithoutCommand == 0) return;
    Put(out, "  Remote: " + Count(run.polls, "poll", "polls") + ", " + Count(run.readings, "reading", "readings") + ", " +
                 Count(run.commandsSent, "command sent", "commands sent") +
                 (run.failedReads ? ", " + Count(run.failedReads, "failed read", "failed reads") : "") +
                 (run.invalidReadings ? ", " + Count(run.invalidReadings, "invalid reading", "invalid readings") : "") +
                 (run.keysWithoutCommand
                      ? ", " + Count(run.keysWithoutCommand, "key with no host command", "keys with no host command")
                      : ""));
    if (run.invalidReadings)
        Put(out, "    invalid readings: codes whose check byte does not fit (another remote, or interference); no key "
                 "is taken from them");
    if (run.receiversMixed) Put(out, "    several receivers were polled at once: the commands below may mix their keys");
    if (!run.commands.empty()) {
        std::string counts;
        for (const Command& c : run.commands)
            counts += (counts.empty() ? "" : ", ") + std::string(c.name) + (c.count > 1 ? " x" + std::to_string(c.count) : "");
        Put(out, "    commands: " + counts);
        for (const auto& [commandName, at] : run.sequence) Put(out, "    " + At(at) + commandName);
        // The comparison also keeps the unsigned subtraction from wrapping. With 20 shown and 23
        // sent, the line reads "and 3 more".
        if (run.commandsSent > run.sequence.size())
            Put(out, "    and " + std::to_string(run.commandsSent - run.sequence.size()) + " more");
    }
    if (!run.outside.empty()) {
        std::string keys;
        for (const Outside& o : run.outside) {
            char key[64];
            // Address 0x04fb with command 0x06 prints as "04FB 06"; even two full 32-bit values
            // fit the buffer.
            std::snprintf(key, sizeof(key), "%04X %02X", o.address, o.command);
            keys += (keys.empty() ? "" : ", ") + std::string(key) + (o.count > 1 ? " x" + std::to_string(o.count) : "") +
                    " (line " + LineText(o.first.line) + ")";
        }
        if (run.outsideOther) keys += " and " + std::to_string(run.outsideOther) + " more";
        Put(out, "    keys read that no key map lists, nothing sent: " + keys);
    }
}

}  // namespace logread
