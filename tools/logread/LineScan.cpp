/*
 * Turns raw log bytes into positions, numbers and views that a log reader can work with. One group
 * works on whole buffers: it counts line ends, finds a log that begins in mid-buffer and finds the
 * first byte that is not UTF-8. The other works on one line: time stamps, printf-style formats
 * matched backwards into fields, and detail lines split into words and name=value pairs. Fields
 * and detail values are views into the caller's text, so that text must outlive them. The
 * functions share no state, but DetailLine's lookups are useful only after ParseDetail has filled
 * it.
 */
#include "LineScan.h"

#include "TraceTexts.h"

namespace logread {

namespace {

// Compares ranges, because std::isdigit is undefined for a negative char, which bytes from 0x80 up
// can be.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Both bytes must already be known as digits; ReadTimeStamp checks them first.
int Digits2(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

// The length of the valid UTF-8 sequence at `p` (of `left` bytes), or 0.
size_t Utf8Sequence(const unsigned char* p, size_t left)
{
    const unsigned char c = p[0];
    if (c < 0x80) return 1;
    size_t n;
    // The lowest code point that needs n bytes: C0 80 decodes to 0, below 0x80, and is refused as
    // overlong.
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
    // A sequence cut off by the end of the buffer is invalid as well.
    if (left < n) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

size_t CountLineEnds(const char* p, size_t size)
{
    size_t count = 0, i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time, each line end counted in its lane (as 255 and
    // down) for up to 255 steps, then the lanes summed.
    const __m128i newline = _mm_set1_epi8('\n');
    while (size - i >= 16) {
        __m128i lanes = _mm_setzero_si128();
        // A byte lane holds at most 255, so a 256th step could wrap it to 0.
        const size_t steps = std::min<size_t>((size - i) / 16, 255);
        for (size_t k = 0; k < steps; ++k, i += 16)
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), newline));
        // Sums the eight lanes of each half into that half's low 16 bits, hence the second part is
        // read at word 4; 8 * 255 = 2040 fits.
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += static_cast<size_t>(_mm_cvtsi128_si32(sums)) + static_cast<size_t>(_mm_extract_epi16(sums, 4));
    }
#endif
    for (; i < size; ++i) count += p[i] == '\n';
    return count;
}

// Finds a log that begins at or after `from` behind an ordinary line: a line of mark and time
// stamp alone, then the start-logging line. Returns the mark's offset, or npos; the lines must lie
// whole in the buffer.
size_t FindLogStart(const char* p, size_t size, size_t from)
{
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    const auto lineAt = [&](size_t start) -> std::string_view {
        // The line at `start` without its line end, or empty when it has none here.
        const void* end = std::memchr(p + start, '\n', size - start);
        if (end == nullptr) return {};
        std::string_view line(p + start, static_cast<size_t>(static_cast<const char*>(end) - (p + start)));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
    };
    for (size_t at = from; at + kBom.size() <= size;) {
        const void* found = std::memchr(p + at, kBom[0], size - at);
        if (found == nullptr) break;
        at = static_cast<size_t>(static_cast<const char*>(found) - p);
        const size_t start = at++;
        // A mark at offset 0 is passed over, since no earlier line is there to judge by. `at` has
        // already moved on by one byte, so a continue cannot find the same mark again.
        if (start == 0 || p[start - 1] != '\n' || size - start < kBom.size() || std::memcmp(p + start, kBom.data(), kBom.size()) != 0)
            continue;
        // The line before: whole here, no mark in it, and not an empty line
        // (which would be waiting for this one).
        size_t before = start - 1;
        while (before > 0 && p[before - 1] != '\n') --before;
        // With no line end before it in the buffer, the previous line may have begun earlier.
        if (before == 0) continue;
        std::string_view previous(p + before, start - 1 - before);
        if (!previous.empty() && previous.back() == '\r') previous.remove_suffix(1);
        if (previous.size() <= kBom.size() + kStampLength || previous.find(kBom[0]) != std::string_view::npos) continue;
        const std::string_view empty = lineAt(start);
        if (empty.size() != kBom.size() + kStampLength || ReadTimeStamp(empty.substr(kBom.size())) < 0) continue;
        // lineAt drops a '\r', so the byte behind the view tells whether the line end is two bytes
        // or one.
        const size_t next = static_cast<size_t>(empty.data() - p) + empty.size() + (p[start + empty.size()] == '\r' ? 2 : 1);
        if (next >= size) continue;
        const std::string_view logging = lineAt(next);
        if (logging.size() != kStampLength + texts::kStartLogging.size() || ReadTimeStamp(logging) < 0 ||
            logging.substr(kStampLength) != texts::kStartLogging)
            continue;
        return start;
    }
    return std::string_view::npos;
}

size_t FindInvalidUtf8(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t size = bytes.size();
    size_t i = 0;
    while (i < size) {
        // Eight ASCII bytes at a time.
        while (i + 8 <= size) {
            // Tests the high bits of eight bytes at once; memcpy allows the unaligned read.
            uint64_t word;
            std::memcpy(&word, p + i, 8);
            if ((word & 0x8080808080808080ull) != 0) break;
            i += 8;
        }
        if (i >= size) break;
        const size_t n = Utf8Sequence(p + i, size - i);
        // The offset is that of the sequence's first byte, not of the byte within it that is
        // wrong.
        if (n == 0) return i;
        i += n;
    }
    return std::string_view::npos;
}

// Gives milliseconds since midnight, or -1: "01:02:03" with 4 ms gives 3723004. The length is
// tested first, as the reads below do not check it.
int32_t ReadTimeStamp(std::string_view line)
{
    if (line.size() < kStampLength) return -1;
    const char* p = line.data();
    // "hh:mm:ss" in one word: each digit's byte less '0' at most 9, each
    // colon's exactly ':'.
    uint64_t word;
    std::memcpy(&word, p, 8);
    // The XOR turns '0' to '9' into 0 to 9 and ':' into 0. Adding 0x76 sets the high bit from 10
    // up (9 gives 0x7F, 10 gives 0x80), and or-ing x catches bytes whose high bit was set already.
    // The constant is the same in both byte orders.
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

// Matches the whole text from left to right, without going back to try another split. After a
// failed match `fields` may hold what was read so far, so use it only when the result is true.
bool Match(std::string_view text, std::string_view format, Fields* fields)
{
    if (fields != nullptr) fields->count = 0;
    size_t t = 0;
    size_t f = 0;
    while (f < format.size()) {
        if (format[f] != '%') {
            // Literal text, up to the next conversion: most texts tried differ
            // from it in its first byte, the others are compared in words.
            size_t literal = f + 1;
            while (literal < format.size() && format[literal] != '%') ++literal;
            const size_t n = literal - f;
            if (t >= text.size() || text[t] != format[f] || text.size() - t < n ||
                !SameBytes(text.data() + t, format.data() + f, n))
                return false;
            t += n, f = literal;
            continue;
        }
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
            // A minus sign alone is not a number.
            if (t == begin || text[t - 1] == '-') return false;
            break;
        case 'p':
            // glibc prints a null pointer this way.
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
                // Stops at the first place found: "%s=%d" on "a=b=5" takes "a" and then fails at
                // "b".
                const size_t found = text.find(next, t);
                if (found == std::string_view::npos) return false;
                t = found;
            }
            break;
        }
        default:
            return false;
        }
        // Fields beyond kMaxFields must still match but are not stored.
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
    // Eighteen digits fit in int64_t, so the loop cannot overflow; a lone "-" fails here too.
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
    if (field.empty() || field.size() > 16) return false;
    uint64_t v = 0;
    for (const char c : field) {
        if (!IsHexDigit(c)) return false;
        // Or-ing 0x20 makes the letter lower-case: 'F' becomes 'f', which gives 5 + 10 = 15.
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
        // Tested between sequences, so the output can pass `limit` a little, but no character or
        // escape is cut in two.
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
            continue;
        }
        // U+0080 to U+009F; U+202A to U+202E and U+2066 to U+2069.
        uint32_t cp = 0;
        // cp stays 0 for sequences of one and four bytes, which are then copied as they are.
        if (n == 2) cp = static_cast<uint32_t>(p[i] & 0x1F) << 6 | (p[i + 1] & 0x3F);
        if (n == 3) cp = static_cast<uint32_t>(p[i] & 0x0F) << 12 | static_cast<uint32_t>(p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F);
        if ((cp >= 0x80 && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069)) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0x0F];
        } else {
            out.append(bytes.data() + i, n);
        }
        i += n;
    }
    return out;
}

