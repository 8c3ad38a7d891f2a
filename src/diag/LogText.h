// The byte-level pieces of a log line, free of any Windows header so that
// they also build natively with sanitizers. UTF-16 text is char16_t here;
// on Windows it is the same memory as wchar_t.
#pragma once

#include <cstddef>

namespace diag {

// Time stamps are 15 units ("hh:mm:ss.mmm - ") for any real clock reading;
// the buffer leaves room for fields wider than their minimum.
constexpr size_t kTimeStampCapacity = 32;

// Writes the time stamp "hh:mm:ss.mmm - " (each field at least two digits,
// milliseconds at least three) and its NUL; returns the units written
// without the NUL.
size_t FormatTimeStamp(char16_t* out, unsigned hour, unsigned minute, unsigned second, unsigned milliseconds);

// Turns every '%' into '_', so that no trace text is ever taken as a format.
void ReplacePercent(char16_t* text, size_t length);

// True for the characters that a trace writes escaped: below U+0020, U+007F
// and U+0080 to U+009F.
constexpr bool IsControlCharacter(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Writes every control character of text as "\xHH" (its two upper-case hex
// digits), in place, so that no text traced can end its line or forge one.
// `capacity` is the units text may take, NUL included; escaped text that
// would not fit is cut behind the last character that fits (never inside an
// escape or a surrogate pair). Answers the new length; text[length] is NUL.
size_t EscapeControls(char16_t* text, size_t length, size_t capacity);

// The longest prefix of at most maxUnits units that does not end between the
// two halves of a surrogate pair.
size_t Utf16CutLength(const char16_t* text, size_t length, size_t maxUnits);

// The longest prefix whose UTF-8 form takes at most maxBytes bytes and that
// ends on a character boundary. A lone surrogate counts as the three bytes of
// U+FFFD, which is what it becomes in UTF-8.
size_t Utf16PrefixFittingUtf8(const char16_t* text, size_t length, size_t maxBytes);

struct AsciiWidening {
    size_t units;   // bytes widened: the text's length when complete
    bool complete;  // the NUL was reached with every byte below 0x80
};

// The fast path of a trace: widens NUL-terminated printable ASCII text to
// UTF-16, every '%' becoming '_', sixteen bytes at a time. Reads no byte of
// text and writes no unit of out at or beyond `capacity`. It stops at the
// first byte of 0x80 or above or below 0x20 or 0x7F (or when no NUL comes
// within capacity): units then tells how far the text is plain ASCII, out
// holds that much widened, and the rest needs a real UTF-8 decoder and the
// escapes of EscapeControls. When complete, out[units] is the NUL.
AsciiWidening WidenAscii(const char* text, size_t capacity, char16_t* out);

}  // namespace diag
