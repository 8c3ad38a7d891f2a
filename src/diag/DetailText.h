// The texts of detail lines, free of any Windows header so that they also
// build natively with sanitizers. A text from the CI module, the host or a
// device is untrusted: it is written quoted and escaped, so that it can
// neither end its line early nor forge a line of its own, and cut to a
// bound.
#pragma once

#include <cstddef>
#include <cstdint>

namespace diag {

// Room for a quoted text of at most maxChars characters, NUL included:
// each character takes at most 6 bytes ("\uHHHH"), then the quotes, the cut
// mark "..." and the NUL.
constexpr size_t QuotedCapacity(size_t maxChars) { return maxChars * 6 + 6; }

// Writes text as "..." into out, NUL-terminated, and answers the bytes
// written without the NUL. Within the quotes a character stands as itself
// in UTF-8, except:
//   \ and "                                        as \\ and \"
//   U+0000-U+001F, U+007F, U+0080-U+009F and %     as \xHH
//   U+2028, U+2029, U+202A-U+202E, U+2066-U+2069   as \uHHHH
//   a surrogate that is not half of a pair         as \uHHHH
// The text ends at its first NUL or after `length` units. Past maxChars
// characters, or where out would not hold the next one, it is cut, and
// "..." follows the closing quote. A capacity below 6 gives an empty string.
//
// QuoteBytes takes single-byte text, each byte the character of its value,
// as the host is shown the module's texts.
size_t QuoteBytes(const uint8_t* text, size_t length, size_t maxChars, char* out, size_t capacity);
size_t QuoteUtf16(const char16_t* text, size_t length, size_t maxChars, char* out, size_t capacity);

// Two upper-case hex digits a byte, no separator, NUL-terminated; as many
// bytes as fit. Answers the digits written.
size_t HexBytes(const uint8_t* bytes, size_t length, char* out, size_t capacity);

}  // namespace diag