const DetailField* DetailLine::Find(std::string_view name) const
{
    for (int i = 0; i < fieldCount; ++i)
        if (Same(fields[i].name, name)) return &fields[i];
    return nullptr;
}

std::string_view DetailLine::Token(std::string_view name, std::string_view fallback) const
{
    const DetailField* f = Find(name);
    // A quoted value gives the fallback, as if the field were absent; Find returns it.
    return f != nullptr && !f->quoted ? f->value : fallback;
}

bool DetailLine::Has(std::string_view word) const
{
    for (int i = 0; i < wordCount; ++i)
        if (Same(words[i], word)) return true;
    return false;
}

// Splits a line into words and fields parted by single blanks. When it returns false, `line` may
// be partly filled.
bool ParseDetail(std::string_view text, DetailLine& line)
{
    line = DetailLine{};
    size_t i = 0;
    while (i < text.size()) {
        size_t end = i;
        while (end < text.size() && text[end] != ' ' && text[end] != '=' && text[end] != '"') ++end;
        if (end == i) return false;  // an empty word, or a blank too many
        const std::string_view name = text.substr(i, end - i);
        if (end == text.size() || text[end] == ' ') {
            // A word: the area, the event, or one among the fields.
            if (line.wordCount == kMaxDetailWords) return false;
            line.words[line.wordCount++] = name;
            i = end;
        } else {
            if (text[end] != '=' || line.fieldCount == kMaxDetailFields) return false;
            DetailField& f = line.fields[line.fieldCount++];
            f.name = name;
            size_t v = end + 1;
            if (v < text.size() && text[v] == '"') {
                // To the closing quote; a backslash takes the byte behind it along.
                size_t q = v + 1;
                while (q < text.size() && text[q] != '"') q += text[q] == '\\' ? 2 : 1;
                if (q >= text.size()) return false;
                f.quoted = true;
                // The value keeps its backslashes as written.
                f.value = text.substr(v + 1, q - v - 1);
                i = q + 1;
                // Three dots right behind the closing quote mark the value as cut.
                if (text.substr(i, 3) == "...") {
                    f.cut = true;
                    i += 3;
                }
            } else {
                size_t e = v;
                while (e < text.size() && text[e] != ' ' && text[e] != '"') ++e;
                // Refuses an unquoted value that is empty or has a quote inside.
                if (e == v || (e < text.size() && text[e] == '"')) return false;
                f.value = text.substr(v, e - v);
                i = e;
            }
        }
        if (i == text.size()) break;
        if (text[i] != ' ' || i + 1 == text.size()) return false;
        ++i;
    }
    // Fields alone do not make a detail line; it needs a word.
    return line.wordCount >= 1;
}

}  // namespace logread
