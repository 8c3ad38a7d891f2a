// Orders explored at random: host threads call every slot (tunes, sections,
// the CI on and off, the MMI, DiSEqC) on a Z889 instance while the simulated
// component delivers status messages and MMI objects from two threads of
// its own and keys arrive at the remote receiver; then the instance is
// destroyed, by the test's thread or by the host from inside a callback on a
// component thread, while the component goes on delivering. After each run:
// every section filter started was stopped exactly once; the last channel,
// tuned while the CI was on, had its CA PMT handed over (or still has its
// filter, and its next section is handed over); nothing was called on the
// component after its final release or on the host after the destruction;
// no callback is left registered; no slot took longer than its bound. At
// the end, references, threads and handles are back where they started.
//
// The seed is printed; KELVORA_RANDOM_SEED=<seed> replays its choices (the
// threads' interleaving is the system's). KELVORA_RANDOM_SECONDS sets how
// long runs go on (3 by default).
#include "CiWorld.h"
#include "support/ProcessCounts.h"
#include "RaceHost.h"
#include "devices/DeviceWorld.h"
#include "sim/SimRemoteReceiver.h"

#include <atomic>
#include <cstdlib>
#include <random>

namespace {

using namespace citest;
using testsupport::HandlesOfThisProcess;
using testsupport::ThreadsOfThisProcess;
using Clock = std::chrono::steady_clock;

// Bounds: CI_MmiAnswer may wait 10 s for the saved menu; the destruction
// 10 s for the watchdog and 10 s for callbacks, besides the poll thread's
// stop; the other slots wait for nothing. Each with room for a busy machine.
constexpr double kSlotBoundSeconds = 5;
constexpr double kAnswerBoundSeconds = 15;
constexpr double kDestroyBoundSeconds = 25;
constexpr int kRunMs = 400;

unsigned long long EnvNumber(const char* name, unsigned long long fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr && *text != 0 ? std::strtoull(text, nullptr, 0) : fallback;
}

// A Z889 tuner whose capture filter carries the remote receiver, listed
// among the receiver components, with a host that runs hooks and a CI
// component.
struct Z889World : devicetest::DeviceWorld {
    HookedHost host;
    sim::SimTunerFilter tuner{L"Kelvora BDA DVB-S Tuner"};
    sim::SimKsFilter capture{L"Kelvora BDA DVB-S Capture"};
    sim::SimGraph graph{{&capture, &tuner}};
    sim::SimKsFilter deviceFilter{L"Kelvora BDA DVB-S Capture"};
    sim::SimMoniker device{sim::KsDisplayName(devicetest::kZ889Path), L"Kelvora BDA DVB-S Capture",
                           &deviceFilter};
    sim::SimCiComponent component;

    Z889World() { devEnum.SetCategory(sim::kReceiverComponentCategory, {&device}); }

    IBdaExtInterface* Create()
    {
        testsupport::CreateParams params(&host, &graph, &tuner);
        return CKelvoraBdaExt::Create(params.Get());
    }
};

// One run's shared books; every event carries a number from one counter.
struct Books {
    struct Tune {
        uint64_t start, end;
        uint16_t program;
    };
    struct CiEvent {
        bool on;
        uint64_t start, end;
    };

    std::atomic<uint64_t> clock{0};
    std::mutex mutex;
    std::vector<Tune> tunes;
    std::vector<CiEvent> ciEvents;
    std::vector<std::string> faults;

    uint64_t Now() { return ++clock; }
    void Fault(const std::string& text)
    {
        std::lock_guard lock(mutex);
        faults.push_back(text);
    }
    // Times a slot call against its bound.
    template <class F>
    auto Timed(const char* name, double bound, F call)
    {
        const Clock::time_point start = Clock::now();
        auto result = call();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (seconds > bound) Fault(std::string(name) + " took " + std::to_string(seconds) + " s");
        return result;
    }
};

class RandomRun {
public:
    RandomRun(Z889World& w, uint64_t seed) : m_w(w), m_seed(seed) {}

