/*
 * Turns the module's byte objects into records for the host, and an answer into bytes for the
 * module. Both record builders stamp size and channel tag, then read the object at fixed offsets.
 * Units behind a terminator and unused items are not written, so the caller passes zeroed records.
 */
#include "ci/MmiRecords.h"

#include <algorithm>
#include <cstring>

namespace {

const uint8_t* Text(const uint8_t* object, size_t index)
{
    return object + kMmiObjectHeadSize + kMmiTextSize * index;
}

}  // namespace

size_t MmiMenuObjectBytesRead(uint8_t textCount)
{
    // 0 texts still count as 3, 8 + 768 = 776 bytes; 60 are capped at 53.
    const size_t texts = std::clamp<size_t>(textCount, kMmiHeadingTexts, kMmiMaxTexts);
    return kMmiObjectHeadSize + kMmiTextSize * texts;
}

void WidenMmiText(const uint8_t* text, char16_t (&out)[kMmiTextSize])
{
    for (size_t i = 0; i < kMmiTextSize; ++i) {
        out[i] = text[i];
        if (text[i] == 0) break;
    }
}

void BuildMmiMenuRecord(const uint8_t* object, const ChannelTag& tag, MmiMenuRecord& record)
{
    const uint8_t textCount = object[6];
    record.cbSize = sizeof(MmiMenuRecord);
    WriteChannelTag(record, tag);
    record.isMenu = object[0] == kMmiObjectMenu ? 1 : 0;
    WidenMmiText(Text(object, 0), record.title);
    WidenMmiText(Text(object, 1), record.subtitle);
    WidenMmiText(Text(object, 2), record.bottom);
    // 5 texts give 2 items; 60 would give 57 and are cut to 50.
    const size_t items =
        textCount > kMmiHeadingTexts ? std::min<size_t>(textCount - kMmiHeadingTexts, kMmiMaxItems) : 0;
    for (size_t k = 0; k < items; ++k) WidenMmiText(Text(object, kMmiHeadingTexts + k), record.items[k]);
    // Signed before the subtraction, so 1 text gives -2 instead of wrapping.
    record.itemCount = textCount > kMmiHeadingTexts ? static_cast<int32_t>(items)
                                                    : static_cast<int32_t>(textCount) - static_cast<int32_t>(kMmiHeadingTexts);
}

void BuildMmiEnquiryRecord(const uint8_t* object, const ChannelTag& tag, MmiEnquiryRecord& record)
{
    record.cbSize = sizeof(MmiEnquiryRecord);
    WriteChannelTag(record, tag);
    record.param = object[1];
    record.answerLength = object[7];
    record.blind = (object[6] & 0x80) != 0 ? 1 : 0;
}

bool MmiSavedMenuPresent(const MmiMenuRecord& record)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&record);
    // The end is exclusive: byte 16, the tagByte, is the last one tested.
    return std::any_of(bytes + 9, bytes + 17, [](uint8_t b) { return b != 0; });
}

size_t NarrowMmiAnswer(const char16_t* answer, uint8_t (&buffer)[kMmiAnswerSize])
{
    if (answer == nullptr) return 0;
    size_t n = 0;
    // The size is tested first, so answer[2048] is never read.
    for (; n < kMmiAnswerSize && answer[n] != 0; ++n)
        buffer[n] = answer[n] <= 0xFF ? static_cast<uint8_t>(answer[n]) : static_cast<uint8_t>('?');
    return n;
}
