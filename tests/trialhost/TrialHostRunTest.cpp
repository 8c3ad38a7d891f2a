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

struct ModelCase {
    const char* model;
    std::vector<std::string> shown;
};

void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.model; }

class DefaultScenario : public testing::TestWithParam<ModelCase> {};

// The built-in walk runs to its end on each model and shows the attach as
// the model's driver and device lists decide it.
TEST_P(DefaultScenario, WalksToTheEndAndShowsTheAttachResult)
{
    testsupport::TempFolder work;
    const std::wstring model(GetParam().model, GetParam().model + strlen(GetParam().model));
    const Outcome run = RunTrialHost({L"--model", model}, work);
    EXPECT_EQ(0u, run.exitCode) << run.err;
    for (const std::string& text : GetParam().shown) EXPECT_TRUE(run.Shows(text)) << text << "\n" << run.out;

    // DiSEqC: what the driver got, and the message too long to be sent.
    EXPECT_TRUE(run.Shows("put_DiseqSendCommand(request 0, 4 bytes: E0 10 38 F0)")) << run.out;
    EXPECT_TRUE(run.Shows("m_ulRange written back: 0xE01038F0"));
    EXPECT_TRUE(run.Shows("DoDiseqCommand(E0 10 38 F0 00 11 22, type 5, repeat 0) -> false"));
    EXPECT_TRUE(run.Shows("BdaExt_DestroyInstance: instance destroyed"));

    // The log: where it is, and its last lines.
    const std::wstring log = trialhosttest::WorkFolder(work) + L"\\Logs\\BDA_Kelvora.log";
    const std::vector<std::string> lines = testsupport::LogTexts(testsupport::ReadFileBytes(log));
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(run.Shows("\\Logs\\BDA_Kelvora.log (" + std::to_string(lines.size()) + " lines)"));
    EXPECT_THAT(run.OutLines(), testing::Contains("  " + lines.back()));
}

INSTANTIATE_TEST_SUITE_P(
    TrialHost, DefaultScenario,
    testing::Values(
        ModelCase{"z889",
                  {"capture filter: \"Kelvora Z889 BDA DVB-S Capture\", a receiver component of the system",
                   "CI launch: on the capture filter, device path usb#vid_07ca&pid_0889#", "remote control: yes"}},
        ModelCase{"pci",
                  {"CI launch: on the capture filter, device path pci#ven_1131&dev_7160", "remote control: no",
                   "the pci model has no remote receiver"}},
        ModelCase{"usb",
                  {"capture filter: none in front of the tuner",
                   "CI launch: on the tuner filter, device path usb#vid_07ca&pid_a835#", "remote control: no"}}),
    [](const testing::TestParamInfo<ModelCase>& info) { return info.param.model; });

// host.ini asks for a fresh log on each run: a second run in the same
// folder still reads the attach from the log, which holds that run alone.
TEST(TrialHost, SecondRunInTheSameFolderStartsTheLogAfresh)
{
    testsupport::TempFolder work;
    const std::wstring script = WriteScenario(work, "attach\n");
    EXPECT_EQ(0u, RunTrialHost({L"--scenario", script}, work).exitCode);
    const Outcome second = RunTrialHost({L"--scenario", script}, work);
    EXPECT_EQ(0u, second.exitCode);
    EXPECT_TRUE(second.Shows("remote control: yes")) << second.out;
    const std::vector<std::string> lines = testsupport::LogTexts(
        testsupport::ReadFileBytes(trialhosttest::WorkFolder(work) + L"\\Logs\\BDA_Kelvora.log"));
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), "Start logging..."));
}

TEST(TrialHost, BadScriptLineStopsTheRunBeforeAnythingIsDone)
{
    testsupport::TempFolder work;
    const std::wstring script = WriteScenario(work, "# a check\nattach\ndiseqc E0 10 38 F0\ndiseqc E0 1G\ndetach\n");
    const Outcome run = RunTrialHost({L"--scenario", script}, work);
    EXPECT_EQ(2u, run.exitCode);
    EXPECT_THAT(run.err, HasSubstr("test.scn:4: bad line `diseqc E0 1G`: expected 1 to 12 hex bytes"));
    EXPECT_EQ("", run.out);
    // Nothing was attached: the plug-in never set its log up.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((trialhosttest::WorkFolder(work) + L"\\Logs").c_str()));
}

TEST(TrialHost, UnmetExpectationEndsTheRunSayingWhatWasExpectedAndWhatCame)
{
    testsupport::TempFolder work;
    const std::wstring script = WriteScenario(work,
                                              "attach\n"
                                              "diseqc E0 10 38 F0\n"
                                              "expect diseqc E0 10 38 F1\n"
                                              "diseqc E0 10 38 F2\n");
    const Outcome run = RunTrialHost({L"--scenario", script}, work);
    EXPECT_EQ(1u, run.exitCode);
    EXPECT_THAT(run.err,
                HasSubstr("line 3: expectation not met: expected diseqc E0 10 38 F1, came diseqc E0 10 38 F0"));
    EXPECT_TRUE(run.Shows("scenario stopped: an expectation was not met"));
    // The rest of the script did not run; the tuner was still let go.
    EXPECT_FALSE(run.Shows("E0 10 38 F2"));
    EXPECT_TRUE(run.Shows("BdaExt_DestroyInstance: instance destroyed"));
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
    EXPECT_TRUE(run.Shows("put_EnableDiseqCommands(0)"));
    EXPECT_TRUE(run.Shows("put_DiseqRepeats(3)"));
    EXPECT_TRUE(run.Shows("m_ulRange written back: 0x00000055"));
    EXPECT_TRUE(run.Shows("scenario done"));
}

TEST(TrialHost, HelpListsTheActionsAndBadArgumentsAreRefused)
{
    testsupport::TempFolder work;
    const Outcome help = RunTrialHost({L"--help"}, work);
    EXPECT_EQ(0u, help.exitCode);
    for (const char* action : {"attach", "diseqc <hex bytes>", "channel sid=N pmt=N", "ci on", "module ready",
                               "mmi open", "choose N", "back", "answer <text>", "key <address> <code>", "wait <ms>",
                               "expect command <name>", "detach", "--model", "--scenario"})
        EXPECT_TRUE(help.Shows(action)) << action;

    const Outcome badModel = RunTrialHost({L"--model", L"z900"}, work);
    EXPECT_EQ(2u, badModel.exitCode);
    EXPECT_THAT(badModel.err, HasSubstr("--model takes z889, pci or usb, not z900"));
}

// The scenarios kept beside the trial host are checks: each runs to its end.
TEST(TrialHost, KeptScenariosPass)
{
    const std::string folder = TRIALHOST_SCENARIOS;
    for (const char* name : {"diseqc.scn"}) {
        testsupport::TempFolder work;
        std::wstring path = L"Z:" + std::wstring(folder.begin(), folder.end()) + L"/" +
                            std::wstring(name, name + strlen(name));
        for (wchar_t& c : path)
            if (c == L'/') c = L'\\';
        const Outcome run = RunTrialHost({L"--scenario", path}, work);
        EXPECT_EQ(0u, run.exitCode) << name << "\n" << run.err << run.out;
    }
}

}  // namespace
