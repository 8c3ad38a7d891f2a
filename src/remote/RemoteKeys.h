// The Z889 receiver's readings and keys, without Windows: how a reading of
// the driver becomes a key state, how presses, held keys and releases are
// told apart from poll to poll, and which host command a key sends.
#pragma once

#include <cstddef>
#include <cstdint>

// The host's command names; SendCommand is given these very strings.
inline constexpr size_t kHostCommandCount = 74;
extern const char* const HostCommandNames[kHostCommandCount];

// The two remote controls whose keys are known, by their NEC address.
inline constexpr uint32_t kRemoteAddressA = 0x04FB;
inline constexpr uint32_t kRemoteAddressB = 0x05FA;

#pragma pack(push, 1)
// The receiver's current code, as the driver fills it.
struct RemoteDataRecord {
    uint8_t abReserved0[24];
    uint8_t keyState;       // 1 or 2: a code is present
    uint8_t addressHigh;
    uint8_t addressLow;
    uint8_t command;
    uint8_t commandCheck;   // the command with every bit inverted
    uint8_t abReserved29[3];
};
#pragma pack(pop)
static_assert(sizeof(RemoteDataRecord) == 32);
static_assert(offsetof(RemoteDataRecord, keyState) == 24);
static_assert(offsetof(RemoteDataRecord, addressHigh) == 25);
static_assert(offsetof(RemoteDataRecord, addressLow) == 26);
static_assert(offsetof(RemoteDataRecord, command) == 27);
static_assert(offsetof(RemoteDataRecord, commandCheck) == 28);

// A reading's key: address and command, both 0 when the reading holds none
// (no code, or a command whose check does not match).
struct RemoteKey {
    uint32_t address = 0;
    uint32_t command = 0;
};

RemoteKey DecodeRemoteData(const RemoteDataRecord& record);

// A reading that is neither "no key" (key state 0) nor a code that checks:
// a key state other than 0, 1 and 2, or a code whose check byte is not its
// command inverted.
bool IsInvalidReading(const RemoteDataRecord& record);

// The name a key sends (a string of HostCommandNames), or null when the
// address is unknown or its map does not list the command.
const char* FindHostCommand(uint32_t address, uint32_t command);

// What one poll's reading led to, in the order it happened: the reading is
// traced with `repeatCount`, then the release (when seen), then at most one
// of the two sends. Both sends carry the previous poll's key.
struct RemotePollOutcome {
    uint8_t repeatCount = 0;   // the counter as it stood once the reading was compared
    bool keyReleased = false;  // a key that was down is no longer read
    bool releaseSent = false;  // the pending release sends the previous key
    bool repeatSent = false;   // the held key sends a repeat
    RemoteKey sent;            // the key of either send
};

// The key state of one receiver, advanced by every poll that got a reading.
// Used by one thread at a time.
struct RemoteKeyState {
    // Every poll starts with no current key, whether or not it reads one.
    void ClearCurrent();
    // The steps of a poll that read `record`; a failed read calls nothing.
    RemotePollOutcome Advance(const RemoteDataRecord& record);

    uint32_t m_PrevAddress = 0;
    uint32_t m_PrevCommand = 0;    // 0: no key
    uint32_t m_CurAddress = 0;
    uint32_t m_CurCommand = 0;     // 0: no key
    uint8_t m_RepeatCnt = 0;       // never above 3
    int32_t m_bKeyReleased = 0;    // a release is still to be handled
    int32_t m_bRepeatSent = 0;     // the held key sent a repeat: its release sends nothing
};
