// logread's reader on logs written out here: whole ones, and a table of
// damaged ones (cut, junk, wrong encoding, an instance that never ended, a
// hang) with what their summaries must say.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogReader.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// A log as the plug-in writes it: the byte-order mark, then each text
// behind a time stamp and CR LF. A text may lead with "+<ms> " to move the
// clock on by that much before the line; each line is 1 ms after the last.
struct LogWriter {
    // Noon is 43,200,000 ms. The clock moves on before a line is stamped, so the first line of a
    // fresh writer reads 12:00:00.001.
    int ms = 12 * 3600000;
    // The mark goes in once, when the writer is made. A second kStart given to the same writer
    // therefore begins a new run without a mark, while joining the bytes of two writers leaves a
    // mark in mid-file. The tests rely on both forms.
    std::string bytes = "\xEF\xBB\xBF";
    // To be set before the first call, as Lf() does: lines already written keep the end they were
    // given.
    const char* end = "\r\n";

    LogWriter& operator()(const std::vector<std::string>& texts)
    {
        // Each text is taken by value because its "+<ms> " prefix is cut off below; the shared
        // constant lists stay as they are.
        for (std::string text : texts) {
            // The size test guards text[1], and the digit test keeps a text that merely begins
            // with a plus sign whole. An empty text passes untouched and becomes a line of nothing
            // but its stamp, which is how a log opens.
            if (text.size() > 1 && text[0] == '+' && text.find(' ') != std::string::npos &&
                text[1] >= '0' && text[1] <= '9') {
                // For "+500 KelvHWRC::StopPolling -" the space is at index 4, so the three
                // characters "500" are read and the text starts at index 5. With the 1 ms added
                // below, the line is stamped 501 ms after the one before.
                ms += std::stoi(text.substr(1, text.find(' ') - 1));
                text = text.substr(text.find(' ') + 1);
            }
            // Wraps at 86,400,000 ms, since a stamp holds a time of day and no date.
            // TwoRunsAcrossMidnight needs this to get from 23:59:59 to 00:00:01.
            ms = (ms + 1) % (24 * 3600000);
            char stamp[32];
            // The stamp takes 15 characters and a NUL, well inside the buffer. 43,200,001 ms gives
            // 12 hours, 720 % 60 = 0 minutes, 43200 % 60 = 0 seconds and 1 ms.
            std::snprintf(stamp, sizeof(stamp), "%02d:%02d:%02d.%03d - ", ms / 3600000, ms / 60000 % 60,
                          ms / 1000 % 60, ms % 1000);
            bytes += stamp + text + end;
        }
        return *this;
    }
};

// The empty first text matters: a log's start is known by a line holding only its stamp, followed
// by "Start logging...". Each use adds two lines and, within one writer, begins another run.
const std::vector<std::string> kStart = {"", "Start logging..."};

// The attach of a Z889 on the capture route, as its constructor traces it.
const std::vector<std::string> kZ889Attach = {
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
    "@device:pnp:\\\\?\\usb#vid_07ca&pid_0889#5&1a2b&0&1#{fd0a5af4-b41d-11d2-9c95-00c04f7971e0}\\{9b365890}",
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
};

// A PCI card found on the tuner route (no receiver component in front).
const std::vector<std::string> kPciAttach = {
    "CDeviceFinder::FindFilterFriendlyName +",
    "CDeviceFinder::FindFilterFriendlyName Filter name = Kelvora PCIe Tuner",
    "CDeviceFinder::FindFilterFriendlyName -",
    "CKelvoraBdaExt::FindCaptureFilterByTunerFilter +",
    "CKelvoraBdaExt::FindCaptureFilterByTunerFilter Filter name = Kelvora PCIe Tuner",
    "CKelvoraBdaExt::FindCaptureFilterByTunerFilter Find Tuner filter",
    "CKelvoraBdaExt::FindCaptureFilterByTunerFilter ppCaptureFilter = 0000000000000000",
    "CKelvoraBdaExt::FindCaptureFilterByTunerFilter Capture Filter name = ",
    "CDeviceFinder::FindFilterWithFriendlyName +",
    "CDeviceFinder::FindFilterWithFriendlyName -",
    "CKelvoraBdaExt::FindCaptureFilterByTunerFilter bFoundCapture = 0",
    "CKelvoraBdaExt::FindCaptureFilterByTunerFilter -",
    "CKelvoraBdaExt::CKelvoraBdaExt m_bFoundCorrespondingCaptureFilter = FALSE, m_pCapturefilter = 0000000000000000",
    "CDeviceFinder::FindFilterWithFriendlyName +",
    "CDeviceFinder::FindFilterWithFriendlyName Found filter!!!",
    "CDeviceFinder::FindFilterWithFriendlyName -",
    "CKelvoraBdaExt::CKelvoraBdaExt m_bSameTunerCaptureFilter = 1",
    "Kelvora PCI/PCIe device found",
    "AddDevice entry",
    "CKSDeviceList::SelectDevice: 0 ",
    "Match Tuner Filter DisplayName = pci#ven_1131&dev_7160&subsys_02021461&rev_03#4&2a0f&0&0010#",
    "Clear entry",
    "Clear entry",
};

// Six lines, ending with the CI switch-off that marks an instance as destroyed. It has no closing
// "-" line, as the CI is already off here; the switch-off in Z889Session() that finds it on does
// have one.
const std::vector<std::string> kZ889Detach = {
    "KelvHWRC::StopPolling +",
    "+500 KelvHWRC::StopPolling -",
    "Z889HWRC::UnSelectAP +",
    "Z889HWRC::UnSelectAP -",
    "CKelvoraBdaExt::CI_EnableCI +, enable = 0",
    "CKelvoraBdaExt::CI_EnableCI m_bIsCiEnabled = 0",
};

// One poll of the remote, 200 ms after the line before: the opening line, the reading, what came
// of it, the closing line. A plain poll is three lines and moves the clock by 203 ms, a figure the
// gaps in Hang() are built from.
std::vector<std::string> Poll(const std::string& reading, std::vector<std::string> then = {})
{
    std::vector<std::string> lines = {"+200 Z889HWRC::GetRemoteData +"};
    // An empty reading leaves its line out, so the poll is only its opening and closing lines, as
    // when nothing could be read. RemoteFailing() uses that.
    if (!reading.empty()) lines.push_back(reading);
    for (const std::string& line : then) lines.push_back("Z889HWRC::GetRemoteData " + line);
    lines.push_back("Z889HWRC::GetRemoteData -");
    return lines;
}

// The trace of one DiSEqC request, which takes one of three courses by its length: 6 lines when
// there are no bytes, 7 when it is too long, 8 when it is sent. Callers edit the result by
// position, so the order and number of the lines must hold.
std::vector<std::string> Diseqc(int length, int type = 5, int repeat = 0)
{
    std::vector<std::string> lines = {
        "CKelvoraBdaExt::DoDiseqCommand +",
        "CKelvoraBdaExt::DoDiseqCommand m_Repeat = " + std::to_string(repeat),
        "CKelvoraBdaExt::DoDiseqCommand m_Delay = 0",
        "CKelvoraBdaExt::DoDiseqCommand m_ulRange = 0",
        "CKelvoraBdaExt::DoDiseqCommand m_DiseqType = " + std::to_string(type),
        "CKelvoraBdaExt::DoDiseqCommand RawCommandLength = " + std::to_string(length),
    };
    // A request without bytes just stops after its length: neither an error line nor a closing "-"
    // follows, and the reader has to tell the refusal from the length alone.
    if (length <= 0) return lines;
    // Six bytes is the longest request that is sent. Diseqc(7) ends with the error line and again
    // has no closing line, so a missing "-" must not be taken for a hang here.
    if (length > 6) {
        lines.push_back("CKelvoraBdaExt::DoDiseqCommand Error: command is too long");
        return lines;
    }
    lines.push_back("CKelvoraBdaExt::DoDiseqCommand Send DiSEqC commnad by IBDA_DiseqcCommand interface");
    lines.push_back("CKelvoraBdaExt::DoDiseqCommand -");
    return lines;
}

