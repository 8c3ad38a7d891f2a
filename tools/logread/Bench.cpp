// make bench's row for logread, native: the time logread takes to read a
// 100 MB log against the time `wc -l` takes on the same file, both as
// programs started with their output to /dev/null, taking turns round after
// round; medians. The log is a Z889's: attaches, DiSEqC requests, CI
// switchings and key presses among the remote's polls, about fifteen lines
// a second.
//   logread_bench [FOLDER]   (BENCH_QUICK=1: a 1 MB log, one round)
// logread is the program beside this one; the log is written into FOLDER
// (the current folder by default) and removed at the end.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Writes a synthetic log, times two child programs on it in turns and prints a Markdown table with
// one row and a note. WriteLog expands the session script through Writer, pass after pass, until
// the log is large enough, and closes it before the first child starts. Time runs one program to
// its end and gives the wall time; main pairs the two times of a round and judges the median of
// their ratios. Children inherit this process's environment. A log that cannot be created, or a
// child that cannot start or fails, ends the run with exit code 1.
extern char** environ;

namespace {

// One session of the plug-in, line texts; "poll" stands for a poll of the
// remote with no key, "key A C n" for a key read in n polls.
const char* const kSession[] = {
    "",
    "Start logging...",
    "CDeviceFinder::FindFilterFriendlyName +",
    "CDeviceFinder::FindFilterFriendlyName Filter name = Kelvora Z889 BDA DVB-S Tuner",
    "CDeviceFinder::FindFilterFriendlyName -",
    "CKelvoraBdaExt::FindCaptureFilterByTunerFilter +",
    "CKelvoraBdaExt::FindCaptureFilterByTunerFilter Filter name = Kelvora Z889 BDA DVB-S Capture",
    "CKelvoraBdaExt::FindCaptureFilterByTunerFilter Filter name = Kelvora Z889 BDA DVB-S Tuner",
    "CKelvoraBdaExt::FindCaptureFilterByTunerFilter Find Tuner filter",
    "CKelvoraBdaExt::FindCaptureFilterByTunerFilter ppCaptureFilter = 000000000021F940",
    "CKelvoraBdaExt::FindCaptureFilterByTunerFilter Capture Filter name = Kelvora Z889 BDA DVB-S Capture",
    "CDeviceFinder::FindFilterWithFriendlyName +",
    "CDeviceFinder::FindFilterWithFriendlyName Found filter!!!",
    "CDeviceFinder::FindFilterWithFriendlyName -",
    "CKelvoraBdaExt::FindCaptureFilterByTunerFilter bFoundCapture = 1",
    "CKelvoraBdaExt::FindCaptureFilterByTunerFilter -",
    "CKelvoraBdaExt::CKelvoraBdaExt m_bFoundCorrespondingCaptureFilter = TRUE, m_pCapturefilter = 000000000021F940",
    "@device:pnp:\\\\?\\usb#vid_07ca&pid_0889#5&1a2b&0&1#{fd0a5af4-b41d-11d2-9c95-00c04f7971e0}\\{9b365890-165f-11d0-a195-0020afd156e4}",
    "Kelvora USB device found",
    "AddDevice entry",
    "CKSDeviceList::SelectDevice: 0 ",
    "Match Capture Filter DisplayName = usb#vid_07ca&pid_0889#5&1a2b&0&1#",
    "CKelvoraBdaExt::CKelvoraBdaExt Z889 supports HW remote control",
    "Z889HWRC::SelectAP +",
    "Z889HWRC::SelectAP -",
    "KelvHWRC::StartPolling +",
    "KelvHWRC::StartPolling -",
    "Clear entry",
    "Clear entry",
    "CKelvoraBdaExt::DoDiseqCommand +",
    "CKelvoraBdaExt::DoDiseqCommand m_Repeat = 1",
    "CKelvoraBdaExt::DoDiseqCommand m_Delay = 0",
    "CKelvoraBdaExt::DoDiseqCommand m_ulRange = 0",
    "CKelvoraBdaExt::DoDiseqCommand m_DiseqType = 5",
    "CKelvoraBdaExt::DoDiseqCommand RawCommandLength = 4",
    "CKelvoraBdaExt::DoDiseqCommand Send DiSEqC commnad by IBDA_DiseqcCommand interface",
    "CKelvoraBdaExt::DoDiseqCommand -",
    "CKelvoraBdaExt::CI_EnableCI +, enable = 1",
    "CKelvoraBdaExt::CI_EnableCI m_bIsCiEnabled = 0",
    "CKelvoraBdaExt::CI_EnableCI m_strLaunchCIAPIFilterDisplayName = usb#vid_07ca&pid_0889#5&1a2b&0&1#",
    "CKelvoraBdaExt::CI_EnableCI m_pLaunchCIAPIfilter = 000000000021F940",
    "CKelvoraBdaExt::CI_EnableCI -",
    "poll 2000",
    "key 04fb 06 2",
    "poll 500",
    "key 04fb 04 10",
    "poll 2000",
    "key 05fa 4d 1",
    "poll 4000",
    "CKelvoraBdaExt::CI_EnableCI +, enable = 0",
    "CKelvoraBdaExt::CI_EnableCI m_bIsCiEnabled = 1",
    "CKelvoraBdaExt::CI_EnableCI -",
    "KelvHWRC::StopPolling +",
    "KelvHWRC::StopPolling -",
    "Z889HWRC::UnSelectAP +",
    "Z889HWRC::UnSelectAP -",
    "CKelvoraBdaExt::CI_EnableCI +, enable = 0",
    "CKelvoraBdaExt::CI_EnableCI m_bIsCiEnabled = 0",
};

// Holds the log's simulated clock and its size so far. WriteLog opens and closes the file; Writer
// just borrows it.
struct Writer {
    FILE* file;
    // 08:00 in milliseconds since midnight; the first line, 5 ms on, is stamped 08:00:00.005.
    int ms = 8 * 3600000;
    unsigned long long bytes = 0;

