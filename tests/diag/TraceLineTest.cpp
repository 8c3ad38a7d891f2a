#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "diag/DbgTrace.h"
#include "support/LogCapture.h"

namespace {

using testing::ElementsAre;

TEST(TraceLine, ProcessLogTakesTraces)
{
    testsupport::LoggingIni ini;
    testsupport::StartProcessLog(ini);
    DbgTrace("CKelvoraBdaExt::DoDiseqCommand +");
    DbgTrace("%s %d 0x%x 100%%", "a%b", 42, 0xAB);
    EXPECT_THAT(ini.Texts(), ElementsAre("", "Start logging...", "CKelvoraBdaExt::DoDiseqCommand +", "a_b 42 0xab 100_"));
}

}  // namespace