// The summary of files read as one history, fed `piece` bytes at a time.
std::string Summary(const std::vector<std::string>& files, logread::Options options, bool problemsOnly = false,
                    size_t piece = 0)
{
    // The one path by which most tests here reach the reader. Calls come in a fixed order: Feed
    // for a file's bytes, NextFile between files, Finish once, then Report.
    logread::LogReader reader(options);
    for (size_t k = 0; k < files.size(); ++k) {
        // Called between two files and not before the first, so a single file is read without it.
        if (k > 0) reader.NextFile();
        const std::string& bytes = files[k];
        // With piece 0 the step is larger than the file, so its bytes go in by one Feed. An empty
        // file gets no Feed at all, which is what the "Empty" case tests.
        const size_t n = piece == 0 ? bytes.size() + 1 : piece;
        for (size_t at = 0; at < bytes.size(); at += n) reader.Feed(bytes.data() + at, std::min(n, bytes.size() - at));
    }
    // A last line without a line end is known to be cut only once no more bytes can come, so the
    // report has to wait for this.
    reader.Finish();
    return reader.Report(problemsOnly);
}

// The short form for one file, told as "test.log", with the other options at their defaults.
std::string Summary(const std::string& bytes, bool problemsOnly = false, size_t piece = 0)
{
    return Summary(std::vector<std::string>{bytes}, logread::Options{{"test.log"}}, problemsOnly, piece);
}

// A log saved again in UTF-16 with its byte-order mark, as an editor does.
std::string Utf16(const std::string& utf8, bool little = true)
{
    // The two bytes that name the byte order, U+FEFF written low or high byte first.
    std::string wide = little ? "\xFF\xFE" : "\xFE\xFF";
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        uint32_t cp = c;
        size_t n = 1;
        // Handles sequences of one to three bytes, so the text must stay below U+10000; tests that
        // need a surrogate pair append its bytes by hand.
        if (c >= 0xE0) cp = c & 0x0F, n = 3;
        else if (c >= 0xC0) cp = c & 0x1F, n = 2;
        // Each following byte adds its low six bits. The UTF-8 mark EF BB BF goes 0xF, 0x3FB,
        // 0xFEFF. The followers are not checked, so a broken sequence becomes some unit instead of
        // stopping the conversion.
        for (size_t k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += n;
        // Holds only for the first character, when i has just moved from 0 to n. A mark further
        // in, where two logs were joined, stays in the text as a character, so the reader can
        // still find the second log's start.
        if (i == n && cp == 0xFEFF) continue;  // the UTF-8 mark becomes the UTF-16 one
        const char lo = static_cast<char>(cp & 0xFF), hi = static_cast<char>(cp >> 8);
        // A two-character list, so the zero byte of an ASCII letter is kept: "T" becomes 54 00 or
        // 00 54.
        wide += little ? std::string{lo, hi} : std::string{hi, lo};
    }
    return wide;
}

// A whole Z889 session: attach, DiSEqC, CI on and off, keys, detach.
std::string Z889Session()
{
    // The session is 104 lines: 2 to start, 27 of attach, 21 of DiSEqC, 5 for CI on, 40 of polls,
    // 3 for CI off and 6 of detach. The UTF-16 and joined-log cases expect 104 and 208, so adding
    // a line here changes them too.
    LogWriter log;
    // One request for each course: sent, too long, no bytes. The last two are the only problems
    // this session is to show.
    log(kStart)(kZ889Attach)(Diseqc(4, 5, 1))(Diseqc(7))(Diseqc(0));
    // The closing line comes after both the launch path and the launch filter. Without those two
    // lines the reader takes the CI component for one that could not be created, as CiMissing()
    // shows.
    log({"CKelvoraBdaExt::CI_EnableCI +, enable = 1", "CKelvoraBdaExt::CI_EnableCI m_bIsCiEnabled = 0",
         "CKelvoraBdaExt::CI_EnableCI m_strLaunchCIAPIFilterDisplayName = usb#vid_07ca&pid_0889#5&1a2b&0&1#",
         "CKelvoraBdaExt::CI_EnableCI m_pLaunchCIAPIfilter = 000000000021F940", "CKelvoraBdaExt::CI_EnableCI -"});
    // Mute pressed briefly, VOL+ held for five polls, a key of no map.
    log(Poll("[0x04fb, 0x06], RepeatCnt = 0"))(Poll("[0x0000, 0x00], RepeatCnt = 0", {"Key Released", "SendKey keyRelease"}));
    // The count goes 0, 1, 2 while the key is held; at 3 the repeat is sent, and the next reading
    // shows 1 again, so counting has started anew.
    log(Poll("[0x04fb, 0x04], RepeatCnt = 0"))(Poll("[0x04fb, 0x04], RepeatCnt = 1"))(Poll("[0x04fb, 0x04], RepeatCnt = 2"));
    log(Poll("[0x04fb, 0x04], RepeatCnt = 3", {"SendKey repeat"}))(Poll("[0x04fb, 0x04], RepeatCnt = 1"));
    // Here the release is seen in one poll and its command sent in the next, unlike the Mute press
    // above, where both fall in one poll. The reader must link the command to the key in either
    // case.
    log(Poll("[0x0000, 0x00], RepeatCnt = 0", {"Key Released"}))(Poll("[0x0000, 0x00], RepeatCnt = 0", {"SendKey keyRelease"}));
    // Address 0x1234 is in no key map. The trace still says "SendKey keyRelease", so the summary
    // must find out for itself that no command went out and list the key as 1234 06.
    log(Poll("[0x1234, 0x06], RepeatCnt = 0"))(Poll("[0x0000, 0x00], RepeatCnt = 0", {"Key Released", "SendKey keyRelease"}));
    log({"CKelvoraBdaExt::CI_EnableCI +, enable = 0", "CKelvoraBdaExt::CI_EnableCI m_bIsCiEnabled = 1",
         "CKelvoraBdaExt::CI_EnableCI -"});
    log(kZ889Detach);
    return log.bytes;
}

TEST(LogReader, TellsAWholeSessionInWords)
{
    const std::string summary = Summary(Z889Session());
    for (const char* shown : {
             "input: no damage found",
             "Instance #1, attached at line 3",
             "tuner filter    \"Kelvora Z889 BDA DVB-S Tuner\"",
             "capture filter  \"Kelvora Z889 BDA DVB-S Capture\", a receiver component of the system",
             "launch filter   the capture filter",
             "device path     usb#vid_07ca&pid_0889#5&1a2b&0&1#",
             "model           Z889 USB stick, with the infrared remote",
             "AP type         at attach set to 3; at detach the type read at attach written back",
             "DiSEqC: 3 requests, 1 sent, 2 refused",
             "4 bytes, type 5, repeat 1: sent to the driver",
             "7 bytes, type 5, repeat 0: refused, too long (at most 6)",
             "refused, no bytes",
             "switched on: the CI component was started on the device usb#vid_07ca&pid_0889#5&1a2b&0&1#\n",
             "  switched off\n",
             "switched off by the instance's destruction (it was off)",
             "commands: Mute, VOL+",
             "keys read that no key map lists, nothing sent: 1234 06",
             "its CI switched off at line",
         })
        EXPECT_THAT(summary, HasSubstr(shown)) << summary;
    // A trace text the reader does not know would be counted here, so this guards the session's
    // texts and the reader's patterns against drifting apart.
    EXPECT_THAT(summary, HasSubstr("0 not recognised"));
    // The word stands in the messages for an instance not destroyed and for a call that did not
    // return; a session that ends properly must have neither.
    EXPECT_THAT(summary, Not(HasSubstr("never")));

    // The problems alone: the two refused requests, nothing of the rest.
    const std::string problems = Summary(Z889Session(), true);
    EXPECT_THAT(problems, HasSubstr("problems: 2"));
    EXPECT_THAT(problems, HasSubstr("a DiSEqC request of 7 bytes was refused"));
    EXPECT_THAT(problems, HasSubstr("a DiSEqC request of length 0 was refused"));
    // In the problems-only report neither the story of the instance nor the state of the input may
    // appear, even though the same reading produced them.
    EXPECT_THAT(problems, Not(HasSubstr("Instance #1")));
    EXPECT_THAT(problems, Not(HasSubstr("input:")));
}