    void Go()
    {
        std::mt19937 rng(static_cast<uint32_t>(m_seed));
        m_w.component.ClearCalls();
        m_w.host.Live();
        m_instance = m_w.Create();
        ASSERT_NE(nullptr, m_instance);

        std::atomic<bool> hostsStop{false}, componentStop{false};
        // Calls on the host and the component now and then take a moment,
        // which widens the windows between the plug-in's steps; the module
        // answers each menu request with a menu.
        m_w.host.SetHook([](HookedHost::Call) { Jitter(); });
        m_w.component.SetCallHook([this](const CiCall& call) {
            Jitter();
            if (call.kind == CiCall::EnterMenu || call.kind == CiCall::SelectMenuItem ||
                call.kind == CiCall::AnswerEnquiry)
                m_w.component.PostMmi(sim::CiMmiMenuObject(2, 0, {"Menu", "", "", "One", "Two"}));
        });
        std::vector<std::thread> hosts;
        hosts.emplace_back([&] { Tuner(hostsStop, 1); });
        hosts.emplace_back([&] { Sections(hostsStop, 2); });
        hosts.emplace_back([&] { SwitchCi(hostsStop, 3); });
        hosts.emplace_back([&] { Mmi(hostsStop, 4); });
        hosts.emplace_back([&] { Diseqc(hostsStop, 5); });
        hosts.emplace_back([&] { Keys(hostsStop, 6); });
        std::vector<std::thread> component;
        component.emplace_back([&] { Feed(componentStop, 7, false); });
        component.emplace_back([&] { Feed(componentStop, 8, true); });

        Sleep(kRunMs);
        hostsStop = true;
        for (std::thread& t : hosts) t.join();
        m_w.host.SetHook(nullptr);

        CheckLastChannel();

        // The host's threads have stopped; the component's go on.
        const bool fromCallback = rng() % 2 == 0 && m_instance->CI_IsEnabled();
        std::atomic<bool> destroyed{false};
        const auto destroy = [&] {
            m_books.Timed("destruction", kDestroyBoundSeconds, [&] {
                Destroy(m_instance);
                return 0;
            });
            m_w.host.Gone();
            destroyed = true;
        };
        if (fromCallback) {
            std::atomic<bool> armed{true};
            m_w.host.SetHook([&](HookedHost::Call call) {
                if ((call == HookedHost::Menu || call == HookedHost::Status) && armed.exchange(false)) destroy();
            });
            m_w.component.PostStatus(sim::CiStatusMessage(1));
            EXPECT_TRUE(WaitFor([&] { return destroyed.load(); }, 60));
        } else {
            destroy();
        }
        Sleep(20);
        componentStop = true;
        for (std::thread& t : component) t.join();
        m_w.component.WaitUntilIdle();
        m_w.host.SetHook(nullptr);
        m_w.component.SetCallHook(nullptr);

        CheckAfterDestruction();
        for (const std::string& fault : m_books.faults) ADD_FAILURE() << fault;
        std::printf("run %llu: %zu tunes, %zu CI switches, %zu CA PMTs, %zu statuses, %zu menus, %zu commands, "
                    "destroyed %s\n",
                    static_cast<unsigned long long>(m_seed), m_books.tunes.size(), m_books.ciEvents.size(),
                    m_w.component.Calls(CiCall::SendPMT).size(), m_w.host.Statuses().size(),
                    m_w.host.Menus().size(), m_w.host.Commands().size(),
                    fromCallback ? "inside a callback" : "by the test");
    }

private:
    static void Jitter()
    {
        thread_local std::mt19937 rng(GetCurrentThreadId());
        const uint32_t roll = rng() % 8;
        if (roll == 0)
            Sleep(1);
        else if (roll == 1)
            SwitchToThread();
    }
    std::mt19937 Rng(int thread) const { return std::mt19937(static_cast<uint32_t>(m_seed * 16 + thread)); }
    static void Pause(std::mt19937& rng, int maxMs)
    {
        const int ms = static_cast<int>(rng() % static_cast<uint32_t>(maxMs + 1));
        if (ms == 0)
            SwitchToThread();
        else
            Sleep(static_cast<DWORD>(ms));
    }

