// The tag of the current channel: three values the host puts in its channel
// record and finds again in every CI record the extension hands it. Their
// meaning is the host's; they are copied bit for bit.
#pragma once

#include <cstdint>

#include "BdaExt.h"

struct ChannelTag {
    double tagValue;
    uint32_t tagNumber;
    uint8_t tagByte;
};

inline ChannelTag ChannelTagOf(const ChannelRecord& record)
{
    return ChannelTag{record.tagValue, record.tagNumber, record.tagByte};
}

// Writes the tag into the three tag fields that every CI record of the host
// has at the same offsets (4, 12 and 16).
template <class Record>
void WriteChannelTag(Record& record, const ChannelTag& tag)
{
    record.tagValue = tag.tagValue;
    record.tagNumber = tag.tagNumber;
    record.tagByte = tag.tagByte;
}
