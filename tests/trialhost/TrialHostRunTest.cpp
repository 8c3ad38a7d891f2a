// trialhost.exe on scenarios: what it shows of the plug-in's work, and how
// it stops on a bad script or an unmet expectation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TrialHostRun.h"
#include "support/LogCapture.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using trialhosttest::Outcome;
using trialhosttest::RunTrialHost;
using trialhosttest::WriteScenario;

// The `model` text serves twice: it is the value given to --model and the suffix of the test's
// name, so it must hold characters that GoogleTest allows in a name. The texts in `shown` are
// looked for anywhere in the output, in no set order.
struct ModelCase {
    const char* model;
    std::vector<std::string> shown;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ModelCase. Without it a failing case would be reported as the raw bytes of the struct.
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.model; }

class DefaultScenario : public testing::TestWithParam<ModelCase> {};

// The built-in walk runs to its end on each model and shows the attach as
// the model's driver and device lists decide it.
TEST_P(DefaultScenario, WalksToTheEndAndShowsTheAttachResult)
{
    testsupport::TempFolder work;
    // Widened one char at a time, which is right for ASCII names such as these.
    const std::wstring model(GetParam().model, GetParam().model + strlen(GetParam().model));
    // No --scenario is given, and that is what selects the built-in walk.
    const Outcome run = RunTrialHost({L"--model", model}, work);
    EXPECT_EQ(0u, run.exitCode) << run.err;
    for (const std::string& text : GetParam().shown) EXPECT_TRUE(run.Shows(text)) << text << "\n" << run.out;

    // DiSEqC: what the driver got, and the message too long to be sent.
    EXPECT_TRUE(run.Shows("put_DiseqSendCommand(request 0, 4 bytes: E0 10 38 F0)")) << run.out;
    // The four bytes come back packed with the first one highest: E0 10 38 F0 gives 0xE01038F0.
    EXPECT_TRUE(run.Shows("m_ulRange written back: 0xE01038F0"));
    // Seven bytes are over the limit, so the call answers false. The 4-byte message above is the
    // one that reaches the driver.
    EXPECT_TRUE(run.Shows("DoDiseqCommand(E0 10 38 F0 00 11 22, type 5, repeat 0) -> false"));
    EXPECT_TRUE(run.Shows("BdaExt_DestroyInstance: instance destroyed"));

    // The CI: the module's status, the PMT handed over, the menus drawn with
    // numbered items, the PIN enquiry, and the saved main menu shown again.
    EXPECT_TRUE(run.Shows("CI status: state 2 (module initialised), param 0, \"CI module initialization OK.\""));
    // The texts from here on hold exact numbers from the built-in walk and the simulated module,
    // such as the program 0x1234 and the section's 21 bytes. A change to either needs the same
    // change here.
    EXPECT_TRUE(run.Shows("CI component: SendPMT(program 0x1234, section of 21 bytes, 1)"));
    EXPECT_TRUE(run.Shows("|  1. Smart card "));
    EXPECT_TRUE(run.Shows("|  3. Parental control "));
    EXPECT_TRUE(run.Shows("+-- list, 2 items -"));
    EXPECT_TRUE(run.Shows("| The module asks for an answer of 4 characters. |"));
    EXPECT_TRUE(run.Shows("| Blind input: the typed characters stay hidden. |"));
    // Four stars and 4 bytes: the length of the answer is told, its characters are not. The two
    // negative checks below look for the PIN in both forms it could leak in, quoted as an argument
    // and echoed as the scenario's `answer` line.
    EXPECT_TRUE(run.Shows("CI component: AnswerEnquiry(slot 0, \"****\", 4 bytes)"));
    EXPECT_TRUE(run.Shows("CI_MmiAnswer(0, 0, \"****\") -> true"));
    EXPECT_FALSE(run.Shows("\"1234\"")) << "a blind answer is shown in clear";
    EXPECT_FALSE(run.Shows("answer 1234"));
    const std::vector<std::string> lines = run.OutLines();
    // Whole lines are compared, the padding up to the box's right edge included, so another box
    // width makes this count 0. The menu is drawn four times in the walk, and a menu that is
    // merely mentioned elsewhere is not counted.
    EXPECT_EQ(4, std::count(lines.begin(), lines.end(), "  | Main menu                                |"));
    // The key held for ten polls repeats three times on the Z889; the other
    // models send nothing at all.
    const bool z889 = std::string(GetParam().model) == "z889";
    // On the Z889 the walk gives 1 Mute, 3 VOL+ and 1 Info. The total of 5 checked last is their
    // sum, so a command of some other name would fail there although the three single counts still
    // hold.
    EXPECT_EQ(z889 ? 1 : 0, std::count(lines.begin(), lines.end(), "  host command: Mute"));
    EXPECT_EQ(z889 ? 3 : 0, std::count(lines.begin(), lines.end(), "  host command: VOL+"));
    EXPECT_EQ(z889 ? 1 : 0, std::count(lines.begin(), lines.end(), "  host command: Info"));
    // rfind with position 0 can match at the start of the line alone, so this counts the lines
    // that begin with the prefix.
    EXPECT_EQ(z889 ? 5 : 0, std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                  return line.rfind("  host command: ", 0) == 0;
              }));

    // The log: where it is, and its last lines.
    const std::wstring log = trialhosttest::WorkFolder(work) + L"\\Logs\\BDA_Kelvora.log";
    // Read after the run has ended, so the file has its final length. The next check is an ASSERT
    // because logLines.back() below must not be called on an empty vector.
    const std::vector<std::string> logLines = testsupport::LogTexts(testsupport::ReadFileBytes(log));
    ASSERT_FALSE(logLines.empty());
    // The number of lines told must equal the number in the file, so the trial host has to count
    // them after the plug-in's last entry. A line logged later would make the two differ.
    EXPECT_TRUE(run.Shows("\\Logs\\BDA_Kelvora.log (" + std::to_string(logLines.size()) + " lines)"));
    EXPECT_THAT(lines, testing::Contains("  " + logLines.back()));
}

