// A host that hands over a null record where one is expected: the call
// answers null or false with an error in the log (once the log is set up),
// and nothing else changes: the log is still set up by the first creation
// with a record, and the instance goes on serving its tuner.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/DllAttachment.h"
#include "support/LogCapture.h"

namespace {

using testing::ElementsAreArray;

struct Attachment : testsupport::DllAttachment {
    testsupport::LoggingIni ini;
    IBdaExtInterface* instance = nullptr;

    ~Attachment()
    {
        if (instance != nullptr) dll.Destroy(instance);
    }
    void Create()
    {
        testsupport::CreateParams params(&host, &graph, &tuner, ini.IniPath());
        instance = dll.Create(params.Get());
        ASSERT_NE(nullptr, instance);
    }
};

struct NullCase {
    const char* name;
    bool instanceFirst;                         // a live instance, and with it the log, before the call
    std::function<bool(Attachment&)> call;      // true: answered null or false
    std::vector<std::string> traces;            // the call's own
};

void PrintTo(const NullCase& c, std::ostream* os) { *os << c.name; }

class NullRecords : public testing::TestWithParam<NullCase> {};

TEST_P(NullRecords, AreRefusedWithAnErrorAndChangeNothing)
{
    const NullCase& c = GetParam();
    Attachment a;
    if (c.instanceFirst) a.Create();
    const size_t before = a.ini.Texts().size();
    EXPECT_TRUE(c.call(a));
    const std::vector<std::string> texts = a.ini.Texts();
    EXPECT_THAT(std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(before), texts.end()),
                ElementsAreArray(c.traces));

    // The first creation with a record sets the log up, and the instance
    // serves: its capability record, and a DiSEqC request with the first
    // request identifier of the process, which the refused call did not take.
    if (!c.instanceFirst) a.Create();
    EXPECT_THAT(a.ini.Texts(), testing::Contains("CKelvoraBdaExt::FindCaptureFilterByTunerFilter +"));
    std::array<uint8_t, 40> info;
    info.fill(0xCC);
    EXPECT_TRUE(a.instance->GetInfo(reinterpret_cast<BdaExtOfflineInfo*>(info.data())));
    EXPECT_EQ(0x21, info[0]);
    EXPECT_EQ(0xCC, info[33]);
    BdaExtDiseqCommand request{};
    request.RawCommand[0] = 0x55;
    request.RawCommandLength = 1;
    request.m_DiseqType = 5;
    EXPECT_TRUE(a.instance->DoDiseqCommand(&request));
    const std::vector<sim::DiseqCall> calls = a.tuner.ControlNode().DiseqCalls();
    ASSERT_EQ(3u, calls.size());
    EXPECT_EQ(sim::DiseqCall::Send, calls[2].kind);
    EXPECT_EQ(0u, calls[2].value);
}

const std::string kNull = " Error: NULL pointer detected!";

INSTANTIATE_TEST_SUITE_P(
    Host, NullRecords,
    testing::Values(
        // Before any creation there is no log to write to.
        NullCase{"FirstCreation", false, [](Attachment& a) { return a.dll.Create(nullptr) == nullptr; }, {}},
        NullCase{"LaterCreation", true, [](Attachment& a) { return a.dll.Create(nullptr) == nullptr; },
                 {"BdaExt_CreateInstanceParams" + kNull}},
        NullCase{"OfflineInfoWithoutInstance", false, [](Attachment& a) { return !a.dll.GetOfflineInfo(nullptr, nullptr); },
                 {}},
        NullCase{"OfflineInfoWithInstance", true,
                 [](Attachment& a) { return !a.dll.GetOfflineInfo(a.instance, nullptr); },
                 {"BdaExt_GetOfflineInfo" + kNull}},
        NullCase{"GetInfo", true, [](Attachment& a) { return !a.instance->GetInfo(nullptr); },
                 {"CKelvoraBdaExt::GetInfo" + kNull}},
        NullCase{"DoDiseqCommand", true, [](Attachment& a) { return !a.instance->DoDiseqCommand(nullptr); },
                 {"CKelvoraBdaExt::DoDiseqCommand +", "CKelvoraBdaExt::DoDiseqCommand" + kNull}}),
    [](const testing::TestParamInfo<NullCase>& info) { return info.param.name; });

}  // namespace
