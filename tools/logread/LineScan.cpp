/*
 * Works on raw bytes and views, without allocating except in Printable, and turns one line of the
 * log into checked values. ReadTimeStamp takes the front of a line, Match compares the rest with a
 * printf format and leaves views of the values in Fields, and ToInt and ToHex turn those views
 * into numbers. The views point into the caller's text, so they last no longer than it does.
 * FindInvalidUtf8 and Printable share one decoder and therefore agree on which bytes are valid.
 */
#include "LineScan.h"

namespace logread {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int Digits2(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

// The length of the valid UTF-8 sequence at `p` (of `left` bytes), or 0.
size_t Utf8Sequence(const unsigned char* p, size_t left)
{
    const unsigned char c = p[0];
    if (c < 0x80) return 1;
    size_t n;
    uint32_t min;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
        n = 2, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, min = 0x10000, cp = c & 0x07;
    } else {
        return 0;
    }
    if (left < n) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // The smallest code point for the length catches overlong forms: C0 AF decodes to 0x2F, below
    // the 0x80 that two bytes must reach, and gives 0.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

size_t FindInvalidUtf8(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t size = bytes.size();
    size_t i = 0;
    while (i < size) {
        // Eight ASCII bytes at a time.
        while (i + 8 <= size) {
            uint64_t word;
            std::memcpy(&word, p + i, 8);
            if ((word & 0x8080808080808080ull) != 0) break;
            i += 8;
        }
        if (i >= size) break;
        const size_t n = Utf8Sequence(p + i, size - i);
        if (n == 0) return i;
        i += n;
    }
    return std::string_view::npos;
}

int32_t ReadTimeStamp(std::string_view line)
{
    // This also covers ReadMilliseconds, which reads bytes 7 to 14 without a check of its own.
    if (line.size() < kStampLength) return -1;
    const char* p = line.data();
    // "hh:mm:ss" in one word: each digit's byte less '0' at most 9, each
    // colon's exactly ':'.
    uint64_t word;
    std::memcpy(&word, p, 8);
    // After the XOR a right digit holds 0 to 9 and a right colon 0. Adding 0x76 to 9 gives 0x7F,
    // to 10 gives 0x80, so the top bit marks a wrong byte; OR-ing x back in catches bytes whose
    // sum wrapped.
    const uint64_t x = word ^ 0x30303A30303A3030ull;
    if ((((x + 0x7676767676767676ull) | x) & 0x8080808080808080ull) != 0 || (x & 0x0000FF0000FF0000ull) != 0)
        return -1;
    const int32_t ms = ReadMilliseconds(p);
    if (ms < 0) return -1;
    const int hour = Digits2(p);
    const int minute = Digits2(p + 3);
    const int second = Digits2(p + 6);
    if (hour > 23 || minute > 59 || second > 59) return -1;
    return ((hour * 60 + minute) * 60 + second) * 1000 + ms;
}

bool Match(std::string_view text, std::string_view format, Fields* fields)
{
    if (fields != nullptr) fields->count = 0;
    size_t t = 0;
    size_t f = 0;
    while (f < format.size()) {
        if (format[f] != '%') {
            // A run of literal text, compared at once.
            size_t end = f + 1;
            while (end < format.size() && format[end] != '%') ++end;
            const size_t n = end - f;
            // `t` never passes the end of the text, so the subtraction cannot wrap.
            if (text.size() - t < n || std::memcmp(text.data() + t, format.data() + f, n) != 0) return false;
            t += n;
            f = end;
            continue;
        }
        // Widths and `l` are skipped, not enforced: "%04x" takes one hex digit as well as eight.
        ++f;
        while (f < format.size() && (IsDigit(format[f]) || format[f] == 'l')) ++f;
        if (f >= format.size()) return false;
        const char conversion = format[f++];
        const size_t begin = t;
        switch (conversion) {
        case 'd':
            if (t < text.size() && text[t] == '-') ++t;
            [[fallthrough]];
        case 'u':
            while (t < text.size() && IsDigit(text[t])) ++t;
            // A lone "-" is no number.
            if (t == begin || text[t - 1] == '-') return false;
            break;
        case 'p':
            if (text.substr(t, 5) == "(nil)") {
                t += 5;
                break;
            }
            [[fallthrough]];
        case 'x':
        case 'X':
            while (t < text.size() && IsHexDigit(text[t])) ++t;
            if (t == begin) return false;
            break;
        case 's': {
            // Up to the literal text that follows, or to the end.
            size_t literal = f;
            while (literal < format.size() && format[literal] != '%') ++literal;
            const std::string_view next = format.substr(f, literal - f);
            if (next.empty()) {
                t = text.size();
            } else {
                // The first occurrence of the following literal ends the string, with no later
                // retry: "%s, x" fails on "a, b, x".
                const size_t found = text.find(next, t);
                if (found == std::string_view::npos) return false;
                t = found;
            }
            break;
        }
        default:
            return false;
        }
        // Values past kMaxFields must still match but are not kept.
        if (fields != nullptr && fields->count < kMaxFields) fields->value[fields->count++] = text.substr(begin, t - begin);
    }
    return t == text.size();
}

bool ToInt(std::string_view field, int64_t& value)
{
    if (field.empty()) return false;
    bool negative = false;
    size_t i = 0;
    if (field[0] == '-') negative = true, i = 1;
    // Eighteen digits stay below the int64_t limit of about 9.2e18, so the loop needs no overflow
    // test.
    if (i >= field.size() || field.size() - i > 18) return false;
    int64_t v = 0;
    for (; i < field.size(); ++i) {
        if (!IsDigit(field[i])) return false;
        v = v * 10 + (field[i] - '0');
    }
    value = negative ? -v : v;
    return true;
}

bool ToHex(std::string_view field, uint64_t& value)
{
    // Sixteen hex digits fill the 64 bits exactly.
    if (field.empty() || field.size() > 16) return false;
    uint64_t v = 0;
    for (const char c : field) {
        if (!IsHexDigit(c)) return false;
        const int digit = IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
        v = (v << 4) | static_cast<uint64_t>(digit);
    }
    value = v;
    return true;
}

std::string Printable(std::string_view bytes, size_t limit)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t i = 0;
    while (i < bytes.size()) {
        // The limit is tested before a character is added, so the result may pass it by one
        // character or escape, plus the dots.
        if (out.size() >= limit) {
            out += "...";
            break;
        }
        const size_t n = Utf8Sequence(p + i, bytes.size() - i);
        if (n == 0 || (n == 1 && (p[i] < 0x20 || p[i] == 0x7F))) {
            out += "\\x";
            out += kHex[p[i] >> 4];
            out += kHex[p[i] & 0x0F];
            ++i;
        } else {
            out.append(bytes.data() + i, n);
            i += n;
        }
    }
    return out;
}

}  // namespace logread