// The usb model has no capture filter, so its CI is launched on the tuner filter, and the two AP
// type changes are asked of the z889 alone. Where a device path is given in part, the rest of it
// is left open: the pci model's LaunchCIAPI call is checked by its beginning and its end as two
// texts.
INSTANTIATE_TEST_SUITE_P(
    TrialHost, DefaultScenario,
    testing::Values(
        ModelCase{"z889",
                  {"capture filter: \"Kelvora Z889 BDA DVB-S Capture\", a receiver component of the system",
                   "CI launch: on the capture filter, device path usb#vid_07ca&pid_0889#", "remote control: yes",
                   "LaunchCIAPI(\"usb#vid_07ca&pid_0889#5&1a2b&0&1#\", the capture filter, 0)",
                   "receiver: AP type set to 3", "receiver: AP type set to 1"}},
        ModelCase{"pci",
                  {"CI launch: on the capture filter, device path pci#ven_1131&dev_7160", "remote control: no",
                   "the pci model has no remote receiver", "LaunchCIAPI(\"pci#ven_1131&dev_7160", "the capture filter, 0)"}},
        ModelCase{"usb",
                  {"capture filter: none in front of the tuner",
                   "CI launch: on the tuner filter, device path usb#vid_07ca&pid_a835#", "remote control: no",
                   "LaunchCIAPI(\"usb#vid_07ca&pid_a835#6&2c3d&0&2#\", the tuner filter, 0)"}}),
    [](const testing::TestParamInfo<ModelCase>& info) { return info.param.model; });

// host.ini asks for a fresh log on each run: a second run in the same
// folder still reads the attach from the log, which holds that run alone.
TEST(TrialHost, SecondRunInTheSameFolderStartsTheLogAfresh)
{
    // Both runs must share this one folder. With a folder each, the second would find no earlier
    // log and the test would prove nothing.
    testsupport::TempFolder work;
    // The script has no detach, and the run is still expected to end with exit status 0.
    const std::wstring script = WriteScenario(work, "attach\n");
    const Outcome first = RunTrialHost({L"--scenario", script}, work);
    EXPECT_EQ(0u, first.exitCode) << first.err << first.out;
    const Outcome second = RunTrialHost({L"--scenario", script}, work);
    EXPECT_EQ(0u, second.exitCode) << second.err << second.out;
    // No --model is given, so this also relies on the default model having a remote control, as
    // the z889 has and pci and usb have not.
    EXPECT_TRUE(second.Shows("remote control: yes")) << second.out;
    const std::string log =
        testsupport::ReadFileBytes(trialhosttest::WorkFolder(work) + L"\\Logs\\BDA_Kelvora.log");
    const std::vector<std::string> lines = testsupport::LogTexts(log);
    // Exactly one opening line is wanted: two would mean that the second run appended to the first
    // one's log, none that the log was not started at all.
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), "Start logging...")) << log;
}

TEST(TrialHost, BadScriptLineStopsTheRunBeforeAnythingIsDone)
{
    testsupport::TempFolder work;
    const std::wstring script = WriteScenario(work, "# a check\nattach\ndiseqc E0 10 38 F0\ndiseqc E0 1G\ndetach\n");
    const Outcome run = RunTrialHost({L"--scenario", script}, work);
    // Exit status 2 stands for input that is refused before the run. An expectation that is not
    // met gives 1, and a DLL that cannot serve gives 3.
    EXPECT_EQ(2u, run.exitCode);
    EXPECT_THAT(run.err, HasSubstr("test.scn:4: bad line `diseqc E0 1G`: expected 1 to 12 hex bytes"));
    EXPECT_EQ("", run.out);
    // Nothing was attached: the plug-in never set its log up.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((trialhosttest::WorkFolder(work) + L"\\Logs").c_str()));
}

