/*
 * Checks how readings from a remote become the command names a host receives. A raw record is
 * decoded to an address and a command, the pair is looked up in one of two key maps, and
 * RemoteKeyState compares readings from poll to poll to decide when to send: on release for a
 * short press, at intervals for a held key. The scripted tests feed lists of polls through one
 * state object, with ClearCurrent before Advance in each poll. The tables here restate the
 * expected maps, so changing a mapping means changing both.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "remote/RemoteKeys.h"

namespace {

// The host's vocabulary, in its order.
const char* const kNames[] = {
    "Mute", "Record", "Subtitles", "ChangeAudio", "PIP", "Power Off", "Exit", "Screen Shot", "VOL+", "VOL-",
    "Zoom", "Zoom In", "Zoom out", "Ratio", "Last channel", "FullScreen", "Pause", "Play", "Stop", "Replay",
    "Rewind", "Forward", "Skip", "Info", "Teletext", "EPG", "Scheduler", "Equalizer", "ChannelList",
    "MainOsdMenu", "Cancel", "OK", "Up", "Down", "Left", "Right", "CH+", "CH-", "0", "1", "2", "3", "4", "5",
    "6", "7", "8", "9", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "Live", "Timer", "Favorites",
    "A/B", "Setup", "Radio", "Sleep", "Monitor", "DVD Angle", "My Music", "My Pictures", "My TV", "My Videos",
    "TV/Jump", "Recorded TV", "Preview", "Tab",
};

// The two key maps: code, the name under 0x04FB, the name under 0x05FA.
struct MapRow {
    uint32_t code;
    // A null name means the code is not mapped under that address; 0x4D, for example, is Info
    // under 0x05FA only.
    const char* underA;
    const char* underB;
};
const MapRow kMaps[] = {
    {0x01, "Power Off", "Power Off"}, {0x02, "CH+", "CH+"}, {0x03, "CH-", "CH-"}, {0x04, "VOL+", "VOL+"},
    {0x05, "VOL-", "VOL-"}, {0x06, "Mute", "Mute"}, {0x07, "Last channel", "Last channel"},
    {0x08, "MainOsdMenu", "MainOsdMenu"}, {0x09, "1", "1"}, {0x0A, "2", "2"}, {0x0B, "3", "3"}, {0x0C, "4", "4"},
    {0x0D, "5", "5"}, {0x0E, "6", "6"}, {0x0F, "7", "7"}, {0x10, "8", "8"}, {0x11, "9", "9"}, {0x12, "0", "0"},
    {0x13, "ChangeAudio", "ChangeAudio"}, {0x14, "Teletext", nullptr}, {0x15, "EPG", "EPG"},
    {0x16, "Pause", "Pause"}, {0x17, "Record", "Record"}, {0x18, "Stop", "Stop"}, {0x1A, "PIP", nullptr},
    {0x1B, "Screen Shot", nullptr}, {0x1C, "Rewind", "Rewind"}, {0x1D, "Forward", "Forward"},
    {0x1E, "Skip", nullptr}, {0x1F, "Replay", nullptr}, {0x40, "FullScreen", nullptr}, {0x41, "Exit", nullptr},
    {0x42, "Cancel", nullptr}, {0x43, "F1", nullptr}, {0x44, "F2", nullptr}, {0x45, "F3", nullptr},
    {0x46, "F4", nullptr}, {0x47, "Up", nullptr}, {0x48, "Down", nullptr}, {0x49, "Left", nullptr},
    {0x4A, "Right", nullptr}, {0x4B, "OK", nullptr}, {0x4D, nullptr, "Info"}, {0x56, nullptr, "FullScreen"},
};

// Compares pointers, not text: an equal string stored elsewhere does not pass.
bool IsTableString(const char* name)
{
    for (const char* own : HostCommandNames)
        if (own == name) return true;
    return false;
}

TEST(NativeRemoteKeys, HostCommandNamesAreTheHostsVocabularyInOrder)
{
    ASSERT_EQ(std::size(kNames), kHostCommandCount);
    for (size_t i = 0; i < kHostCommandCount; ++i) EXPECT_STREQ(kNames[i], HostCommandNames[i]) << i;
}

TEST(NativeRemoteKeys, BothMapsEntryByEntryAndNothingElse)
{
    struct Remote {
        uint32_t address;
        const char* MapRow::*name;
        int entries;
    };
    for (const Remote remote : {Remote{0x04FB, &MapRow::underA, 42}, Remote{0x05FA, &MapRow::underB, 27}}) {
        int mapped = 0;
        // Walks each possible eight-bit code, so that an extra entry is caught as well as a
        // missing or wrong one.
        for (uint32_t code = 0; code <= 0xFF; ++code) {
            const char* expected = nullptr;
            for (const MapRow& row : kMaps)
                if (row.code == code) expected = row.*remote.name;
            const char* found = FindHostCommand(remote.address, code);
            if (expected == nullptr) {
                EXPECT_EQ(nullptr, found) << std::hex << remote.address << " " << code;
                continue;
            }
            ++mapped;
            ASSERT_NE(nullptr, found) << std::hex << remote.address << " " << code;
            EXPECT_STREQ(expected, found) << std::hex << remote.address << " " << code;
            // The host is handed the table's own string.
            EXPECT_TRUE(IsTableString(found)) << found;
        }
        // Counts the named rows of kMaps for this column, 42 of 44 under 0x04FB and 27 under
        // 0x05FA, so a row lost from the expected table is noticed too.
        EXPECT_EQ(remote.entries, mapped) << std::hex << remote.address;
    }
    // Near misses: one off from each address, the bytes swapped, and 0x104FB, which would match if
    // it were cut to 16 bits.
    for (const uint32_t address : {0x0000u, 0x04FAu, 0xFB04u, 0x05FBu, 0x104FBu})
        for (uint32_t code = 0; code <= 0xFF; ++code) EXPECT_EQ(nullptr, FindHostCommand(address, code));
    // Cut to eight bits, 0x106 would be 0x06 and find Mute.
    EXPECT_EQ(nullptr, FindHostCommand(0x04FB, 0x106));
}

RemoteDataRecord Reading(uint8_t state, uint8_t high, uint8_t low, uint8_t command, uint8_t check)
{
    RemoteDataRecord record{};
    std::memset(&record, 0xA5, sizeof(record));  // the uninterpreted bytes do not matter
    record.keyState = state;
    record.addressHigh = high;
    record.addressLow = low;
    record.command = command;
    record.commandCheck = check;
    return record;
}

TEST(NativeRemoteKeys, DecodesOnlyPresentCodesWithAMatchingCheck)
{
    struct Case {
        RemoteDataRecord record;
        uint32_t address;
        uint32_t command;
    };
    // The check has to be the command with its bits inverted: 0x06 ^ 0xFF = 0xF9. Key states 1 and
    // 2 are accepted; 0, 3 and 0xFF give address 0 and command 0, as a bad check does. In the last
    // case command 0 is valid: its address stays 0x04FB, which tells it from a rejected reading.
    const Case cases[] = {
        {Reading(1, 0x04, 0xFB, 0x06, 0xF9), 0x04FB, 0x06},
        {Reading(2, 0x05, 0xFA, 0x4D, 0xB2), 0x05FA, 0x4D},
        {Reading(1, 0x12, 0x34, 0xFF, 0x00), 0x1234, 0xFF},
        {Reading(0, 0x04, 0xFB, 0x06, 0xF9), 0, 0},
        {Reading(3, 0x04, 0xFB, 0x06, 0xF9), 0, 0},
        {Reading(0xFF, 0x04, 0xFB, 0x06, 0xF9), 0, 0},
        {Reading(1, 0x04, 0xFB, 0x06, 0x06), 0, 0},
        {Reading(1, 0x04, 0xFB, 0x06, 0xF8), 0, 0},
        {Reading(2, 0x04, 0xFB, 0x00, 0xFF), 0x04FB, 0},
    };
    for (const Case& c : cases) {
        const RemoteKey key = DecodeRemoteData(c.record);
        EXPECT_EQ(c.address, key.address) << int(c.record.keyState) << " " << int(c.record.commandCheck);
        EXPECT_EQ(c.command, key.command) << int(c.record.keyState) << " " << int(c.record.commandCheck);
    }
}

// One poll of a script: a reading, or a failed read that leaves the state alone.
struct Poll {
    // Play treats only Failed differently. Code and None both go to Advance, None with a zeroed
    // record whose key state 0 decodes to no key.
    enum Kind { Code, None, Failed } kind = None;
    RemoteDataRecord record{};
};
Poll Key(uint32_t address, uint8_t command, uint8_t state = 1)
{
    return {Poll::Code, Reading(state, address >> 8, address & 0xFF, command, command ^ 0xFF)};
}
Poll Raw(RemoteDataRecord record) { return {Poll::Code, record}; }
const Poll kNoKey{Poll::None, {}};
const Poll kFailedRead{Poll::Failed, {}};

std::vector<Poll> Repeat(const Poll& poll, int times) { return std::vector<Poll>(times, poll); }
std::vector<Poll> Then(std::vector<Poll> a, const std::vector<Poll>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The commands the host gets, with the 1-based poll each arrives in.
using Sends = std::vector<std::pair<int, std::string>>;

// Runs the polls through the state and collects the names sent. A send that no map knows is
// dropped here, after the state has already moved. The state belongs to the caller and keeps what
// the last poll left.
Sends Play(const std::vector<Poll>& polls, RemoteKeyState& state)
{
    Sends sends;
    int n = 0;
    for (const Poll& poll : polls) {
        // Counted before a failed read is skipped, so failed polls take up a number too: a press,
        // two failures and a release send in poll 4.
        ++n;
        state.ClearCurrent();
        // ClearCurrent has already run, but without Advance the previous reading stays for the
        // next comparison.
        if (poll.kind == Poll::Failed) continue;
        const RemotePollOutcome outcome = state.Advance(poll.record);
        EXPECT_FALSE(outcome.releaseSent && outcome.repeatSent) << "poll " << n;
        // Three equal pairs make a repeat, after which counting starts again, so the counter must
        // not pass 3.
        EXPECT_LE(state.m_RepeatCnt, 3) << "poll " << n;
        if (outcome.releaseSent || outcome.repeatSent)
            if (const char* name = FindHostCommand(outcome.sent.address, outcome.sent.command))
                sends.emplace_back(n, name);
    }
    return sends;
}

struct Script {
    const char* name;
    std::vector<Poll> polls;
    Sends sends;
};

TEST(NativeRemoteKeys, PressesHeldKeysAndReleasesPollByPoll)
{
    const Poll mute = Key(0x04FB, 0x06);
    const Poll muteHeld = Key(0x04FB, 0x06, 2);
    const Poll volUp = Key(0x04FB, 0x04);
    // A press is sent when the key goes, unless it was repeated. A repeat needs three equal pairs
    // of neighbouring readings: polls 1 to 4 of a hold give the counts 0, 1, 2 and 3, so the first
    // goes out in poll 4 and further ones in 7 and 10. The release in poll 11 then sends nothing.
    const Script scripts[] = {
        {"short press", Then({mute}, Repeat(kNoKey, 3)), {{2, "Mute"}}},
        {"three polls", Then(Repeat(mute, 3), Repeat(kNoKey, 3)), {{4, "Mute"}}},
        {"states 1 and 2 alike", Then({mute, muteHeld, muteHeld}, {kNoKey}), {{4, "Mute"}}},
        {"held ten polls", Then(Repeat(mute, 10), Repeat(kNoKey, 4)), {{4, "Mute"}, {7, "Mute"}, {10, "Mute"}}},
        {"held four polls", Then(Repeat(mute, 4), Repeat(kNoKey, 4)), {{4, "Mute"}}},
        {"two presses", Then(Then({mute, kNoKey}, Repeat(volUp, 2)), {kNoKey}), {{2, "Mute"}, {5, "VOL+"}}},
        {"Info under 05FA", {Key(0x05FA, 0x4D), kNoKey}, {{2, "Info"}}},
        {"Info is not under 04FB", {Key(0x04FB, 0x4D), kNoKey}, {}},
        {"Teletext under 04FB", {Key(0x04FB, 0x14), kNoKey}, {{2, "Teletext"}}},
        {"Teletext is not under 05FA", {Key(0x05FA, 0x14), kNoKey}, {}},
        {"key state 3 is no key", {Raw(Reading(3, 0x04, 0xFB, 0x06, 0xF9)), kNoKey}, {}},
        {"bad check is no key", {Raw(Reading(1, 0x04, 0xFB, 0x06, 0x06)), kNoKey}, {}},
        {"key state 3 releases", {mute, Raw(Reading(3, 0x04, 0xFB, 0x06, 0xF9))}, {{2, "Mute"}}},
        {"bad check releases", {mute, mute, Raw(Reading(1, 0x04, 0xFB, 0x06, 0xF8))}, {{3, "Mute"}}},
        {"unknown address", {Key(0x1234, 0x06), kNoKey, kNoKey}, {}},
        // A code directly followed by another: no release for the first, and
        // the counter goes on, so the second repeats at the third equal pair.
        {"code then code", Then(Then(Repeat(mute, 2), Repeat(volUp, 3)), Repeat(kNoKey, 3)), {{5, "VOL+"}}},
        {"code then code, unheld", Then({mute, volUp}, Repeat(kNoKey, 3)), {{3, "VOL+"}}},
        // After a repeat every release sends nothing, even that of another key.
        {"repeat then other code", Then(Then(Repeat(mute, 4), {volUp}), Repeat(kNoKey, 3)), {{4, "Mute"}}},
        // The commands are compared, not the addresses.
        {"same command other remote",
         Then({Key(0x04FB, 0x4D), Key(0x05FA, 0x4D), Key(0x05FA, 0x4D), Key(0x05FA, 0x4D)}, {kNoKey}),
         {{4, "Info"}}},
        // A failed read keeps the previous reading.
        {"failed reads during a press", {mute, kFailedRead, kFailedRead, kNoKey}, {{4, "Mute"}}},
        {"failed read inside a hold", Then({mute, mute, kFailedRead, mute, mute}, {kNoKey}), {{5, "Mute"}}},
        {"failed read after release", {mute, kFailedRead, kNoKey, kNoKey}, {{3, "Mute"}}},
    };
    for (const Script& s : scripts) {
        // A fresh state for each script: a pending release or a counter left from one would change
        // the next.
        RemoteKeyState state;
        EXPECT_EQ(s.sends, Play(s.polls, state)) << s.name;
    }
}

TEST(NativeRemoteKeys, TheOutcomeTellsWhatThePollTraces)
{
    RemoteKeyState state;
    std::vector<RemotePollOutcome> outcomes;
    // Uses an address without a map, because Play would drop its sends and only the outcome shows
    // them.
    const std::vector<Poll> polls = Then(Repeat(Key(0x1234, 0x06), 4), Repeat(kNoKey, 2));
    for (const Poll& poll : polls) {
        state.ClearCurrent();
        outcomes.push_back(state.Advance(poll.record));
    }
    // The counter as it stood after the comparison: 0 1 2 3, then 0 0.
    const uint8_t counts[] = {0, 1, 2, 3, 0, 0};
    // The two empty readings at the end equal each other too, yet do not count as a hold: the last
    // one reports 0.
    for (size_t i = 0; i < outcomes.size(); ++i) EXPECT_EQ(counts[i], outcomes[i].repeatCount) << i;
    // The unknown address moves the key state like any other key.
    EXPECT_TRUE(outcomes[3].repeatSent);
    EXPECT_EQ(0x1234u, outcomes[3].sent.address);
    EXPECT_EQ(0x06u, outcomes[3].sent.command);
    // Released after the repeat: nothing sent in that poll, and the pending
    // release sends the empty previous reading in the next.
    EXPECT_TRUE(outcomes[4].keyReleased);
    EXPECT_FALSE(outcomes[4].releaseSent || outcomes[4].repeatSent);
    EXPECT_FALSE(outcomes[5].keyReleased);
    EXPECT_TRUE(outcomes[5].releaseSent);
    EXPECT_EQ(0u, outcomes[5].sent.command);
    // Both flags are clear only after the second empty poll, since the first one after a repeat
    // leaves the release pending. The next press then starts afresh.
    EXPECT_EQ(0, state.m_bKeyReleased);
    EXPECT_EQ(0, state.m_bRepeatSent);
}

}  // namespace
