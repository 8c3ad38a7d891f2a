// The rows of an attached Z889 tuner: the CPU it costs while nothing
// happens (remote polled, CI on with its module ready, MMI idle), and how
// soon a key's release reaches the host.
#include <windows.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "bench/Measure.h"
#include "bench/PluginWorld.h"
#include "bench/ProcessCpu.h"
#include "bench/Rows.h"
#include "sim/SimCiComponent.h"
#include "sim/SimRemoteReceiver.h"

namespace bench {

namespace {

const GUID kReceiverComponents = {0xFD0A5AF4, 0xB41D, 0x11D2, {0x9C, 0x95, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}};
const std::wstring kCaptureName = L"Kelvora BDA DVB-S Capture";
const std::wstring kZ889Path = L"usb#vid_07ca&pid_0889#5&1a2b&0&1#";
constexpr uint16_t kRemoteAddress = 0x04FB;
constexpr uint8_t kMuteKey = 0x06;

// The capture filter of a Z889 whose remote-data reads are timed: the
// moment the driver hands over a reading.
class TimedCaptureFilter : public sim::SimKsFilter {
public:
    using SimKsFilter::SimKsFilter;

    std::atomic<double> lastReading{0};

    STDMETHODIMP Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data, DWORD dataSize,
                     DWORD* returned) override
    {
        const HRESULT hr = SimKsFilter::Get(set, id, instance, instanceSize, data, dataSize, returned);
        if (id == sim::kRemoteDataProperty) lastReading = Seconds();
        return hr;
    }
};

// A host that times each command from the reading that caused it to the
// moment the call returns to the plug-in.
class TimingHost : public sim::SimHost {
public:
    explicit TimingHost(TimedCaptureFilter& capture) : m_capture(capture) {}

    void SendCommand(const char* commandName, void* hModule) override
    {
        SimHost::SendCommand(commandName, hModule);
        const double latency = Seconds() - m_capture.lastReading.load();
        std::lock_guard lock(m_mutex);
        m_latencies.push_back(latency);
    }
    std::vector<double> Latencies() const
    {
        std::lock_guard lock(m_mutex);
        return m_latencies;
    }

private:
    TimedCaptureFilter& m_capture;
    mutable std::mutex m_mutex;
    std::vector<double> m_latencies;
};

// A Z889 as the system lists it: its capture filter in front of the tuner
// in the host's graph, and listed under the receiver components.
struct Z889 {
    explicit Z889(PluginWorld& world) { world.devEnum.SetCategory(kReceiverComponents, {&device}); }

    TimedCaptureFilter capture{kCaptureName};
    sim::SimTunerFilter tuner{L"Kelvora BDA DVB-S Tuner"};
    sim::SimGraph graph{{&capture, &tuner}};
    sim::SimKsFilter deviceFilter{kCaptureName};
    sim::SimMoniker device{sim::KsDisplayName(kZ889Path), kCaptureName, &deviceFilter};
};

bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs)
{
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    while (!condition()) {
        if (GetTickCount64() > end) return false;
        Sleep(5);
    }
    return true;
}

}  // namespace