TEST(LogReader, TheSummaryDoesNotDependOnHowTheBytesArrive)
{
    // Adds three kinds of damage to a good log: a stamped line with broken UTF-8, a line without a
    // stamp, and an end without a line end. Each must be reported alike whatever the pieces.
    const std::string log = Z889Session() + "12:00:59.000 - junk \xC3(\r\n\x01\x02 cut";
    const std::string whole = Summary(log);
    // Pieces of 1, 2 and 3 bytes cut inside marks, stamps and CR LF pairs; 64 and 4096 fall on
    // likely block sizes.
    for (const size_t piece : {1u, 2u, 3u, 7u, 64u, 4096u}) EXPECT_EQ(whole, Summary(log, false, piece)) << piece;
    // A UTF-16 byte-order mark split over the first two pieces is still seen,
    // a unit or a surrogate pair split over pieces decoded whole; logs joined
    // are told apart however they arrive.
    for (const std::string& other : {std::string("\xFE\xFF\n\x8A\n"), Utf16(log) + std::string("\x3D\xD8\xFA\xDC\x0A", 5),
                                     Utf16(log, false), log + log}) {
        // The first of these inputs has five bytes, so half a unit is left over at its end. The
        // second ends in 3D D8 FA DC, the pair D83D DCFA for U+1F4FA, and one more odd byte;
        // pieces of 1 and 3 bytes split that pair.
        const std::string once = Summary(other);
        for (const size_t piece : {1u, 2u, 3u, 7u}) EXPECT_EQ(once, Summary(other, false, piece)) << piece;
    }
}

// However long the log, what is kept is bounded: the last 50 runs, 200
// problems a run, 20 entries of a list, each of the rest counted.
TEST(LogReader, KeepsABoundedPartAndCountsTheRest)
{
    LogWriter log;
    for (int run = 0; run < 60; ++run) log(kStart);
    // No kStart comes before it, so the attach and the 300 requests belong to run 60, which is
    // among those kept.
    log(kPciAttach);
    // Each refused request is 7 lines. With the 120 lines of the runs and the 23 of the attach
    // that makes 120 + 23 + 2100 = 2243.
    for (int i = 0; i < 300; ++i) log(Diseqc(7));
    const std::string summary = Summary(log.bytes);
    EXPECT_THAT(summary, HasSubstr("in 60 runs"));
    EXPECT_THAT(summary, HasSubstr("runs 1 to 10 (20 lines) not shown: only the last 50 are"));
    EXPECT_THAT(summary, Not(HasSubstr("Run 10:")));
    EXPECT_THAT(summary, HasSubstr("Run 11: lines 21 to 22"));
    EXPECT_THAT(summary, HasSubstr("DiSEqC: 300 requests, 0 sent, 300 refused"));
    // Of 300 entries the list shows 20, hence 280; of 300 problems the run keeps 200, hence the
    // 100 below.
    EXPECT_THAT(summary, HasSubstr("    and 280 more\n"));
    EXPECT_THAT(summary, HasSubstr("problems: 300"));
    EXPECT_THAT(summary, HasSubstr("and 100 more, not shown (--all shows every problem)"));
    // The headline counts them all, and says how to see those not listed.
    EXPECT_THAT(summary, HasSubstr("2243 lines in 60 runs, 0 not recognised, 300 problems"));
    EXPECT_THAT(summary, HasSubstr("of the 300 problems, 100 not listed below"));
    // The third option lifts the limits on what is listed, so there is nothing left for the note
    // to point to. The 0 before it asks for no single run.
    EXPECT_THAT(Summary({log.bytes}, logread::Options{{"test.log"}, 0, true}), Not(HasSubstr("not listed below")));
}

// A problem in every one of 60 runs: the headline counts all 60, says that
// 10 are in runs not shown, and how to see them.
TEST(LogReader, CountsProblemsOverEveryRunAndTellsHowToSeeTheRest)
{
    LogWriter log;
    for (int run = 0; run < 60; ++run) log(kStart)(Diseqc(7));
    const std::string summary = Summary(log.bytes);
    EXPECT_THAT(summary, HasSubstr("in 60 runs, 0 not recognised, 60 problems"));
    EXPECT_THAT(summary, HasSubstr("runs 1 to 10 (90 lines) not shown: only the last 50 are; --run N tells run N, "
                                   "--all every run"));
    EXPECT_THAT(summary, HasSubstr("of the 60 problems, 10 not listed below"));
    // The problems-only report drops the same ten runs, so it must carry the same note; otherwise
    // a reader would take its 50 problems for the full number.
    EXPECT_THAT(Summary(log.bytes, true), HasSubstr("of the 60 problems, 10 not listed below"));

    const std::string third = Summary({log.bytes}, logread::Options{{"test.log"}, 3, false});
    EXPECT_THAT(third, HasSubstr("\nRun 3: lines 19 to 27"));
    EXPECT_THAT(third, Not(HasSubstr("Run 4:")));
    EXPECT_THAT(third, HasSubstr("runs other than 3 (522 lines) not shown"));
    // Choosing one run narrows what is told, not what is counted: the headline stays that of the
    // whole log.
    EXPECT_THAT(third, HasSubstr("in 60 runs, 0 not recognised, 60 problems"));
    // A run past the last one is answered with the number of runs there are, not with an empty
    // report.
    EXPECT_THAT(Summary({log.bytes}, logread::Options{{"test.log"}, 61, false}),
                HasSubstr("there is no run 61: the log holds 60 runs"));

    const std::string all = Summary({log.bytes}, logread::Options{{"test.log"}, 0, true});
    EXPECT_THAT(all, HasSubstr("\nRun 1: lines 1 to 9"));
    EXPECT_THAT(all, Not(HasSubstr("not shown")));
}

// A gap is the time since the operation's line before, not since it began:
// three seconds in steps of one and a half are none.
TEST(LogReader, MeasuresAGapFromTheOperationsLineBefore)
{
    // Both requests made with it last the same three seconds and differ only in how these are
    // divided, so a reader that measured from the start of the operation would judge them alike.
    const auto request = [](const char* step1, const char* step2) {
        LogWriter log;
        log(kStart)(kPciAttach);
        std::vector<std::string> lines = Diseqc(4);
        // Index 3 is the m_ulRange line, in the middle of the request; the second wait goes before
        // the closing line. The prefixes are taken up by LogWriter.
        lines[3] = std::string(step1) + lines[3];
        lines.back() = std::string(step2) + lines.back();
        return Summary(log(lines).bytes);
    };
    EXPECT_THAT(request("+1500 ", "+1500 "), Not(HasSubstr("a gap of"))) << request("+1500 ", "+1500 ");
    const std::string gap = request("+500 ", "+2500 ");
    EXPECT_THAT(gap, HasSubstr("a gap of 2.5 s inside CKelvoraBdaExt::DoDiseqCommand: nothing of it from line 32"));
    EXPECT_THAT(gap, HasSubstr("it began at line 26"));
}

// Several files read as one history: the log moved aside at its size limit,
// then the log started afresh at once, are one run.
TEST(LogReader, ReadsTheLogMovedAsideBeforeTheLog)
{
    LogWriter old;
    old(kStart)(kZ889Attach)(Poll("[0x04fb, 0x06], RepeatCnt = 0"));
    LogWriter log;  // written the next moment, with its own mark and opening lines
    // The second writer takes over the clock, so its first line is 1 ms after the old log's last.
    // Together with the missing attach, this is what a log continued in a new file looks like.
    log.ms = old.ms;
    log(kStart)(Poll("[0x0000, 0x00], RepeatCnt = 0", {"Key Released", "SendKey keyRelease"}))(kZ889Detach);
    const logread::Options two{{"BDA_Kelvora.old.log", "BDA_Kelvora.log"}};
    const std::string summary = Summary({old.bytes, log.bytes}, two);
    for (const char* shown : {"logread: BDA_Kelvora.old.log, then BDA_Kelvora.log",
                              "a line is told as file:line (1: BDA_Kelvora.old.log, 2: BDA_Kelvora.log)",
                              "in 1 run, 0 not recognised, 0 problems", "Run 1: lines 1:1 to 2:13",
                              "it goes on from one file into the next", "Instance #1, attached at line 1:3",
                              "its CI switched off at line 2:", "line    2:6", "Mute", "input: no damage found"})
        EXPECT_THAT(summary, HasSubstr(shown)) << summary;
    EXPECT_THAT(summary, Not(HasSubstr("never destroyed")));
    EXPECT_THAT(summary, Not(HasSubstr("no Z889 attached")));
    // The join between files must not depend on the pieces either, with marks and opening lines
    // cut across several Feeds.
    EXPECT_EQ(summary, Summary({old.bytes, log.bytes}, two, false, 5));

    // A log started by the host's next start is a run of its own.
    LogWriter later;
    // A minute later and with an attach of its own, the second file is a new run. The first file's
    // instance then has no detach in its run and must be reported as never destroyed.
    later.ms = old.ms + 60000;
    later(kStart)(kZ889Attach)(kZ889Detach);
    const std::string runs = Summary({old.bytes, later.bytes}, two);
    EXPECT_THAT(runs, HasSubstr("in 2 runs"));
    EXPECT_THAT(runs, HasSubstr("instance #1 (Z889) was never destroyed: the log ends with it attached"));
}

