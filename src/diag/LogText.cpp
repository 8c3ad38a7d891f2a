#include "diag/LogText.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace diag {

namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// printf's "%.Ni": at least minDigits digits, more when the value needs them.
size_t PutNumber(char16_t* out, unsigned value, unsigned minDigits)
{
    // Ten digits hold the largest 32-bit value, 4294967295. They are gathered lowest first and
    // reversed below: 7 with minDigits 3 is stored as 7, 0, 0 and comes out as "007".
    char16_t digits[10];
    size_t count = 0;
    do {
        digits[count++] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count < minDigits) digits[count++] = u'0';
    for (size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
    return count;
}

}  // namespace

size_t FormatTimeStamp(char16_t* out, unsigned hour, unsigned minute, unsigned second, unsigned milliseconds)
{
    size_t n = PutNumber(out, hour, 2);
    out[n++] = u':';
    n += PutNumber(out + n, minute, 2);
    out[n++] = u':';
    n += PutNumber(out + n, second, 2);
    out[n++] = u'.';
    n += PutNumber(out + n, milliseconds, 3);
    out[n++] = u' ';
    out[n++] = u'-';
    out[n++] = u' ';
    out[n] = 0;
    return n;
}

void ReplacePercent(char16_t* text, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        if (text[i] == u'%') text[i] = u'_';
}

size_t EscapeControls(char16_t* text, size_t length, size_t capacity)
{
    if (capacity == 0) return 0;
    // How much of the text fits escaped, leaving room for the NUL.
    size_t kept = 0;
    size_t escapedLength = 0;
    while (kept < length) {
        const char16_t c = text[kept];
        const size_t units = IsControlCharacter(c) ? 4
                             : IsHighSurrogate(c) && kept + 1 < length && IsLowSurrogate(text[kept + 1]) ? 2
                                                                                                        : 1;
        if (escapedLength + units > capacity - 1) break;
        escapedLength += units;
        kept += IsControlCharacter(c) ? 1 : units;
    }
    // From the end, so that no unit is overwritten before it is read.
    size_t to = escapedLength;
    text[to] = 0;
    for (size_t from = kept; from-- > 0;) {
        const char16_t c = text[from];
        if (IsControlCharacter(c)) {
            static constexpr char16_t kHex[] = u"0123456789ABCDEF";
            text[--to] = kHex[c & 0xF];
            text[--to] = kHex[(c >> 4) & 0xF];
            text[--to] = u'x';
            text[--to] = u'\\';
        } else {
            text[--to] = c;
        }
    }
    return escapedLength;
}

size_t Utf16CutLength(const char16_t* text, size_t length, size_t maxUnits)
{
    if (length <= maxUnits) return length;
    size_t cut = maxUnits;
    // Reading text[cut] stays in range because length is greater than maxUnits here.
    if (cut > 0 && IsHighSurrogate(text[cut - 1]) && IsLowSurrogate(text[cut])) --cut;
    return cut;
}

size_t Utf16PrefixFittingUtf8(const char16_t* text, size_t length, size_t maxBytes)
{
    size_t bytes = 0;
    size_t i = 0;
    while (i < length) {
        size_t units = 1;
        size_t need;
        const char16_t c = text[i];
        if (c < 0x80) {
            need = 1;
        } else if (c < 0x800) {
            need = 2;
        } else if (IsHighSurrogate(c) && i + 1 < length && IsLowSurrogate(text[i + 1])) {
            // Both halves are counted in one step, so the cut cannot fall between them.
            need = 4;
            units = 2;
        } else {
            need = 3;
        }
        // Stops at the first character that does not fit, even if a shorter one follows: sizes 1,
        // 3, 3 with maxBytes 4 give two characters.
        if (bytes + need > maxBytes) break;
        bytes += need;
        i += units;
    }
    return i;
}

AsciiWidening WidenAscii(const char* text, size_t capacity, char16_t* out)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // Adding 0x60 takes the printable bytes 0x20 to 0x7E, and them alone,
    // to -128 to -34 as signed bytes: one compare tells them from the rest.
    const __m128i shift = _mm_set1_epi8(0x60);
    const __m128i lastPrintable = _mm_set1_epi8(-33);
    const __m128i percent = _mm_set1_epi8('%');
    const __m128i toUnderscore = _mm_set1_epi8('%' ^ '_');
    // Whole blocks of printable ASCII; the block that holds the NUL, a
    // control byte or one of 0x7F and above is left to the loop below.
    while (i + 16 <= capacity) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        if (_mm_movemask_epi8(_mm_cmpgt_epi8(lastPrintable, _mm_add_epi8(block, shift))) != 0xFFFF) break;
        block = _mm_xor_si128(block, _mm_and_si128(_mm_cmpeq_epi8(block, percent), toUnderscore));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(block, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(block, zero));
        i += 16;
    }
#endif
    for (; i < capacity; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // One test for the printable bytes, 0x20 to 0x7E.
        if (static_cast<unsigned char>(c - 0x20) >= 0x5F) {
            if (c != 0) return {i, false};
            out[i] = 0;
            return {i, true};
        }
        out[i] = c == '%' ? u'_' : static_cast<char16_t>(c);
    }
    return {capacity, false};
}

}  // namespace diag
