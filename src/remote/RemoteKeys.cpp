/*
 * Turns a raw driver reading into a key and tells when that key should reach the host and under
 * which name. DecodeRemoteData yields address and command, RemoteKeyState::Advance compares them
 * with the previous reading and reports a release or a repeat, and FindHostCommand then names the
 * reported key. Advance keeps its counter and flags between calls, so readings must come in poll
 * order.
 */
#include "remote/RemoteKeys.h"

#include <iterator>
#include <string_view>

// constexpr lets Cmd search the array at compile time. The maps store positions that Cmd works
// out, so reordering the names does not break them.
constexpr const char* const HostCommandNames[kHostCommandCount] = {
    "Mute", "Record", "Subtitles", "ChangeAudio", "PIP", "Power Off", "Exit", "Screen Shot", "VOL+", "VOL-",
    "Zoom", "Zoom In", "Zoom out", "Ratio", "Last channel", "FullScreen", "Pause", "Play", "Stop", "Replay",
    "Rewind", "Forward", "Skip", "Info", "Teletext", "EPG", "Scheduler", "Equalizer", "ChannelList", "MainOsdMenu",
    "Cancel", "OK", "Up", "Down", "Left", "Right", "CH+", "CH-", "0", "1",
    "2", "3", "4", "5", "6", "7", "8", "9", "F1", "F2",
    "F3", "F4", "F5", "F6", "F7", "F8", "F9", "Live", "Timer", "Favorites",
    "A/B", "Setup", "Radio", "Sleep", "Monitor", "DVD Angle", "My Music", "My Pictures", "My TV", "My Videos",
    "TV/Jump", "Recorded TV", "Preview", "Tab",
};

namespace {

// A name's place in HostCommandNames; a name not in it does not compile.
consteval uint8_t Cmd(std::string_view name)
{
    // The match is exact, case included: "Power Off" is the sixth string and gives 5.
    for (size_t i = 0; i < kHostCommandCount; ++i)
        if (name == HostCommandNames[i]) return static_cast<uint8_t>(i);
    throw "not a host command";
}

struct KeyMapEntry {
    uint8_t code;
    uint8_t name;  // index into HostCommandNames
};

constexpr KeyMapEntry kMapA[] = {
    {0x01, Cmd("Power Off")}, {0x02, Cmd("CH+")},         {0x03, Cmd("CH-")},          {0x04, Cmd("VOL+")},
    {0x05, Cmd("VOL-")},      {0x06, Cmd("Mute")},        {0x07, Cmd("Last channel")}, {0x08, Cmd("MainOsdMenu")},
    {0x09, Cmd("1")},         {0x0A, Cmd("2")},           {0x0B, Cmd("3")},            {0x0C, Cmd("4")},
    {0x0D, Cmd("5")},         {0x0E, Cmd("6")},           {0x0F, Cmd("7")},            {0x10, Cmd("8")},
    {0x11, Cmd("9")},         {0x12, Cmd("0")},           {0x13, Cmd("ChangeAudio")},  {0x14, Cmd("Teletext")},
    {0x15, Cmd("EPG")},       {0x16, Cmd("Pause")},       {0x17, Cmd("Record")},       {0x18, Cmd("Stop")},
    {0x1A, Cmd("PIP")},       {0x1B, Cmd("Screen Shot")}, {0x1C, Cmd("Rewind")},       {0x1D, Cmd("Forward")},
    {0x1E, Cmd("Skip")},      {0x1F, Cmd("Replay")},      {0x40, Cmd("FullScreen")},   {0x41, Cmd("Exit")},
    {0x42, Cmd("Cancel")},    {0x43, Cmd("F1")},          {0x44, Cmd("F2")},           {0x45, Cmd("F3")},
    {0x46, Cmd("F4")},        {0x47, Cmd("Up")},          {0x48, Cmd("Down")},         {0x49, Cmd("Left")},
    {0x4A, Cmd("Right")},     {0x4B, Cmd("OK")},
};
static_assert(std::size(kMapA) == 42);

// FullScreen is 0x56 here but 0x40 in kMapA, so a command has no meaning without its address.
constexpr KeyMapEntry kMapB[] = {
    {0x01, Cmd("Power Off")}, {0x02, Cmd("CH+")},         {0x03, Cmd("CH-")},          {0x04, Cmd("VOL+")},
    {0x05, Cmd("VOL-")},      {0x06, Cmd("Mute")},        {0x07, Cmd("Last channel")}, {0x08, Cmd("MainOsdMenu")},
    {0x09, Cmd("1")},         {0x0A, Cmd("2")},           {0x0B, Cmd("3")},            {0x0C, Cmd("4")},
    {0x0D, Cmd("5")},         {0x0E, Cmd("6")},           {0x0F, Cmd("7")},            {0x10, Cmd("8")},
    {0x11, Cmd("9")},         {0x12, Cmd("0")},           {0x13, Cmd("ChangeAudio")},  {0x15, Cmd("EPG")},
    {0x16, Cmd("Pause")},     {0x17, Cmd("Record")},      {0x18, Cmd("Stop")},         {0x1C, Cmd("Rewind")},
    {0x1D, Cmd("Forward")},   {0x4D, Cmd("Info")},        {0x56, Cmd("FullScreen")},
};
static_assert(std::size(kMapB) == 27);

// The codes have gaps (kMapA lacks 0x19), hence a search, not an index.
template <size_t N>
const char* Lookup(const KeyMapEntry (&map)[N], uint32_t command)
{
    for (const KeyMapEntry& entry : map)
        if (entry.code == command) return HostCommandNames[entry.name];
    return nullptr;
}

}  // namespace