// The reader's own output is safe to print: neither a name in the log nor the
// file's own name reaches the terminal with controls or bidirectional overrides.
TEST(LogReader, PrintsNoControlOrOverrideOfTheLogOrTheFileName)
{
    LogWriter log;
    std::vector<std::string> attach = kPciAttach;
    // The name holds a right-to-left override and the C1 control U+009B. The literal is split
    // before "2J" because a hex escape would otherwise take in the 2.
    attach[1] = "CDeviceFinder::FindFilterFriendlyName Filter name = Tuner \xE2\x80\xAEgol.exe\xC2\x9B" "2J";
    log(kStart)(attach);
    const std::string summary = Summary({log.bytes}, logread::Options{{"BDA\x1B]0;x\x07\xE2\x81\xA6.log"}});
    EXPECT_THAT(summary, HasSubstr("logread: BDA\\x1B]0;x\\x07\\u2066.log\n"));
    EXPECT_THAT(summary, HasSubstr("tuner filter    \"Tuner \\u202Egol.exe\\u009B2J\""));
    // Looks for the raw bytes anywhere in the summary, so a place that prints a name without
    // escaping fails here even if no expectation names it.
    for (const char* raw : {"\x1B", "\x07", "\xE2\x80\xAE", "\xE2\x81\xA6", "\xC2\x9B"})
        EXPECT_EQ(std::string::npos, summary.find(raw)) << summary;
}

// Every kind of detail line, as the detail log writes them, in a Z889's
// session: each told in the summary, in order, and none left unrecognised.
TEST(LogReader, ReadsEveryDetailLine)
{
    LogWriter log;
    std::vector<std::string> attach = kZ889Attach;
    // Position 22 is the line "Z889HWRC::SelectAP -", so the detail line lands between the opening
    // and closing lines of that call.
    attach.insert(attach.begin() + 22, "[detail] remote aptype at=attach read=0 set=3 result=0x00000000");
    log(kStart)(attach);
    std::vector<std::string> request = Diseqc(4);
    // Goes before the closing line of the request, as the reader ties the message bytes to the
    // request that is still open.
    request.insert(request.end() - 1,
                   "[detail] diseqc sent request=1 length=4 bytes=E01038F4 enable=1 repeats=0 result=0x00000000");
    log(request);
    request = Diseqc(3);
    // A message with a failing result still counts as sent: the summary has 2 sent and 0 refused,
    // and tells the driver's answer as a problem instead.
    request.insert(request.end() - 1,
                   "[detail] diseqc sent request=2 length=3 bytes=E03160 enable=1 repeats=0 result=0x8007001F");
    log(request);
    // The module name holds an escaped CR LF and a made-up time stamp. The escapes must be shown
    // as written; were they turned back into bytes, the rest of the name would look like a log
    // line of its own. The two ignored sections have counts 1 and 12, which the summary adds up to
    // 13.
    log({"CKelvoraBdaExt::CI_EnableCI +, enable = 1", "CKelvoraBdaExt::CI_EnableCI m_bIsCiEnabled = 0",
         "[detail] debug text=\"Create IID_ICIAPI succeeded!\"",
         "CKelvoraBdaExt::CI_EnableCI m_strLaunchCIAPIFilterDisplayName = usb#vid_07ca&pid_0889#5&1a2b&0&1#",
         "CKelvoraBdaExt::CI_EnableCI m_pLaunchCIAPIfilter = 000000000021F940",
         "[detail] ci launch path=\"usb#vid_07ca&pid_0889#5&1a2b&0&1#\" result=0x00000000",
         "CKelvoraBdaExt::CI_EnableCI -",
         "[detail] ci status type=1 param=0 host=shown state=1 text=\"\"",
         "[detail] ci status type=2 param=0 name=\"Conax \\x0D\\x0A12:00:00.000 - forged\" host=not-shown reason=module-name",
         "[detail] ci status type=3 param=0 host=shown state=2 text=\"CI module initialization OK.\"",
         "[detail] pmt channel service=0x1234 pid=0x0100 filter=7",
         "[detail] pmt ignored reason=other-program count=1 program=0x0042 length=40 filter=7",
         "[detail] pmt sent program=0x1234 length=42 filter=7 result=0x00000000",
         "[detail] pmt ignored reason=other-program count=12 program=0x0043 length=40 filter=7",
         "[detail] mmi open slot=0 ok=1",
         "[detail] mmi menu items=2 host=shown title=\"Main menu\" subtitle=\"\" bottom=\"Select\"",
         "[detail] mmi item n=1 text=\"Smart card\"",
         "[detail] mmi item n=2 text=\"Language \\u202E\"...",
         "[detail] mmi answer choice=1 step=select result=0x00000000",
         "[detail] mmi enquiry length=4 blind=1 host=shown",
         "[detail] mmi answer enquiry length=4 blind=1 sent=1 result=0x00000000",
         "[detail] mmi watchdog repeat waited-ms=15000 result=0x00000000",
         "[detail] mmi object type=9 ignored",
         "[detail] mmi answer choice=0 step=top-menu result=0x00000000",
         "[detail] mmi close slot=0 ok=1",
         "[detail] ci status type=0 param=0 host=shown state=0 text=\"CI module initialization OK.\""});
    log(Poll("[0x04fb, 0x77], RepeatCnt = 0"));
    // Written out by hand since Poll() puts its own prefix before what follows a reading. The
    // detail line stands where "SendKey keyRelease" would be and gives the reason why nothing was
    // sent.
    log({"+200 Z889HWRC::GetRemoteData +", "[0x0000, 0x00], RepeatCnt = 0", "Z889HWRC::GetRemoteData Key Released",
         "[detail] remote no-command address=0x04FB command=0x77", "Z889HWRC::GetRemoteData -"});
    log(Poll("[0x0000, 0x00], RepeatCnt = 0"));
    // The state is valid but the check byte is not: 0x06 ^ 0x00 is 0x06, while a good reading
    // gives 0xFF, here with 0xF9. It counts as an invalid reading, apart from the three polls.
    log({"[detail] remote invalid state=1 address=0x04FB command=0x06 check=0x00"});
    // The detach is spelled out instead of using kZ889Detach, so that the type written back falls
    // inside UnSelectAP. The debug text at the end reports an error and becomes the second
    // problem; the earlier one, a success, is only listed.
    log({"KelvHWRC::StopPolling +", "KelvHWRC::StopPolling -", "Z889HWRC::UnSelectAP +",
         "[detail] remote aptype at=detach restored=0 result=0x00000000", "Z889HWRC::UnSelectAP -",
         "CKelvoraBdaExt::CI_EnableCI +, enable = 0", "CKelvoraBdaExt::CI_EnableCI m_bIsCiEnabled = 0",
         "[detail] debug text=\"UpdateCIStatus(): error: m_pCIAPI is NULL\""});
    const std::string summary = Summary(log.bytes);
    const std::vector<std::string> inOrder = {
        "AP type         at attach read as 0, set to 3; at detach 0 written back",
        "DiSEqC: 2 requests, 2 sent, 0 refused\n",
        "4 bytes, type 5, repeat 0, E0 10 38 F4 = committed switch: port 2, vertical, low band (any LNB or switch): sent to the driver",
        "3 bytes, type 5, repeat 0, E0 31 60 = halt (polar/azimuth positioner): sent to the driver",
        "CI: 2 switchings\n",
        "switched on: the CI component was started on the device usb#vid_07ca&pid_0889#5&1a2b&0&1#",
        "CA PMTs handed to the module: program 0x1234 1 time (first at line ",
        "; 13 sections ignored (other-program 13)",
        "the module, the channels and the menus, in order (5 module lines, 2 CA PMT lines, 11 MMI lines, 1 request repeated):",
        "the component launched on \"usb#vid_07ca&pid_0889#5&1a2b&0&1#\"",
        "module: status type 1, a module initialising, param 0: the host is shown state 1, \"\"",
        "module: its name \"Conax \\x0D\\x0A12:00:00.000 - forged\" (the host is not told it)",
        "module: status type 3, the module ready, param 0: the host is shown state 2, \"CI module initialization OK.\"",
        "channel: service 0x1234, its PMT on PID 0x0100, the host's section filter 7",
        "CA PMT of program 0x1234 (42 bytes) handed to the module",
        "the host opened the MMI (slot 0)",
        "MMI menu \"Main menu\" / \"\" / \"Select\", 2 items",
        "  item 1: \"Smart card\"",
        "  item 2: \"Language \\u202E\"...",
        "the host chose item 1",
        "MMI enquiry: an answer of 4 characters asked, typed blind (a PIN?)",
        "the host answered the enquiry: 4 characters, blind, sent to the module",
        "the module left a request unanswered for 15000 ms: the watchdog asked it for its top menu again",
        "MMI object of type 9, ignored",
        "the host went back (the module's top menu asked for)",
        "the host closed the MMI (slot 0)",
        "module: status type 0, the module reset or gone, param 0: the host is shown state 0",
        "Remote: 3 polls, 3 readings, 0 commands sent, 1 invalid reading, 1 key with no host command",
        "keys read that no key map lists, nothing sent: 04FB 77",
        "for the debugger, now in the detail log: 2 messages",
        "\"Create IID_ICIAPI succeeded!\"",
        "problems: 2",
        "the driver refused the DiSEqC message E0 31 60 = halt (polar/azimuth positioner): its answer 0x8007001F",
        "for the debugger: \"UpdateCIStatus(): error: m_pCIAPI is NULL\"",
    };
    // Each search starts behind the text found last, so the texts must appear in this order and
    // one passage cannot satisfy two entries.
    size_t at = 0;
    for (const std::string& shown : inOrder) {
        const size_t found = summary.find(shown, at);
        // Stops the test at the first text not found: going on would move the position on from
        // npos and make each later failure meaningless.
        ASSERT_NE(std::string::npos, found) << shown << "\nafter: " << summary.substr(at);
        at = found + shown.size();
    }
    EXPECT_THAT(summary, HasSubstr(" 0 not recognised, 2 problems"));
    // This note is for logs without detail lines; here the bytes of both messages are known, so it
    // must be gone.
    EXPECT_THAT(summary, Not(HasSubstr("the log holds no message bytes")));
    EXPECT_THAT(summary, Not(HasSubstr("detail log only")));
}

