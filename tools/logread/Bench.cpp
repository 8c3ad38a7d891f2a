// make bench's rows for logread, native: the time logread takes to read a
// log against the time `wc -l` takes on the same file, both as programs
// started with their output to /dev/null, taking turns round after round;
// medians. Two logs: 100 MB of a Z889's long session (attaches, DiSEqC
// requests, CI switchings and key presses among the remote's polls, about
// fifteen lines a second), and 200 MB of one real run of the trial host with
// the detail log on, repeated, each copy with its byte-order mark (logs
// joined, as support gets them).
//   logread_bench [FOLDER]   (BENCH_QUICK=1: logs of 1 MB, one round)
// logread is the program beside this one; the log is written into FOLDER
// (the current folder by default) and removed at the end.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Builds two synthetic logs, times two programs on each and prints a table with notes below it.
// The string tables are the raw material: one writer expands the session script line by line with
// a running clock, the other copies the recorded run unchanged. main handles one log at a time. It
// writes the file completely, has Measure start both programs on that path through Time, and keeps
// the medians in a Row for printing. The helpers return no errors: a file that cannot be opened or
// a program that fails ends the whole process with status 1.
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

// One real run: the trial host's built-in scenario on the Z889, with the
// detail lines that the detail log adds to it.
const char* const kRealRun[] = {
    "08:17:04.053 - ",
    "08:17:04.053 - Start logging...",
    "08:17:04.053 - CDeviceFinder::FindFilterFriendlyName +",
    "08:17:04.053 - CDeviceFinder::FindFilterFriendlyName Filter name = Kelvora Z889 BDA DVB-S Tuner",
    "08:17:04.053 - CDeviceFinder::FindFilterFriendlyName -",
    "08:17:04.053 - CKelvoraBdaExt::FindCaptureFilterByTunerFilter +",
    "08:17:04.053 - CKelvoraBdaExt::FindCaptureFilterByTunerFilter Filter name = Kelvora Z889 BDA DVB-S Capture",
    "08:17:04.053 - CKelvoraBdaExt::FindCaptureFilterByTunerFilter Filter name = Kelvora Z889 BDA DVB-S Tuner",
    "08:17:04.053 - CKelvoraBdaExt::FindCaptureFilterByTunerFilter Find Tuner filter",
    "08:17:04.054 - CKelvoraBdaExt::FindCaptureFilterByTunerFilter ppCaptureFilter = 000000000021f8f0",
    "08:17:04.054 - CKelvoraBdaExt::FindCaptureFilterByTunerFilter Capture Filter name = Kelvora Z889 BDA DVB-S Capture",
    "08:17:04.054 - CDeviceFinder::FindFilterWithFriendlyName +",
    "08:17:04.054 - CDeviceFinder::FindFilterWithFriendlyName Found filter!!!",
    "08:17:04.054 - CDeviceFinder::FindFilterWithFriendlyName -",
    "08:17:04.054 - CKelvoraBdaExt::FindCaptureFilterByTunerFilter bFoundCapture = 1",
    "08:17:04.054 - CKelvoraBdaExt::FindCaptureFilterByTunerFilter -",
    "08:17:04.055 - CKelvoraBdaExt::CKelvoraBdaExt m_bFoundCorrespondingCaptureFilter = TRUE, m_pCapturefilter = 000000000021f8f0",
    "08:17:04.055 - @device:pnp:\\\\?\\usb#vid_07ca&pid_0889#5&1a2b&0&1#{fd0a5af4-b41d-11d2-9c95-00c04f7971e0}\\{9b365890-165f-11d0-a195-0020afd156e4}",
    "08:17:04.055 - Kelvora USB device found",
    "08:17:04.055 - AddDevice entry",
    "08:17:04.055 - CKSDeviceList::SelectDevice: 0 ",
    "08:17:04.055 - Match Capture Filter DisplayName = usb#vid_07ca&pid_0889#5&1a2b&0&1#",
    "08:17:04.055 - CKelvoraBdaExt::CKelvoraBdaExt Z889 supports HW remote control",
    "08:17:04.055 - Z889HWRC::SelectAP +",
    "08:17:04.055 - [detail] remote aptype at=attach read=0 set=3 result=0x00000000",
    "08:17:04.055 - Z889HWRC::SelectAP -",
    "08:17:04.055 - KelvHWRC::StartPolling +",
    "08:17:04.056 - KelvHWRC::StartPolling -",
    "08:17:04.056 - Clear entry",
    "08:17:04.056 - Clear entry",
    "08:17:04.056 - CKelvoraBdaExt::DoDiseqCommand +",
    "08:17:04.056 - CKelvoraBdaExt::DoDiseqCommand m_Repeat = 1",
    "08:17:04.056 - CKelvoraBdaExt::DoDiseqCommand m_Delay = 0",
    "08:17:04.056 - CKelvoraBdaExt::DoDiseqCommand m_ulRange = 0",
    "08:17:04.056 - CKelvoraBdaExt::DoDiseqCommand m_DiseqType = 5",
    "08:17:04.056 - CKelvoraBdaExt::DoDiseqCommand RawCommandLength = 4",
    "08:17:04.057 - CKelvoraBdaExt::DoDiseqCommand Send DiSEqC commnad by IBDA_DiseqcCommand interface",
    "08:17:04.057 - [detail] diseqc sent request=1 length=4 bytes=E01038F0 enable=1 repeats=1 result=0x00000000",
    "08:17:04.057 - CKelvoraBdaExt::DoDiseqCommand -",
    "08:17:04.057 - CKelvoraBdaExt::DoDiseqCommand +",
    "08:17:04.057 - CKelvoraBdaExt::DoDiseqCommand m_Repeat = 0",
    "08:17:04.057 - CKelvoraBdaExt::DoDiseqCommand m_Delay = 0",
    "08:17:04.057 - CKelvoraBdaExt::DoDiseqCommand m_ulRange = 0",
    "08:17:04.057 - CKelvoraBdaExt::DoDiseqCommand m_DiseqType = 5",
    "08:17:04.057 - CKelvoraBdaExt::DoDiseqCommand RawCommandLength = 5",
    "08:17:04.057 - CKelvoraBdaExt::DoDiseqCommand Send DiSEqC commnad by IBDA_DiseqcCommand interface",
    "08:17:04.057 - [detail] diseqc sent request=2 length=5 bytes=E0316ED0A0 enable=1 repeats=0 result=0x00000000",
    "08:17:04.057 - CKelvoraBdaExt::DoDiseqCommand -",
    "08:17:04.057 - CKelvoraBdaExt::DoDiseqCommand +",
    "08:17:04.057 - CKelvoraBdaExt::DoDiseqCommand m_Repeat = 0",
    "08:17:04.057 - CKelvoraBdaExt::DoDiseqCommand m_Delay = 0",
    "08:17:04.057 - CKelvoraBdaExt::DoDiseqCommand m_ulRange = 0",
    "08:17:04.058 - CKelvoraBdaExt::DoDiseqCommand m_DiseqType = 5",
    "08:17:04.058 - CKelvoraBdaExt::DoDiseqCommand RawCommandLength = 7",
    "08:17:04.058 - CKelvoraBdaExt::DoDiseqCommand Error: command is too long",
    "08:17:04.058 - CKelvoraBdaExt::CI_EnableCI +, enable = 1",
    "08:17:04.058 - CKelvoraBdaExt::CI_EnableCI m_bIsCiEnabled = 0",
    "08:17:04.058 - [detail] debug text=\"Create IID_ICIAPI succeeded!\"",
    "08:17:04.058 - CKelvoraBdaExt::CI_EnableCI m_strLaunchCIAPIFilterDisplayName = usb#vid_07ca&pid_0889#5&1a2b&0&1#",
    "08:17:04.058 - CKelvoraBdaExt::CI_EnableCI m_pLaunchCIAPIfilter = 000000000021f8f0",
    "08:17:04.058 - [detail] ci launch path=\"usb#vid_07ca&pid_0889#5&1a2b&0&1#\" result=0x00000000",
    "08:17:04.058 - CKelvoraBdaExt::CI_EnableCI -",
    "08:17:04.059 - Z889HWRC::GetRemoteData +",
    "08:17:04.059 - [0x0000, 0x00], RepeatCnt = 0",
    "08:17:04.059 - Z889HWRC::GetRemoteData -",
    "08:17:04.059 - [detail] ci status type=1 param=0 host=shown state=1 text=\"\"",
    "08:17:04.059 - [detail] ci status type=2 param=0 name=\"Kelvora CAM\" host=not-shown reason=module-name",
    "08:17:04.059 - [detail] ci status type=3 param=0 host=shown state=2 text=\"CI module initialization OK.\"",
    "08:17:04.059 - [detail] pmt channel service=0x1234 pid=0x0100 filter=1",
    "08:17:04.059 - [detail] pmt ignored reason=other-program count=1 program=0x0042 length=40 filter=1",
    "08:17:04.059 - [detail] pmt sent program=0x1234 length=42 filter=1 result=0x00000000",
    "08:17:04.260 - Z889HWRC::GetRemoteData +",
    "08:17:04.260 - [0x04fb, 0x06], RepeatCnt = 0",
    "08:17:04.260 - Z889HWRC::GetRemoteData -",
    "08:17:04.460 - Z889HWRC::GetRemoteData +",
    "08:17:04.461 - [0x0000, 0x00], RepeatCnt = 0",
    "08:17:04.462 - Z889HWRC::GetRemoteData Key Released",
    "08:17:04.463 - Z889HWRC::GetRemoteData SendKey keyRelease",
    "08:17:04.464 - Z889HWRC::GetRemoteData -",
    "08:17:04.664 - Z889HWRC::GetRemoteData +",
    "08:17:04.664 - [0x0000, 0x00], RepeatCnt = 0",
    "08:17:04.665 - Z889HWRC::GetRemoteData -",
    "08:17:04.665 - [detail] mmi open slot=0 ok=1",
    "08:17:04.665 - [detail] mmi menu items=3 host=shown title=\"Kelvora CAM\" subtitle=\"Main menu\" bottom=\"Press OK\"",
    "08:17:04.665 - [detail] mmi item n=1 text=\"Smart card\"",
    "08:17:04.665 - [detail] mmi item n=2 text=\"Language\"",
    "08:17:04.665 - [detail] mmi item n=3 text=\"Software version\"",
    "08:17:04.665 - [detail] mmi answer choice=1 step=select result=0x00000000",
    "08:17:04.665 - [detail] mmi list items=2 host=shown title=\"Smart card\" subtitle=\"Subscription\" bottom=\"\"",
    "08:17:04.665 - [detail] mmi item n=1 text=\"Package A: valid until 2027-12-31\"",
    "08:17:04.665 - [detail] mmi item n=2 text=\"Package B: expired\"",
    "08:17:04.665 - [detail] mmi answer choice=0 step=up result=0x00000000",
    "08:17:04.665 - [detail] mmi close slot=0 ok=1",
    "08:17:04.865 - Z889HWRC::GetRemoteData +",
    "08:17:04.865 - [0x04fb, 0x04], RepeatCnt = 0",
    "08:17:04.865 - Z889HWRC::GetRemoteData -",
    "08:17:05.066 - Z889HWRC::GetRemoteData +",
    "08:17:05.066 - [0x04fb, 0x04], RepeatCnt = 1",
    "08:17:05.066 - Z889HWRC::GetRemoteData -",
    "08:17:05.270 - Z889HWRC::GetRemoteData +",
    "08:17:05.270 - [0x04fb, 0x04], RepeatCnt = 2",
    "08:17:05.270 - Z889HWRC::GetRemoteData -",
    "08:17:05.470 - Z889HWRC::GetRemoteData +",
    "08:17:05.470 - [0x04fb, 0x04], RepeatCnt = 3",
    "08:17:05.471 - Z889HWRC::GetRemoteData SendKey repeat",
    "08:17:05.471 - Z889HWRC::GetRemoteData -",
    "08:17:05.471 - [detail] pmt ignored reason=other-program count=12 program=0x0043 length=40 filter=1",
    "08:17:05.671 - Z889HWRC::GetRemoteData +",
    "08:17:05.672 - [0x04fb, 0x04], RepeatCnt = 1",
    "08:17:05.672 - Z889HWRC::GetRemoteData -",
    "08:17:05.872 - Z889HWRC::GetRemoteData +",
    "08:17:05.873 - [0x04fb, 0x04], RepeatCnt = 2",
    "08:17:05.873 - Z889HWRC::GetRemoteData -",
    "08:17:06.074 - Z889HWRC::GetRemoteData +",
    "08:17:06.074 - [0x04fb, 0x04], RepeatCnt = 3",
    "08:17:06.074 - Z889HWRC::GetRemoteData SendKey repeat",
    "08:17:06.074 - Z889HWRC::GetRemoteData -",
    "08:17:06.274 - Z889HWRC::GetRemoteData +",
    "08:17:06.275 - [0x04fb, 0x04], RepeatCnt = 1",
    "08:17:06.275 - Z889HWRC::GetRemoteData -",
    "08:17:06.475 - Z889HWRC::GetRemoteData +",
    "08:17:06.476 - [0x04fb, 0x04], RepeatCnt = 2",
    "08:17:06.476 - Z889HWRC::GetRemoteData -",
    "08:17:06.676 - Z889HWRC::GetRemoteData +",
    "08:17:06.676 - [0x04fb, 0x04], RepeatCnt = 3",
    "08:17:06.677 - Z889HWRC::GetRemoteData SendKey repeat",
    "08:17:06.677 - Z889HWRC::GetRemoteData -",
    "08:17:06.877 - Z889HWRC::GetRemoteData +",
    "08:17:06.878 - [0x0000, 0x00], RepeatCnt = 0",
    "08:17:06.878 - Z889HWRC::GetRemoteData Key Released",
    "08:17:06.878 - Z889HWRC::GetRemoteData -",
    "08:17:07.079 - Z889HWRC::GetRemoteData +",
    "08:17:07.079 - [0x0000, 0x00], RepeatCnt = 0",
    "08:17:07.079 - Z889HWRC::GetRemoteData SendKey keyRelease",
    "08:17:07.080 - Z889HWRC::GetRemoteData -",
    "08:17:07.280 - Z889HWRC::GetRemoteData +",
    "08:17:07.280 - [0x05fa, 0x4d], RepeatCnt = 0",
    "08:17:07.281 - Z889HWRC::GetRemoteData -",
    "08:17:07.481 - Z889HWRC::GetRemoteData +",
    "08:17:07.481 - [0x0000, 0x00], RepeatCnt = 0",
    "08:17:07.482 - Z889HWRC::GetRemoteData Key Released",
    "08:17:07.482 - Z889HWRC::GetRemoteData SendKey keyRelease",
    "08:17:07.482 - Z889HWRC::GetRemoteData -",
    "08:17:07.682 - Z889HWRC::GetRemoteData +",
    "08:17:07.682 - [0x0000, 0x00], RepeatCnt = 0",
    "08:17:07.683 - Z889HWRC::GetRemoteData -",
    "08:17:07.883 - Z889HWRC::GetRemoteData +",
    "08:17:07.883 - [0x0000, 0x00], RepeatCnt = 0",
    "08:17:07.883 - Z889HWRC::GetRemoteData -",
    "08:17:07.988 - CKelvoraBdaExt::CI_EnableCI +, enable = 0",
    "08:17:07.989 - CKelvoraBdaExt::CI_EnableCI m_bIsCiEnabled = 1",
    "08:17:07.989 - CKelvoraBdaExt::CI_EnableCI -",
    "08:17:07.989 - KelvHWRC::StopPolling +",
    "08:17:08.490 - KelvHWRC::StopPolling -",
    "08:17:08.490 - Z889HWRC::UnSelectAP +",
    "08:17:08.490 - [detail] remote aptype at=detach restored=0 result=0x00000000",
    "08:17:08.491 - Z889HWRC::UnSelectAP -",
    "08:17:08.491 - CKelvoraBdaExt::CI_EnableCI +, enable = 0",
    "08:17:08.491 - CKelvoraBdaExt::CI_EnableCI m_bIsCiEnabled = 0",
};

