// The reader's front: the bytes read by the caller's thread alone, or cut
// into pieces by it and read by several threads. Where logs were joined
// into one file, each thread takes whole logs: another log's start (its
// byte-order mark at a line's start, an empty line and "Start logging...")
// begins a reader of its own, which knows the lines before it and nothing
// else, because nothing of the reading before reaches past that start.
// The readers' states are merged in order as they end, into the first.
// No Windows header here.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "Reader.h"

namespace logread {

class LogReader::Threads {
public:
    Threads(State& first, const Options& options);
    ~Threads();
    Threads(const Threads&) = delete;
    Threads& operator=(const Threads&) = delete;

    char* Space(size_t& size);
    void Filled(size_t n);
    void NextFile();
    void ReadFailed(uint64_t offset);
    // Every piece read, and every state merged into the first.
    void Finish();
    size_t Parts() const { return m_partsBegun; }

private:
    struct Buffer {
        std::unique_ptr<char[]> bytes;
        int users = 0;  // its pieces not yet read, and the caller's thread while it cuts it
    };
    struct Piece {
        enum class Kind { kBytes, kNextFile, kReadFailed } kind = Kind::kBytes;
        Buffer* buffer = nullptr;
        size_t begin = 0, size = 0;
        uint64_t offset = 0;  // kReadFailed: the bytes read before
    };
    // The part of the history that one reader reads: from one log's start
    // to the next one's that another reader takes.
    struct Part {
        std::unique_ptr<State> state;
        std::deque<Piece> pieces;
        bool closed = false;   // no more pieces
        bool done = false;     // read and finished
        bool waiting = false;  // its reader waits for a piece
        std::condition_variable more;
    };

    void Work();
    static void Read(State& state, const Piece& piece);
    // A piece for the last part: read at once while the caller's thread
    // reads the first part, handed over under the lock after it.
    void Give(const Piece& piece);
    // Under the lock: a piece for the last part's thread, its end, another part.
    void Add(const Piece& piece);
    void Close();
    void Begin(uint64_t linesBefore);
    void Progress();
    // At the first part after the first: false when not one thread could
    // be started, and the caller's thread reads on alone.
    bool StartWorkers();
    // Merges the parts done, in order, into the first state.
    void MergeDone(std::unique_lock<std::mutex>& lock);

    State& m_first;
    const Options m_options;
    const size_t m_partsInFlight;

    std::mutex m_lock;
    // Each told only when somebody waits: a part to take (or the end), and
    // a buffer free or a part done.
    std::condition_variable m_work;
    size_t m_idle = 0;
    std::condition_variable m_progress;
    bool m_callerWaits = false;
    std::vector<std::unique_ptr<Buffer>> m_buffers;
    std::vector<Buffer*> m_free;
    std::deque<std::unique_ptr<Part>> m_parts;  // not yet merged, in order
    std::deque<Part*> m_untaken;
    bool m_stop = false;
    std::vector<std::thread> m_workers;  // started at the first part after the first

    // The caller's thread alone. Until another log's start is taken by a
    // part of its own, it reads the first part itself: a log of one run
    // is read as by one thread, and no other is started.
    bool m_firstPart = true;
    bool m_alone = false;  // no thread could be started
    size_t m_partsBegun = 1;
    Buffer* m_filling = nullptr;
    size_t m_file = 0;
    uint64_t m_fileBytes = 0;
    uint64_t m_fileLines = 0;     // its line ends so far
    unsigned char m_head[2] = {};
    bool m_utf8 = false;          // known to be read as UTF-8: it may be cut
    uint64_t m_partBytes = 0;     // of the last part so far
};

LogReader::Threads::Threads(State& first, const Options& options)
    : m_first(first), m_options(options), m_partsInFlight(2 * static_cast<size_t>(options.threads) + 2)
{
}

LogReader::Threads::~Threads()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stop = true;
        for (const auto& part : m_parts) part->more.notify_all();
    }
    m_work.notify_all();
    for (std::thread& t : m_workers) t.join();
}