// The detail log's own example of a walk on a Z889, line for line as its
// format is written down: every line known, the forged name and the menu's
// controls shown escaped, the enquiry's answer by its length alone.
TEST(LogReader, ReadsTheDetailLogsExampleWalk)
{
    const std::vector<std::string> walk = {
         "[detail] create failed missing=IBDA_Topology result=0x80004002",
         "[detail] remote aptype at=attach read=0 set=3 result=0x00000000",
         "[detail] diseqc sent request=0 length=4 bytes=E01038F0 enable=1 repeats=1 result=0x00000000",
         "[detail] pmt ignored reason=no-channel count=1 program=0x1234 length=21 filter=-1",
         "[detail] debug text=\"Create IID_ICIAPI succeeded!\"",
         "[detail] ci launch path=\"usb#vid_07ca&pid_0889#5&1a2b&0&1#\" result=0x00000000",
         "[detail] ci status type=1 param=0 host=shown state=1 text=\"\"",
         "[detail] ci status type=2 param=0 name=\"Kelvora CAM\\x0D\\x0A01:02:03.004 - forged 100\\x25\" host=not-shown reason=module-name",
         "[detail] ci status type=3 param=7 host=shown state=2 text=\"CI module initialization OK.\"",
         "[detail] pmt channel service=0x1234 pid=0x0100 filter=5",
         "[detail] pmt ignored reason=other-program count=1 program=0x4321 length=30 filter=5",
         "[detail] pmt ignored reason=too-short count=1 program=none length=6 filter=5",
         "[detail] pmt ignored reason=too-long count=1 program=0x1234 length=70000 filter=5",
         "[detail] pmt ignored reason=other-program count=2 program=0x4321 length=30 filter=5",
         "[detail] pmt sent program=0x1234 length=21 filter=5 result=0x00000000",
         "[detail] pmt ignored reason=already-sent count=1 program=0x1234 length=21 filter=-1",
         "[detail] mmi open slot=0 ok=1",
         "[detail] remote invalid state=1 address=0x04FB command=0x06 check=0x00",
         "[detail] remote no-command address=0x1234 command=0x01",
         "[detail] mmi watchdog repeat waited-ms=15000 result=0x00000000",
         "[detail] mmi menu items=3 host=shown title=\"Main\\x1B[2J menu\\x0D\\x0A\" subtitle=\"Kelvora CAM 2.1\" bottom=\"Choose 50\\x25 or go back\"",
         "[detail] mmi item n=1 text=\"Smart card\"",
         "[detail] mmi item n=2 text=\"Sub\\x85scriptions\"",
         "[detail] mmi item n=3 text=\"xxxxxxxx(100 characters)xxxxxxxx\"...",
         "[detail] mmi answer choice=3 step=select result=0x00000000",
         "[detail] mmi enquiry length=4 blind=1 host=shown",
         "[detail] mmi answer enquiry length=4 blind=1 sent=1 result=0x00000000",
         "[detail] mmi list items=1 host=shown title=\"Parental control\" subtitle=\"\" bottom=\"\"",
         "[detail] mmi item n=1 text=\"Rating: 16\"",
         "[detail] mmi answer choice=0 step=top-menu result=0x00000000",
         "[detail] mmi object type=9 ignored",
         "[detail] mmi close slot=0 ok=1",
         "[detail] pmt channel service=0x1234 pid=0x0100 filter=6",
         "[detail] pmt ignored reason=ci-off count=1 program=0x1234 length=21 filter=6",
         "[detail] remote aptype at=detach restored=0 result=0x00000000"};
    LogWriter log;
    // The walk's first line is a creation that failed; its destruction's
    // switch-off follows. Then the Z889 attaches and the rest goes on.
    log(kStart)({walk[0], "CKelvoraBdaExt::CI_EnableCI +, enable = 0", "CKelvoraBdaExt::CI_EnableCI m_bIsCiEnabled = 0"});
    std::vector<std::string> attach = kZ889Attach;
    attach.insert(attach.begin() + 22, walk[1]);
    log(attach);
    std::vector<std::string> request = Diseqc(4, 5, 1);
    request.insert(request.end() - 1, walk[2]);
    log(request)({"CKelvoraBdaExt::CI_EnableCI +, enable = 1", "CKelvoraBdaExt::CI_EnableCI m_bIsCiEnabled = 0"});
    // The detail lines go where the calls write them: the ignored section and the debug text
    // before the launch, the launch result before the closing line. walk[6] onward, apart from the
    // last entry, then follows as it stands.
    log({walk[3], walk[4], "CKelvoraBdaExt::CI_EnableCI m_strLaunchCIAPIFilterDisplayName = usb#vid_07ca&pid_0889#5&1a2b&0&1#",
         "CKelvoraBdaExt::CI_EnableCI m_pLaunchCIAPIfilter = 000000000021F940", walk[5], "CKelvoraBdaExt::CI_EnableCI -"});
    log(std::vector<std::string>(walk.begin() + 6, walk.end() - 1));
    // First the host's own switch-off, which finds the CI on, then the detach with a second one
    // that finds it off. walk.back() is the type written back and belongs inside UnSelectAP.
    log({"CKelvoraBdaExt::CI_EnableCI +, enable = 0", "CKelvoraBdaExt::CI_EnableCI m_bIsCiEnabled = 1",
         "CKelvoraBdaExt::CI_EnableCI -", "KelvHWRC::StopPolling +", "KelvHWRC::StopPolling -", "Z889HWRC::UnSelectAP +",
         walk.back(), "Z889HWRC::UnSelectAP -", "CKelvoraBdaExt::CI_EnableCI +, enable = 0",
         "CKelvoraBdaExt::CI_EnableCI m_bIsCiEnabled = 0"});
    const std::string summary = Summary(log.bytes);
    for (const char* shown : {
             " 0 not recognised, 1 problem\n",
             "a creation failed: the tuner filter offers no BDA topology (IBDA_Topology): not a BDA tuner (0x80004002)",
             "AP type         at attach read as 0, set to 3; at detach 0 written back",
             "E0 10 38 F0 = committed switch: port 1, vertical, low band (any LNB or switch): sent to the driver",
             "module: its name \"Kelvora CAM\\x0D\\x0A01:02:03.004 - forged 100\\x25\" (the host is not told it)",
             "CA PMTs handed to the module: program 0x1234 1 time",
             "sections ignored (no-channel 1, other-program 3, too-short 1, too-long 1, already-sent 1, ci-off 1)",
             "MMI menu \"Main\\x1B[2J menu\\x0D\\x0A\" / \"Kelvora CAM 2.1\" / \"Choose 50\\x25 or go back\", 3 items",
             "  item 2: \"Sub\\x85scriptions\"",
             "the host answered the enquiry: 4 characters, blind, sent to the module",
             "MMI list \"Parental control\" / \"\" / \"\", 1 items",
             "1 invalid reading, 1 key with no host command",
             "for the debugger, now in the detail log: 1 message",
         })
        EXPECT_THAT(summary, HasSubstr(shown)) << shown;
    // The menu title holds the escape character only in written form, so a raw one could come only
    // from the reader undoing the escapes. The same goes for CR, as the summary ends its lines
    // with LF alone.
    EXPECT_EQ(std::string::npos, summary.find('\x1B'));
    EXPECT_EQ(std::string::npos, summary.find('\r'));
}

