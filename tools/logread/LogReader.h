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
    // Threads that read at once. The bytes are cut by the caller's thread;
    // where logs were joined into one file, each thread reads logs of its
    // own, and the summary is the one a single thread gives. 1: the
    // caller's thread reads alone. (A run asked for by its number is read
    // by one thread.)
    unsigned threads = 1;
    // With several threads: the least bytes that one thread reads before
    // the next log's start may go to another, and the size of the pieces
    // the bytes are cut into. Small in tests, to cut everywhere.
    size_t logBytes = size_t{4} << 20;
    size_t pieceBytes = size_t{256} << 10;
};

class LogReader {
public:
    explicit LogReader(Options options = {});
    ~LogReader();
    LogReader(const LogReader&) = delete;
    LogReader& operator=(const LogReader&) = delete;

    void Feed(const char* data, size_t size);
    // Feeding without a copy: room for the next bytes (`size` bytes at the
    // pointer), then how many were put there. Each Space is followed by its
    // Filled before any other call.
    char* Space(size_t& size);
    void Filled(size_t n);
    // The file fed so far has ended; the next bytes are the next file's.
    void NextFile();
    // After the last piece of the last file.
    void Finish();
    // The file could not be read on after this many bytes.
    void ReadFailed(uint64_t offset);

    // The summary of the runs, or with `problemsOnly` just the damage and
    // the problems.
    std::string Report(bool problemsOnly) const;
    // The parts the history was read in, each by a thread of its own from
    // one log's start on (1 where the caller's thread read it alone).
    size_t Parts() const { return m_parts; }

    struct State;
    class Threads;

private:
    std::unique_ptr<State> m;
    std::unique_ptr<Threads> m_threads;  // reading with several threads
    std::vector<char> m_space;           // for Space, read with the caller's thread
    size_t m_parts = 1;
};

}  // namespace logread