// `name` becomes the suffix of the test's name and `message` is a part of what standard error must
// hold. The line number in `message` counts the lines of `script`, so adding a line to a script
// means changing its message too.
struct Unmet {
    const char* name;
    const char* script;
    const char* message;
    const char* notRun;  // shown only if the run went on behind the expectation
};

void PrintTo(const Unmet& c, std::ostream* os) { *os << c.name; }

class UnmetExpectation : public testing::TestWithParam<Unmet> {};

// The report is split over two streams: what was expected and what came go to standard error,
// while the note that the scenario stopped is in the standard output among the steps.
TEST_P(UnmetExpectation, EndsTheRunSayingWhatWasExpectedAndWhatCame)
{
    testsupport::TempFolder work;
    const Outcome run = RunTrialHost({L"--scenario", WriteScenario(work, GetParam().script)}, work);
    EXPECT_EQ(1u, run.exitCode);
    EXPECT_THAT(run.err, HasSubstr(GetParam().message));
    EXPECT_TRUE(run.Shows("scenario stopped: an expectation was not met"));
    // The rest of the script did not run; the tuner was still let go.
    EXPECT_FALSE(run.Shows(GetParam().notRun)) << run.out;
    // None of these scripts holds a detach, so the instance can be destroyed here just because the
    // trial host lets go of it when a run is cut short.
    EXPECT_TRUE(run.Shows("BdaExt_DestroyInstance: instance destroyed"));
}

INSTANTIATE_TEST_SUITE_P(
    TrialHost, UnmetExpectation,
    testing::Values(
        Unmet{"OtherDiseqcBytes",
              "attach\ndiseqc E0 10 38 F0\nexpect diseqc E0 10 38 F1\ndiseqc E0 10 38 F2\n",
              "line 3: expectation not met: expected diseqc E0 10 38 F1, came diseqc E0 10 38 F0", "E0 10 38 F2"},
        Unmet{"MenuWhereAListWasExpected",
              "attach\nci on\nmodule ready\nmmi open\nexpect list \"Main menu\"\nchoose 2\n",
              "line 5: expectation not met: expected list \"Main menu\", came menu \"Main menu\"",
              "SelectMenuItem"},
        // Each item's text counts, not only their number.
        Unmet{"MenuWithAnotherItemText",
              "attach\nci on\nmodule ready\nmmi open\n"
              "expect menu \"Main menu\" items \"Smart card\" \"Subscriptions\" \"Parental lock\"\nchoose 2\n",
              "line 5: expectation not met: expected menu \"Main menu\" items \"Smart card\" \"Subscriptions\" "
              "\"Parental lock\", came menu \"Main menu\" items \"Smart card\" \"Subscriptions\" \"Parental control\"",
              "SelectMenuItem"},
        // A call to the CI component is something that came.
        Unmet{"NothingWhereTheComponentWasCalled",
              "attach\nci on\nmodule ready\nmmi open\nmmi close\nexpect nothing 1000\nci off\n",
              "line 6: expectation not met: expected nothing for 1000 ms, came call CloseMMI", "CI_EnableCI(false)"},
        Unmet{"StatusWithAnotherText",
              "attach\nci on\nmodule ready\nexpect status 2 \"CI module ready\"\nmmi open\n",
              "line 4: expectation not met: expected status 2 \"CI module ready\", came status 2 \"CI module "
              "initialization OK.\"",
              "EnterMenu"}),
    [](const testing::TestParamInfo<Unmet>& info) { return info.param.name; });

// An expectation looks at what came since the last action began: what an
// earlier action caused is passed over, what came while waiting is not.
TEST(TrialHost, ExpectationsLookAtWhatTheLastActionCaused)
{
    testsupport::TempFolder work;
    const std::wstring script = WriteScenario(work,
                                              "attach\n"
                                              "key 04FB 06\n"
                                              "key 04FB 05\n"
                                              "expect command VOL-\n"
                                              "key 04FB 06\n"
                                              "wait 100\n"
                                              "expect command Mute\n");
    const Outcome run = RunTrialHost({L"--scenario", script}, work);
    EXPECT_EQ(0u, run.exitCode) << run.err << run.out;
}

TEST(TrialHost, ExpectationThatNothingMeetsWaitsAndSaysNothingCame)
{
    testsupport::TempFolder work;
    const std::wstring script = WriteScenario(work, "attach\nexpect filter stopped\n");
    const Outcome run = RunTrialHost({L"--scenario", script}, work);
    EXPECT_EQ(1u, run.exitCode);
    EXPECT_THAT(run.err, HasSubstr("line 2: expectation not met: expected filter stopped, came nothing within 5 s"));
}

