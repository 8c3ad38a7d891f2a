// The byte-level pieces of the log reader: cutting a stream of bytes into
// lines however it is fed, checking a line's UTF-8, reading its time stamp,
// and matching a message against a trace text. No Windows header here.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace logread {

// One line as the splitter hands it over: its bytes without the line end.
struct Line {
    uint64_t number = 0;        // 1-based
    std::string_view bytes;     // at most kMaxLineBytes of it; see `length`
    uint64_t length = 0;        // the whole line's length, line end not counted
    bool crlf = false;          // ended by CR LF
    bool ended = true;          // false for a last line without any line end
    bool ascii = false;         // known to hold no byte above 0x7F
};

// The plug-in writes no line longer than 4,000 bytes; a line is kept up to
// this many bytes and counted beyond, so that junk without line ends takes
// no more memory than this.
inline constexpr size_t kMaxLineBytes = 8192;

// Cuts the bytes fed to it, in pieces of any size, into lines. A line that
// lies whole in one piece is handed over in place; only a line that spans
// pieces is copied, up to kMaxLineBytes.
class LineSplitter {
public:
    // `linesBefore`: lines of the file before the first byte fed, when it
    // is fed from the middle (at a line's start).
    explicit LineSplitter(uint64_t linesBefore = 0) : m_number(linesBefore) {}
    template <class Sink>
    void Feed(const char* data, size_t size, Sink&& sink);
    template <class Sink>
    void Finish(Sink&& sink);

private:
    template <class Sink>
    void Emit(std::string_view bytes, uint64_t length, bool crlf, bool ended, Sink& sink);
    template <class Sink>
    void Cut(const char* start, const char* newline, bool ascii, Sink& sink);
    // Keeps the start of a line that goes on, up to kMaxLineBytes.
    void Carry(const char* bytes, size_t n)
    {
        if (m_carry.size() < kMaxLineBytes) m_carry.append(bytes, std::min(n, kMaxLineBytes - m_carry.size()));
        m_carryLength += n;
        if (n > 0) m_lastByte = bytes[n - 1];
    }

    std::string m_carry;        // the start of a line that goes on in the next piece
    uint64_t m_carryLength = 0; // its whole length so far
    char m_lastByte = 0;        // its last byte so far
    bool m_ascii = false;       // the line being handed over holds ASCII alone
    uint64_t m_number = 0;
};

// The line ends ('\n') among `size` bytes.
size_t CountLineEnds(const char* p, size_t size);

// Where, at `from` or after, another log begins among the `size` bytes at
// `p`, such that a reader that begins there, knowing only the number of
// the lines before, reads on as one that read everything before: the
// offset of a line that is a byte-order mark and an empty line's time
// stamp, that follows a line ended before it holding no byte-order mark
// and longer than an empty line, and that is followed by a "Start
// logging..." line; the three lines whole among the bytes. npos for none.
size_t FindLogStart(const char* p, size_t size, size_t from);

// The byte position of the first byte that is not valid UTF-8 (an overlong
// form, a surrogate or a code point above U+10FFFF counts as invalid), or
// npos when all is valid.
size_t FindInvalidUtf8(std::string_view bytes);

// "hh:mm:ss.mmm - " in front of every line: the time in milliseconds since
// midnight, or -1 when the line does not begin so.
inline constexpr size_t kStampLength = 15;
int32_t ReadTimeStamp(std::string_view line);
// The ".mmm - " behind "hh:mm:ss" at `stamp` (15 bytes there): the
// milliseconds, or -1. In line: most lines need no more of their stamp.
inline int32_t ReadMilliseconds(const char* stamp)
{
    // One word from the last digit of the seconds (not looked at) on: each
    // digit's byte less '0' at most 9, the other bytes exactly ". - ".
    uint64_t word;
    std::memcpy(&word, stamp + 7, 8);
    const uint64_t x = word ^ 0x202D203030302E00ull;
    constexpr uint64_t kDigits = 0x000000FFFFFF0000ull;
    constexpr uint64_t kLiterals = 0xFFFFFF000000FF00ull;
    if (((((x & kDigits) + 0x0000007676760000ull) | x) & 0x0000008080800000ull) != 0 || (x & kLiterals) != 0)
        return -1;
    return static_cast<int32_t>(((x >> 16) & 0xFF) * 100 + ((x >> 24) & 0xFF) * 10 + ((x >> 32) & 0xFF));
}

// Matches `text` against a trace text with printf conversions (see
// TraceTexts.h); the values stand in `fields`, at most kMaxFields of them.
inline constexpr int kMaxFields = 4;
struct Fields {
    std::string_view value[kMaxFields];
    int count = 0;
};
bool Match(std::string_view text, std::string_view format, Fields* fields = nullptr);

