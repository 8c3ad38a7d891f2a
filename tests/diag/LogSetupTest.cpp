#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "diag/DiagLog.h"
#include "support/LogCapture.h"

namespace {

using testing::ElementsAre;

TEST(LogSetup, FreshLogStartsWithByteOrderMarkAndTwoOpeningLines)
{
    testsupport::LoggingIni ini;
    DiagLog log;
    log.Init(ini.IniPath().c_str(), L"BDA_Kelvora");
    EXPECT_TRUE(log.Enabled());
    const std::string bytes = testsupport::ReadFileBytes(ini.LogPath());
    EXPECT_EQ(0u, bytes.find("\xEF\xBB\xBF"));
    EXPECT_THAT(ini.Texts(), ElementsAre("", "Start logging..."));
}

}  // namespace