TEST(TrialHost, ActionResultsAndDriverCallsAsChecks)
{
    testsupport::TempFolder work;
    // Each `expect result` looks at the action just before it: the attach succeeds, the 7-byte
    // message is too long and gives false, and the single byte 55 is sent. The failed action does
    // not end the run, because its result is what the script expects.
    const std::wstring script = WriteScenario(work,
                                              "attach\n"
                                              "expect result true\n"
                                              "diseqc 00 01 02 03 04 05 06\n"
                                              "expect result false\n"
                                              "diseqc 55 --type 4 --repeat 3\n"
                                              "expect result true\n"
                                              "expect diseqc 55\n");
    const Outcome run = RunTrialHost({L"--scenario", script}, work);
    EXPECT_EQ(0u, run.exitCode) << run.err << run.out;
    // These two values come from `--type 4 --repeat 3`. In the recorded session further down, a
    // message sent with `--repeat 1` and no type gives enable=1 and repeats=1 instead.
    EXPECT_TRUE(run.Shows("put_EnableDiseqCommands(0)"));
    EXPECT_TRUE(run.Shows("put_DiseqRepeats(3)"));
    // A single byte lands in the lowest place of the 32-bit value, where four bytes fill it from
    // the top down.
    EXPECT_TRUE(run.Shows("m_ulRange written back: 0x00000055"));
    EXPECT_TRUE(run.Shows("scenario done"));
}

TEST(TrialHost, HelpListsTheActions)
{
    testsupport::TempFolder work;
    // Help that was asked for is a success: it goes to the standard output with exit status 0, not
    // to standard error as a refusal does.
    const Outcome help = RunTrialHost({L"--help"}, work);
    EXPECT_EQ(0u, help.exitCode);
    // The list pins wording as well as option names, so rewording the help text can fail this
    // test. Each missing text is reported by itself, since the loop goes on after a failed EXPECT.
    for (const char* action : {"attach", "diseqc <hex bytes>", "channel sid=N pmt=N", "ci on", "module ready",
                               "mmi open", "choose N", "back", "answer <text>", "key <address> <code>", "wait <ms>",
                               "expect command <name>", "detach", "--model", "--scenario", "--interactive",
                               "--record", "section pmt sid=N [version=N]", "expect nothing <ms>",
                               "expect aptype N", "expect call <operation>",
                               // The simulated module, as a scenario writer needs it.
                               "1 Smart card (menu)", "answer 1234: Parental control (menu)",
                               "module inserted  reports status type 1", "gets no reply",
                               "module silent|answers", "each 15 s that a menu", "--detail-log", "--version",
                               "It holds every answer as typed, a PIN too", "5 interrupted (Ctrl-C"})
        EXPECT_TRUE(help.Shows(action)) << action;
}

// `script` is a std::string because some scripts hold NUL bytes. Those are built with an explicit
// length, as a plain literal would end at its first NUL: "attach\n" (7) and "diseqc E0\0 10\n"
// (14) make 21. The length must be changed along with such a text. `exitCode` stands behind
// `script`, so a case that wants 3 has to give a script too, if only an empty one.
struct BadArguments {
    const char* name;
    std::vector<std::wstring> args;
    std::string message;
    std::string script = {};  // the file that "<script>" names
    DWORD exitCode = 2;
};

void PrintTo(const BadArguments& c, std::ostream* os) { *os << c.name; }

class BadArgument : public testing::TestWithParam<BadArguments> {};

// The same checks serve bad options, bad scripts and unusable DLLs: a reason on standard error,
// nothing on the standard output, and the exit status that the case names.
TEST_P(BadArgument, IsRefusedBeforeAnythingRuns)
{
    testsupport::TempFolder work;
    std::vector<std::wstring> args = GetParam().args;
    // The parameters are built before a test has its folder, so a path inside it is written as a
    // placeholder and filled in here, in a copy because GetParam() is const. `<missing>` becomes
    // the path of a file that nobody writes.
    for (std::wstring& arg : args) {
        if (arg == L"<missing>") arg = work.File(L"missing.scn");
        // The script is written under the default name test.scn, which is why the expected
        // messages begin with that name, even where the file is handed over as a DLL.
        if (arg == L"<script>") arg = WriteScenario(work, GetParam().script);
    }
    const Outcome run = RunTrialHost(args, work);
    EXPECT_EQ(GetParam().exitCode, run.exitCode);
    EXPECT_THAT(run.err, HasSubstr(GetParam().message));
    EXPECT_EQ("", run.out);
    // Whatever the input, what is told is short printable lines.
    size_t column = 0;
    // `column` counts the bytes since the last line feed, so the bound below holds for each line
    // and not for the message as a whole.
    for (const char c : run.err) {
        column = c == '\n' ? 0 : column + 1;
        // The cast matters: where char is signed, bytes from 0x80 up would be negative and the
        // UTF-8 letter in the ControlAndStrayBytes case would fail. That case shows the rule: 01,
        // 9F and 1B are printed as \x01, \x9F and \x1B, while the valid pair C3 A9 is passed
        // through unchanged.
        EXPECT_TRUE(c == '\n' || c == '\r' || static_cast<unsigned char>(c) >= 0x20) << run.err;
        // An ASSERT, so that an overlong line fails once and not again for each further byte. The
        // failure text is cut to 1300 bytes for the same reason.
        ASSERT_LE(column, 1200u) << run.err.substr(0, 1300);
    }
}