// Turns line texts into stamped log lines and keeps the simulated clock and the byte count from
// one line to the next. It neither opens nor closes the file: WriteLog does both, so a Writer must
// not be used after that fclose.
struct Writer {
    FILE* file;
    // Milliseconds since midnight, starting at 08:00:00.000. Line advances the clock before it
    // prints, so with the default step the first stamp is 08:00:00.005.
    int ms = 8 * 3600000;
    // Counts only what goes through Line. WriteLog compares it with the wanted size to decide
    // whether another session is needed.
    unsigned long long bytes = 0;

    // step is the time that passes before this line, not after it.
    void Line(const std::string& text, int step = 5)
    {
        // The remainder keeps the clock within one day: 86,399,998 + 5 becomes 3, printed as
        // 00:00:00.003. The 100 MB log needs this, since its sessions add up to more than forty
        // simulated hours and so pass midnight. Without it the hour would go on to 24 and beyond.
        ms = (ms + step) % (24 * 3600000);
        char stamp[32];
        // Each unit is divided out of the same count and reduced by the next larger one.
        // 28,800,005 gives hour 8, minute 480 % 60 = 0, second 28,800 % 60 = 0 and 5 ms, so
        // "08:00:00.005 - ".
        std::snprintf(stamp, sizeof(stamp), "%02d:%02d:%02d.%03d - ", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                      ms % 1000);
        // The line ending is written out as CR LF because stdio on Linux translates nothing. The
        // two bytes are part of line.size() and so of the byte count.
        const std::string line = stamp + text + "\r\n";
        std::fwrite(line.data(), 1, line.size(), file);
        bytes += line.size();
    }
    // One poll of the remote: the entry line, the reading, any extra lines in the order given, and
    // the exit line. Texts in `then` come without the function's name, which is put in front here.
    void Poll(const std::string& reading, const std::vector<std::string>& then = {})
    {
        // The wait between polls is charged to the entry line. With the two 5 ms steps that
        // follow, a poll without extra lines takes 190 + 5 + 5 = 200 ms, which makes five polls
        // and fifteen lines a second. Each extra line adds 5 ms.
        Line("Z889HWRC::GetRemoteData +", 190);
        Line(reading);
        for (const std::string& t : then) Line("Z889HWRC::GetRemoteData " + t);
        Line("Z889HWRC::GetRemoteData -");
    }
};

