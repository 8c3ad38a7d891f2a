// Orders explored at random: host threads call every slot (tunes on several
// threads, sections, the CI on and off on several threads, the MMI, DiSEqC)
// on a Z889 instance while the simulated components deliver status messages
// and MMI objects from two threads of their own and keys arrive at the
// remote receiver; then the instance is destroyed, by the test's thread or
// by the host from inside a callback on a component thread, while the
// component goes on delivering. Every switch-on gets a component of its own,
// whose module reports itself ready once launched. With every thread joined,
// before the destruction: each component that is not open (launched, not
// closed) holds no callback of ours and got no switching call after its
// CloseCI; CI_IsEnabled is true exactly when one component is open, and that
// one holds both callbacks; at most one section filter runs, and it is the
// instance's current one; the last channel, tuned while the CI was on, had
// its CA PMT handed over (or still has its filter, and its next section is
// handed over). After each run: every section filter started was stopped
// exactly once; nothing was called on a component after its final release or
// on the host after the destruction; no callback is left registered; no slot
// took longer than its bound. At the end, references, threads and handles
// are back where they started.
//
// The seed is printed; KELVORA_RANDOM_SEED=<seed> replays its choices (the
// threads' interleaving is the system's). KELVORA_RANDOM_SECONDS sets how
// long runs go on (3 by default).
#include "CiWhole.h"
#include "CiWorld.h"
#include "support/ProcessCounts.h"
#include "RaceHost.h"
#include "devices/DeviceWorld.h"
#include "sim/SimCiComponents.h"
#include "sim/SimRemoteReceiver.h"

#include <atomic>
#include <cstdlib>
#include <random>
#include <set>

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
constexpr int kPhases = 3;
constexpr int kPhaseMs = 400;
constexpr int kTuners = 3;
constexpr int kSwitchers = 6;

unsigned long long EnvNumber(const char* name, unsigned long long fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr && *text != 0 ? std::strtoull(text, nullptr, 0) : fallback;
}

// A Z889 tuner whose capture filter carries the remote receiver, listed
// among the receiver components, with a host that runs hooks and the CI
// component's class, which makes a component for each switch-on.
struct Z889World : devicetest::DeviceWorld {
    HookedHost host;
    sim::SimTunerFilter tuner{L"Kelvora BDA DVB-S Tuner"};
    sim::SimKsFilter capture{L"Kelvora BDA DVB-S Capture"};
    sim::SimGraph graph{{&capture, &tuner}};
    sim::SimKsFilter deviceFilter{L"Kelvora BDA DVB-S Capture"};
    sim::SimMoniker device{sim::KsDisplayName(devicetest::kZ889Path), L"Kelvora BDA DVB-S Capture",
                           &deviceFilter};
    sim::SimCiComponents components;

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
        m_w.host.Live();
        m_instance = m_w.Create();
        ASSERT_NE(nullptr, m_instance);
        // Half the runs switch the CI off for the end of their last stretch,
        // while the tunes go on, and are destroyed so.
        m_endOff = rng() % 2 == 0;

        // Calls on the host and the components now and then take a moment,
        // which widens the windows between the plug-in's steps; the module
        // reports itself ready once launched and answers each menu request
        // with a menu.
        m_w.host.SetHook([](HookedHost::Call) { Jitter(); });
        m_w.components.SetCallHook([](sim::SimCiComponent& component, const CiCall& call) {
            Jitter();
            if (call.kind == CiCall::LaunchCIAPI) component.PostStatus(sim::CiStatusMessage(3));
            if (call.kind == CiCall::EnterMenu || call.kind == CiCall::SelectMenuItem ||
                call.kind == CiCall::AnswerEnquiry)
                component.PostMmi(sim::CiMmiMenuObject(2, 0, {"Menu", "", "", "One", "Two"}));
        });
        // Stretches of every thread at work, each ended by a quiet point.
        for (m_phase = 0; m_phase < kPhases; ++m_phase) {
            std::atomic<bool> hostsStop{false};
            m_offFrom = Clock::now() + std::chrono::milliseconds(kPhaseMs * 3 / 4);
            std::vector<std::thread> hosts;
            for (int t = 0; t < kTuners; ++t) hosts.emplace_back([&, t] { Tuner(hostsStop, 16 + t, t); });
            hosts.emplace_back([&] { Sections(hostsStop, 2); });
            for (int t = 0; t < kSwitchers; ++t) hosts.emplace_back([&, t] { SwitchCi(hostsStop, 32 + t); });
            hosts.emplace_back([&] { Mmi(hostsStop, 4); });
            hosts.emplace_back([&] { Diseqc(hostsStop, 5); });
            hosts.emplace_back([&] { Keys(hostsStop, 6); });
            StartFeeds();
            Sleep(kPhaseMs);
            hostsStop = true;
            for (std::thread& t : hosts) t.join();
            StopFeeds();
            CheckQuiet();
        }
        m_w.host.SetHook(nullptr);
        CheckLastChannel();