// A bad line is quoted up to 120 bytes and then "...": "# " with 118 x, or "tune " with 115 a. The
// length told is that of the whole line, so 2 + 5000 gives 5002 and 5 + 900000 gives 900005.
// EmptyModel shows that `--model=` does not take the next argument as its value. In the UTF-16
// literals the strings are split after \xFE and before "1", because the letter a would be read as
// another hex digit and \01 as one octal escape.
INSTANTIATE_TEST_SUITE_P(
    TrialHost, BadArgument,
    testing::Values(BadArguments{"UnknownModel", {L"--model", L"z900"}, "--model takes z889, pci or usb, not z900"},
                    BadArguments{"OptionWithoutValue", {L"--scenario"}, "--scenario needs a value"},
                    BadArguments{"MissingScenario", {L"--scenario", L"<missing>"}, "cannot read the scenario"},
                    BadArguments{"UnknownOption", {L"--fast"}, "unknown argument --fast"},
                    // An unset variable in a check script gives an empty value.
                    BadArguments{"EmptyScenario", {L"--scenario", L""}, "--scenario needs a value, not an empty one"},
                    BadArguments{"EmptyDll", {L"--dll", L""}, "--dll needs a value, not an empty one"},
                    BadArguments{"EmptyWork", {L"--work", L""}, "--work needs a value, not an empty one"},
                    BadArguments{"EmptyModel", {L"--model=", L"pci"}, "--model needs a value, not an empty one"},
                    BadArguments{"EmptyJoinedScenario", {L"--scenario="}, "--scenario needs a value, not an empty one"},
                    BadArguments{"ScenarioAndPrompt", {L"--interactive", L"--scenario", L"x.scn"},
                                 "--interactive or --scenario, not both"},
                    BadArguments{"LargerThanOneMebibyte", {L"--scenario", L"<script>"},
                                 "expected a script of at most 1 MiB (1048576 bytes); this one is larger",
                                 "attach\n" + std::string(1024 * 1024, '#')},
                    BadArguments{"EndlessDevice", {L"--scenario", L"Z:\\dev\\zero"}, "expected a script of at most 1 MiB"},
                    BadArguments{"LineLongerThan4096Bytes", {L"--scenario", L"<script>"},
                                 "test.scn:2: bad line `# " + std::string(118, 'x') +
                                     "...`: expected a line of at most 4096 bytes (this one has 5002)",
                                 "attach\n# " + std::string(5000, 'x') + "\n"},
                    BadArguments{"NulInALine", {L"--scenario", L"<script>"},
                                 "test.scn:2: bad line `diseqc E0\\x00 10`: expected 1 to 12 hex bytes",
                                 std::string("attach\ndiseqc E0\0 10\n", 21)},
                    BadArguments{"ControlAndStrayBytes", {L"--scenario", L"<script>"},
                                 "test.scn:2: bad line `fly \\x01\\x9F\\x1B[2J \xC3\xA9`: expected an action",
                                 "attach\nfly \x01\x9F\x1B[2J \xC3\xA9\n"},
                    BadArguments{"LongBadLineCut", {L"--scenario", L"<script>"},
                                 "test.scn:2: bad line `tune " + std::string(115, 'a') + "...`: expected an action",
                                 "attach\ntune " + std::string(3000, 'a')},
                    BadArguments{"LineOf900Kilobytes", {L"--scenario", L"<script>"},
                                 "test.scn:2: bad line `tune " + std::string(115, 'a') +
                                     "...`: expected a line of at most 4096 bytes (this one has 900005)",
                                 "attach\ntune " + std::string(900000, 'a')},
                    BadArguments{"Utf16WithItsMark", {L"--scenario", L"<script>"},
                                 "expected a script in UTF-8 or ASCII; this one is UTF-16",
                                 std::string("\xFF\xFE" "a\0t\0t\0a\0c\0h\0\n\0", 16)},
                    BadArguments{"Utf16WithoutAMark", {L"--scenario", L"<script>"},
                                 "this one looks like UTF-16 (a NUL in every other byte)",
                                 std::string("a\0t\0t\0a\0c\0h\0\n\0w\0a\0i\0t\0 \0" "1\0\n\0", 28)},
                    // A run that would attach nothing checks nothing.
                    BadArguments{"NeverAttaches", {L"--scenario", L"<script>"},
                                 "test.scn: expected an `attach`: this script never attaches the plug-in",
                                 "wait 10\n"},
                    BadArguments{"KeyOnAModelWithoutARemote", {L"--model", L"pci", L"--scenario", L"<script>"},
                                 "test.scn:3: bad line `key 04FB 06`: expected a model with a remote receiver for "
                                 "`key`: the pci model has none",
                                 "attach\nwait 1\nkey 04FB 06\nexpect command Mute\n"},
                    // A DLL that cannot serve: named, with the reason in words.
                    BadArguments{"DllThatIsNoWindowsDll", {L"--dll", L"<script>"},
                                 "test.scn: Bad EXE format for the file: not a 64-bit Windows DLL (error 193)", "attach\n", 3},
                    BadArguments{"DllWithoutTheExports",
                                 {L"--dll", L"C:\\windows\\system32\\version.dll"},
                                 "version.dll is no tuner extension plug-in: it lacks the exports "
                                 "BdaExt_CreateInstanceParams, BdaExt_DestroyInstance, BdaExt_GetOfflineInfo",
                                 "", 3},
                    BadArguments{"DllMissing", {L"--dll", L"<missing>"}, "missing.scn: there is no such file", "", 3}),
    [](const testing::TestParamInfo<BadArguments>& info) { return info.param.name; });