    void Tuner(const std::atomic<bool>& stop, int index)
    {
        std::mt19937 rng = Rng(index);
        for (uint16_t n = 1; !stop; ++n) {
            const uint16_t program = static_cast<uint16_t>(0x1000 + n);
            const Channel channel(program, static_cast<uint16_t>(0x100 + n % 16), 1.5, 7, 1);
            // Now and then a count of 0, which changes nothing.
            const int32_t count = rng() % 20 == 0 ? 0 : 1;
            const uint64_t start = m_books.Now();
            m_books.Timed("SetChannel", kSlotBoundSeconds, [&] {
                m_instance->SetChannel(channel.Record(), count);
                return 0;
            });
            if (count > 0) {
                std::lock_guard lock(m_books.mutex);
                m_books.tunes.push_back({start, m_books.Now(), program});
            }
            Pause(rng, 8);
        }
    }

    // Sections of the filters the host runs, as its delivery thread would
    // hand them over; now and then one of another program, or too short.
    // They end a little before the tunes, so that a run may end with a
    // filter still on.
    void Sections(const std::atomic<bool>& stop, int index)
    {
        std::mt19937 rng = Rng(index);
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(kRunMs * 9 / 10);
        while (!stop && Clock::now() < end) {
            const std::vector<sim::SimHost::SectionFilterCall> calls = m_w.host.SectionFilterCalls();
            const FilterBooks books(calls);
            std::vector<uint16_t> programs;
            for (const sim::SimHost::SectionFilterCall& c : calls)
                if (c.start && books.running.count(c.handle) != 0) programs.push_back(c.programNumber);
            if (!programs.empty()) {
                uint16_t program = programs[rng() % programs.size()];
                size_t length = 32;
                if (rng() % 10 == 0) program = static_cast<uint16_t>(program ^ 0x0800);
                if (rng() % 20 == 0) length = 7;
                const std::vector<uint8_t> section = Section(program, length);
                m_books.Timed("OnSectionData", kSlotBoundSeconds, [&] {
                    m_instance->OnSectionData(section.data(), static_cast<int32_t>(section.size()));
                    return 0;
                });
            }
            Pause(rng, 2);
        }
    }

    // The CI on at once, then off and on again now and then. The component
    // is found through this thread's apartment.
    void SwitchCi(const std::atomic<bool>& stop, int index)
    {
        std::mt19937 rng = Rng(index);
        testsupport::ComApartment com;
        sim::SimCiRegistration registration(m_w.component);
        // Half the runs switch the CI off for their last stretch, while
        // the tunes go on, and are destroyed so.
        const bool endOff = rng() % 2 == 0;
        const Clock::time_point offFrom = Clock::now() + std::chrono::milliseconds(kRunMs * 3 / 4);
        bool on = false;
        while (!stop) {
            on = !on;
            if (endOff && Clock::now() >= offFrom) {
                if (!on) Switch(false);
                break;
            }
            Switch(on);
            Pause(rng, on ? 60 : 10);
        }
    }

    void Switch(bool on)
    {
        const uint64_t start = m_books.Now();
        m_books.Timed("CI_EnableCI", kSlotBoundSeconds, [&] { return m_instance->CI_EnableCI(on ? 1 : 0); });
        m_books.Timed("CI_IsEnabled", kSlotBoundSeconds, [&] { return m_instance->CI_IsEnabled(); });
        std::lock_guard lock(m_books.mutex);
        m_books.ciEvents.push_back({on, start, m_books.Now()});
    }