void LogReader::Threads::Work()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        ++m_idle;
        m_work.wait(lock, [this] { return m_stop || !m_untaken.empty(); });
        --m_idle;
        if (m_stop) return;
        Part& part = *m_untaken.front();
        m_untaken.pop_front();
        for (;;) {
            part.waiting = true;
            part.more.wait(lock, [&] { return m_stop || part.closed || !part.pieces.empty(); });
            part.waiting = false;
            if (m_stop) return;
            if (part.pieces.empty()) break;
            const Piece piece = part.pieces.front();
            part.pieces.pop_front();
            lock.unlock();
            Read(*part.state, piece);
            lock.lock();
            if (piece.buffer != nullptr && --piece.buffer->users == 0) {
                m_free.push_back(piece.buffer);
                Progress();
            }
        }
        lock.unlock();
        part.state->Finish();
        lock.lock();
        part.done = true;
        Progress();
    }
}

void LogReader::Threads::Read(State& state, const Piece& piece)
{
    switch (piece.kind) {
    case Piece::Kind::kBytes:
        state.FeedFile(piece.buffer->bytes.get() + piece.begin, piece.size);
        break;
    case Piece::Kind::kNextFile:
        state.NextFile();
        break;
    case Piece::Kind::kReadFailed:
        state.ReadFailed(piece.offset);
        break;
    }
}

void LogReader::Threads::Give(const Piece& piece)
{
    if (m_firstPart) {
        Read(m_first, piece);
        return;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    Add(piece);
}

void LogReader::Threads::Add(const Piece& piece)
{
    if (piece.buffer != nullptr) ++piece.buffer->users;
    Part& part = *m_parts.back();
    part.pieces.push_back(piece);
    if (part.waiting) part.more.notify_one();
}

void LogReader::Threads::Close()
{
    if (m_firstPart) {
        m_first.Finish();
        return;
    }
    Part& part = *m_parts.back();
    part.closed = true;
    if (part.waiting) part.more.notify_one();
}

void LogReader::Threads::Begin(uint64_t linesBefore)
{
    auto part = std::make_unique<Part>();
    part->state = std::make_unique<State>(m_options);
    part->state->StartAt(m_file, linesBefore);
    m_untaken.push_back(part.get());
    m_parts.push_back(std::move(part));
    m_partBytes = 0;
    m_firstPart = false;
    ++m_partsBegun;
    if (m_idle > 0) m_work.notify_one();
}

bool LogReader::Threads::StartWorkers()
{
    try {
        for (unsigned i = 0; i < m_options.threads; ++i) m_workers.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
        // Those started read the parts.
    }
    return !m_workers.empty();
}

void LogReader::Threads::Progress()
{
    if (m_callerWaits) m_progress.notify_one();
}

char* LogReader::Threads::Space(size_t& size)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // Buffers are made as they are needed, up to a bound: four for each
    // part in flight.
    if (m_free.empty() && m_buffers.size() < 4 * m_partsInFlight) {
        m_buffers.push_back(std::make_unique<Buffer>());
        m_buffers.back()->bytes = std::make_unique_for_overwrite<char[]>(m_options.pieceBytes);
        m_free.push_back(m_buffers.back().get());
    }
    m_callerWaits = true;
    m_progress.wait(lock, [this] { return !m_free.empty(); });
    m_callerWaits = false;
    m_filling = m_free.back();
    m_free.pop_back();
    size = m_options.pieceBytes;
    return m_filling->bytes.get();
}

