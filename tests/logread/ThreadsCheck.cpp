// The log reader with several threads, built with ThreadSanitizer: logs
// joined, read by every count of threads in pieces of several sizes, each
// summary the one of a single thread; readers dropped halfway, with their
// threads at work. Exits non-zero on a difference (and ThreadSanitizer on
// a race).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "LogReader.h"

namespace {

// Logs of a Z889 session each, joined, varied by a counter: polls, DiSEqC
// requests, detail lines, an error now and then, a log cut in a line.
std::string JoinedLogs(int count)
{
    std::string bytes;
    int ms = 8 * 3600000;
    const auto line = [&](const std::string& text) {
        ms = (ms + 7) % (24 * 3600000);
        char stamp[32];
        std::snprintf(stamp, sizeof(stamp), "%02d:%02d:%02d.%03d - ", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                      ms % 1000);
        bytes += stamp + text + "\r\n";
    };
    for (int k = 0; k < count; ++k) {
        bytes += "\xEF\xBB\xBF";
        line("");
        line("Start logging...");
        line("CKelvoraBdaExt::CKelvoraBdaExt Z889 supports HW remote control");
        line("Z889HWRC::SelectAP +");
        line("[detail] remote aptype at=attach read=0 set=3 result=0x00000000");
        line("Z889HWRC::SelectAP -");
        for (int i = 0; i < k % 7; ++i) {
            line("CKelvoraBdaExt::DoDiseqCommand +");
            line("CKelvoraBdaExt::DoDiseqCommand RawCommandLength = " + std::to_string(3 + i % 5));
            line("CKelvoraBdaExt::DoDiseqCommand -");
        }
        for (int i = 0; i < 20 + k % 13; ++i) {
            line("Z889HWRC::GetRemoteData +");
            line(i % 5 == 0 ? "[0x04fb, 0x06], RepeatCnt = 0" : "[0x0000, 0x00], RepeatCnt = 0");
            line("Z889HWRC::GetRemoteData -");
        }
        if (k % 4 == 0) line("Error: CreateClassEnumerator() error!");
        line("[detail] ci status type=3 param=0 host=shown state=2 text=\"CI module initialization OK.\"");
        if (k % 9 == 5) bytes.resize(bytes.size() - 10);  // cut inside its last line
        line("CKelvoraBdaExt::CI_EnableCI +, enable = 0");
        line("CKelvoraBdaExt::CI_EnableCI m_bIsCiEnabled = 0");
    }
    return bytes;
}

size_t g_mostParts = 0;

std::string Read(const std::vector<std::string>& files, logread::Options options)
{
    logread::LogReader reader(options);
    for (size_t k = 0; k < files.size(); ++k) {
        if (k > 0) reader.NextFile();
        for (size_t at = 0; at < files[k].size(); at += 3000)
            reader.Feed(files[k].data() + at, std::min<size_t>(3000, files[k].size() - at));
    }
    reader.Finish();
    g_mostParts = std::max(g_mostParts, reader.Parts());
    return reader.Report(false);
}

}  // namespace

int main()
{
    const std::vector<std::string> files = {JoinedLogs(90), JoinedLogs(40)};
    const logread::Options one{{"old.log", "new.log"}};
    const std::string expected = Read(files, one);
    int failures = 0;
    for (int round = 0; round < 3; ++round)
        for (const unsigned threads : {1u, 2u, 5u})
            for (const size_t piece : {size_t{300}, size_t{4096}, size_t{65536}}) {
                logread::Options several = one;
                several.threads = threads + 1;
                several.pieceBytes = piece;
                several.logBytes = piece / 2;
                if (Read(files, several) != expected) {
                    std::fprintf(stderr, "threads %u, pieces of %zu: another summary\n", threads + 1, piece);
                    ++failures;
                }
                // Dropped halfway, its threads still reading.
                logread::LogReader dropped(several);
                dropped.Feed(files[0].data(), files[0].size() / 2);
            }
    if (g_mostParts < 20) {
        std::fprintf(stderr, "read in %zu parts at most: the logs were not taken by threads of their own\n", g_mostParts);
        ++failures;
    }
    std::printf("%s\n", failures == 0 ? "every summary the one of one thread" : "summaries differ");
    return failures == 0 ? 0 : 1;
}