// Expands kSession over and over until the log has at least `size` bytes of lines. The clock runs
// on from one session into the next, so only midnight sets the stamps back.
void WriteLog(const std::string& path, unsigned long long size)
{
    Writer w{std::fopen(path.c_str(), "wb")};
    if (w.file == nullptr) {
        std::perror(path.c_str());
        std::exit(1);
    }
    // The byte-order mark goes straight to the file: through Line it would get a stamp in front
    // and a line ending behind. It is written once, at the start of the file, and is not in
    // w.bytes.
    std::fwrite("\xEF\xBB\xBF", 1, 3, w.file);
    const std::string none = "[0x0000, 0x00], RepeatCnt = 0";
    // The size is tested only between sessions, so the log ends with a complete one and may run
    // past `size`. The 8,500 polls without a key come to 130 bytes each, or 1,105,000 bytes a
    // session, so a single session already satisfies the quick run's 1,000,000.
    while (w.bytes < size) {
        for (const std::string item : kSession) {
            unsigned address = 0, code = 0, polls = 0;
            char kind[8];
            // sscanf returns the number of fields it filled, so an ordinary line text matches
            // neither pattern and falls through to the last branch. So does the empty first entry,
            // for which sscanf returns EOF. A new log text must therefore not begin like "poll 5"
            // or "key 1 2 3", or it would be expanded instead of written.
            if (std::sscanf(item.c_str(), "poll %u", &polls) == 1) {
                for (unsigned i = 0; i < polls; ++i) w.Poll(none);
            } else if (std::sscanf(item.c_str(), "key %x %x %u", &address, &code, &polls) == 3) {
                char reading[64];
                // A key entry yields one poll more than its count: n polls that read the key, then
                // the one after the loop that reads none and reports the release.
                for (unsigned i = 0; i < polls; ++i) {
                    // The count is 0 for the first reading and then cycles through 1, 2, 3. For
                    // "key 04fb 04 10" the ten polls show 0, 1, 2, 3, 1, 2, 3, 1, 2, 3. The test
                    // for i == 0 comes first because i is unsigned and i - 1 would wrap round to a
                    // huge value.
                    std::snprintf(reading, sizeof(reading), "[0x%04x, 0x%02x], RepeatCnt = %u", address, code,
                                  i == 0 ? 0 : (i - 1) % 3 + 1);
                    // A repeat is sent in each poll whose count reaches 3, here i = 3, 6 and 9. A
                    // key held for one or two polls, like the other two in the script, gets no
                    // repeat line.
                    w.Poll(reading, i > 0 && (i - 1) % 3 + 1 == 3 ? std::vector<std::string>{"SendKey repeat"}
                                                                  : std::vector<std::string>{});
                }
                // The release poll reads no key, and carries both release lines in the same poll.
                // It makes five lines and takes 210 ms.
                w.Poll(none, {"Key Released", "SendKey keyRelease"});
            } else {
                (void)kind;
                w.Line(item);
            }
        }
    }
    // Closing flushes what stdio still buffers. It has to happen before the log is measured,
    // because the programs timed open the file by its path.
    std::fclose(w.file);
}

