// A host that calls the plug-in back from inside its callbacks, as a host may:
// on the thread of the callback, or from a thread of its own that the
// callback waits for. A plug-in that held a lock of its own while it tells
// the host would deadlock such a host.
#include "CiWorld.h"

#include <atomic>
#include <cstdio>

namespace {

using namespace citest;

constexpr DWORD kInnerBoundMs = 10000;  // the callback's wait for its own thread
constexpr double kCallBoundSeconds = 30;

enum class Reentry { OtherThread, SameThread };

class ReenteringHost : public sim::SimHost {
public:
    ~ReenteringHost() override { JoinInnerThreads(); }

    // From here on each callback calls a slot of `target` before it returns.
    void Arm(IBdaExtInterface* target, Reentry how)
    {
        m_how = how;
        m_target.store(target);
    }
    void Disarm() { m_target.store(nullptr); }
    void JoinInnerThreads()
    {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(m_threadsMutex);
            threads.swap(m_threads);
        }
        for (std::thread& t : threads) t.join();
    }

    std::atomic<int> entered{0};    // callbacks that called a slot
    std::atomic<int> returned{0};   // of those, the slot calls that returned in time

    void OnCiStatus(const CiStatusRecord* status) override
    {
        Reenter();
        SimHost::OnCiStatus(status);
    }
    void ShowMmiMenu(const MmiMenuRecord* menu) override
    {
        Reenter();
        SimHost::ShowMmiMenu(menu);
    }
    void ShowMmiEnquiry(const MmiEnquiryRecord* enquiry) override
    {
        Reenter();
        SimHost::ShowMmiEnquiry(enquiry);
    }
    int32_t StartSectionFilter(uint16_t pmtPid, uint16_t programNumber) override
    {
        Reenter();
        return SimHost::StartSectionFilter(pmtPid, programNumber);
    }
    void StopSectionFilter(int32_t handle) override
    {
        Reenter();
        SimHost::StopSectionFilter(handle);
    }

private:
    void Reenter()
    {
        IBdaExtInterface* target = m_target.load();
        if (target == nullptr) return;
        ++entered;
        if (m_how == Reentry::SameThread) {
            target->CI_IsEnabled();
            ++returned;
            return;
        }
        // The slot on a thread of the host's own, waited for with a bound; the
        // thread is joined once the callback has returned.
        const HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        {
            std::lock_guard lock(m_threadsMutex);
            m_threads.emplace_back([target, done] {
                target->CI_IsEnabled();
                SetEvent(done);
            });
        }
        if (WaitForSingleObject(done, kInnerBoundMs) == WAIT_OBJECT_0) ++returned;
        // After a time-out the thread still sets it: kept open until the threads are joined.
        std::lock_guard lock(m_threadsMutex);
        m_events.emplace_back(done);
    }

    Reentry m_how = Reentry::OtherThread;
    std::atomic<IBdaExtInterface*> m_target{nullptr};
    std::mutex m_threadsMutex;
    std::vector<std::thread> m_threads;
    std::vector<UniqueHandle> m_events;
};

// A call that deadlocked cannot be unwound: the case says so and ends its
// process, which fails it.
void EndDeadlocked(const char* trigger, Reentry how)
{
    std::fprintf(stderr, "%s with the host calling back on the %s thread did not return within %.0f s\n", trigger,
                 how == Reentry::SameThread ? "same" : "other", kCallBoundSeconds);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
}

struct Reentrant : CiWorld {
    ReenteringHost reentering;
    IBdaExtInterface* instance = nullptr;

    Reentrant()
    {
        instance = Create(&reentering);
        EXPECT_NE(nullptr, instance);
        EXPECT_TRUE(instance->CI_EnableCI(1));
        // A tag that is not zero, so that a saved menu counts as present.
        instance->SetChannel(Channel(0x1234, 0x100, 1.0, 1, 1).Record(), 1);
        EXPECT_TRUE(component.SendStatus(3));
    }
    ~Reentrant()
    {
        reentering.Disarm();
        Destroy(instance);
        reentering.JoinInnerThreads();
    }