    void Line(const std::string& text, int step = 5)
    {
        // Wraps at midnight: 23:59:59.998 plus 5 ms becomes 00:00:00.003.
        ms = (ms + step) % (24 * 3600000);
        char stamp[32];
        std::snprintf(stamp, sizeof(stamp), "%02d:%02d:%02d.%03d - ", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                      ms % 1000);
        const std::string line = stamp + text + "\r\n";
        std::fwrite(line.data(), 1, line.size(), file);
        bytes += line.size();
    }
    // A poll without extra lines takes 190 + 5 + 5 = 200 ms of log time, so five polls of three
    // lines make the fifteen lines a second. Each line in `then` adds 5 ms.
    void Poll(const std::string& reading, const std::vector<std::string>& then = {})
    {
        Line("Z889HWRC::GetRemoteData +", 190);
        Line(reading);
        for (const std::string& t : then) Line("Z889HWRC::GetRemoteData " + t);
        Line("Z889HWRC::GetRemoteData -");
    }
};

void WriteLog(const std::string& path, unsigned long long size)
{
    Writer w{std::fopen(path.c_str(), "wb")};
    if (w.file == nullptr) {
        std::perror(path.c_str());
        std::exit(1);
    }
    // The UTF-8 byte order mark. It bypasses Line, so it is not in w.bytes.
    std::fwrite("\xEF\xBB\xBF", 1, 3, w.file);
    const std::string none = "[0x0000, 0x00], RepeatCnt = 0";
    // The size is checked between sessions, so the log ends with a whole session and may pass the
    // size asked for. The 8,500 keyless polls of one session take 130 bytes each, about 1.1 MB, so
    // the quick log is a single session.
    while (w.bytes < size) {
        for (const std::string item : kSession) {
            unsigned address = 0, code = 0, polls = 0;
            char kind[8];
            // sscanf returns the number of fields it converted, so an ordinary line matches
            // neither pattern and is written as it stands. The empty item gives EOF and becomes a
            // line with nothing but its stamp.
            if (std::sscanf(item.c_str(), "poll %u", &polls) == 1) {
                for (unsigned i = 0; i < polls; ++i) w.Poll(none);
            } else if (std::sscanf(item.c_str(), "key %x %x %u", &address, &code, &polls) == 3) {
                char reading[64];
                for (unsigned i = 0; i < polls; ++i) {
                    // The count starts at 0 and then cycles through 1, 2, 3: a key held for 10
                    // polls reads 0, 1, 2, 3, 1, 2, 3, 1, 2, 3. Each 3 brings a "SendKey repeat"
                    // line, here three of them.
                    std::snprintf(reading, sizeof(reading), "[0x%04x, 0x%02x], RepeatCnt = %u", address, code,
                                  i == 0 ? 0 : (i - 1) % 3 + 1);
                    w.Poll(reading, i > 0 && (i - 1) % 3 + 1 == 3 ? std::vector<std::string>{"SendKey repeat"}
                                                                  : std::vector<std::string>{});
                }
                // The release shows as a poll that reads no key, so a key item writes one poll
                // more than its number says.
                w.Poll(none, {"Key Released", "SendKey keyRelease"});
            } else {
                (void)kind;
                w.Line(item);
            }
        }
    }
    // Flushes what is still buffered; the children must find the whole log on disk.
    std::fclose(w.file);
}

// Seconds that the program takes, started with its output to /dev/null.
double Time(const std::vector<std::string>& argv)
{
    // The pointers borrow the strings in argv, which outlive the child's start; the null pointer
    // ends the list.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Redirects standard output in the child alone. Standard error stays as it is, so a child's
    // error messages remain visible.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The clock starts before the spawn, so both programs' times include their start-up.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // A name without a slash, such as wc, is looked up in PATH; logread comes with its full path.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", args[0]);
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    // A program that failed may have stopped early, and its short time would spoil the medians.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s ended with %d\n", args[0], status);
        std::exit(1);
    }
    return seconds;
}