namespace {

bool CodeChecks(const RemoteDataRecord& record)
{
    const bool codePresent = record.keyState == 1 || record.keyState == 2;
    // Command 0x0A passes with check 0xF5, since 0xF5 ^ 0xFF is 0x0A.
    return codePresent && record.command == static_cast<uint8_t>(record.commandCheck ^ 0xFF);
}

}  // namespace

RemoteKey DecodeRemoteData(const RemoteDataRecord& record)
{
    if (!CodeChecks(record)) return {};
    // Bytes 0x04 and 0xFB give 0x04FB, kRemoteAddressA.
    return {static_cast<uint32_t>(record.addressHigh) << 8 | record.addressLow, record.command};
}

bool IsInvalidReading(const RemoteDataRecord& record) { return record.keyState != 0 && !CodeChecks(record); }

const char* FindHostCommand(uint32_t address, uint32_t command)
{
    if (address == kRemoteAddressA) return Lookup(kMapA, command);
    if (address == kRemoteAddressB) return Lookup(kMapB, command);
    return nullptr;
}

// The previous key stays, so a failed read that follows is not taken for a release.
void RemoteKeyState::ClearCurrent()
{
    m_CurAddress = 0;
    m_CurCommand = 0;
}

RemotePollOutcome RemoteKeyState::Advance(const RemoteDataRecord& record)
{
    RemotePollOutcome outcome;
    const RemoteKey key = DecodeRemoteData(record);
    m_CurAddress = key.address;
    m_CurCommand = key.command;

    // Only the commands are compared, not the addresses.
    if (m_CurCommand == m_PrevCommand && m_CurCommand != 0) ++m_RepeatCnt;
    // Taken before the resets below, so a poll that sends a repeat reports 3.
    outcome.repeatCount = m_RepeatCnt;
    // Saved before the previous key is overwritten; at a release the current key is already 0.
    outcome.sent = {m_PrevAddress, m_PrevCommand};

    if (m_PrevCommand != 0 && m_CurCommand == 0) {
        outcome.keyReleased = true;
        m_bKeyReleased = 1;
    }
    if (m_bKeyReleased) {
        if (m_bRepeatSent) {
            // The held key has had its repeat: its release sends nothing, and
            // the release stays pending until the next poll.
            m_bRepeatSent = 0;
        } else {
            // A short press ends here: readings K, K, 0 send K on the third poll. After a repeat
            // this is reached one poll later, when the previous command is 0 and no map lists it.
            outcome.releaseSent = true;
            m_RepeatCnt = 0;
            m_bKeyReleased = 0;
        }
    }
    // Readings K, K, K, K count 0, 1, 2, 3: the fourth sends K, and then each third one while K
    // stays down.
    if (m_RepeatCnt == 3) {
        outcome.repeatSent = true;
        m_RepeatCnt = 0;
        m_bKeyReleased = 0;
        m_bRepeatSent = 1;
    }

    m_PrevAddress = m_CurAddress;
    m_PrevCommand = m_CurCommand;
    return outcome;
}
