#include "diag/LogText.h"

namespace diag {

namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// printf's "%.Ni": at least minDigits digits, more when the value needs them.
size_t PutNumber(char16_t* out, unsigned value, unsigned minDigits)
{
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

size_t Utf16CutLength(const char16_t* text, size_t length, size_t maxUnits)
{
    if (length <= maxUnits) return length;
    size_t cut = maxUnits;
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
            need = 4;
            units = 2;
        } else {
            need = 3;
        }
        if (bytes + need > maxBytes) break;
        bytes += need;
        i += units;
    }
    return i;
}

}  // namespace diag
