// logread's reader on any bytes: it never fails, and what it reports does not
// depend on how the bytes are cut into pieces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "LogReader.h"

namespace {

std::string Read(const uint8_t* data, size_t size, size_t piece, bool problemsOnly)
{
    logread::LogReader reader(logread::Options{{"fuzz.log"}});
    for (size_t at = 0; at < size; at += piece) {
        const size_t n = size - at < piece ? size - at : piece;
        reader.Feed(reinterpret_cast<const char*>(data + at), n);
    }
    reader.Finish();
    return reader.Report(problemsOnly);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const size_t piece = 1 + data[0] % 61;
    const std::string whole = Read(data + 1, size - 1, size, false);
    if (whole != Read(data + 1, size - 1, piece, false)) std::abort();
    Read(data + 1, size - 1, size, true);
    return 0;
}