// Writes whole copies of kRealRun until at least `size` bytes are out. The stamps are not changed,
// so at each join the time jumps back from 08:17:08.491 to 08:17:04.053.
void WriteRepeatedRun(const std::string& path, unsigned long long size)
{
    // The mark is part of the copy, so it stands in front of every repetition and, unlike in
    // WriteLog, counts towards the size.
    std::string copy = "\xEF\xBB\xBF";
    for (const char* line : kRealRun) copy += std::string(line) + "\r\n";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        std::exit(1);
    }
    // Only whole copies are written, so the file passes `size` by less than one copy. The loop
    // ends because a copy is never empty: it holds at least the mark.
    for (unsigned long long written = 0; written < size; written += copy.size()) std::fwrite(copy.data(), 1, copy.size(), file);
    std::fclose(file);
}

// Seconds that the program takes, started with its output to /dev/null.
double Time(const std::vector<std::string>& argv)
{
    // The pointers refer to the strings in argv, which outlive the child's start. The cast is
    // there because posix_spawnp takes char* const[]; nothing here writes through them. The
    // closing nullptr marks the end of the list for the child.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Redirects descriptor 1 in the child only. The bench keeps its own output for the table, and
    // the child's error output still reaches the terminal. The mode is 0 because nothing is
    // created.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The clock starts before the spawn, so the figure includes starting the process, loading it
    // and its exit, not just the reading of the log. This holds for both programs alike.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // A name without a slash, such as "wc", is looked up in PATH; the path of logread has one and
    // is used as it stands. Failure comes back as the return value, so it is compared with 0 and
    // errno is not consulted.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", args[0]);
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Taken directly after the wait, so that the clean-up and the status check are not timed.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    // A run that was killed or returned non-zero has no usable time, so it stops the bench instead
    // of entering a median. The number printed is the raw wait status: an exit code of 1 shows as
    // 256.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s ended with %d\n", args[0], status);
        std::exit(1);
    }
    return seconds;
}