void LogReader::Threads::Filled(size_t n)
{
    Buffer* const buffer = m_filling;
    m_filling = nullptr;
    const char* const p = buffer->bytes.get();
    // A file in UTF-16 is read by one reader whole: it is known by its
    // first two bytes, which may come one at a time.
    const size_t head = static_cast<size_t>(std::min<uint64_t>(m_fileBytes, 2));
    for (size_t i = head; i < 2 && i - head < n; ++i) m_head[i] = static_cast<unsigned char>(p[i - head]);
    if (m_fileBytes < 2 && m_fileBytes + n >= 2) {
        m_utf8 = File::EncodingOf(m_head[0], m_head[1]) == File::Encoding::kUtf8;
        if (m_utf8 && head == 1 && m_head[0] == '\n') ++m_fileLines;  // the byte before, not counted then
    }
    m_fileBytes += n;

    // The pieces of it: cut at each log's start that a part of its own
    // takes, once the part before has read enough. The lines before it:
    // the first part's reader has counted them, having read everything
    // before; after it, they are counted here.
    buffer->users = 1;  // this thread's own use, while it waits below
    size_t begin = 0, counted = 0;
    const auto give = [&](size_t end) {
        if (end > begin) Give({Piece::Kind::kBytes, buffer, begin, end - begin});
    };
    for (size_t at = m_utf8 && !m_alone ? FindLogStart(p, n, 0) : std::string_view::npos; at != std::string_view::npos;
         at = FindLogStart(p, n, at + 1)) {
        if (m_partBytes + (at - begin) < m_options.logBytes) continue;
        if (m_workers.empty() && !StartWorkers()) {
            m_alone = true;
            break;
        }
        give(at);
        m_fileLines = m_firstPart ? m_first.files[m_file].lines : m_fileLines + CountLineEnds(p + counted, at - counted);
        counted = at;
        std::unique_lock<std::mutex> lock(m_lock);
        Close();
        // No more parts in flight than a bound: each keeps runs of its own.
        while (m_parts.size() >= m_partsInFlight) {
            m_callerWaits = true;
            m_progress.wait(lock, [this] { return m_parts.front()->done; });
            m_callerWaits = false;
            MergeDone(lock);
        }
        Begin(m_fileLines);
        begin = at;
    }
    give(n);
    m_partBytes += n - begin;
    if (!m_firstPart && m_utf8) m_fileLines += CountLineEnds(p + counted, n - counted);
    std::lock_guard<std::mutex> hold(m_lock);
    if (--buffer->users == 0) m_free.push_back(buffer);
}

void LogReader::Threads::NextFile()
{
    Give({Piece::Kind::kNextFile});
    ++m_file;
    m_fileBytes = m_fileLines = 0;
    m_utf8 = false;
}

void LogReader::Threads::ReadFailed(uint64_t offset)
{
    Give({Piece::Kind::kReadFailed, nullptr, 0, 0, offset});
}

void LogReader::Threads::MergeDone(std::unique_lock<std::mutex>& lock)
{
    while (!m_parts.empty() && m_parts.front()->done) {
        std::unique_ptr<Part> part = std::move(m_parts.front());
        m_parts.pop_front();
        lock.unlock();
        m_first.Merge(*part->state);
        part.reset();
        lock.lock();
    }
}

void LogReader::Threads::Finish()
{
    std::unique_lock<std::mutex> lock(m_lock);
    Close();
    while (!m_parts.empty()) {
        m_callerWaits = true;
        m_progress.wait(lock, [this] { return m_parts.front()->done; });
        m_callerWaits = false;
        MergeDone(lock);
    }
}

// --- the reader ---

LogReader::LogReader(Options options) : m(std::make_unique<State>(std::move(options)))
{
    // A run asked for by its number is known by its number only in order.
    if (m->options.threads > 1 && m->options.run == 0) m_threads = std::make_unique<Threads>(*m, m->options);
}

LogReader::~LogReader() = default;

char* LogReader::Space(size_t& size)
{
    if (m_threads) return m_threads->Space(size);
    m_space.resize(std::max<size_t>(m->options.pieceBytes, 1));
    size = m_space.size();
    return m_space.data();
}

// With several threads, the state is the threads' until Finish, which ends
// them: it is not looked at before.
void LogReader::Filled(size_t n)
{
    if (m_threads)
        m_threads->Filled(n);
    else if (n > 0 && !m->finished)
        m->FeedFile(m_space.data(), n);
}

void LogReader::Feed(const char* data, size_t size)
{
    if (size == 0) return;
    if (!m_threads) {
        if (!m->finished) m->FeedFile(data, size);
        return;
    }
    while (size > 0) {
        size_t room = 0;
        char* const space = Space(room);
        const size_t n = std::min(room, size);
        std::memcpy(space, data, n);
        Filled(n);
        data += n, size -= n;
    }
}

void LogReader::NextFile()
{
    if (m_threads)
        m_threads->NextFile();
    else
        m->NextFile();
}

void LogReader::Finish()
{
    if (!m_threads) {
        m->Finish();
        return;
    }
    m_threads->Finish();
    m_parts = m_threads->Parts();
    m_threads.reset();
    m->finished = true;
}

void LogReader::ReadFailed(uint64_t offset)
{
    if (m_threads)
        m_threads->ReadFailed(offset);
    else
        m->ReadFailed(offset);
}

}  // namespace logread