// A model is named in any case, its value joined to the option or not.
TEST(TrialHost, ModelOptionInEitherCaseAndJoinedByAnEqualsSign)
{
    // Each `shown` text begins with the label and its spacing, so it matches the line that states
    // the model and not some other mention of it. The name in it is in lower case however it was
    // typed.
    const struct {
        std::vector<std::wstring> args;
        const char* shown;
    } cases[] = {
        {{L"--model", L"Z889"}, "  model     z889: "},
        {{L"--model=pci"}, "  model     pci: "},
        {{L"--model=USB"}, "  model     usb: "},
    };
    for (const auto& c : cases) {
        testsupport::TempFolder work;
        std::vector<std::wstring> args = c.args;
        // A script of one attach replaces the built-in walk, which keeps the three runs short.
        args.insert(args.end(), {L"--scenario", WriteScenario(work, "attach\n")});
        const Outcome run = RunTrialHost(args, work);
        EXPECT_EQ(0u, run.exitCode) << c.shown << run.err;
        EXPECT_TRUE(run.Shows(c.shown)) << run.out;
    }
}

// The lines of one step: from its head "[ N] ..." to the next step's.
std::vector<std::string> StepLines(const Outcome& run, int line)
{
    char head[16];
    std::snprintf(head, sizeof(head), "[%3d] ", line);
    std::vector<std::string> lines;
    bool in = false;
    for (const std::string& text : run.OutLines()) {
        // A line that begins with "[" is taken as the head of a step and switches copying on or
        // off; other lines follow the state it left. What is printed before the first head is
        // dropped, and a step that did not run gives an empty list.
        if (text.rfind("[", 0) == 0) in = text.rfind(head, 0) == 0;
        if (in) lines.push_back(text);
    }
    return lines;
}

// The CI watchdog asks for the main menu again from its own thread when a
// request goes unanswered for 15 s (the saved menu shown again asks the
// module nothing): its call is printed during the wait in which it
// happened, marked with its thread and the time into that wait, not under
// the next step.
TEST(TrialHost, PlugInThreadCallsArePrintedWhenTheyHappenMarked)
{
    testsupport::TempFolder work;
    // The steps are looked up by line number below: 6 is the `wait 20000` and 9 the `mmi close`. A
    // line added to this script shifts both.
    const std::wstring script = WriteScenario(work,
                                              "attach\n"
                                              "ci on\n"
                                              "module ready\n"
                                              "mmi open\n"
                                              "back\n"
                                              // 15 s of 10 ms passes, and room for a loaded machine's
                                              "wait 20000\n"
                                              "expect call EnterMenu\n"
                                              "expect menu \"Main menu\"\n"
                                              "mmi close\n");
    const Outcome run = RunTrialHost({L"--scenario", script}, work);
    EXPECT_EQ(0u, run.exitCode) << run.err << run.out;

    const std::vector<std::string> wait = StepLines(run, 6);
    const auto call = std::find(wait.begin(), wait.end(), "  CI component: EnterMenu(slot 0)");
    // Both checks must be ASSERTs and come before the sscanf: the first makes sure that the call
    // was found, the second that a line stands before it, since std::prev of the first element is
    // undefined.
    ASSERT_NE(wait.end(), call) << run.out;
    ASSERT_NE(wait.begin(), call);
    unsigned thread = 0, ms = 0;
    // The mark is the line directly above the call. A result of 2 means that both numbers were
    // read and that the text up to the second one matched.
    ASSERT_EQ(2, std::sscanf(std::prev(call)->c_str(), "  (the plug-in's thread %u, %u ms into the step)", &thread, &ms))
        << *std::prev(call);
    EXPECT_NE(0u, thread);
    // The last action comes before the wait, so the 15 s can begin a little before this step does;
    // hence 14000 and not 15000. The upper bound is the length of the wait itself.
    EXPECT_GE(ms, 14000u);
    EXPECT_LT(ms, 20000u);
    // The module's answer follows the call, in the same step.
    EXPECT_NE(wait.end(), std::find(std::next(call), wait.end(), "  | Main menu                                |"));
    for (const std::string& text : StepLines(run, 9)) EXPECT_THAT(text, Not(HasSubstr("EnterMenu")));
}

