// Readings come from the driver: any bytes at all, one reading per poll, and
// any poll may fail. Whatever they hold, the key state stays in its bounds,
// a poll sends at most once and only the previous poll's key, and what it
// sends is one of the host's own strings in the map of that key's address.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "remote/RemoteKeys.h"

namespace {

void Check(bool condition)
{
    if (!condition) abort();
}

bool IsTableString(const char* name)
{
    for (const char* own : HostCommandNames)
        if (own == name) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Each poll: one byte whose low bit fails the read, then the reading.
    constexpr size_t kPoll = 1 + sizeof(RemoteDataRecord);
    RemoteKeyState state;
    for (; size >= kPoll; data += kPoll, size -= kPoll) {
        state.ClearCurrent();
        Check(state.m_CurAddress == 0 && state.m_CurCommand == 0);
        if (data[0] & 1) continue;

        RemoteDataRecord record;
        std::memcpy(&record, data + 1, sizeof(record));
        const RemoteKey before{state.m_PrevAddress, state.m_PrevCommand};
        const RemoteKey key = DecodeRemoteData(record);
        const bool valid = (record.keyState == 1 || record.keyState == 2) && (record.command ^ record.commandCheck) == 0xFF;
        Check(valid || (key.address == 0 && key.command == 0));
        if (valid) {
            Check(key.address == (uint32_t{record.addressHigh} << 8 | record.addressLow));
            Check(key.command == record.command);
        }

        const RemotePollOutcome outcome = state.Advance(record);
        Check(state.m_CurAddress == key.address && state.m_CurCommand == key.command);
        Check(state.m_PrevAddress == key.address && state.m_PrevCommand == key.command);
        Check(state.m_RepeatCnt <= 2 && outcome.repeatCount <= 3);
        Check(state.m_bKeyReleased == 0 || state.m_bKeyReleased == 1);
        Check(state.m_bRepeatSent == 0 || state.m_bRepeatSent == 1);
        Check(!(outcome.releaseSent && outcome.repeatSent));
        Check(outcome.keyReleased == (before.command != 0 && key.command == 0));
        Check(!outcome.repeatSent || (outcome.repeatCount == 3 && key.command == before.command));
        if (outcome.releaseSent || outcome.repeatSent) {
            Check(outcome.sent.address == before.address && outcome.sent.command == before.command);
            if (const char* name = FindHostCommand(outcome.sent.address, outcome.sent.command)) {
                Check(IsTableString(name));
                Check(outcome.sent.address == kRemoteAddressA || outcome.sent.address == kRemoteAddressB);
                Check(outcome.sent.command != 0 && outcome.sent.command <= 0xFF);
            }
        }
    }
    return 0;
}