        // The host's threads have stopped; the component's go on.
        sim::SimCiComponent* open = nullptr;
        for (sim::SimCiComponent* c : m_w.components.All())
            if (sim::IsOpen(*c)) open = c;
        const bool fromCallback = rng() % 2 == 0 && open != nullptr;
        StartFeeds();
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
            open->PostStatus(sim::CiStatusMessage(1));
            EXPECT_TRUE(WaitFor([&] { return destroyed.load(); }, 60));
        } else {
            destroy();
        }
        Sleep(20);
        StopFeeds();
        m_w.host.SetHook(nullptr);
        m_w.components.SetCallHook(nullptr);

        CheckAfterDestruction();
        for (const std::string& fault : m_books.faults) ADD_FAILURE() << fault;
        size_t pmts = 0;
        for (const sim::SimCiComponent* c : m_w.components.All()) pmts += c->Calls(CiCall::SendPMT).size();
        std::printf("run %llu: %zu tunes, %zu CI switches, %zu components, %zu CA PMTs, %zu statuses, %zu menus, "
                    "%zu commands, destroyed %s\n",
                    static_cast<unsigned long long>(m_seed), m_books.tunes.size(), m_books.ciEvents.size(),
                    m_w.components.All().size(), pmts, m_w.host.Statuses().size(), m_w.host.Menus().size(),
                    m_w.host.Commands().size(), fromCallback ? "inside a callback" : "by the test");
        m_w.components.Clear();
    }