// Takes a copy, so sorting leaves the caller's rounds in order. The list must not be empty. With
// an odd count this is the middle value, index 5 of 11; with an even count it would be the upper
// of the two middle ones, 3 for {1, 2, 3, 4}.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Seconds as milliseconds with one decimal: 0.4567 becomes "456.7 ms".
std::string Ms(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f ms", seconds * 1000.0);
    return text;
}

// One line of the table. Measure fills in the numbers and leaves figure empty; main sets it
// afterwards. The times are in seconds, and ratio is a median of its own, not ours divided by
// floor.
struct Row {
    std::string figure;
    double ours = 0, floor = 0, ratio = 0;
    unsigned long long size = 0;
};

// logread and wc -l on one file, taking turns.
Row Measure(const std::string& logread, const std::string& log, unsigned long long size, int rounds)
{
    // Once each first, so that the file is in the page cache for both.
    Time({"wc", "-l", log});
    // The times of these first two runs are dropped. A logread that is missing or fails on this
    // log ends the bench here, before any round is taken.
    Time({logread, log});
    std::vector<double> ours, floor, ratios;
    for (int r = 0; r < rounds; ++r) {
        // The program that goes first changes with each round, so neither always runs in the wake
        // of the other. The quick run has only round 0, in which logread goes first.
        const bool oursFirst = r % 2 == 0;
        // a is the round's first run and b its second, whichever program that is. They are
        // separate statements so that the order is fixed; the pushes below sort the times back to
        // their programs. In round 1, a is wc and b is logread, so ours gets b.
        const double a = oursFirst ? Time({logread, log}) : Time({"wc", "-l", log});
        const double b = oursFirst ? Time({"wc", "-l", log}) : Time({logread, log});
        ours.push_back(oursFirst ? a : b);
        floor.push_back(oursFirst ? b : a);
        // Divides two runs made next to each other, so a slow spell hits both sides of the
        // fraction. Rounds of 100/50, 300/100 and 120/40 ms give ratios 2, 3 and 3 with median 3,
        // while the medians of the times, 120 and 50, would give 2.4.
        ratios.push_back(ours.back() / floor.back());
    }
    Row row;
    row.ours = Median(ours);
    row.floor = Median(floor);
    row.ratio = Median(ratios);
    row.size = size;
    return row;
}

}  // namespace

