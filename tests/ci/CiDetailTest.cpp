// The CI's detail lines where the walk of tests/diag does not go: a status
// the host is not shown, a component that cannot be created or launched,
// sections of another program at line rate, answers with no enquiry or no
// interface; and no detail line written while the session's lock is held.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>

#include "CiWorld.h"
#include "diag/DbgSync.h"
#include "diag/DbgTrace.h"

namespace {

using namespace citest;
using testing::Contains;
using testing::ElementsAre;

std::vector<std::string> Detail(const CiWorld& w, const std::string& start = "[detail] ")
{
    std::vector<std::string> texts = w.Traces();
    std::erase_if(texts, [&](const std::string& t) { return !t.starts_with(start); });
    return texts;
}

TEST(CiDetail, AStatusTheHostIsNotShownSaysWhy)
{
    CiWorld w(true);
    DebugOutputCapture debug;
    IBdaExtInterface* instance = w.Create();
    ASSERT_NE(nullptr, instance);
    ICIMsgCallBack* callback = static_cast<CKelvoraBdaExt*>(instance);
    const std::vector<uint8_t> msg = sim::CiStatusMessage(3, 0x42);
    EXPECT_EQ(E_POINTER, callback->UpdateCIStatus(reinterpret_cast<const CIStatusMsg*>(msg.data())));
    EXPECT_THAT(debug.Texts(), Contains("UpdateCIStatus(): error: m_pCIAPI is NULL"));
    Destroy(instance);

    // No host to show it to.
    IBdaExtInterface* hostless = w.Create(nullptr);
    ASSERT_NE(nullptr, hostless);
    EXPECT_TRUE(hostless->CI_EnableCI(1));
    EXPECT_TRUE(w.component.SendStatus(1, 9));
    Destroy(hostless);

    EXPECT_THAT(Detail(w, "[detail] ci status"),
                ElementsAre("[detail] ci status type=3 param=66 host=not-shown reason=no-component",
                            "[detail] ci status type=1 param=9 host=not-shown reason=closed"));
    EXPECT_THAT(Detail(w, "[detail] debug"),
                ElementsAre("[detail] debug text=\"UpdateCIStatus(): error: m_pCIAPI is NULL\"",
                            "[detail] debug text=\"Create IID_ICIAPI succeeded!\""));
}

TEST(CiDetail, AComponentThatCannotBeCreatedOrLaunchedIsNamedWithItsResult)
{
    CiWorld w(true);
    IBdaExtInterface* instance = w.Create();
    ASSERT_NE(nullptr, instance);
    w.component.FailLaunch(static_cast<HRESULT>(0x80070015));
    EXPECT_TRUE(instance->CI_EnableCI(1));
    EXPECT_TRUE(instance->CI_EnableCI(0));
    w.Unregister();
    EXPECT_TRUE(instance->CI_EnableCI(1));
    Destroy(instance);
    // No launch filter was found: the path is empty.
    EXPECT_THAT(Detail(w, "[detail] ci "), ElementsAre("[detail] ci launch path=\"\" result=0x80070015",
                                                       "[detail] ci create failed result=0x80040154"));
}

TEST(CiDetail, SectionsOfAnotherProgramAtLineRateAreCountedNotWrittenEach)
{
    CiWorld w(true);
    IBdaExtInterface* instance = w.CreateEnabled();
    ASSERT_NE(nullptr, instance);
    instance->SetChannel(Channel(0x1234, 0x100).Record(), 1);
    const std::vector<uint8_t> other = Section(0x4321);
    constexpr int kSections = 2000;
    for (int i = 0; i < kSections; ++i) instance->OnSectionData(other.data(), static_cast<int32_t>(other.size()));
    // The next channel ends the count.
    instance->SetChannel(Channel(0x5678, 0x200).Record(), 1);
    Destroy(instance);

    const std::vector<std::string> lines = Detail(w, "[detail] pmt ignored");
    // The first at once, then at most one every 5 s, and the rest.
    EXPECT_GE(lines.size(), 2u);
    EXPECT_LE(lines.size(), 10u);
    long total = 0;
    for (const std::string& line : lines) {
        EXPECT_TRUE(line.starts_with("[detail] pmt ignored reason=other-program count=")) << line;
        EXPECT_TRUE(line.ends_with(" program=0x4321 length=32 filter=0")) << line;
        total += std::stol(line.substr(line.find("count=") + 6));
    }
    EXPECT_EQ(kSections, total);
    EXPECT_EQ("[detail] pmt ignored reason=other-program count=1 program=0x4321 length=32 filter=0", lines.front());
}

TEST(CiDetail, AnAnswerSaysWhetherItWasBlindAndSentButNeverItsCharacters)
{
    CiWorld w(true);
    IBdaExtInterface* instance = w.CreateEnabled();
    ASSERT_NE(nullptr, instance);
    // No enquiry shown yet.
    EXPECT_TRUE(instance->CI_MmiAnswer(0, 0, u"qwqw"));
    ASSERT_TRUE(w.component.SendMmi(sim::CiMmiEnquiryObject(0, false, 6)));
    EXPECT_TRUE(instance->CI_MmiAnswer(0, 0, u"zqzqzq"));
    // The component's MMI interface goes away: nothing is sent.
    EXPECT_TRUE(instance->CI_EnableCI(0));
    w.component.RefuseMmiInterface();
    EXPECT_TRUE(instance->CI_EnableCI(1));
    EXPECT_FALSE(instance->CI_MmiAnswer(0, 0, u"jq"));
    Destroy(instance);

    EXPECT_THAT(Detail(w, "[detail] mmi answer"),
                ElementsAre("[detail] mmi answer enquiry length=4 blind=unknown sent=1 result=0x00000000",
                            "[detail] mmi answer enquiry length=6 blind=0 sent=1 result=0x00000000",
                            "[detail] mmi answer enquiry length=2 blind=unknown sent=0 result=none"));
    const std::string bytes = testsupport::ReadFileBytes(w.ini.LogPath());
    for (const char* answer : {"qwqw", "zqzqzq", "jq"}) EXPECT_EQ(std::string::npos, bytes.find(answer)) << answer;
}

// While a detail line waits for the log lock, the session's lock is free:
// the line is written after the session let go of it. Held here, the log
// lock keeps the line waiting (up to its budget, then it goes on without),
// and the debugger's time-out message becomes a detail line of its own.
TEST(CiDetail, ADetailLineWaitingForTheLogHoldsNoLockOfTheSession)
{
    CiWorld w(true);
    IBdaExtInterface* instance = w.CreateEnabled();
    ASSERT_NE(nullptr, instance);
    instance->SetChannel(Channel(0x1234, 0x100).Record(), 1);
    KelvoraBdaExtProbe probe(instance);
    const std::vector<uint8_t> other = Section(0x4321);
    bool seen = false;
    // The waiter may be kept from running past its budget: try again then.
    for (int attempt = 0; attempt < 20 && !seen; ++attempt) {
        // A fresh channel: the next ignored section is written at once.
        instance->SetChannel(Channel(0x1234, 0x100).Record(), 1);
        DbgStartSync();
        std::thread section([&] { instance->OnSectionData(other.data(), static_cast<int32_t>(other.size())); });
        const ULONGLONG end = GetTickCount64() + 1000;
        while (DbgSync().waiterCount == 0 && GetTickCount64() < end) YieldProcessor();
        if (DbgSync().waiterCount > 0) {
            seen = true;
            EXPECT_TRUE(TryAcquireSRWLockExclusive(&probe.CiLock()));
            ReleaseSRWLockExclusive(&probe.CiLock());
        }
        section.join();
        DbgEndSync();
    }
    EXPECT_TRUE(seen);
    Destroy(instance);
    EXPECT_THAT(Detail(w, "[detail] debug"), Contains("[detail] debug text=\"Critical Error: DbgStartSync time out!\""));
}

}  // namespace