// Sorts its own copy, so the caller's rounds keep their order. v must hold at least one value;
// with the odd counts used here, 1 and 11, the element taken is the true middle, index 5 of 11.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string Ms(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f ms", seconds * 1000.0);
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    // The null check comes first because a std::string cannot be built from a null pointer. Any
    // value other than "1" means a full run.
    const bool quick = std::getenv("BENCH_QUICK") != nullptr && std::string(std::getenv("BENCH_QUICK")) == "1";
    const std::string folder = argc > 1 ? argv[1] : ".";
    char self[4096];
    // readlink writes no terminator, so one byte is held back for it.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) return 1;
    self[n] = '\0';
    std::string logread = self;
    // Swaps the program name behind the last slash: /x/build/logread_bench gives /x/build/logread.
    logread = logread.substr(0, logread.rfind('/') + 1) + "logread";

    const unsigned long long size = quick ? 1000000ull : 100000000ull;
    const std::string log = folder + "/logread-bench.log";
    WriteLog(log, size);

    // Once each first, so that the file is in the page cache for both.
    Time({"wc", "-l", log});
    Time({logread, log});
    const int rounds = quick ? 1 : 11;
    std::vector<double> ours, floor, ratios;
    for (int r = 0; r < rounds; ++r) {
        const bool oursFirst = r % 2 == 0;
        // a is the round's first run and b its second, whichever program that was; the lines below
        // sort them back into ours and floor.
        const double a = oursFirst ? Time({logread, log}) : Time({"wc", "-l", log});
        const double b = oursFirst ? Time({"wc", "-l", log}) : Time({logread, log});
        ours.push_back(oursFirst ? a : b);
        floor.push_back(oursFirst ? b : a);
        // Dividing within a round compares two neighbouring runs, so a slow spell that covers both
        // largely cancels out. The median of these ratios need not equal the ratio of the two
        // medians.
        ratios.push_back(ours.back() / floor.back());
    }
    // BENCH_KEEP keeps the log whatever its value, even an empty one.
    if (std::getenv("BENCH_KEEP") == nullptr) std::remove(log.c_str());

    const double ratio = Median(ratios);
    // Judged before rounding: a ratio of 3.004 prints as 3.00x and still misses the goal.
    const bool met = ratio <= 3.0;
    const std::string figure = "logread on a 100 MB log, native";
    char ratioText[32];
    std::snprintf(ratioText, sizeof(ratioText), "%.2fx", ratio);
    std::printf("| %-40s | %-12s | %-20s | %-7s | %-8s | %-3s |\n", "Figure", "Ours", "Floor", "Ratio", "Goal", "Met");
    // Each run of dashes is its column's width plus the two spaces around the text, such as 40 + 2
    // = 42.
    std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(42, '-').c_str(), std::string(14, '-').c_str(),
                std::string(22, '-').c_str(), std::string(9, '-').c_str(), std::string(10, '-').c_str(),
                std::string(5, '-').c_str());
    // A quick run prints "-" under Met, since one round on a small log proves nothing about speed.
    std::printf("| %-40s | %-12s | %-20s | %-7s | %-8s | %-3s |\n", quick ? "logread on a 1 MB log, native (quick)" : figure.c_str(),
                Ms(Median(ours)).c_str(), (Ms(Median(floor)) + " wc -l").c_str(), ratioText, "<= 3.00x",
                quick ? "-" : met ? "yes" : "no");
    // The rates are bytes over median seconds in units of 1,000,000, cut to whole numbers:
    // 100,000,000 bytes in 0.25 s gives 400 MB.
    std::printf("\n- logread: %llu bytes, the same file for both; %d rounds taking turns, each program started with its "
                "output to /dev/null; wc -l %s/s, logread %s/s\n",
                size, rounds,
                (std::to_string(static_cast<int>(static_cast<double>(size) / Median(floor) / 1e6)) + " MB").c_str(),
                (std::to_string(static_cast<int>(static_cast<double>(size) / Median(ours) / 1e6)) + " MB").c_str());
    return 0;
}