// A decimal, hex or pointer field as a number (false when it is none).
bool ToInt(std::string_view field, int64_t& value);
bool ToHex(std::string_view field, uint64_t& value);

// The common trace texts with one value at their end, matched faster than by
// Match: `format` is literal text then "%d" (its value in `value`) or "%s"
// (any text, in `rest`).
inline bool EndsInDecimal(std::string_view text, std::string_view format, int64_t& value);
inline bool EndsInText(std::string_view text, std::string_view format, std::string_view& rest);

// Text of the log made safe to print: control characters (C0, DEL) and
// bytes that are not valid UTF-8 become \xNN, the C1 controls and the
// bidirectional overrides and isolates \uNNNN, so that no text of a log
// (or a file's name) can move the terminal or turn the words around it; at
// most `limit` bytes of it are shown.
std::string Printable(std::string_view bytes, size_t limit = 200);

// A detail line's text behind its prefix: "<area> [event] [word...]
// [name=value...]", a value a token or a quoted text ("..." with \\, \",
// \xHH and \uHHHH inside, and "..." behind it when it was cut). The
// quoted values stay as written, escapes and all.
inline constexpr int kMaxDetailWords = 4;
inline constexpr int kMaxDetailFields = 10;
struct DetailField {
    std::string_view name;
    std::string_view value;  // without its quotes
    bool quoted = false;
    bool cut = false;        // "..." behind the closing quote
};
struct DetailLine {
    std::string_view words[kMaxDetailWords];  // area, event and the words among the fields
    int wordCount = 0;
    DetailField fields[kMaxDetailFields];
    int fieldCount = 0;

    // The field of this name, or null.
    const DetailField* Find(std::string_view name) const;
    // Its value when it is there and a token; `fallback` otherwise.
    std::string_view Token(std::string_view name, std::string_view fallback = {}) const;
    bool Has(std::string_view word) const;
};
// False when the text is not of that form.
bool ParseDetail(std::string_view text, DetailLine& line);

// --- the splitter's templates ---

// The line ends among the `size` bytes at `p` (at most kSpan), as offsets
// into `ends`, which has room for kSpan + 2; `firstHigh` and `lastHigh` are
// the offsets of the first and the last byte above 0x7F among them, or -1.
// Sixty-four bytes at a time, sixteen at once where the processor has SSE2,
// and with no branch for each line end in the common case of at most two in
// a block: a scan of its own, before the lines are handed over, costs less
// than a search for each line. The bytes above 0x7F are placed only in a
// block that has one (a byte-order mark where logs were joined, a name).
inline constexpr size_t kSpan = 4096;
inline size_t FindLineEnds(const char* p, size_t size, uint16_t* ends, int& firstHigh, int& lastHigh)
{
    size_t count = 0;
    firstHigh = lastHigh = -1;
#if defined(__SSE2__)
    const __m128i newline = _mm_set1_epi8('\n');
#endif
    const auto block = [&](const char* b, size_t offset) {
        uint64_t newlines = 0;
#if defined(__SSE2__)
        __m128i highs = _mm_setzero_si128();
        for (int k = 0; k < 4; ++k) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * k));
            highs = _mm_or_si128(highs, bytes);
            newlines |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newline))))
                        << (16 * k);
        }
        if (_mm_movemask_epi8(highs) != 0) [[unlikely]] {
            uint64_t high = 0;
            for (int k = 0; k < 4; ++k)
                high |= static_cast<uint64_t>(static_cast<unsigned>(
                            _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * k)))))
                        << (16 * k);
            if (firstHigh < 0) firstHigh = static_cast<int>(offset) + __builtin_ctzll(high);
            lastHigh = static_cast<int>(offset) + 63 - __builtin_clzll(high);
        }
#else
        for (int i = 0; i < 64; ++i) {
            if ((static_cast<unsigned char>(b[i]) & 0x80) != 0) {
                if (firstHigh < 0) firstHigh = static_cast<int>(offset) + i;
                lastHigh = static_cast<int>(offset) + i;
            }
            newlines |= static_cast<uint64_t>(b[i] == '\n') << i;
        }