    void Mmi(const std::atomic<bool>& stop, int index)
    {
        std::mt19937 rng = Rng(index);
        // The depth as this thread sees it: back only below the top, where
        // no wait for the saved menu comes.
        int depth = -1;
        while (!stop) {
            switch (rng() % 6) {
            case 0:
                if (m_books.Timed("CI_OpenMmi", kSlotBoundSeconds, [&] { return m_instance->CI_OpenMmi(0); }))
                    depth = 0;
                break;
            case 1:
            case 2:
                m_books.Timed("CI_MmiAnswer", kAnswerBoundSeconds, [&] {
                    return m_instance->CI_MmiAnswer(0, static_cast<int32_t>(1 + rng() % 3), u"");
                });
                ++depth;
                break;
            case 3:
                if (depth >= 1) {
                    m_books.Timed("CI_MmiAnswer", kAnswerBoundSeconds,
                                  [&] { return m_instance->CI_MmiAnswer(0, 0, u""); });
                    --depth;
                }
                break;
            case 4:
                m_books.Timed("CI_MmiAnswer", kAnswerBoundSeconds,
                              [&] { return m_instance->CI_MmiAnswer(0, 0, u"1234"); });
                break;
            default:
                m_books.Timed("CI_CloseMmi", kSlotBoundSeconds, [&] { return m_instance->CI_CloseMmi(0); });
                depth = -1;
                break;
            }
            Pause(rng, 10);
        }
    }

    void Diseqc(const std::atomic<bool>& stop, int index)
    {
        std::mt19937 rng = Rng(index);
        while (!stop) {
            BdaExtDiseqCommand command{};
            const uint8_t bytes[] = {0xE0, 0x10, 0x38, static_cast<uint8_t>(0xF0 | (rng() % 16))};
            std::memcpy(command.RawCommand, bytes, sizeof(bytes));
            command.RawCommandLength = sizeof(bytes);
            command.m_DiseqType = 5;
            command.m_Repeat = rng() % 2;
            m_books.Timed("DoDiseqCommand", kSlotBoundSeconds, [&] { return m_instance->DoDiseqCommand(&command); });
            Pause(rng, 20);
        }
    }

    // Keys pressed on the remote: the poll thread turns them into commands.
    void Keys(const std::atomic<bool>& stop, int index)
    {
        std::mt19937 rng = Rng(index);
        static const uint8_t commands[] = {0x04, 0x06, 0x0A, 0x11};
        while (!stop) {
            if (m_w.capture.Receiver().Pending() < 4)
                m_w.capture.Receiver().QueuePress(0x04FB, commands[rng() % 4], static_cast<int>(1 + rng() % 3));
            Pause(rng, 50);
        }
    }

    // The component's threads: one posts to its delivery thread, one
    // delivers on itself.
    void Feed(const std::atomic<bool>& stop, int index, bool direct)
    {
        std::mt19937 rng = Rng(index);
        static const uint8_t statusTypes[] = {3, 3, 1, 4, 2, 0};
        while (!stop) {
            std::vector<uint8_t> bytes;
            const bool mmi = rng() % 3 == 0;
            if (!mmi) {
                bytes = sim::CiStatusMessage(statusTypes[rng() % 6], static_cast<uint8_t>(rng()), "CAM");
            } else if (rng() % 4 == 0) {
                bytes = sim::CiMmiEnquiryObject(0, rng() % 2 == 0, 4);
            } else {
                bytes = sim::CiMmiMenuObject(static_cast<uint8_t>(2 + rng() % 2), 0, {"Menu", "", "", "One", "Two"});
            }
            if (direct)
                m_w.component.DeliverHere(mmi, bytes);
            else if (mmi)
                m_w.component.PostMmi(bytes);
            else
                m_w.component.PostStatus(bytes);
            Pause(rng, 6);
        }
    }

