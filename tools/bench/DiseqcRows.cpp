// The DiSEqC rows: one request with the log on (its lines against the bare
// file calls each line needs), one with the log off (its traces against the
// runtime's own formatting and conversion), and eight threads at once.
#include <windows.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/UniqueHandle.h"
#include "bench/Measure.h"
#include "bench/PluginWorld.h"
#include "bench/Rows.h"
#include "diag/LogText.h"

namespace bench {

namespace {

// The eight traces of an accepted one-byte request, as the log shows them.
const char* const kTraceFormats[8] = {
    "CKelvoraBdaExt::DoDiseqCommand +",
    "CKelvoraBdaExt::DoDiseqCommand m_Repeat = %d",
    "CKelvoraBdaExt::DoDiseqCommand m_Delay = %d",
    "CKelvoraBdaExt::DoDiseqCommand m_ulRange = %d",
    "CKelvoraBdaExt::DoDiseqCommand m_DiseqType = %d",
    "CKelvoraBdaExt::DoDiseqCommand RawCommandLength = %d",
    "CKelvoraBdaExt::DoDiseqCommand Send DiSEqC commnad by IBDA_DiseqcCommand interface",
    "CKelvoraBdaExt::DoDiseqCommand -",
};
// OneByteRequest's fields in the order the traces print them.
const int kTraceArguments[8] = {0, 0, 0, 0x55, 0, 1, 0, 0};
// Both trace tables above hold exactly this many entries, and each loop over them relies on it. It
// also turns time per request into time per line, and requests into expected lines, so the tables
// and this count must change together.
constexpr int kLinesPerRequest = 8;

// Volatile makes each store an effect the compiler must keep, and with it the call whose result is
// stored.
volatile int g_sink;  // keeps the floor's work from being optimised away

IBdaExtInterface* CreateOrThrow(PluginWorld& world, Tuner& tuner)
{
    IBdaExtInterface* instance = world.Create(tuner);
    if (instance == nullptr) throw std::runtime_error("the plug-in refused the simulated tuner");
    return instance;
}

void Request(IBdaExtInterface* instance)
{
    // Built afresh on each call, so every request starts from the same fields even if the callee
    // writes through the pointer. Building it is part of the measured time.
    BdaExtDiseqCommand request = OneByteRequest();
    instance->DoDiseqCommand(&request);
}

// Counts newline bytes, so a last line without one is not counted. It reads the whole file, which
// is why callers keep it outside the timed stretches.
size_t CountLines(const std::wstring& path)
{
    const std::string bytes = testsupport::ReadFileBytes(path);
    size_t lines = 0;
    for (char c : bytes) lines += c == '\n';
    return lines;
}

// The floor of a line with the log on: the calls that each line must make,
// and nothing else.
void WriteLineBare(const wchar_t* path, const std::string& line)
{
    // OPEN_ALWAYS creates the file for the first line and keeps its content for later ones. The
    // handle's owner closes it on return, so the cost of closing falls on each line.
    UniqueHandle file(CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE) return;
    // A newly opened file starts at offset 0; without this seek each line would overwrite the
    // first.
    SetFilePointer(file.Get(), 0, nullptr, FILE_END);
    DWORD written = 0;
    WriteFile(file.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace

// The floor of a trace with the log off: the C runtime's formatter into
// 4,000 bytes, then UTF-8 to UTF-16 into 4,000 units.
__attribute__((noinline)) void FormatAndWiden(const char* format, ...)
{
    char text[4000];
    va_list args;
    va_start(args, format);
    // _vsnprintf returns a negative value when the text does not fit, and may then leave it
    // unterminated. The conversion below therefore takes an explicit length, with 0 for that case,
    // and does not look for a terminator.
    const int bytes = _vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    wchar_t wide[4000];
    g_sink = MultiByteToWideChar(CP_UTF8, 0, text, bytes < 0 ? 0 : bytes, wide, 4000);
}

namespace {

// Pieces of a trace with the log off, for the breakdown.
__attribute__((noinline)) void OurFormatter(const char* format, ...)
{
    char text[4000];
    va_list args;
    va_start(args, format);
    // The same work as the floor's first half, without the widening, so the two parts can be timed
    // apart.
    g_sink = vsnprintf(text, sizeof(text), format, args);
    va_end(args);
}

__attribute__((noinline)) void ZeroFormatBuffer()
{
    char text[4000];
    std::memset(text, 0, sizeof(text));
    // Emits no instructions, but tells the compiler that the buffer's address escapes and memory
    // may be read. Otherwise the memset could be dropped as a dead store.
    asm volatile("" : : "r"(text) : "memory");
}

}  // namespace

RowResult RunDiseqcLogOn(const Settings& settings)
{
    PluginWorld world(true);
    Tuner tuner;
    IBdaExtInterface* instance = CreateOrThrow(world, tuner);

    // The floor writes lines of the very lengths ours writes, into a file
    // of its own in the same folder.
    std::vector<std::string> lines;
    for (int i = 0; i < kLinesPerRequest; ++i) {
        char text[256];
        // Formats without %d ignore the extra argument, as C allows. For i = 3 the value 0x55
        // prints as 85: 45 characters of text, 15 of time prefix and 2 of line ending make a
        // 62-byte line.
        std::snprintf(text, sizeof(text), kTraceFormats[i], kTraceArguments[i]);
        lines.push_back(std::string("00:00:00.000 - ") + text + "\r\n");
    }
    const std::wstring floorPath = world.ini.Folder().File(L"Logs\\floor.log");

    const int rounds = settings.quick ? 2 : 21;
    const int batch = settings.quick ? 2 : 40;
    // Taken after the instance exists, so that whatever the log already holds is left out of the
    // count.
    const size_t linesBefore = CountLines(world.ini.LogPath());
    const Alternated result = Alternate(
        rounds, [&] { return PerCall(batch, [&] { Request(instance); }) / kLinesPerRequest; },
        [&] {
            return PerCall(batch, [&] {
                       for (const std::string& line : lines) WriteLineBare(floorPath.c_str(), line);
                   }) /
                   kLinesPerRequest;
        });
    const size_t written = CountLines(world.ini.LogPath()) - linesBefore;
    // Holds only while each round runs our side once and each batch makes exactly that many calls:
    // 21 x 40 x 8 = 6,720 lines in a full run, 2 x 2 x 8 = 32 in a quick one. An untimed warm-up
    // would upset it.
    const size_t expected = static_cast<size_t>(rounds) * batch * kLinesPerRequest;
    world.dll.Destroy(instance);

    RowResult row{Duration(result.a) + "/line", Duration(result.b) + "/line", Ratio(result.ratio), "<= 1.10x",
                  Met(result.ratio <= 1.10), {}};
    row.notes.push_back(Text("floor: CreateFileW open-always, seek to end, WriteFile of a line of the same length, "
                             "CloseHandle, in the same folder; %d rounds of %d requests",
                             rounds, batch));
    // A wrong count is reported as a note; the verdict above rests on the ratio alone.
    if (written != expected) row.notes.push_back(Text("lines written %zu of %zu", written, expected));
    return row;
}

RowResult RunDiseqcLogOff(const Settings& settings)
{
    PluginWorld world(false);
    Tuner tuner;
    // A record of a million calls would cost more than the plug-in's work.
    tuner.filter.ControlNode().RecordCalls(false);
    IBdaExtInterface* instance = CreateOrThrow(world, tuner);

    const int rounds = settings.quick ? 2 : 31;
    const int batch = settings.quick ? 5 : 5000;
    auto floorRequest = [] {
        for (int i = 0; i < kLinesPerRequest; ++i) FormatAndWiden(kTraceFormats[i], kTraceArguments[i]);
    };
    // Each round measures ours and the floor, alternately first, then where
    // ours goes, piece by piece, eight times each as a request does; and
    // what zeroing the whole format buffer for each trace would add.
    std::vector<double> ours, floor, ratios, formatter, widening, rest, zeroing;
    char16_t wide[4000];
    char ascii[4000] = {};
    // The longest of the eight texts, 82 characters with no %d, stands for all eight when widening
    // is timed. The array starts zeroed, so everything after the text is zero.
    std::snprintf(ascii, sizeof(ascii), "%s", kTraceFormats[6]);
    for (int round = 0; round < rounds; ++round) {
        auto runOurs = [&] { ours.push_back(PerCall(batch, [&] { Request(instance); })); };
        auto runFloor = [&] { floor.push_back(PerCall(batch, floorRequest)); };
        // Swapping the order each round keeps either side from always gaining or losing by running
        // second.
        if (round % 2 == 0) {
            runOurs();
            runFloor();
        } else {
            runFloor();
            runOurs();
        }
        // Dividing two neighbouring measurements lets a slow spell of the machine weigh on both
        // sides of the ratio. Both runs must have pushed their value before this line.
        ratios.push_back(ours.back() / floor.back());
        formatter.push_back(PerCall(batch, [] {
            for (int i = 0; i < kLinesPerRequest; ++i) OurFormatter(kTraceFormats[i], kTraceArguments[i]);
        }));
        widening.push_back(PerCall(batch, [&] {
            for (int i = 0; i < kLinesPerRequest; ++i) g_sink = diag::WidenAscii(ascii, sizeof(ascii), wide).units;
        }));
        // Found by subtraction, not timed. Noise in the three measurements lands here, so a small
        // remainder can even come out negative.
        rest.push_back(ours.back() - formatter.back() - widening.back());
        zeroing.push_back(PerCall(batch, [] {
            for (int i = 0; i < kLinesPerRequest; ++i) ZeroFormatBuffer();
        }));
    }
    // The ratio is the median of the per-round ratios, so it need not equal the quotient of the
    // two medians shown beside it.
    const Alternated result{Median(ours), Median(floor), Median(ratios)};
    world.dll.Destroy(instance);

    RowResult row{Duration(result.a), Duration(result.b), Ratio(result.ratio), "<= 1.20x", Met(result.ratio <= 1.20),
                  {}};
    row.notes.push_back(Text("floor: 8 x the C runtime's _vsnprintf into 4,000 bytes + MultiByteToWideChar(CP_UTF8) "
                             "into 4,000 units; %d rounds of %d requests; the simulated driver keeps no record",
                             rounds, batch));
    const double f = Median(formatter), w = Median(widening), r = Median(rest), z = Median(zeroing);
    row.notes.push_back(Text("ours per request: 8 x our formatter (the runtime's C99 vsnprintf) %s, 8 x ASCII "
                             "widen-and-check %s, the rest (slot, log lock, packing, driver calls) %s; zeroing "
                             "4,000 bytes for each trace would add %s (%.2fx of the floor)",
                             Duration(f).c_str(), Duration(w).c_str(), Duration(r).c_str(),
                             Duration(z).c_str(), result.b > 0 ? z / result.b : 0.0));
    return row;
}

RowResult RunDiseqcThreads(const Settings& settings)
{
    constexpr int kThreads = 8;
    PluginWorld world(true);
    // Held by pointer so that each tuner keeps its address as the vector grows; the instances are
    // created on these objects and are destroyed before them.
    std::vector<std::unique_ptr<Tuner>> tuners;
    std::vector<IBdaExtInterface*> instances;
    for (int i = 0; i < kThreads; ++i) {
        tuners.push_back(std::make_unique<Tuner>());
        instances.push_back(CreateOrThrow(world, *tuners.back()));
    }

    const int requests = settings.quick ? 5 : 1000;
    const int rounds = settings.quick ? 1 : 3;
    // Summed over all rounds by the two lambdas below, which capture them by reference.
    size_t lost = 0, lostAlone = 0;
    auto lines = [&] { return CountLines(world.ini.LogPath()); };

    auto alone = [&] {
        const size_t before = lines();
        const double start = Seconds();
        for (int r = 0; r < requests; ++r) Request(instances[0]);
        const double elapsed = Seconds() - start;
        const size_t expected = static_cast<size_t>(requests) * kLinesPerRequest;
        const size_t written = lines() - before;
        // The counts are unsigned, so a plain subtraction would wrap if the log gained extra
        // lines: 8,000 expected and 8,001 written must give 0, not a huge number.
        lostAlone += expected > written ? expected - written : 0;
        // Lines that reached the log, not lines requested, so lost lines lower the rate.
        return written / elapsed;
    };
    auto together = [&] {
        const size_t before = lines();
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                // Each thread reports in, then waits for the gate. The gate opens only once all
                // eight have reported, which keeps thread start-up out of the timing and makes
                // them compete from the first request. The index t is captured by value because
                // the loop goes on changing it.
                ++ready;
                while (!go.load()) Sleep(0);
                for (int r = 0; r < requests; ++r) Request(instances[t]);
            });
        while (ready.load() != kThreads) Sleep(0);
        // The clock starts before the gate opens, so no request can run untimed.
        const double start = Seconds();
        go = true;
        // Joining all threads ends the timing with the slowest one, and keeps the locals captured
        // by reference alive until no thread uses them.
        for (std::thread& thread : threads) thread.join();
        const double elapsed = Seconds() - start;
        const size_t expected = static_cast<size_t>(kThreads) * requests * kLinesPerRequest;
        const size_t written = lines() - before;
        lost += expected > written ? expected - written : 0;
        return written / elapsed;
    };
    // These are rates, not times: a ratio above 1 means eight threads together write more lines
    // per second than one.
    const Alternated result = Alternate(rounds, together, alone);
    for (IBdaExtInterface* instance : instances) world.dll.Destroy(instance);

    // A full run expects 3 x 8 x 1,000 x 8 = 192,000 lines, a quick one 1 x 8 x 5 x 8 = 320.
    const size_t total = static_cast<size_t>(rounds) * kThreads * requests * kLinesPerRequest;
    // Only lines lost with eight threads decide the verdict; throughput and the single thread's
    // losses are reported without affecting it.
    RowResult row{Text("lost %zu of %zu; %.0f lines/s", lost, total, result.a),
                  Text("%.0f lines/s, 1 thread", result.b), Ratio(result.ratio), "lost 0; throughput reported",
                  Met(lost == 0), {}};
    row.notes.push_back(Text("8 instances, one per thread, %d requests each; %d rounds; ratio: 8 threads' lines/s "
                             "over one thread's",
                             requests, rounds));
    if (lostAlone != 0) row.notes.push_back(Text("one thread alone lost %zu lines", lostAlone));
    return row;
}

}  // namespace bench
