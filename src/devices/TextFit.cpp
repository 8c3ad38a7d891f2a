#include "devices/TextFit.h"

size_t FittingPrefixLength(const char16_t* text, size_t length, size_t capacity,
                           const std::function<size_t(size_t units)>& narrowSize)
{
    size_t fits = 0;
    if (length > 0 && narrowSize(length) <= capacity) {
        fits = length;
    } else {
        // The whole text does not fit: the longest prefix that does lies
        // below length, and prefixes only grow, so halve the range.
        size_t low = 0, high = length;  // low fits, high does not
        while (high - low > 1) {
            const size_t middle = low + (high - low) / 2;
            if (narrowSize(middle) <= capacity)
                low = middle;
            else
                high = middle;
        }
        fits = low;
    }
    if (fits > 0 && fits < length) {
        const char16_t last = text[fits - 1];
        if (last >= 0xD800 && last <= 0xDBFF) --fits;  // keep a pair whole
    }
    return fits;
}
