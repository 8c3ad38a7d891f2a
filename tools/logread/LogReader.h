// The log reader: fed the bytes of a BDA_Kelvora.log in pieces of any size,
// it follows what the plug-in did, run by run, and tells it in words. One
// pass; what it keeps is bounded whatever the size of the log. Damaged input
// (cut lines, no byte-order mark, LF line ends, invalid UTF-8, junk) is read
// as far as it goes and named with its line numbers. No Windows header here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace logread {

class LogReader {
public:
    LogReader();
    ~LogReader();
    LogReader(const LogReader&) = delete;
    LogReader& operator=(const LogReader&) = delete;

    void Feed(const char* data, size_t size);
    // After the last piece.
    void Finish();
    // The file could not be read on after this many bytes.
    void ReadFailed(uint64_t offset);

    // The summary of every run, or with `problemsOnly` just the damage and
    // the problems. `name` heads it.
    std::string Report(const std::string& name, bool problemsOnly) const;

    struct State;

private:
    std::unique_ptr<State> m;
};

}  // namespace logread