// The prompt fed from a pipe: each line done at once, a bad one told and
// passed over; the record of the session replays as a check and passes.
TEST(TrialHost, PipedSessionIsRecordedAsAScenarioThatReplays)
{
    testsupport::TempFolder work;
    const std::wstring record = work.File(L"session.scn");
    const Outcome session = RunTrialHost({L"--interactive", L"--record", record}, work,
                                         "attach\n"
                                         "diseqc E0 10 38 F0 --repeat 1\n"
                                         "chose 2\n"
                                         "help\n"
                                         "key 04FB 06\n"
                                         "diseqc E0 10 38 F0 00 11 22\n"
                                         "key 04FC 06\n"
                                         "ci on\n"
                                         "module ready\n"
                                         "mmi open\n"
                                         "choose 2\n"
                                         "channel sid=0x1234 pmt=0x0100\n"
                                         "section pmt sid=0x1234\n"
                                         "detach\n");
    EXPECT_EQ(0u, session.exitCode) << session.err << session.out;
    EXPECT_TRUE(session.Shows("not done: input:3: bad line `chose 2`: expected an action")) << session.out;
    // This line is part of the help text, so it proves that `help` was carried out at the prompt.
    EXPECT_TRUE(session.Shows("  expect nothing <ms>")) << session.out;
    EXPECT_TRUE(session.Shows("host command: Mute"));
    EXPECT_TRUE(session.Shows("recorded: "));

    const std::string recorded = testsupport::ReadFileBytes(record);
    // Each text spans neighbouring lines of the record, which checks the order as well as the
    // words: an action is followed directly by what it caused. The 7-byte message gives `expect
    // result false` and then `expect nothing 500`, and the key with address 04FC gives `expect
    // nothing 500` alone.
    for (const char* line : {"\ndiseqc E0 10 38 F0 --repeat 1\nexpect result true\n"
                             "expect diseqc E0 10 38 F0 enable=1 repeats=1 range=0xE01038F0\n",
                             "\nexpect command \"Mute\"\n",
                             // What gave nothing is checked to give nothing.
                             "\ndiseqc E0 10 38 F0 00 11 22\nexpect result false\nexpect nothing 500\nkey 04FC 06\n"
                             "expect nothing 500\nci on\n",
                             "\nexpect list \"Subscriptions\" items \"Sport+ until 2027-01-31\" "
                             "\"Cinema until 2027-03-31\" \"News (free)\"\n",
                             "\nexpect status 2 \"CI module initialization OK.\" param=0\n",
                             "\nsection pmt sid=0x1234\nexpect filter stopped\nexpect pmt sid=0x1234\nexpect call SendPMT\n",
                             "\ndetach\nexpect aptype 1\n"})
        EXPECT_THAT(recorded, HasSubstr(line)) << recorded;
    // The refused line must stay out of the record: a script that holds a bad line is turned away
    // before it starts, so the replay below could not run.
    EXPECT_THAT(recorded, Not(HasSubstr("chose")));

    // The replay gets a folder of its own, so nothing that the session left behind can help it
    // pass.
    testsupport::TempFolder again;
    const Outcome replay = RunTrialHost({L"--scenario", record}, again);
    EXPECT_EQ(0u, replay.exitCode) << replay.err << replay.out;
    EXPECT_TRUE(replay.Shows("scenario done"));
}

// `bytes` must be at least the length of the line: the subtraction is unsigned and would wrap to a
// huge count. For the 18 bytes of `diseqc E0 10 38 F0` and a bound of 4096 it adds 4078 spaces.
std::string Padded(std::string line, size_t bytes) { return line + std::string(bytes - line.size(), ' '); }

