// The records the host is shown for the CI module's MMI objects, built from
// the object's bytes, and the answer bytes the module is sent. No Windows
// header: built natively, tested with sanitizers and fuzzed.
//
// An MMI object is a head of 8 bytes and texts of 256 bytes behind it (text
// i at 8 + 256 * i, NUL-terminated when shorter). The component's buffer may
// end right behind the last text the object announces in its byte 6, and
// right behind text 2 when it announces fewer than three: the builders read
// nothing further.
#pragma once

#include <cstddef>
#include <cstdint>

#include "BdaExt.h"
#include "ci/ChannelTag.h"

inline constexpr size_t kMmiObjectHeadSize = 8;
inline constexpr size_t kMmiTextSize = 256;
// Title, subtitle and bottom line, read whatever the object announces.
inline constexpr size_t kMmiHeadingTexts = 3;
inline constexpr size_t kMmiMaxItems = 50;
// The most texts a menu record can show: the headings and 50 items.
inline constexpr size_t kMmiMaxTexts = kMmiHeadingTexts + kMmiMaxItems;
inline constexpr size_t kMmiAnswerSize = 2048;

inline constexpr uint8_t kMmiObjectMenu = 2;
inline constexpr uint8_t kMmiObjectList = 3;
inline constexpr uint8_t kMmiObjectEnquiry = 5;

// The bytes of an object that the builders read, for a menu or list that
// announces `textCount` texts: the head and max(3, min(textCount, 53)) texts.
size_t MmiMenuObjectBytesRead(uint8_t textCount);

// Widens one 256-byte text byte for byte (byte b becomes unit b) up to and
// including its NUL; a text without NUL gives 256 units and no terminator.
// Units behind the terminator are left as they are.
void WidenMmiText(const uint8_t* text, char16_t (&out)[kMmiTextSize]);

// The record of a menu (type 2) or a list (type 3). Items beyond the 50 the
// record holds are not shown, and itemCount counts the items in the record;
// an object with fewer than three texts gives a negative itemCount (its
// count less 3) with the three headings converted all the same.
void BuildMmiMenuRecord(const uint8_t* object, const ChannelTag& tag, MmiMenuRecord& record);

// The record of an enquiry (type 5): param from byte 1, answerLength from
// byte 7, blind from bit 7 of byte 6. Reads the object's head only.
void BuildMmiEnquiryRecord(const uint8_t* object, const ChannelTag& tag, MmiEnquiryRecord& record);

// True when the saved menu holds a copy: any of its bytes 9 to 16 (the high
// bytes of tagValue, tagNumber and tagByte) is not zero.
bool MmiSavedMenuPresent(const MmiMenuRecord& record);

// Narrows a NUL-terminated answer into buffer, one byte per UTF-16 unit: a
// unit up to U+00FF becomes the byte of its value, one above becomes '?'.
// At most kMmiAnswerSize units are taken; returns the number of bytes
// written. No terminator is added. A null answer gives 0.
size_t NarrowMmiAnswer(const char16_t* answer, uint8_t (&buffer)[kMmiAnswerSize]);