// One log with the texts its summary must hold and those it must not. The second suite uses name
// as the test's name, so it has to be made of letters, digits or underscores and be unique there.
struct DamagedCase {
    const char* name;
    std::string log;
    std::vector<std::string> shown;
    std::vector<std::string> notShown = {};
};

// GoogleTest finds this by its name and argument type and prints the case's name on a failure; the
// log itself may be 100 KB of raw bytes.
void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }

class DamagedLog : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedLog, IsReadAsFarAsItGoesAndNamed)
{
    const std::string summary = Summary(GetParam().log);
    // The whole summary is printed with a failure, as the texts are only fragments and do not show
    // what was said instead.
    for (const std::string& text : GetParam().shown) EXPECT_THAT(summary, HasSubstr(text)) << summary;
    for (const std::string& text : GetParam().notShown) EXPECT_THAT(summary, Not(HasSubstr(text))) << summary;
}

std::string Lf()
{
    LogWriter log;
    log.end = "\n";
    // 25 lines, each ending in LF alone. The summary lists the first ten of them and counts the
    // other 15.
    return log(kStart)(kPciAttach).bytes;
}

// Drops the three bytes of the UTF-8 mark and nothing else, so the log should still be understood
// in full.
std::string NoBom() { return LogWriter{}(kStart)(kPciAttach).bytes.substr(3); }

std::string Cut()
{
    std::string log = LogWriter{}(kStart)(kPciAttach)(Diseqc(4)).bytes;
    return log.substr(0, log.size() - 9);  // the last line loses its end
}

std::string Junk()
{
    LogWriter log;
    log(kStart)(kPciAttach);
    log.bytes += std::string("\x00\x00\x7F\xFF\xFEjunk\x00\r\n", 12);
    log.bytes += std::string(20000, '\x01') + "\r\n";  // longer than any line, no time stamp
    // A sound request behind the junk proves that the reader finds its way back: one overlong line
    // must not swallow what comes after it.
    return log(Diseqc(4)).bytes;
}

std::string Latin1()
{
    LogWriter log;
    log(kStart);
    std::vector<std::string> attach = kPciAttach;
    attach[1] = "CDeviceFinder::FindFilterFriendlyName Filter name = Kelvora T\xE9l\xE9 Tuner";
    return log(attach).bytes;
}


// The log is whole but has no detach, so the attached instance counts as a problem.
// CutWithZ889Attached() differs just in its cut end and must have none.
std::string NeverEnded() { return LogWriter{}(kStart)(kZ889Attach)(Poll("[0x0000, 0x00], RepeatCnt = 0")).bytes; }

std::string Hang()
{
    // A DiSEqC request whose driver call hangs for five seconds while the
    // remote goes on polling, then a switch-off that never returns.
    LogWriter log;
    log(kStart)(kZ889Attach);
    std::vector<std::string> request = Diseqc(4);
    // Removes the closing line, which is written only after the polls below.
    request.pop_back();
    log(request);
    // 25 polls of 203 ms are 5075 ms, and the closing line adds 1 ms, so the gap is told as 5
    // seconds and some tenths. The polls must not count as life of the request, though they lie
    // between its lines.
    for (int i = 0; i < 25; ++i) log(Poll("[0x0000, 0x00], RepeatCnt = 0"));
    log({"CKelvoraBdaExt::DoDiseqCommand -", "KelvHWRC::StopPolling +"});
    // 15 polls make 3045 ms after StopPolling began. Its closing line does not come, so the time
    // without it runs to the end of the log.
    for (int i = 0; i < 15; ++i) log(Poll("[0x0000, 0x00], RepeatCnt = 0"));
    return log.bytes;
}

std::string StoppedInDestruction()
{
    LogWriter log;
    log(kStart)(kZ889Attach)({"KelvHWRC::StopPolling +", "+500 KelvHWRC::StopPolling -", "Z889HWRC::UnSelectAP +",
                              "Z889HWRC::UnSelectAP -"});
    // The remote was stopped and its type written back, but the switch-off that ends a destruction
    // is missing before the next run starts. That differs from an instance that was never
    // destroyed.
    return log(kStart).bytes;  // the next run of the log begins
}

std::string TwoRunsAcrossMidnight()
{
    LogWriter log;
    // 23:59:59.000. The 25 lines up to the attach's end are stamped .001 to .025; 2001 ms later
    // comes 00:00:01.026. The run lasts 2.026 s, told as 2.0, so the reader must take the smaller
    // stamp for the next day.
    log.ms = 23 * 3600000 + 59 * 60000 + 59000;
    log(kStart)(kPciAttach)({"+2000 CKelvoraBdaExt::CI_EnableCI +, enable = 0",
                             "CKelvoraBdaExt::CI_EnableCI m_bIsCiEnabled = 0"});
    return log(kStart)(kPciAttach).bytes;
}

std::string CiMissing()
{
    LogWriter log;
    // The closing line follows at once, with no launch path between, which means no CI component
    // was created. The next two lines, 29 and 30, are unknown; the second has a known prefix,
    // which must not be enough to recognise it.
    log(kStart)(kPciAttach)({"CKelvoraBdaExt::CI_EnableCI +, enable = 1", "CKelvoraBdaExt::CI_EnableCI m_bIsCiEnabled = 0",
                             "CKelvoraBdaExt::CI_EnableCI -", "This is no line of the plug-in",
                             "Z889HWRC::GetRemoteData nor this", "BdaExt_GetOfflineInfo Error: NULL pointer detected!"});
    return log.bytes;
}

