// Many attachments in a row with the component's thread delivering status
// messages throughout: every reference comes back, no thread or handle is
// left behind, and nothing is called on a released object.
#include "CiWorld.h"
#include "support/ProcessCounts.h"

#include <atomic>

namespace {

using namespace citest;
using testsupport::HandlesOfThisProcess;
using testsupport::ThreadsOfThisProcess;

TEST(CiSoak, CyclesWhileTheComponentDeliversLeaveNothingBehind)
{
    CiWorld w;
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        const uint8_t types[] = {1, 3, 4, 0, 3, 2};
        for (unsigned i = 0; !stop; ++i) {
            w.component.PostStatus(sim::CiStatusMessage(types[i % 6], static_cast<uint8_t>(i), "CAM"));
            if (i % 4 == 0) w.component.PostMmi(sim::CiMmiMenuObject(2, 0, {"Top", "", "", "Item"}));
            w.component.WaitUntilIdle();
            Sleep(1);
        }
    });

    const Channel channel(0x0101, 0x0200, 1.0, 2, 3);
    const std::vector<uint8_t> section = Section(0x0101);
    auto cycle = [&](int i) {
        IBdaExtInterface* instance = w.Create();
        ASSERT_NE(nullptr, instance);
        ASSERT_TRUE(instance->CI_EnableCI(1));
        ASSERT_TRUE(w.component.SendStatus(3));
        instance->SetChannel(channel.Record(), 1);
        instance->OnSectionData(section.data(), static_cast<int32_t>(section.size()));
        if (i % 3 == 0) instance->CI_OpenMmi(0);
        if (i % 5 == 0) {
            // Off and on again: the next module-ready message starts a new watchdog.
            ASSERT_TRUE(instance->CI_EnableCI(0));
            ASSERT_TRUE(instance->CI_EnableCI(1));
            ASSERT_TRUE(w.component.SendStatus(3));
        }
        if (i % 2 == 0) {
            ASSERT_TRUE(instance->CI_EnableCI(0));
        }
        Destroy(instance);
    };

    cycle(0);
    const int threadsBefore = ThreadsOfThisProcess();
    const long handlesBefore = HandlesOfThisProcess();
    for (int i = 1; i <= 300; ++i) {
        cycle(i);
        if (HasFatalFailure()) break;
    }
    // The watchdogs have all ended; give the system a moment to let them go.
    EXPECT_TRUE(WaitFor([&] { return ThreadsOfThisProcess() <= threadsBefore; }))
        << ThreadsOfThisProcess() << " threads, " << threadsBefore << " before";
    EXPECT_GE(handlesBefore, 0);
    EXPECT_LE(HandlesOfThisProcess(), handlesBefore + 8) << handlesBefore << " handles before";

    stop = true;
    feeder.join();
    w.component.WaitUntilIdle();
    EXPECT_GT(w.component.Delivered(), 300);
    EXPECT_TRUE(Released(w.component));
    EXPECT_EQ(0, w.component.CallsWhileReleased());
    EXPECT_EQ(301 + 61, w.component.Creations());
    EXPECT_TRUE(Released(w.tuner));
    EXPECT_TRUE(Released(w.tuner.ControlNode()));
    EXPECT_TRUE(Released(w.graph));
}

}  // namespace