#endif
        // Two written whatever the block holds (a block of the plug-in's lines
        // has no more); those past its line ends are written over by the
        // next block's. The top bit keeps the count of trailing zeros defined.
        constexpr uint64_t kTop = uint64_t{1} << 63;
        uint16_t* const out = ends + count;
        out[0] = static_cast<uint16_t>(offset + static_cast<size_t>(__builtin_ctzll(newlines | kTop)));
        count += newlines != 0;
        newlines &= newlines - 1;
        out[1] = static_cast<uint16_t>(offset + static_cast<size_t>(__builtin_ctzll(newlines | kTop)));
        count += newlines != 0;
        newlines &= newlines - 1;
        while (newlines != 0) {
            ends[count++] = static_cast<uint16_t>(offset + static_cast<size_t>(__builtin_ctzll(newlines)));
            newlines &= newlines - 1;
        }
    };
    size_t offset = 0;
    for (; offset + 64 <= size; offset += 64) block(p + offset, offset);
    if (offset < size) {
        char tail[64] = {};  // zeros: neither line ends nor high bytes
        std::memcpy(tail, p + offset, size - offset);
        block(tail, offset);
    }
    return count;
}

// Equal bytes, for the short texts of a line: in words, without a call (the
// last word may overlap the one before).
inline bool SameBytes(const char* a, const char* b, size_t n)
{
    if (n < 8) {
        for (size_t i = 0; i < n; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    uint64_t x, y;
    for (size_t i = 0; i + 8 < n; i += 8) {
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) return false;
    }
    std::memcpy(&x, a + n - 8, 8);
    std::memcpy(&y, b + n - 8, 8);
    return x == y;
}

inline bool Same(std::string_view a, std::string_view b) { return a.size() == b.size() && SameBytes(a.data(), b.data(), a.size()); }

inline bool EndsInText(std::string_view text, std::string_view format, std::string_view& rest)
{
    const size_t head = format.size() - 2;
    if (text.size() < head || !SameBytes(text.data(), format.data(), head)) return false;
    rest = text.substr(head);
    return true;
}

inline bool EndsInDecimal(std::string_view text, std::string_view format, int64_t& value)
{
    std::string_view rest;
    return EndsInText(text, format, rest) && ToInt(rest, value);
}

template <class Sink>
void LineSplitter::Emit(std::string_view bytes, uint64_t length, bool crlf, bool ended, Sink& sink)
{
    Line line;
    line.ascii = m_ascii;
    line.number = ++m_number;
    line.ended = ended;
    line.crlf = crlf;
    line.length = crlf ? length - 1 : length;
    if (crlf && bytes.size() == length) bytes.remove_suffix(1);
    line.bytes = bytes.size() > kMaxLineBytes ? bytes.substr(0, kMaxLineBytes) : bytes;
    sink(line);
}

template <class Sink>
void LineSplitter::Cut(const char* start, const char* newline, bool ascii, Sink& sink)
{
    const size_t n = static_cast<size_t>(newline - start);
    if (m_carryLength == 0) {
        // The usual case: the whole line lies in this piece.
        m_ascii = ascii;
        Emit(std::string_view(start, n), n, n > 0 && start[n - 1] == '\r', true, sink);
        return;
    }
    Carry(start, n);
    m_ascii = false;  // a line that spans pieces is checked on its own
    Emit(std::string_view(m_carry), m_carryLength, m_carryLength > 0 && m_lastByte == '\r', true, sink);
    m_carry.clear();
    m_carryLength = 0;
}

template <class Sink>
void LineSplitter::Feed(const char* data, size_t size, Sink&& sink)
{
    // A span at a time: its line ends found first, then its lines handed
    // over. A line is known to be ASCII when its bytes lie outside the
    // stretch from the first to the last byte above 0x7F of each span it
    // touches; the others are checked byte by byte.
    uint16_t ends[kSpan + 2];
    const char* const end = data + size;
    const char* start = data;  // the line being cut
    bool high = false;         // a byte above 0x7F may lie in its part before this span
    for (size_t at = 0; at < size; at += kSpan) {
        const char* const span = data + at;
        const size_t n = std::min(kSpan, size - at);
        int firstHigh, lastHigh;
        const size_t count = FindLineEnds(span, n, ends, firstHigh, lastHigh);
        for (size_t i = 0; i < count; ++i) {
            const char* const newline = span + ends[i];
            const int from = start > span ? static_cast<int>(start - span) : 0;
            const bool lineHigh = high || (firstHigh >= 0 && lastHigh >= from && firstHigh < ends[i]);
            Cut(start, newline, !lineHigh, sink);
            start = newline + 1;
            high = false;
        }
        const int from = start > span ? static_cast<int>(start - span) : 0;
        high = high || (firstHigh >= 0 && lastHigh >= from);
    }
    if (start < end) Carry(start, static_cast<size_t>(end - start));  // the line goes on in the next piece
}

template <class Sink>
void LineSplitter::Finish(Sink&& sink)
{
    if (m_carryLength == 0) return;
    m_ascii = false;
    Emit(std::string_view(m_carry), m_carryLength, false, false, sink);
    m_carry.clear();
    m_carryLength = 0;
}

}  // namespace logread
