// Untrusted text in a detail line, whatever its bytes or UTF-16 units: the
// quoted form fits its buffer, holds no byte that could end a line or make a
// terminal act (no control character, C1, line separator or bidirectional
// override, no '%'), is valid UTF-8, and reads back as the text's prefix,
// all of it unless marked as cut. The fixed lines' escapes of control
// characters keep whole characters and escapes and fit their buffer.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "diag/DetailText.h"
#include "diag/LogText.h"

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the quoted form back into UTF-16 units; aborts on anything the
// form does not allow. `cut` tells whether "..." followed.
std::u16string Unquote(const std::string& q, bool& cut)
{
    if (q.size() < 2 || q[0] != '"') abort();
    std::u16string units;
    size_t i = 1;
    for (;;) {
        if (i >= q.size()) abort();
        const unsigned char c = static_cast<unsigned char>(q[i]);
        if (c < 0x20 || c == 0x7F || c == '%') abort();
        if (c == '"') break;
        if (c == '\\') {
            if (i + 1 >= q.size()) abort();
            const char e = q[i + 1];
            if (e == '\\' || e == '"') {
                units.push_back(static_cast<char16_t>(e));
                i += 2;
            } else if (e == 'x' || e == 'u') {
                const size_t digits = e == 'x' ? 2 : 4;
                if (i + 2 + digits > q.size()) abort();
                uint32_t v = 0;
                for (size_t d = 0; d < digits; ++d) {
                    const int h = HexValue(q[i + 2 + d]);
                    if (h < 0) abort();
                    v = v << 4 | static_cast<uint32_t>(h);
                }
                units.push_back(static_cast<char16_t>(v));
                i += 2 + digits;
            } else {
                abort();
            }
            continue;
        }
        // A UTF-8 sequence, shortest form, no surrogate.
        uint32_t cp;
        size_t n;
        if (c < 0x80) cp = c, n = 1;
        else if (c >= 0xC2 && c <= 0xDF) cp = c & 0x1F, n = 2;
        else if (c >= 0xE0 && c <= 0xEF) cp = c & 0x0F, n = 3;
        else if (c >= 0xF0 && c <= 0xF4) cp = c & 0x07, n = 4;
        else abort();
        if (i + n > q.size()) abort();
        for (size_t k = 1; k < n; ++k) {
            const unsigned char t = static_cast<unsigned char>(q[i + k]);
            if ((t & 0xC0) != 0x80) abort();
            cp = cp << 6 | (t & 0x3F);
        }
        if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) abort();
        if (cp >= 0xD800 && cp <= 0xDFFF) abort();
        // What must have been escaped.
        if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) ||
            (cp >= 0x2066 && cp <= 0x2069))
            abort();
        if (cp >= 0x10000) {
            units.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(cp));
        }
        i += n;
    }
    const std::string tail = q.substr(i + 1);
    if (tail != "" && tail != "...") abort();
    cut = tail == "...";
    return units;
}

size_t Characters(const std::u16string& units)
{
    size_t n = 0;
    for (size_t i = 0; i < units.size(); ++i, ++n)
        if (units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF)
            ++i;
    return n;
}

void CheckQuoted(const std::u16string& text, size_t maxChars, const std::vector<char>& out, size_t n, size_t capacity)
{
    if (capacity == 0) {
        // No room even for the NUL: nothing is written.
        if (n != 0 || out[0] != '?') abort();
        return;
    }
    if (n >= capacity || out[n] != 0) abort();
    if (capacity < 6) {
        if (n != 0) abort();
        return;
    }
    bool cut = false;
    const std::u16string back = Unquote(std::string(out.data(), n), cut);
    // Up to the text's NUL.
    const std::u16string whole = text.substr(0, text.find(u'\0'));
    if (whole.compare(0, back.size(), back) != 0) abort();
    if (!cut && back != whole) abort();
    if (cut && back.size() >= whole.size()) abort();
    if (Characters(back) > maxChars) abort();
    // A cut by the bound alone keeps exactly maxChars characters.
    if (cut && capacity >= diag::QuotedCapacity(maxChars) && Characters(back) != maxChars) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const size_t maxChars = data[0] % 64;
    const size_t capacity = data[1];
    data += 2;
    size -= 2;

    // The bytes as single-byte text.
    std::vector<char> out(capacity + 1, '?');
    size_t n = diag::QuoteBytes(data, size, maxChars, out.data(), capacity);
    if (out[capacity] != '?') abort();
    CheckQuoted(std::u16string(data, data + size), maxChars, out, n, capacity);

    // The bytes as UTF-16 units.
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    std::fill(out.begin(), out.end(), '?');
    n = diag::QuoteUtf16(text.data(), text.size(), maxChars, out.data(), capacity);
    if (out[capacity] != '?') abort();
    CheckQuoted(text, maxChars, out, n, capacity);

    // The fixed lines' escapes: the longest prefix of whole characters whose
    // escaped form fits, escaped as the reference says.
    std::vector<char16_t> buffer(text.size() + capacity * 4 + 2, u'?');
    const size_t room = capacity + 1;  // never 0
    std::copy(text.begin(), text.end(), buffer.begin());
    const size_t escaped = diag::EscapeControls(buffer.data(), text.size(), room);
    if (escaped >= room || buffer[escaped] != 0) abort();
    std::u16string reference;
    size_t taken = 0;
    while (taken < text.size()) {
        const char16_t c = text[taken];
        std::u16string piece;
        size_t units = 1;
        if (diag::IsControlCharacter(c)) {
            static const char16_t hex[] = u"0123456789ABCDEF";
            piece = {u'\\', u'x', hex[c >> 4 & 0xF], hex[c & 0xF]};
        } else if (c >= 0xD800 && c <= 0xDBFF && taken + 1 < text.size() && text[taken + 1] >= 0xDC00 &&
                   text[taken + 1] <= 0xDFFF) {
            piece = text.substr(taken, 2);
            units = 2;
        } else {
            piece = std::u16string(1, c);
        }
        if (reference.size() + piece.size() > room - 1) break;
        reference += piece;
        taken += units;
    }
    if (std::u16string(buffer.data(), escaped) != reference) abort();
    for (size_t i = 0; i < escaped; ++i)
        if (diag::IsControlCharacter(buffer[i])) abort();
    return 0;
}