    // Runs a host call on a thread of its own, so that a deadlock ends in a
    // failure rather than a hung test.
    void OnHostThread(const char* name, Reentry how, const std::function<void()>& call)
    {
        UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        std::thread host([&] {
            call();
            SetEvent(done.Get());
        });
        if (WaitForSingleObject(done.Get(), static_cast<DWORD>(kCallBoundSeconds * 1000)) != WAIT_OBJECT_0)
            EndDeadlocked(name, how);
        host.join();
    }
    // A message from the component's thread, delivered in the background.
    void FromComponent(const char* name, Reentry how, const std::function<void()>& post)
    {
        const int before = component.Delivered();
        post();
        if (!WaitFor([&] { return component.Delivered() > before; }, kCallBoundSeconds)) EndDeadlocked(name, how);
    }
};

struct Trigger {
    const char* name;
    // What leads up to it, with the host not calling back yet.
    std::function<void(Reentrant&)> setUp;
    std::function<void(Reentrant&, Reentry)> run;
};

void PrintTo(const Trigger& t, std::ostream* os) { *os << t.name; }

class HostReentry : public testing::TestWithParam<Trigger> {};

TEST_P(HostReentry, ASlotCalledFromInsideTheCallbackReturns)
{
    // The other thread first: held by a lock of ours, it fails without hanging.
    for (const Reentry how : {Reentry::OtherThread, Reentry::SameThread}) {
        SCOPED_TRACE(how == Reentry::SameThread ? "same thread" : "other thread");
        Reentrant r;
        ASSERT_NE(nullptr, r.instance);
        if (GetParam().setUp) GetParam().setUp(r);
        r.reentering.Arm(r.instance, how);
        GetParam().run(r, how);
        r.reentering.Disarm();
        EXPECT_GE(r.reentering.entered.load(), 1);
        EXPECT_EQ(r.reentering.entered.load(), r.reentering.returned.load());
    }
}

const std::vector<uint8_t> kMenu = sim::CiMmiMenuObject(2, 0, {"Top", "", "", "One"});

INSTANTIATE_TEST_SUITE_P(
    Callbacks, HostReentry,
    testing::Values(
        Trigger{"StatusFromTheComponent", nullptr,
                [](Reentrant& r, Reentry how) {
                    r.FromComponent("UpdateCIStatus", how, [&] { r.component.PostStatus(sim::CiStatusMessage(1)); });
                }},
        Trigger{"StatusOnOpening", nullptr,
                [](Reentrant& r, Reentry how) {
                    r.OnHostThread("CI_OpenMmi", how, [&] { EXPECT_TRUE(r.instance->CI_OpenMmi(0)); });
                }},
        Trigger{"MenuFromTheComponent", nullptr,
                [](Reentrant& r, Reentry how) {
                    r.FromComponent("UpdateMMI", how, [&] { r.component.PostMmi(kMenu); });
                }},
        Trigger{"EnquiryFromTheComponent", nullptr,
                [](Reentrant& r, Reentry how) {
                    r.FromComponent("UpdateMMI", how, [&] { r.component.PostMmi(sim::CiMmiEnquiryObject(0, true, 4)); });
                }},
        Trigger{"SavedMenuShownAgain",
                [](Reentrant& r) {
                    ASSERT_TRUE(r.instance->CI_OpenMmi(0));
                    ASSERT_TRUE(r.component.SendMmi(kMenu));
                },
                [](Reentrant& r, Reentry how) {
                    r.OnHostThread("CI_MmiAnswer", how, [&] { EXPECT_TRUE(r.instance->CI_MmiAnswer(0, 0, u"")); });
                }},
        Trigger{"FilterStartedBySetChannel", nullptr,
                [](Reentrant& r, Reentry how) {
                    r.OnHostThread("SetChannel", how,
                                   [&] { r.instance->SetChannel(Channel(0x42, 0x200).Record(), 1); });
                }},
        Trigger{"FilterStoppedByTheSection", nullptr,
                [](Reentrant& r, Reentry how) {
                    const std::vector<uint8_t> section = Section(0x1234);
                    r.OnHostThread("OnSectionData", how, [&] {
                        r.instance->OnSectionData(section.data(), static_cast<int32_t>(section.size()));
                    });
                }},
        Trigger{"FilterStoppedBySwitchOff", nullptr,
                [](Reentrant& r, Reentry how) {
                    r.OnHostThread("CI_EnableCI(false)", how, [&] { EXPECT_TRUE(r.instance->CI_EnableCI(0)); });
                }}),
    [](const testing::TestParamInfo<Trigger>& info) { return info.param.name; });

}  // namespace
