// logread's reader on any bytes: it never fails, and what it reports does not
// depend on how the bytes are cut into pieces or into files, nor on how many
// threads read them. Half the inputs are read as they are; the other half as
// lines of a log, each line of the input behind a time stamp, and for half
// of those behind the detail lines' prefix too, so that the detail lines'
// reader is fuzzed as much as the rest.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "LineScan.h"
#include "LogReader.h"

namespace {

// The bytes as one file, or as two split at `split`, fed `piece` at a time;
// with `threads`, read by several, each log's start a part of its own, in
// pieces of `threads` bytes.
std::string Read(const std::string& bytes, size_t piece, size_t split, bool problemsOnly, size_t threads = 0)
{
    logread::Options options{{"fuzz.log", "fuzz.log"}};
    if (threads > 0) {
        options.threads = 2;
        options.logBytes = 1;
        options.pieceBytes = threads;
    }
    logread::LogReader reader(options);
    const auto feed = [&](size_t from, size_t to) {
        for (size_t at = from; at < to; at += piece) reader.Feed(bytes.data() + at, to - at < piece ? to - at : piece);
    };
    if (split < bytes.size()) {
        feed(0, split);
        reader.NextFile();
        feed(split, bytes.size());
    } else {
        feed(0, bytes.size());
    }
    reader.Finish();
    return reader.Report(problemsOnly);
}

// Each line of `data` behind a time stamp, as the text of a detail line or
// as it is; an empty line stands for another log's start, as where logs
// were joined.
std::string StampedLines(const uint8_t* data, size_t size, bool detail)
{
    const std::string start = "\xEF\xBB\xBF" "12:00:00.000 - \r\n12:00:00.000 - Start logging...\r\n";
    std::string log = start;
    std::string line;
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == '\n') {
            if (line.empty()) {
                log += start;
                continue;
            }
            log += "12:00:00.001 - " + std::string(detail ? "[detail] " : "") + line + "\r\n";
            logread::DetailLine d;
            if (detail) logread::ParseDetail(line, d);
            line.clear();
        } else {
            line += static_cast<char>(data[i]);
        }
    }
    return log;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const size_t piece = 1 + data[0] % 61;
    const std::string bytes = (data[0] & 0x80) != 0 ? StampedLines(data + 1, size - 1, (data[0] & 0x40) != 0)
                                                    : std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t one = std::string::npos, half = bytes.size() / 2;
    if (Read(bytes, bytes.size() + 1, one, false) != Read(bytes, piece, one, false)) std::abort();
    if (Read(bytes, bytes.size() + 1, half, false) != Read(bytes, piece, half, false)) std::abort();
    if (Read(bytes, bytes.size() + 1, half, false) != Read(bytes, piece, half, false, 40 + piece * 50)) std::abort();
    Read(bytes, bytes.size() + 1, one, true);
    return 0;
}
