// Two instances with the CI on, each with a component of its own, as a host
// with two tuners has them: the destruction of one waits only for its own
// callbacks, never for those of the other.
#include "CiWorld.h"
#include "RaceHost.h"
#include "base/UniqueHandle.h"

namespace {

using namespace citest;

TEST(TwoInstances, ADestructionDoesNotWaitForTheOtherInstancesCallback)
{
    CiWorld w;
    HookedHost hostA;
    IBdaExtInterface* a = w.Create(&hostA);
    ASSERT_NE(nullptr, a);
    ASSERT_TRUE(a->CI_EnableCI(1));
    w.Unregister();
    sim::SimCiComponent componentB;
    auto registrationB = std::make_unique<sim::SimCiRegistration>(componentB);
    ASSERT_EQ(S_OK, registrationB->Result());
    IBdaExtInterface* b = w.Create();
    ASSERT_NE(nullptr, b);
    ASSERT_TRUE(b->CI_EnableCI(1));
    ASSERT_EQ(1, componentB.Creations());

    // A status for A, held inside A's host on A's component's thread until
    // B is gone (or for longer than a destruction would wait for it).
    UniqueHandle entered(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    UniqueHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    hostA.SetHook([&](HookedHost::Call call) {
        if (call != HookedHost::Status) return;
        SetEvent(entered.Get());
        WaitForSingleObject(release.Get(), 30000);
    });
    w.component.PostStatus(sim::CiStatusMessage(1));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(entered.Get(), 30000));

    Destroy(b);
    const std::vector<std::string> traces = w.Traces();
    SetEvent(release.Get());
    w.component.WaitUntilIdle();
    hostA.SetHook(nullptr);
    for (const std::string& t : traces) EXPECT_FALSE(t.starts_with("CKelvoraBdaExt::~CKelvoraBdaExt Error")) << t;
    EXPECT_TRUE(Released(componentB));
    EXPECT_EQ(1u, hostA.Statuses().size());

    Destroy(a);
    EXPECT_TRUE(Released(w.component));
}

}  // namespace