int main(int argc, char** argv)
{
    // Only the exact value "1" selects the quick run; "0" or "yes" gives the full one. The null
    // test must come first, since a std::string cannot be made from a null pointer.
    const bool quick = std::getenv("BENCH_QUICK") != nullptr && std::string(std::getenv("BENCH_QUICK")) == "1";
    const std::string folder = argc > 1 ? argv[1] : ".";
    char self[4096];
    // readlink does not terminate the text, hence the byte held back for the '\0' set below. The
    // link names the running executable, so logread is found whatever the current folder is.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) return 1;
    self[n] = '\0';
    std::string logread = self;
    // Keeps everything up to and including the last slash: /build/logread_bench gives
    // /build/logread.
    logread = logread.substr(0, logread.rfind('/') + 1) + "logread";
    // Median wants an odd count, at least 1, to return a true middle value; keep that when
    // changing either number.
    const int rounds = quick ? 1 : 11;

    std::vector<Row> rows;
    const std::string z889 = folder + "/logread-bench.log";
    WriteLog(z889, quick ? 1000000ull : 100000000ull);
    // Measured before the second log is written, so that writing another 200 MB cannot push this
    // file out of the page cache first.
    rows.push_back(Measure(logread, z889, quick ? 1000000ull : 100000000ull, rounds));
    rows.back().figure = quick ? "logread on a 1 MB log, native (quick)" : "logread on a 100 MB log, native";
    const std::string repeated = folder + "/logread-bench-runs.log";
    WriteRepeatedRun(repeated, quick ? 1000000ull : 200000000ull);
    rows.push_back(Measure(logread, repeated, quick ? 1000000ull : 200000000ull, rounds));
    rows.back().figure = quick ? "logread on 1 MB of runs joined, native (quick)" : "logread on 200 MB of runs joined, native";
    // The variable's presence is what counts: BENCH_KEEP set to anything, even to nothing, leaves
    // both logs in the folder.
    if (std::getenv("BENCH_KEEP") == nullptr) {
        std::remove(z889.c_str());
        std::remove(repeated.c_str());
    }

    // The widths must match the row format further down, and the rule under the heading uses two
    // dashes more per column for the spaces beside the bars, 48 for 46. The longest label, the
    // quick one for the joined runs, fills its 46 characters exactly; a longer one would push its
    // row out of line.
    std::printf("| %-46s | %-12s | %-20s | %-7s | %-8s | %-3s |\n", "Figure", "Ours", "Floor", "Ratio", "Goal", "Met");
    std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(48, '-').c_str(), std::string(14, '-').c_str(),
                std::string(22, '-').c_str(), std::string(9, '-').c_str(), std::string(10, '-').c_str(),
                std::string(5, '-').c_str());
    for (const Row& row : rows) {
        char ratioText[32];
        std::snprintf(ratioText, sizeof(ratioText), "%.2fx", row.ratio);
        // The goal is tested on the unrounded ratio, so 3.004 prints as 3.00x and still gets "no".
        // A quick run shows "-", as its single round on a small log does not judge speed.
        std::printf("| %-46s | %-12s | %-20s | %-7s | %-8s | %-3s |\n", row.figure.c_str(), Ms(row.ours).c_str(),
                    (Ms(row.floor) + " wc -l").c_str(), ratioText, "<= 3.00x", quick ? "-" : row.ratio <= 3.0 ? "yes" : "no");
    }
    std::printf("\n");
    // Throughput is the row's size over the median time, in units of 1,000,000 bytes and cut to a
    // whole number: 100,000,000 bytes in 0.03 s gives 3333 MB/s.
    for (const Row& row : rows)
        std::printf("- %s: %llu bytes, the same file for both; %d rounds taking turns, each program started with its "
                    "output to /dev/null; wc -l %s/s, logread %s/s\n",
                    row.figure.c_str(), row.size, rounds,
                    (std::to_string(static_cast<int>(static_cast<double>(row.size) / row.floor / 1e6)) + " MB").c_str(),
                    (std::to_string(static_cast<int>(static_cast<double>(row.size) / row.ours / 1e6)) + " MB").c_str());
    cpu_set_t cpus;
    // Counts the processors this process may run on, which can be fewer than the machine has; the
    // programs it starts inherit the same set. If the call fails the note says 0. The limit of 8
    // in the text is not applied to the number, so 16 prints as 16.
    const int processors = sched_getaffinity(0, sizeof(cpus), &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
    std::printf("- logread reads logs joined in a file with a thread for each processor it may run on, up to 8: %d "
                "processors here\n",
                processors);
    // Both counts are taken from kRealRun itself, so the note stays right when lines are added to
    // the table or removed.
    std::printf("- the runs joined: the trial host's built-in scenario on the Z889 with the detail log on (%zu lines, "
                "%zu of them detail lines), repeated, each copy with its byte-order mark\n",
                std::size(kRealRun), static_cast<size_t>(std::count_if(std::begin(kRealRun), std::end(kRealRun), [](const char* l) {
                    // The tag follows the time stamp, so it is searched for within the line, not
                    // at its start.
                    return std::string(l).find("[detail] ") != std::string::npos;
                })));
    // A missed goal shows only in the Met column; the exit status is 0 for every run that gets
    // this far.
    return 0;
}