private:
    // The last component launched and not closed, else the last one made.
    sim::SimCiComponent* Current() const
    {
        const std::vector<sim::SimCiComponent*> all = m_w.components.All();
        for (auto c = all.rbegin(); c != all.rend(); ++c)
            if (sim::IsOpen(**c)) return *c;
        return all.empty() ? nullptr : all.back();
    }

    // The components' threads: one posts to the current component's
    // delivery thread, one delivers on itself. Stopped, they leave every
    // component idle.
    void StartFeeds()
    {
        m_feedsStop = false;
        m_feeds.emplace_back([this] { Feed(m_feedsStop, 7, false); });
        m_feeds.emplace_back([this] { Feed(m_feedsStop, 8, true); });
    }
    void StopFeeds()
    {
        m_feedsStop = true;
        for (std::thread& t : m_feeds) t.join();
        m_feeds.clear();
        for (sim::SimCiComponent* c : m_w.components.All()) c->WaitUntilIdle();
    }
    static void Jitter()
    {
        thread_local std::mt19937 rng(GetCurrentThreadId());
        const uint32_t roll = rng() % 8;
        if (roll == 0)
            Sleep(1);
        else if (roll == 1)
            SwitchToThread();
    }
    std::mt19937 Rng(int thread) const
    {
        return std::mt19937(static_cast<uint32_t>(m_seed * 16 + thread + 65536 * m_phase));
    }
    // The end of the last stretch of a run that ends with the CI off.
    bool SwitchedOffForGood() const { return m_endOff && m_phase == kPhases - 1 && Clock::now() >= m_offFrom; }
    static void Pause(std::mt19937& rng, int maxMs)
    {
        const int ms = static_cast<int>(rng() % static_cast<uint32_t>(maxMs + 1));
        if (ms == 0)
            SwitchToThread();
        else
            Sleep(static_cast<DWORD>(ms));
    }

    // One of the tuning threads: each tunes programs of its own.
    void Tuner(const std::atomic<bool>& stop, int index, int tuner)
    {
        std::mt19937 rng = Rng(index);
        for (uint16_t n = 1; !stop; ++n) {
            const uint16_t program = static_cast<uint16_t>(((tuner + 1) << 12) | (n & 0x07FF));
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
            Pause(rng, 8 * kTuners);
        }
    }

    // Sections of the filters the host runs, as its delivery thread would
    // hand them over; now and then one of another program, or too short.
    // They end a little before the tunes, so that a run may end with a
    // filter still on.
    void Sections(const std::atomic<bool>& stop, int index)
    {
        std::mt19937 rng = Rng(index);
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(kPhaseMs * 9 / 10);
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

    // One of the switching threads: the CI on at once, then off and on
    // again now and then, and on again at the end of the stretch (but for
    // the end of a run that ends with the CI off): a back to the top menu
    // waits for a menu, which only a CI that is on brings. The component is
    // found through this thread's apartment.
    void SwitchCi(const std::atomic<bool>& stop, int index)
    {
        std::mt19937 rng = Rng(index);
        testsupport::ComApartment com;
        sim::SimCiComponents::Registration registration(m_w.components);
        bool on = false;
        while (!stop) {
            on = !on;
            if (SwitchedOffForGood()) {
                if (!on) Switch(false);
                return;
            }
            Switch(on);
            Pause(rng, on ? 8 : 4);
        }
        Switch(true);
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
                // Not in a stretch that ends with the CI off, with no menu to come.
                if (depth >= 1 && !(m_endOff && m_phase == kPhases - 1)) {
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
            sim::SimCiComponent* component = Current();
            if (component == nullptr) {
                // not switched on yet
            } else if (direct)
                component->DeliverHere(mmi, bytes);
            else if (mmi)
                component->PostMmi(bytes);
            else
                component->PostStatus(bytes);
            Pause(rng, 6);
        }
    }

    // With every thread joined, each switch has left a whole CI: off, with
    // every component closed and holding no callback of ours, or on, with
    // one component open and holding both; and the tunes one filter at most,
    // the instance's current one.
    void CheckQuiet()
    {
        const KelvoraBdaExtProbe probe(m_instance);
        const bool enabled = m_instance->CI_IsEnabled();
        // The module of every component launched has reported itself ready.
        for (const std::string& fault : CiWholeFaults(enabled, m_w.components.All(), &m_faulty)) m_books.Fault(fault);
        if (probe.HasCiApi() != enabled || probe.HasCiMmiApi() != enabled)
            m_books.Fault("CI_IsEnabled answers " + std::to_string(enabled) + " while the instance " +
                          (probe.HasCiApi() ? "holds" : "lacks") + " the component");

        const FilterBooks books(m_w.host.SectionFilterCalls());
        bool twice = books.stopOfUnknown;
        for (const auto& [handle, count] : books.stops) twice = twice || count != 1;
        if (twice) m_books.Fault("a section filter was stopped twice, or one never started");
        if (books.running.size() > 1)
            m_books.Fault(std::to_string(books.running.size()) + " section filters run at once");
        const int32_t current = books.running.empty() ? -1 : *books.running.begin();
        if (probe.PmtFilter() != current)
            m_books.Fault("the instance's filter is " + std::to_string(probe.PmtFilter()) + ", the running one " +
                          std::to_string(current));
    }

    // The last tunes, made while the CI was on and with no switch after:
    // the channel kept is one of the tunes that overlap the last to start,
    // and its CA PMT went to the module, or its filter still runs and its
    // next section goes there now.
    void CheckLastChannel()
    {
        std::lock_guard lock(m_books.mutex);
        if (m_books.tunes.empty()) return;
        Books::Tune last = m_books.tunes.front();
        for (const Books::Tune& t : m_books.tunes)
            if (t.start > last.start) last = t;
        for (const Books::CiEvent& e : m_books.ciEvents)
            if (e.end > last.start) return;  // a switch came meanwhile: nothing to expect
        // With no switch since, the CI is as it was for the last tunes.
        if (!m_instance->CI_IsEnabled()) return;
        const uint16_t program = KelvoraBdaExtProbe(m_instance).Channel().serviceId;
        bool kept = false;
        for (const Books::Tune& t : m_books.tunes) kept = kept || (t.program == program && t.end > last.start);
        if (!kept) {
            m_books.faults.push_back("the channel kept, " + std::to_string(program) + ", is none of the last tunes");
            return;
        }
        auto sent = [&] {
            for (const sim::SimCiComponent* c : m_w.components.All())
                for (const CiCall& call : c->Calls(CiCall::SendPMT))
                    if (call.programNumber == program) return true;
            return false;
        };
        if (sent()) return;
        const std::vector<sim::SimHost::SectionFilterCall> calls = m_w.host.SectionFilterCalls();
        const FilterBooks books(calls);
        bool running = false;
        for (const sim::SimHost::SectionFilterCall& c : calls)
            running = running || (c.start && c.programNumber == program && books.running.count(c.handle) != 0);
        if (!running) {
            m_books.faults.push_back("the last channel's filter was stopped without its CA PMT");
            return;
        }
        const std::vector<uint8_t> section = Section(program);
        m_instance->OnSectionData(section.data(), static_cast<int32_t>(section.size()));
        if (!sent()) m_books.faults.push_back("the last channel's section was not handed over");
    }

    void CheckAfterDestruction()
    {
        const FilterBooks books(m_w.host.SectionFilterCalls());
        EXPECT_TRUE(books.EachStoppedOnce()) << books.running.size() << " filters still running";
        EXPECT_EQ(0, m_w.host.CallsAfterGone());
        const std::vector<sim::SimCiComponent*> components = m_w.components.All();
        for (size_t i = 0; i < components.size(); ++i) {
            const sim::SimCiComponent& c = *components[i];
            SCOPED_TRACE(testing::Message() << "component " << i + 1 << " of " << components.size());
            EXPECT_EQ(0, c.CallsWhileReleased());
            EXPECT_EQ(0, sim::SwitchCallsAfterClose(c));
            EXPECT_FALSE(c.MsgCallBackRegistered());
            EXPECT_FALSE(c.MmiCallBackRegistered());
            EXPECT_TRUE(Released(c));
        }
        for (const std::string& t : m_w.Traces())
            if (t.starts_with("CKelvoraBdaExt::~CKelvoraBdaExt Error:")) m_books.Fault(t);
    }

    Z889World& m_w;
    const uint64_t m_seed;
    IBdaExtInterface* m_instance = nullptr;
    bool m_endOff = false;
    int m_phase = 0;
    std::set<const sim::SimCiComponent*> m_faulty;
    Clock::time_point m_offFrom;
    std::atomic<bool> m_feedsStop{false};
    std::vector<std::thread> m_feeds;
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
