// Log lines and filter names are cut to fit fixed buffers. Whatever the
// UTF-16 text (lone surrogates included), a cut never exceeds its limit,
// never splits a surrogate pair, and is the longest that fits. ASCII trace
// text widens exactly as the byte-by-byte rule says.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "devices/TextFit.h"
#include "diag/LogText.h"

namespace {

bool High(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool Low(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

bool SplitsAPair(const std::vector<char16_t>& text, size_t cut)
{
    return cut > 0 && cut < text.size() && High(text[cut - 1]) && Low(text[cut]);
}

// The UTF-8 size of a prefix, lone surrogates as U+FFFD.
size_t Utf8Size(const std::vector<char16_t>& text, size_t units)
{
    size_t bytes = 0;
    for (size_t i = 0; i < units; ++i) {
        const char16_t c = text[i];
        if (c < 0x80)
            bytes += 1;
        else if (c < 0x800)
            bytes += 2;
        else if (High(c) && i + 1 < units && Low(text[i + 1]))
            bytes += 4, ++i;
        else
            bytes += 3;
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const size_t limit = data[0] | (data[1] & 0x03) << 8;
    std::vector<char16_t> text;
    for (size_t i = 2; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));

    const size_t units = diag::Utf16CutLength(text.data(), text.size(), limit);
    if (units > limit || units > text.size() || SplitsAPair(text, units)) abort();
    if (text.size() <= limit && units != text.size()) abort();
    if (text.size() > limit && units + 1 < limit) abort();

    const size_t fitting = diag::Utf16PrefixFittingUtf8(text.data(), text.size(), limit);
    if (fitting > text.size() || Utf8Size(text, fitting) > limit || SplitsAPair(text, fitting)) abort();
    if (fitting < text.size()) {
        // One more character would not fit.
        const size_t next = fitting + (High(text[fitting]) && fitting + 1 < text.size() && Low(text[fitting + 1]) ? 2 : 1);
        if (Utf8Size(text, next) <= limit) abort();
    }

    // A code page of two bytes for every unit above 0x7F.
    auto narrow = [&](size_t n) {
        size_t bytes = 0;
        for (size_t i = 0; i < n; ++i) bytes += text[i] < 0x80 ? 1 : 2;
        return bytes;
    };
    const size_t fits = FittingPrefixLength(text.data(), text.size(), limit, narrow);
    if (fits > text.size() || narrow(fits) > limit || SplitsAPair(text, fits)) abort();

    std::vector<char16_t> copy = text;
    diag::ReplacePercent(copy.data(), copy.size());
    for (size_t i = 0; i < copy.size(); ++i)
        if (copy[i] == u'%' || (text[i] != u'%' && copy[i] != text[i])) abort();

    // The input's bytes as trace text: widened up to the NUL unless a byte
    // that is not printable ASCII comes first, '%' as '_', nothing read or
    // written behind.
    const std::vector<char> bytes(data, data + size);
    std::vector<char16_t> wide(size);
    const diag::AsciiWidening ascii = diag::WidenAscii(bytes.data(), bytes.size(), wide.data());
    size_t stop = 0;
    const auto printable = [](char c) { return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F; };
    while (stop < size && printable(bytes[stop])) ++stop;
    if (ascii.units != stop || ascii.complete != (stop < size && bytes[stop] == 0)) abort();
    for (size_t i = 0; i < stop; ++i)
        if (wide[i] != (bytes[i] == '%' ? u'_' : static_cast<char16_t>(bytes[i]))) abort();
    if (ascii.complete && wide[stop] != 0) abort();
    return 0;
}
