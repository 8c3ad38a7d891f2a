// Cutting a UTF-16 text so that its narrow form fits a fixed buffer. The
// narrow size of a prefix depends on the code page, so the caller measures.
#pragma once

#include <cstddef>
#include <functional>

// The largest number of UTF-16 units of text[0, length) whose narrow form,
// as narrowSize(units) reports it, takes at most capacity bytes. Never ends
// between the two halves of a surrogate pair. narrowSize must not shrink as
// the prefix grows.
size_t FittingPrefixLength(const char16_t* text, size_t length, size_t capacity,
                           const std::function<size_t(size_t units)>& narrowSize);
