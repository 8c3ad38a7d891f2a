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
    template <class Sink>
    void Feed(const char* data, size_t size, Sink&& sink);
    template <class Sink>
    void Finish(Sink&& sink);

private:
    template <class Sink>
    void Emit(std::string_view bytes, uint64_t length, bool crlf, bool ended, Sink& sink);

    std::string m_carry;        // the start of a line that goes on in the next piece
    uint64_t m_carryLength = 0; // its whole length so far
    char m_lastByte = 0;        // its last byte so far
    bool m_ascii = false;       // the line being handed over holds ASCII alone
    uint64_t m_number = 0;
};

// The byte position of the first byte that is not valid UTF-8 (an overlong
// form, a surrogate or a code point above U+10FFFF counts as invalid), or
// npos when all is valid.
size_t FindInvalidUtf8(std::string_view bytes);
// No byte above 0x7F: all of it is valid UTF-8.
bool IsAscii(const char* data, size_t size);

// "hh:mm:ss.mmm - " in front of every line: the time in milliseconds since
// midnight, or -1 when the line does not begin so.
inline constexpr size_t kStampLength = 15;
int32_t ReadTimeStamp(std::string_view line);
// The ".mmm - " behind "hh:mm:ss" at `stamp` (15 bytes there): the
// milliseconds, or -1.
int32_t ReadMilliseconds(const char* stamp);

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

// Text of the log made safe to print: control characters and bytes that
// are not valid UTF-8 become \xNN; at most `limit` bytes of it are shown.
std::string Printable(std::string_view bytes, size_t limit = 200);

// --- the splitter's templates ---

// The first '\n' in [at, end), or null: sixteen bytes at a time where the
// processor has SSE2, in line (lines are short, a call per line costs).
// `ascii` is left false when a byte above 0x7F may lie on the way (the
// blocks looked at may reach past the '\n').
inline const char* FindNewline(const char* at, const char* end, bool& ascii)
{
#if defined(__SSE2__)
    const __m128i newline = _mm_set1_epi8('\n');
    __m128i high = _mm_setzero_si128();
    while (end - at >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        high = _mm_or_si128(high, block);
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(block, newline));
        if (mask != 0) {
            ascii = _mm_movemask_epi8(high) == 0;
            return at + __builtin_ctz(static_cast<unsigned>(mask));
        }
        at += 16;
    }
    if (_mm_movemask_epi8(high) != 0) {
        ascii = false;
        return static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
    }
#endif
    const char* nl = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
    ascii = IsAscii(at, static_cast<size_t>((nl != nullptr ? nl : end) - at));
    return nl;
}

// Equal bytes, for the short texts of a line: in words, without a call.
inline bool SameBytes(const char* a, const char* b, size_t n)
{
    while (n >= 8) {
        uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y) return false;
        a += 8, b += 8, n -= 8;
    }
    while (n > 0) {
        if (*a++ != *b++) return false;
        --n;
    }
    return true;
}

inline bool Same(std::string_view a, std::string_view b) { return a.size() == b.size() && SameBytes(a.data(), b.data(), a.size()); }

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
void LineSplitter::Feed(const char* data, size_t size, Sink&& sink)
{
    const char* at = data;
    const char* const end = data + size;
    while (at < end) {
        bool ascii = false;
        const char* nl = FindNewline(at, end, ascii);
        const size_t n = static_cast<size_t>((nl != nullptr ? nl : end) - at);
        if (nl != nullptr && m_carryLength == 0) {
            // The usual case: the whole line lies in this piece.
            m_ascii = ascii;
            Emit(std::string_view(at, n), n, n > 0 && at[n - 1] == '\r', true, sink);
            at = nl + 1;
            continue;
        }
        if (m_carry.size() < kMaxLineBytes) m_carry.append(at, std::min(n, kMaxLineBytes - m_carry.size()));
        m_carryLength += n;
        if (n > 0) m_lastByte = at[n - 1];
        if (nl == nullptr) return;  // the line goes on in the next piece
        m_ascii = false;  // a line that spans pieces is checked on its own
        Emit(std::string_view(m_carry), m_carryLength, m_carryLength > 0 && m_lastByte == '\r', true, sink);
        m_carry.clear();
        m_carryLength = 0;
        at = nl + 1;
    }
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
