// Switches racing switches, forced into the windows between a switch's
// steps: a hook of the host or of the component runs another switch (or the
// module's ready message) inside a call of the first, on the same thread or
// on another. Every switch-on is given a component of its own, so that each
// outcome can be judged whole: off, every component closed and holding no
// callback of ours, nothing but releases after its CloseCI; or on, one
// component open and holding both callbacks, CI_IsEnabled true. And tunes
// racing tunes: one filter stays running, every replaced one is stopped once.
#include "CiWhole.h"
#include "CiWorld.h"
#include "RaceHost.h"

#include <atomic>

namespace {

using namespace citest;

// A CI world whose switch-ons each get a new component, and whose host runs hooks.
struct SwitchRace : CiWorld {
    HookedHost hooked;
    sim::SimCiComponents components;
    std::unique_ptr<sim::SimCiComponents::Registration> componentsRegistration;
    IBdaExtInterface* instance = nullptr;

    SwitchRace()
    {
        Unregister();
        componentsRegistration = std::make_unique<sim::SimCiComponents::Registration>(components);
        instance = Create(&hooked);
        EXPECT_NE(nullptr, instance);
    }
    ~SwitchRace()
    {
        hooked.SetHook(nullptr);
        components.SetCallHook(nullptr);
        components.SetCreateHook(nullptr);
        Destroy(instance);
    }
    sim::SimCiComponent& Only()
    {
        EXPECT_EQ(1u, components.All().size());
        return *components.All().front();
    }
    void ExpectWhole(bool on)
    {
        for (sim::SimCiComponent* c : components.All()) c->WaitUntilIdle();
        EXPECT_EQ(on, instance->CI_IsEnabled());
        EXPECT_THAT(CiWholeFaults(instance->CI_IsEnabled(), components.All()), testing::IsEmpty());
    }
};

// Runs `call` on a host thread of its own, with COM and the component's
// class in its apartment, and waits for it.
void OnAnotherHostThread(SwitchRace& r, const std::function<void()>& call)
{
    std::thread([&] {
        testsupport::ComApartment com;
        sim::SimCiComponents::Registration registration(r.components);
        call();
    }).join();
}

// A switch-off from inside the host's OnCiStatus, on the component's
// thread, while a switch-on is still under way on the host's thread: the
// module reports itself ready during the launch (the switch-off finds the
// CI not yet on and the switch-on ends it on), or a status comes while the
// switch-on registers the MMI callback that the module-ready owed it (the
// switch-off takes the component, and the switch-on's thread closes it
// after that registration).
TEST(CiSwitchRace, ASwitchOffInsideOnCiStatusWhileASwitchOnRunsEndsWhole)
{
    for (const bool duringLaunch : {true, false}) {
        SCOPED_TRACE(duringLaunch ? "the module ready during the launch" : "a status during the MMI registration");
        SwitchRace r;
        const DWORD hostThread = GetCurrentThreadId();
        std::atomic<bool> armed{duringLaunch}, offCalled{false};
        r.hooked.SetHook([&](HookedHost::Call call) {
            if (call != HookedHost::Status || !armed.exchange(false)) return;
            r.instance->CI_EnableCI(0);
            offCalled = true;
        });
        r.components.SetCreateHook([&](sim::SimCiComponent& c) {
            c.SetCallHook([&c](const CiCall& call) {
                if (call.kind == CiCall::LaunchCIAPI) c.SendStatus(3);
            });
            c.SetRegisterHook([&](const CiCall& call) {
                if (duringLaunch || call.kind != CiCall::RegisterMMICallBack || call.pointer == nullptr ||
                    call.threadId != hostThread)
                    return;
                armed = true;
                c.SendStatus(1);
            });
        });
        ASSERT_TRUE(r.instance->CI_EnableCI(1));
        ASSERT_TRUE(offCalled);
        r.ExpectWhole(duringLaunch);
    }
}

// The module reports itself ready while a host thread switches the CI off:
// the switch-off comes while the component's thread registers the MMI
// callback, with a component that lets an unregistration wait for its
// delivery in progress and with one that does not.
TEST(CiSwitchRace, AModuleReadyAndASwitchOffAtOnceEndWhole)
{
    for (const bool unregisterWaits : {true, false}) {
        SCOPED_TRACE(unregisterWaits ? "the unregistration waits for the delivery" : "it does not wait");
        SwitchRace r;
        ASSERT_TRUE(r.instance->CI_EnableCI(1));
        sim::SimCiComponent& c = r.Only();
        c.SetUnregisterWaits(unregisterWaits);
        std::thread off;
        c.SetRegisterHook([&](const CiCall& call) {
            if (call.kind != CiCall::RegisterMMICallBack || call.pointer == nullptr || off.joinable()) return;
            off = std::thread([&] { r.instance->CI_EnableCI(0); });
            // The registration takes effect once the switch-off has decided.
            EXPECT_TRUE(WaitFor([&] { return !r.instance->CI_IsEnabled(); }, 10));
        });
        ASSERT_TRUE(c.SendStatus(3));
        ASSERT_TRUE(off.joinable());
        off.join();
        r.ExpectWhole(false);
    }
}

// A second switch-on on another host thread while the first creates its
// component, and while it launches it: one of them switches the CI on.
TEST(CiSwitchRace, TwoSwitchOnsAtOnceEndWhole)
{
    for (const bool inLaunch : {false, true}) {
        SCOPED_TRACE(inLaunch ? "inside LaunchCIAPI" : "inside the component's creation");
        SwitchRace r;
        std::atomic<bool> second{false};
        const auto switchOnAgain = [&] {
            if (second.exchange(true)) return;
            OnAnotherHostThread(r, [&] { EXPECT_TRUE(r.instance->CI_EnableCI(1)); });
        };
        r.components.SetCreateHook([&](sim::SimCiComponent& c) {
            c.SetCallHook([&, component = &c](const CiCall& call) {
                if (call.kind != CiCall::LaunchCIAPI) return;
                component->PostStatus(sim::CiStatusMessage(3));
                if (inLaunch) switchOnAgain();
            });
            if (!inLaunch) switchOnAgain();
        });
        ASSERT_TRUE(r.instance->CI_EnableCI(1));
        ASSERT_TRUE(second);
        r.ExpectWhole(true);
    }
}

// A tune racing a tune: a second SetChannel from inside the host's
// StartSectionFilter or StopSectionFilter of the first, on the same thread
// or on another. One filter stays running, the instance's current one, and
// its channel is the one kept; every other filter is stopped once; the kept
// channel's section is handed to the module.
TEST(CiSwitchRace, ATuneRacingATuneKeepsOneFilterAndStopsEveryOther)
{
    for (const HookedHost::Call inside : {HookedHost::StartFilter, HookedHost::StopFilter}) {
        for (const bool otherThread : {false, true}) {
            SCOPED_TRACE(testing::Message() << (inside == HookedHost::StartFilter ? "in StartSectionFilter"
                                                                                  : "in StopSectionFilter")
                                            << (otherThread ? ", another thread" : ", the same thread"));
            CiWorld w;
            HookedHost host;
            host.SetNextFilterHandle(10);
            IBdaExtInterface* instance = w.Create(&host);
            ASSERT_NE(nullptr, instance);
            ASSERT_TRUE(instance->CI_EnableCI(1));
            const auto tune = [&](uint16_t program) {
                instance->SetChannel(Channel(program, static_cast<uint16_t>(program >> 4), 1.0, 1, 1).Record(), 1);
            };
            tune(0x0101);
            bool raced = false;
            host.SetHook([&](HookedHost::Call call) {
                if (call != inside || raced) return;
                raced = true;
                if (otherThread)
                    std::thread([&] { tune(0x0303); }).join();
                else
                    tune(0x0303);
            });
            tune(0x0202);
            host.SetHook(nullptr);
            ASSERT_TRUE(raced);

            const std::vector<sim::SimHost::SectionFilterCall> calls = host.SectionFilterCalls();
            const FilterBooks books(calls);
            ASSERT_EQ(1u, books.running.size());
            const int32_t running = *books.running.begin();
            const KelvoraBdaExtProbe probe(instance);
            EXPECT_EQ(running, probe.PmtFilter());
            uint16_t program = 0;
            for (const sim::SimHost::SectionFilterCall& c : calls)
                if (c.start && c.handle == running) program = c.programNumber;
            EXPECT_EQ(program, probe.Channel().serviceId);
            for (const auto& [handle, count] : books.starts) {
                if (handle != running) {
                    EXPECT_EQ(1, books.stops.count(handle) != 0 ? books.stops.at(handle) : 0) << "filter " << handle;
                }
            }
            EXPECT_FALSE(books.stopOfUnknown);

            const std::vector<uint8_t> section = Section(program);
            instance->OnSectionData(section.data(), static_cast<int32_t>(section.size()));
            const std::vector<CiCall> sent = w.component.Calls(CiCall::SendPMT);
            ASSERT_EQ(1u, sent.size());
            EXPECT_EQ(program, sent[0].programNumber);
            Destroy(instance);
            EXPECT_TRUE(FilterBooks(host.SectionFilterCalls()).EachStoppedOnce());
        }
    }
}

}  // namespace
