/*
 * Writes text and raw bytes as bounded, NUL-terminated strings for log lines. Both quoting
 * functions share one loop and differ only in the reader they give it, which turns a position into
 * a character and the units it took. The loop has each character encoded into a small piece and
 * appends it whole or not at all. No state is kept between calls.
 */
#include "diag/DetailText.h"

namespace diag {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
// The closing quote, the cut mark and the NUL.
constexpr size_t kTailBytes = 5;

bool IsHighSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Line and paragraph separators and the bidirectional overrides and
// isolates: an editor or a terminal may break a line or reorder it there.
bool IsLayoutControl(uint32_t c)
{
    return c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// One character's form between the quotes, at most 6 bytes.
size_t EncodeCharacter(uint32_t c, bool loneSurrogate, char (&piece)[6])
{
    if (c == '\\' || c == '"') {
        piece[0] = '\\';
        piece[1] = static_cast<char>(c);
        return 2;
    }
    // A '%' is escaped here because the trace would otherwise show it as '_'. Values in this
    // branch are below 0x100, so two digits do: 0x9F gives \x9F.
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == '%') {
        piece[0] = '\\';
        piece[1] = 'x';
        piece[2] = kHex[c >> 4];
        piece[3] = kHex[c & 0xF];
        return 4;
    }
    // Must come before the UTF-8 forms, since a lone surrogate has no valid one. Four digits
    // suffice: these values are all below 0x10000.
    if (loneSurrogate || IsLayoutControl(c)) {
        piece[0] = '\\';
        piece[1] = 'u';
        piece[2] = kHex[(c >> 12) & 0xF];
        piece[3] = kHex[(c >> 8) & 0xF];
        piece[4] = kHex[(c >> 4) & 0xF];
        piece[5] = kHex[c & 0xF];
        return 6;
    }
    if (c < 0x80) {
        piece[0] = static_cast<char>(c);
        return 1;
    }
    // U+00E9, for example, becomes C3 A9.
    if (c < 0x800) {
        piece[0] = static_cast<char>(0xC0 | c >> 6);
        piece[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        piece[0] = static_cast<char>(0xE0 | c >> 12);
        piece[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        piece[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    piece[0] = static_cast<char>(0xF0 | c >> 18);
    piece[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    piece[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    piece[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

struct Character {
    uint32_t value;
    size_t units;       // taken from the text
    bool loneSurrogate;
};

// The quoting loop over any text; next(i) reads the character at unit i.
template <class Next>
size_t Quote(size_t length, size_t maxChars, char* out, size_t capacity, Next next)
{
    if (out == nullptr || capacity == 0) return 0;
    if (capacity < 1 + kTailBytes) {
        out[0] = 0;
        return 0;
    }
    size_t used = 0;
    out[used++] = '"';
    size_t chars = 0;
    size_t i = 0;
    bool cut = false;
    while (i < length) {
        const Character c = next(i);
        // Tested before the cut, so a text whose NUL follows exactly maxChars characters gets no
        // "..." mark.
        if (c.value == 0) break;
        char piece[6];
        const size_t bytes = EncodeCharacter(c.value, c.loneSurrogate, piece);
        // Room for the tail is kept at each step, so the writes after the loop need no check. With
        // capacity 12 a six-byte escape just fits, 1 + 6 + 5, and a character after it is cut.
        if (chars == maxChars || used + bytes + kTailBytes > capacity) {
            cut = true;
            break;
        }
        for (size_t b = 0; b < bytes; ++b) out[used++] = piece[b];
        ++chars;
        i += c.units;
    }
    out[used++] = '"';
    if (cut) {
        out[used++] = '.';
        out[used++] = '.';
        out[used++] = '.';
    }
    out[used] = 0;
    return used;
}

}  // namespace

size_t QuoteBytes(const uint8_t* text, size_t length, size_t maxChars, char* out, size_t capacity)
{
    if (text == nullptr) length = 0;
    return Quote(length, maxChars, out, capacity, [&](size_t i) { return Character{text[i], 1, false}; });
}

size_t QuoteUtf16(const char16_t* text, size_t length, size_t maxChars, char* out, size_t capacity)
{
    if (text == nullptr) length = 0;
    return Quote(length, maxChars, out, capacity, [&](size_t i) {
        const uint32_t c = text[i];
        // The bound is tested before the next unit is read; a pair split by it leaves a lone
        // surrogate. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (IsHighSurrogate(c) && i + 1 < length && IsLowSurrogate(text[i + 1]))
            return Character{0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u), 2, false};
        return Character{c, 1, IsHighSurrogate(c) || IsLowSurrogate(c)};
    });
}

size_t HexBytes(const uint8_t* bytes, size_t length, char* out, size_t capacity)
{
    if (out == nullptr || capacity == 0) return 0;
    size_t used = 0;
    // Each step needs room for two digits and the NUL: capacity 6 holds two bytes as four digits.
    // Nothing marks a cut, but the answer is then less than twice the length.
    for (size_t i = 0; i < length && used + 3 <= capacity; ++i) {
        out[used++] = kHex[bytes[i] >> 4];
        out[used++] = kHex[bytes[i] & 0xF];
    }
    out[used] = 0;
    return used;
}

}  // namespace diag