std::string NoLaunchFilter()
{
    // Keeps the first 13 lines, up to the capture filter not being found. The search that follows
    // then opens and closes without "Found filter!!!", so there is neither a launch filter nor a
    // device path.
    std::vector<std::string> attach(kPciAttach.begin(), kPciAttach.begin() + 13);
    attach.push_back("CDeviceFinder::FindFilterWithFriendlyName +");
    attach.push_back("CDeviceFinder::FindFilterWithFriendlyName -");
    attach.push_back("CKelvoraBdaExt::CKelvoraBdaExt m_bSameTunerCaptureFilter = 0");
    attach.push_back("Clear entry");
    attach.push_back("Clear entry");
    LogWriter log;
    log(kStart)(attach)({"CKelvoraBdaExt::CI_EnableCI +, enable = 1", "CKelvoraBdaExt::CI_EnableCI m_bIsCiEnabled = 0",
                         "CKelvoraBdaExt::CI_EnableCI m_strLaunchCIAPIFilterDisplayName = ",
                         "CKelvoraBdaExt::CI_EnableCI m_pLaunchCIAPIfilter = 0000000000000000",
                         "CKelvoraBdaExt::CI_EnableCI -"});
    return log.bytes;
}

std::string RemoteFailing()
{
    LogWriter log;
    std::vector<std::string> attach = kZ889Attach;
    // Position 21 is before "Z889HWRC::SelectAP +", just behind the line on the remote's support.
    attach.insert(attach.begin() + 21, "KelvHWRC::KelvHWRC Error: Query PrepertySet failed");
    log(kStart)(attach);
    // Three polls without a reading or an error line. Only the poll below, which has an error
    // line, counts as a failed read.
    for (int i = 0; i < 3; ++i) log(Poll("", {}));
    log({"+200 Z889HWRC::GetRemoteData +", "Z889HWRC::GetRemoteData Error: Can't get remote code",
         "Z889HWRC::GetRemoteData -"});
    return log(kZ889Detach).bytes;
}

// 100 KB of random bytes.
std::string RandomBytes()
{
    std::string bytes;
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    uint32_t x = 12345;
    for (int i = 0; i < 100000; ++i) {
        x = x * 1103515245u + 12345u;
        // The top byte is used because the low bits of such a generator repeat after short
        // periods. The unsigned product simply wraps at 32 bits.
        bytes += static_cast<char>(x >> 24);
    }
    return bytes;
}

// Another program's log, in the same line format.
std::string OtherProgram() { return LogWriter{}({"Service started", "Listening on port 80", "Error 5 ignored"}).bytes; }

// A log cut inside a line, and the next run's log appended to it.
std::string CutThenJoined()
{
    std::string first = LogWriter{}(kStart)(kZ889Attach)(Poll("[0x0000, 0x00], RepeatCnt = 0")).bytes;
    first.resize(first.size() - 12);
    return first + LogWriter{}(kStart)(kPciAttach).bytes;
}

std::string CutWithZ889Attached()
{
    std::string log = NeverEnded();
    return log.substr(0, log.size() - 12);
}

// A switch-off with no attach before it. With an empty list the reader can only infer the failed
// creation and says so; given the detail line, it tells the reason and drops the guess.
std::string CreationFailed(const std::vector<std::string>& detail)
{
    LogWriter log;
    return log(kStart)(detail)({"CKelvoraBdaExt::CI_EnableCI +, enable = 0", "CKelvoraBdaExt::CI_EnableCI m_bIsCiEnabled = 0"})
        .bytes;
}

std::string CreationFailedAfterAttach()
{
    LogWriter log;
    // The attach is traced before the creation fails, so the failure must be told of instance #1
    // and counted once, not again as a creation without an attach. The second run shows that
    // nothing is carried over.
    return log(kStart)(kPciAttach)({"[detail] create failed missing=IBDA_FrequencyFilter result=0x80004002",
                                    "CKelvoraBdaExt::CI_EnableCI +, enable = 0",
                                    "CKelvoraBdaExt::CI_EnableCI m_bIsCiEnabled = 0"})(kStart)(kPciAttach)
        .bytes;
}

std::string PollsWithoutZ889()
{
    // A PCI card has no such remote, so these polls cannot come from the instance in the log, and
    // the summary has to say that they do not fit.
    LogWriter log;
    log(kStart)(kPciAttach);
    for (int i = 0; i < 3; ++i) log(Poll("[0x04fb, 0x06], RepeatCnt = 0"));
    return log.bytes;
}

std::string ErrorLines()
{
    // The first two texts have an explanation to go with them. The third has a known prefix but an
    // unknown message and must be shown without one.
    return LogWriter{}(kStart)({"Error: CreateClassEnumerator() error!", "Warning: BindToObject failed, 0x80070005",
                                "CDeviceFinder::EnumDevices Error: something new"})
        .bytes;
}

// The expected line numbers come from the builders' fixed lengths: 25 lines up to the end of a PCI
// attach, 29 up to that of a Z889. These cases have no name generator, so GoogleTest numbers them.
INSTANTIATE_TEST_SUITE_P(
    LogReader, DamagedLog,
    testing::Values(
        DamagedCase{"Empty", "", {"the file is empty"}},
        DamagedCase{"LfLineEnds",
                    Lf(),
                    {"LF without CR at the end of 25 lines: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 and 15 more",
                     "launch filter   the tuner filter", "device path     pci#ven_1131&dev_7160&subsys_02021461&rev_03#4&2a0f&0&0010#"},
                    {"no byte-order mark"}},
        DamagedCase{"NoByteOrderMark",
                    NoBom(),
                    {"no byte-order mark at its start", "launch filter   the tuner filter", "model           PCI or PCIe card"}},
        DamagedCase{"CutLastLine",
                    Cut(),
                    {"the last line, 33, is cut: it has no line end", "4 bytes, type 5, repeat 0: its end is not in the log"}},
        DamagedCase{"BinaryJunk",
                    Junk(),
                    {"no time stamp (junk, or a line's start lost) in 2 lines: 26, 27",
                     "invalid UTF-8 in 1 line: 26", "longer than any line of the plug-in (read in part): 27",
                     "4 bytes, type 5, repeat 0: sent to the driver"}},
        DamagedCase{"Latin1Name",
                    Latin1(),
                    {"invalid UTF-8 in 1 line: 4", "tuner filter    \"Kelvora T\\xE9l\\xE9 Tuner\""}},
        DamagedCase{"InstanceNeverEnded", NeverEnded(), {"instance #1 (Z889) was never destroyed", "detached        not in the log"}},
        DamagedCase{"Hang",
                    Hang(),
                    {"a gap of 5.", "inside CKelvoraBdaExt::DoDiseqCommand",
                     "KelvHWRC::StopPolling begun at line", "never returned: no line of it in the 3."}},
        DamagedCase{"DestructionStopped",
                    StoppedInDestruction(),
                    {"instance #1 was destroyed without its CI switch-off", "without its CI switch-off", "2 runs"}},
        DamagedCase{"TwoRunsAcrossMidnight",
                    TwoRunsAcrossMidnight(),
                    {"2 runs", "Run 1: lines 1 to 27, 23:59:59.001 to 00:00:01.027 (2.0 s)", "Run 2: lines 28 to 52",
                     "switch-off while off"}},
        DamagedCase{"CiComponentMissing",
                    CiMissing(),
                    {"the CI component could not be created: the CI stays off", "not recognised: 2 lines: 29, 30",
                     "\"BdaExt_GetOfflineInfo Error: NULL pointer detected!\"",
                     "2 not recognised"}},
        DamagedCase{"NoLaunchFilter",
                    NoLaunchFilter(),
                    {"launch filter   none: no receiver component bears the capture or the tuner filter's name",
                     "instance #1 found no launch filter",
                     "the CI component was launched with no device path"}},
        DamagedCase{"RemoteFailing",
                    RemoteFailing(),
                    {"the launch filter offers no remote-control property set",
                     "the remote's code could not be read: \"Error: Can't get remote code\"", "1 failed read",
                     "remote          no property set on the launch filter"}},
        DamagedCase{"NoStartLine",
                    LogWriter{}(kZ889Detach).bytes,
                    {"its start is not in the log", "no instance attached"}, {"a creation failed"}}));

