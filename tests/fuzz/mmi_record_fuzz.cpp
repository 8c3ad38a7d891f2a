// MMI objects as a module may send them: whatever byte 6 claims, the records
// are built from no byte the object does not hold (the object lies in a heap
// buffer of exactly the size the builders may read), every text is widened
// byte for byte, and the item count never exceeds the record's 50 slots.
// The tail of the input is also taken as a UTF-16 answer to narrow.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "ci/MmiRecords.h"

namespace {

void CheckText(const uint8_t* text, const char16_t (&units)[kMmiTextSize])
{
    for (size_t i = 0; i < kMmiTextSize; ++i) {
        if (units[i] != text[i]) abort();
        if (text[i] == 0) return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kMmiObjectHeadSize) return 0;

    // A menu or list: the head and exactly the texts it may be read for.
    const size_t readable = MmiMenuObjectBytesRead(data[6]);
    std::unique_ptr<uint8_t[]> object(new uint8_t[readable]);
    std::memset(object.get(), 0, readable);
    std::memcpy(object.get(), data, std::min(size, readable));
    object[0] = (data[0] & 1) ? kMmiObjectMenu : kMmiObjectList;

    auto record = std::make_unique<MmiMenuRecord>();
    std::memset(record.get(), 0xEE, sizeof(*record));
    BuildMmiMenuRecord(object.get(), ChannelTag{1.0, 2, 3}, *record);
    if (record->cbSize != sizeof(MmiMenuRecord)) abort();
    if (record->isMenu != (object[0] == kMmiObjectMenu ? 1 : 0)) abort();
    const int32_t items = record->itemCount;
    if (items > static_cast<int32_t>(kMmiMaxItems) || items < -3) abort();
    if (data[6] <= kMmiMaxTexts && items != data[6] - 3) abort();
    const uint8_t* texts = object.get() + kMmiObjectHeadSize;
    CheckText(texts, record->title);
    CheckText(texts + kMmiTextSize, record->subtitle);
    CheckText(texts + 2 * kMmiTextSize, record->bottom);
    for (int32_t k = 0; k < items; ++k) CheckText(texts + (3 + k) * kMmiTextSize, record->items[k]);

    // An enquiry: the head alone.
    std::unique_ptr<uint8_t[]> head(new uint8_t[kMmiObjectHeadSize]);
    std::memcpy(head.get(), data, kMmiObjectHeadSize);
    MmiEnquiryRecord enquiry;
    BuildMmiEnquiryRecord(head.get(), ChannelTag{}, enquiry);
    if (enquiry.param != data[1] || enquiry.answerLength != data[7] || enquiry.blind != (data[6] >> 7)) abort();

    // The rest as a NUL-terminated answer.
    std::vector<char16_t> answer;
    for (size_t i = kMmiObjectHeadSize; i + 1 < size; i += 2) answer.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    answer.push_back(0);
    uint8_t bytes[kMmiAnswerSize];
    const size_t n = NarrowMmiAnswer(answer.data(), bytes);
    size_t length = 0;
    while (answer[length] != 0) ++length;
    if (n != std::min(length, kMmiAnswerSize)) abort();
    for (size_t i = 0; i < n; ++i)
        if (bytes[i] != (answer[i] <= 0xFF ? answer[i] : '?')) abort();
    return 0;
}
