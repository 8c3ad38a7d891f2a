// The log reader: fed the bytes of a BDA_Kelvora.log in pieces of any size,
// it follows what the plug-in did, run by run, and tells it in words. One
// pass; what it keeps is bounded whatever the size of the log (unless asked
// for everything). Damaged input (cut lines, no byte-order mark, LF line
// ends, invalid UTF-8, junk, a file saved again in UTF-16, logs joined) is
// read as far as it goes and named with its line numbers. Several files are
// read as one history, in the order given (the log moved aside at its size
// limit, then the log). No Windows header here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace logread {

struct Options {
    // The files, in the order they are fed; their names head the summary.
    std::vector<std::string> files = {"log"};
    // Which runs are told in detail: 0, the last 50; otherwise this one.
    uint64_t run = 0;
    // Every run, every problem and every entry of a list, unbounded.
    bool all = false;
};

class LogReader {
public:
    explicit LogReader(Options options = {});
    ~LogReader();
    LogReader(const LogReader&) = delete;
    LogReader& operator=(const LogReader&) = delete;

    void Feed(const char* data, size_t size);
    // The file fed so far has ended; the next bytes are the next file's.
    void NextFile();
    // After the last piece of the last file.
    void Finish();
    // The file could not be read on after this many bytes.
    void ReadFailed(uint64_t offset);

    // The summary of the runs, or with `problemsOnly` just the damage and
    // the problems.
    std::string Report(bool problemsOnly) const;

    struct State;

private:
    std::unique_ptr<State> m;
};

}  // namespace logread