// The logs support meets: what each summary must say.
INSTANTIATE_TEST_SUITE_P(
    Support, DamagedLog,
    testing::Values(
        DamagedCase{"RandomBytes", RandomBytes(), {"this is not a log of the plug-in"}, {"Run 1", "problem"}},
        DamagedCase{"OtherProgramsLog", OtherProgram(), {"3 lines: this is not a log of the plug-in", "(0 without its time stamp)"}},
        DamagedCase{"Utf16LittleEndian",
                    Utf16(Z889Session()),
                    {"the file is in UTF-16 (little-endian), not UTF-8", "104 lines in 1 run, 0 not recognised, 2 problems",
                     "device path     usb#vid_07ca&pid_0889#5&1a2b&0&1#", "commands: Mute, VOL+"},
                    {"no time stamp", "no byte-order mark", "invalid"}},
        DamagedCase{"Utf16BigEndianBroken",
                    Utf16(Z889Session(), false) + std::string("\xDC\x00\x0D", 3),
                    {"the file is in UTF-16 (big-endian)", ", 2 units of it invalid", "commands: Mute, VOL+"}},
        DamagedCase{"JoinedLogs",
                    Z889Session() + Z889Session(),
                    {"208 lines in 2 runs, 0 not recognised, 4 problems",
                     "another log's start (its byte-order mark) in 1 line: 105: logs joined", "Run 2: lines 105 to 208"},
                    {"no time stamp", "never destroyed"}},
        DamagedCase{"CutThenJoined",
                    CutThenJoined(),
                    {"cut inside, where another log begins: 32", "Run 2: lines 32 to 56",
                     "where the log is cut (not the plug-in's doing):",
                     "instance #1 (Z889) is attached where the log is cut", "0 not recognised, 0 problems"},
                    {"never destroyed", "never returned", "no time stamp"}},
        DamagedCase{"CutWithZ889Attached",
                    CutWithZ889Attached(),
                    {"is cut: it has no line end", "is attached where the log is cut", "0 problems"},
                    {"never destroyed", "never returned"}},
        DamagedCase{"CreationFailed",
                    CreationFailed({}),
                    {"a creation failed: the plug-in's destruction ran with no tuner attached before it. The log alone "
                     "suggests",
                     "no instance attached: its creation failed", "switched off by the destruction of an instance whose "
                                                                  "creation failed"}},
        DamagedCase{"CreationFailedWithItsReason",
                    CreationFailed({"[detail] create failed missing=IBDA_Topology result=0x80004002"}),
                    {"a creation failed: the tuner filter offers no BDA topology (IBDA_Topology): not a BDA tuner "
                     "(0x80004002)", "1 problem\n"},
                    {"The log alone suggests"}},
        DamagedCase{"CreationFailedAfterAttach",
                    CreationFailedAfterAttach(),
                    {"instance #1's creation failed: the tuner's control node offers no frequency filter",
                     "    its creation failed: the tuner's control node", "in 2 runs, 0 not recognised, 1 problem\n"},
                    {"a creation failed: the plug-in's destruction"}},
        DamagedCase{"PollsWithoutZ889",
                    PollsWithoutZ889(),
                    {"3 polls of a remote with no Z889 attached in this run: these lines are not this host's"}},
        DamagedCase{"ErrorLinesExplained",
                    ErrorLines(),
                    {"\"Error: CreateClassEnumerator() error!\"\n      that is: the system lists no device of a kind",
                     "\"Warning: BindToObject failed, 0x80070005\"\n      that is: a device the system lists could not be opened",
                     "\"CDeviceFinder::EnumDevices Error: something new\"\n"},
                    {"something new\"\n      that is"}}),
    [](const testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

// Read by several threads, each taking logs of its own from a log's start
// on, the summary is the one a single thread gives: however the logs fall
// into parts and pieces, with damage anywhere, more runs than are kept,
// several files, one of them in UTF-16, and every run or the problems alone.
TEST(LogReader, SeveralThreadsGiveTheSummaryOfOne)
{
    std::string joined;
    for (int copy = 0; copy < 70; ++copy) {
        // Ten kinds of log, each taken seven times in turn, so sound and damaged logs meet in the
        // same order every time. The 70 logs hold more runs than the 50 a report keeps.
        const std::string logs[] = {Z889Session(), Hang(),         CutThenJoined(),           Lf(),
                                    ErrorLines(),  Junk(),         CreationFailedAfterAttach(), PollsWithoutZ889(),
                                    CiMissing(),   NeverEnded()};
        joined += logs[copy % std::size(logs)];
    }
    // An empty line at a log's end, which the next log's start must not take.
    const std::string endsEmpty = LogWriter{}(kStart)(kPciAttach)({""}).bytes + Z889Session() + Z889Session();
    struct History {
        const char* name;
        std::vector<std::string> files;
        // SIZE_MAX matches no file's index, so by default no read fails.
        size_t readFailed = SIZE_MAX;  // the file whose read fails at its end
    };
    const History histories[] = {
        {"joined", {joined}},
        {"ending in an empty line", {endsEmpty}},
        {"two files", {joined, Z889Session() + joined}},
        {"the second beginning with an empty line", {joined, "\n" + joined}},
        {"moved aside in a run", {joined, LogWriter{}({"Start logging...", "Clear entry"}).bytes + joined}},
        {"UTF-16 among them", {joined, Utf16(Z889Session() + Z889Session()), Z889Session() + Z889Session()}},
        {"a read failing", {joined, joined}, 0},
    };
    // Reads a history with the given options and also hands back the number of parts it was
    // divided into. The same steps serve one thread and several, so only the options can make a
    // difference.
    const auto read = [](const History& h, const logread::Options& options, size_t& parts) {
        logread::LogReader reader(options);
        for (size_t k = 0; k < h.files.size(); ++k) {
            if (k > 0) reader.NextFile();
            // A file's first byte alone, before it is known to be UTF-8.
            for (size_t at = 0; at < h.files[k].size(); at += at == 0 ? 1 : 5000)
                reader.Feed(h.files[k].data() + at, std::min<size_t>(at == 0 ? 1 : 5000, h.files[k].size() - at));
            // Told only after the file's bytes have gone in, so the failure comes at the end of
            // what could be read, and before the next file is begun.
            if (k == h.readFailed) reader.ReadFailed(h.files[k].size());
        }
        reader.Finish();
        parts = reader.Parts();
        // Both reports come from one reading and are compared as one text. The language does not
        // fix which of the two calls runs first, so neither may change what the other says.
        return reader.Report(false) + reader.Report(true);
    };
    // Notes whether the input was ever really divided. If the reader kept to a single part, the
    // comparisons below would hold without testing anything.
    bool cut = false;
    for (const History& h : histories) {
        std::vector<std::string> names;
        for (size_t k = 0; k < h.files.size(); ++k) names.push_back("log" + std::to_string(k));
        // Once with the last 50 runs and once with each run listed, since a limit on what is kept
        // could go wrong where parts are put together.
        for (const bool all : {false, true}) {
            const logread::Options one{names, 0, all};
            size_t parts = 0;
            const std::string expected = read(h, one, parts);
            for (const size_t piece : {size_t{97}, size_t{1000}, size_t{1} << 16})
                for (const size_t logBytes : {size_t{1}, size_t{20000}}) {
                    logread::Options several = one;
                    several.threads = 3;
                    several.pieceBytes = piece;
                    several.logBytes = logBytes;
                    EXPECT_EQ(expected, read(h, several, parts)) << h.name << " " << piece << " " << logBytes;
                    // parts was just set by the call above. More than ten in one reading is
                    // enough; the larger logBytes may well give fewer.
                    cut = cut || parts > 10;
                }
        }
    }
    EXPECT_TRUE(cut);
    // A run asked for by its number is read in order, by one thread.
    logread::Options run{{"log"}, 12, false};
    run.threads = 3;
    // One byte would make each log's start a part of its own, as in the loop above; asking for run
    // 12 has to override that, which the part count of 1 below confirms.
    run.logBytes = 1;
    logread::LogReader reader(run);
    reader.Feed(joined.data(), joined.size());
    reader.Finish();
    EXPECT_EQ(Summary({joined}, logread::Options{{"log"}, 12, false}), reader.Report(false));
    EXPECT_EQ(1u, reader.Parts());
}

}  // namespace