    // The last channel, tuned with the CI on and no switch after: its CA
    // PMT went to the module, or its filter still runs and its next section
    // goes there now.
    void CheckLastChannel()
    {
        std::lock_guard lock(m_books.mutex);
        if (m_books.tunes.empty()) return;
        const Books::Tune last = m_books.tunes.back();
        bool onBefore = false;
        for (const Books::CiEvent& e : m_books.ciEvents) {
            if (e.start > last.start) return;  // a switch came meanwhile: nothing to expect
            if (e.end > last.start) return;
            onBefore = e.on;
        }
        if (!onBefore) return;
        auto sent = [&] {
            for (const CiCall& c : m_w.component.Calls(CiCall::SendPMT))
                if (c.programNumber == last.program) return true;
            return false;
        };
        if (sent()) return;
        const std::vector<sim::SimHost::SectionFilterCall> calls = m_w.host.SectionFilterCalls();
        const FilterBooks books(calls);
        bool running = false;
        for (const sim::SimHost::SectionFilterCall& c : calls)
            running = running || (c.start && c.programNumber == last.program && books.running.count(c.handle) != 0);
        if (!running) {
            m_books.faults.push_back("the last channel's filter was stopped without its CA PMT");
            return;
        }
        const std::vector<uint8_t> section = Section(last.program);
        m_instance->OnSectionData(section.data(), static_cast<int32_t>(section.size()));
        if (!sent()) m_books.faults.push_back("the last channel's section was not handed over");
    }

    void CheckAfterDestruction()
    {
        const FilterBooks books(m_w.host.SectionFilterCalls());
        EXPECT_TRUE(books.EachStoppedOnce()) << books.running.size() << " filters still running";
        EXPECT_EQ(0, m_w.host.CallsAfterGone());
        EXPECT_EQ(0, m_w.component.CallsWhileReleased());
        EXPECT_FALSE(m_w.component.MsgCallBackRegistered());
        EXPECT_FALSE(m_w.component.MmiCallBackRegistered());
        EXPECT_TRUE(Released(m_w.component));
        for (const std::string& t : m_w.Traces())
            if (t.starts_with("CKelvoraBdaExt::~CKelvoraBdaExt Error:")) m_books.Fault(t);
    }

    Z889World& m_w;
    const uint64_t m_seed;
    IBdaExtInterface* m_instance = nullptr;
    Books m_books;
};

TEST(CiRandom, RacingHostAndComponentThreadsKeepEveryInvariant)
{
    const uint64_t seed = EnvNumber("KELVORA_RANDOM_SEED", static_cast<uint64_t>(GetTickCount64()));
    const double seconds = static_cast<double>(EnvNumber("KELVORA_RANDOM_SECONDS", 3));
    std::printf("seed %llu (KELVORA_RANDOM_SEED=%llu replays it)\n", static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(seed));
    std::fflush(stdout);
    RecordProperty("seed", std::to_string(seed));

    Z889World w;
    w.host.SetNextFilterHandle(static_cast<int32_t>(seed % 1000));
    int threadsBefore = 0;
    long handlesBefore = 0;
    const Clock::time_point start = Clock::now();
    uint64_t runs = 0;
    for (uint64_t run = 0;; ++run) {
        runs = run + 1;
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", run " << run);
        RandomRun(w, seed + run).Go();
        // The receiver keeps a handle on each thread that polled it.
        w.capture.Receiver().ReleasePollThreads();
        EXPECT_TRUE(Released(w.tuner) && Released(w.tuner.ControlNode()) && Released(w.capture) &&
                    Released(w.graph) && Released(w.deviceFilter) && Released(w.device));
        if (run == 0) {
            threadsBefore = ThreadsOfThisProcess();
            handlesBefore = HandlesOfThisProcess();
        }
        if (HasFailure() || std::chrono::duration<double>(Clock::now() - start).count() >= seconds) break;
    }
    EXPECT_TRUE(WaitFor([&] { return ThreadsOfThisProcess() <= threadsBefore; }))
        << ThreadsOfThisProcess() << " threads, " << threadsBefore << " after the first run";
    EXPECT_LE(HandlesOfThisProcess(), handlesBefore + 16) << handlesBefore << " handles after the first run";
    std::printf("%llu runs; %d threads and %ld handles after the first, %d and %ld at the end\n",
                static_cast<unsigned long long>(runs), threadsBefore, handlesBefore, ThreadsOfThisProcess(),
                HandlesOfThisProcess());
}

}  // namespace