// A piped session: its last line runs though no line end follows it, and
// a line of exactly the bound is done while one byte more is refused.
TEST(TrialHost, PromptTakesTheLastLineWithoutItsEndAndALineOfTheBoundAlone)
{
    {
        testsupport::TempFolder work;
        // The key gives Mute, so the unfinished last line must fail, and its failure proves that
        // it was run. A scenario file stops at an unmet expectation; a session goes on past it,
        // but still ends with exit status 1.
        const Outcome run = RunTrialHost({L"--interactive"}, work, "attach\nkey 04FB 06\nexpect command VOL+");
        EXPECT_EQ(1u, run.exitCode) << run.out;
        EXPECT_THAT(run.err, HasSubstr("line 3: expectation not met: expected command \"VOL+\", came command \"Mute\""));
        EXPECT_TRUE(run.Shows("session ended (end of input): 1 expectation not met, at input line 3; the session "
                              "went on past it"));
    }
    testsupport::TempFolder work;
    // The first padded line is exactly 4096 bytes and ends in "\r\n", so the carriage return must
    // not count towards the bound. The second is one byte over. The third proves that reading
    // picks up again at the next line.
    const Outcome run = RunTrialHost({L"--interactive"}, work,
                                     "attach\n" + Padded("diseqc E0 10 38 F0", 4096) + "\r\n" +
                                         Padded("diseqc E0 10 38 F1", 4097) + "\ndiseqc E0 10 38 F2\n");
    // A refused line does not make the session fail, unlike the unmet expectation above.
    EXPECT_EQ(0u, run.exitCode) << run.err;
    EXPECT_TRUE(run.Shows("4 bytes: E0 10 38 F0)")) << run.out;
    EXPECT_TRUE(run.Shows("not done: a line of at most 4096 bytes was expected; this one is longer"));
    EXPECT_FALSE(run.Shows("E0 10 38 F1)"));
    EXPECT_TRUE(run.Shows("4 bytes: E0 10 38 F2)"));
}

// The scenarios kept beside the trial host that are checks; the walk,
// default.scn, is the built-in scenario that the tests above run.
const std::vector<std::string> kKeptScenarios = {"diseqc.scn",  "channel.scn",     "mmi.scn",     "remote.scn",
                                                 "details.scn", "destruction.scn", "watchdog.scn"};

// TRIALHOST_SCENARIOS has to be defined by the build as a string with an absolute path that uses
// forward slashes. A folder /a/b becomes Z:\a\b\, with a backslash at the end so that callers can
// append a file name directly.
std::wstring ScenarioFolder()
{
    const char* scenarios = TRIALHOST_SCENARIOS;
    std::wstring folder = L"Z:" + std::wstring(scenarios, scenarios + strlen(scenarios));
    for (wchar_t& c : folder)
        if (c == L'/') c = L'\\';
    return folder + L"\\";
}

// The folder and the list above must name the same files. A scenario that is added to the folder
// but not to the list fails here instead of staying unrun unnoticed, and so does a listed one that
// was deleted.
TEST(TrialHost, EveryKeptScenarioIsChecked)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((ScenarioFolder() + L"*.scn").c_str(), &found);
    // `found` is not filled in when the search fails, so the test has to stop here. After a
    // success it already holds the first file, which is why the loop reads a name before it asks
    // for the next.
    ASSERT_NE(INVALID_HANDLE_VALUE, find);
    do names.emplace_back(found.cFileName, found.cFileName + wcslen(found.cFileName));
    while (FindNextFileW(find, &found));
    FindClose(find);
    std::vector<std::string> kept = kKeptScenarios;
    // default.scn is added to this copy alone, so KeptScenario does not run it.
    kept.push_back("default.scn");
    // Compared in any order, as the order in which FindNextFileW gives the files depends on the
    // file system.
    EXPECT_THAT(names, testing::UnorderedElementsAreArray(kept));
}

// Each holds expect lines, and runs to its end.
class KeptScenario : public testing::TestWithParam<std::string> {};

TEST_P(KeptScenario, Passes)
{
    testsupport::TempFolder work;
    const std::wstring name(GetParam().begin(), GetParam().end());
    // No --model is given, so each kept scenario has to pass on the default model.
    const Outcome run = RunTrialHost({L"--scenario", ScenarioFolder() + name}, work);
    EXPECT_EQ(0u, run.exitCode) << run.err << run.out;
    // Checked besides the exit status, so that a run has to say that it reached the end of its
    // script.
    EXPECT_TRUE(run.Shows("scenario done"));
}

// The list is read while the program's globals are being set up, in the order in which they stand
// in the source, so kKeptScenarios must remain defined above this point.
INSTANTIATE_TEST_SUITE_P(TrialHost, KeptScenario, testing::ValuesIn(kKeptScenarios),
                         [](const testing::TestParamInfo<std::string>& info) {
                             // GoogleTest refuses a dot in a test name, so diseqc.scn becomes
                             // diseqc. Two files that differ only behind the first dot would
                             // clash.
                             return info.param.substr(0, info.param.find('.'));
                         });

}  // namespace