RowResult RunCpuZ889(const Settings& settings)
{
    PluginWorld world(false);
    Z889 z889(world);
    sim::SimCiComponent ci;
    sim::SimCiRegistration ciRegistration(ci);
    const testsupport::CreateParams params(&world.host, &z889.graph, &z889.tuner, world.ini.IniPath());
    const ProcessCpu cpu(settings.mark);
    if (!cpu.Found()) throw std::runtime_error("the process's own scheduler time cannot be read");

    const int rounds = settings.quick ? 2 : 4;
    const DWORD spanMs = settings.quick ? 250 : 5000;  // 4 x 5 s: 20 s attached, 20 s idle
    const DWORD settleMs = settings.quick ? 50 : 500;
    struct Span {
        double process, server;  // seconds on a CPU per second of wall time
    };
    auto span = [&] {
        Sleep(settleMs);
        const double wall = Seconds(), process = cpu.ProcessSeconds(), server = cpu.ServerSeconds();
        Sleep(spanMs);
        const double elapsed = Seconds() - wall;
        return Span{(cpu.ProcessSeconds() - process) / elapsed, (cpu.ServerSeconds() - server) / elapsed};
    };

    std::vector<double> attached, idle, above, serverAttached, serverIdle;
    int polls = 0, threadsAttached = 0, threadsIdle = 0;
    for (int round = 0; round < rounds; ++round) {
        auto runAttached = [&] {
            IBdaExtInterface* instance = world.dll.Create(params.Get());
            if (instance == nullptr) throw std::runtime_error("the Z889 attachment failed");
            const int pollsBefore = z889.capture.Receiver().Polls();
            instance->CI_EnableCI(1);
            if (!ci.SendStatus(3)) throw std::runtime_error("the module-ready message reached no callback");
            const Span s = span();
            threadsAttached = cpu.Threads();
            polls += z889.capture.Receiver().Polls() - pollsBefore;
            world.dll.Destroy(instance);
            attached.push_back(s.process);
            serverAttached.push_back(s.server);
        };
        auto runIdle = [&] {
            const Span s = span();
            threadsIdle = cpu.Threads();
            idle.push_back(s.process);
            serverIdle.push_back(s.server);
        };
        if (round % 2 == 0) {
            runAttached();
            runIdle();
        } else {
            runIdle();
            runAttached();
        }
        above.push_back(attached.back() - idle.back());
    }

    const double percentAbove = Median(above) * 100;
    RowResult row{Text("%.3f %% of a core", Median(attached) * 100), Text("%.3f %% idle", Median(idle) * 100),
                  Text("%+.3f %%", percentAbove), "<= +0.2 % of a core above the floor",
                  Met(percentAbove <= 0.2), {}};
    row.notes.push_back(Text("scheduler time of all the process's threads (/proc/<pid>/task/*/schedstat); "
                             "%d rounds of %.1f s attached and %.1f s idle; logging off; %d polls; %d threads "
                             "attached, %d idle",
                             rounds, spanMs / 1000.0, spanMs / 1000.0, polls, threadsAttached, threadsIdle));
    row.notes.push_back(Text("the Wine server's share, on Windows the kernel's: %.3f %% of a core attached, "
                             "%.3f %% idle",
                             Median(serverAttached) * 100, Median(serverIdle) * 100));
    return row;
}

RowResult RunKeyRelease(const Settings& settings)
{
    PluginWorld world(true);
    Z889 z889(world);
    TimingHost host(z889.capture);
    const testsupport::CreateParams params(&host, &z889.graph, &z889.tuner, world.ini.IniPath());
    IBdaExtInterface* instance = world.dll.Create(params.Get());
    if (instance == nullptr) throw std::runtime_error("the Z889 attachment failed");

    // One short press at a time: its command goes out in the first poll
    // that no longer reads the key.
    const int presses = settings.quick ? 2 : 25;
    for (int i = 0; i < presses; ++i) {
        z889.capture.Receiver().QueuePress(kRemoteAddress, kMuteKey, 1);
        if (!WaitFor([&] { return host.Latencies().size() == static_cast<size_t>(i + 1); }, 20000))
            throw std::runtime_error("a key press sent no command");
    }
    world.dll.Destroy(instance);

    const std::vector<double> latencies = host.Latencies();
    const double median = Median(latencies);
    double worst = 0;
    for (double latency : latencies) worst = std::max(worst, latency);
    RowResult row{Duration(median), "-", "-", "<= 5 ms", Met(median <= 0.005), {}};
    row.notes.push_back(Text("from the driver's reading of the release to SendCommand's return; logging on; %d "
                             "presses, the slowest %s",
                             presses, Duration(worst).c_str()));
    return row;
}

}  // namespace bench
