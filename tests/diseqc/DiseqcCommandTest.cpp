/*
 * Drives DoDiseqCommand on plug-in instances created from the DLL and checks what reaches a
 * simulated tuner's control node. A Tuner bundles one instance with its simulated host, filter and
 * graph, and a Request supplies the command record, which the call also writes its packed result
 * into. The control node records enable, repeat and send calls in order, so the tests read
 * accepted requests back in groups of three. Request identifiers come from one counter shared by
 * the instances, so the tests that expect exact identifiers need it to start at 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "sim/SimGraph.h"
#include "sim/SimHost.h"
#include "sim/SimTunerFilter.h"
#include "support/ComApartment.h"
#include "support/GuardedBuffer.h"
#include "support/LogCapture.h"
#include "support/PluginDll.h"

namespace {

using sim::DiseqCall;

// One attached tuner: its simulated filter, graph and the instance on it.
struct Tuner {
    // The instance is handed pointers to the members below, so those must outlive it. An empty
    // iniPath is the default; only the trace tests pass a real one.
    explicit Tuner(testsupport::PluginDll& dll, const std::wstring& iniPath = L"") : dll(dll)
    {
        testsupport::CreateParams params(&host, &graph, &filter, iniPath);
        instance = dll.Create(params.Get());
    }
    ~Tuner()
    {
        // Runs before any member is destroyed, so the host, graph and filter still exist while the
        // instance shuts down. The null check covers a failed creation and a test that has already
        // destroyed the instance itself.
        if (instance != nullptr) dll.Destroy(instance);
    }

    testsupport::PluginDll& dll;
    sim::SimHost host;
    sim::SimTunerFilter filter;
    // Takes the address of filter, so filter has to stay declared ahead of it.
    sim::SimGraph graph{{&filter}};
    IBdaExtInterface* instance = nullptr;
};

// A request record that ends right behind m_ulRange, the last field read.
class Request {
public:
    // A length of -100 means "use the number of bytes given", so -100 itself cannot be tested as a
    // length. Any other value is stored as it is, which lets a test claim a length that differs
    // from the bytes present. The bytes must fit into RawCommand, as the copy does not check.
    Request(std::vector<uint8_t> bytes, int32_t type = 5, uint32_t repeat = 0, int32_t length = -100)
    {
        auto* r = m_buffer.As<BdaExtDiseqCommand>();
        // Fields not set below keep the 0xEE pattern rather than a harmless-looking zero.
        std::memset(r, 0xEE, sizeof(*r));
        std::memset(r->RawCommand, 0, sizeof(r->RawCommand));
        std::copy(bytes.begin(), bytes.end(), r->RawCommand);
        r->RawCommandLength = length == -100 ? static_cast<int32_t>(bytes.size()) : length;
        r->m_DiseqType = type;
        r->m_Repeat = repeat;
        r->m_Delay = 15;
        // A recognisable start value: a refused request must leave it in place, and the trace test
        // expects it in decimal, 305419896.
        r->m_ulRange = 0x12345678;
    }
    BdaExtDiseqCommand* Get() { return m_buffer.As<BdaExtDiseqCommand>(); }

private:
    testsupport::GuardedBuffer m_buffer{sizeof(BdaExtDiseqCommand)};
};

std::vector<DiseqCall> Sends(const sim::SimControlNode& node)
{
    std::vector<DiseqCall> sends;
    for (const DiseqCall& call : node.DiseqCalls())
        if (call.kind == DiseqCall::Send) sends.push_back(call);
    return sends;
}

// Members are destroyed in reverse order, so dll goes before com, and a Tuner local to a test body
// goes before both.
class DiseqcCommand : public testing::Test {
protected:
    testsupport::ComApartment com;
    testsupport::PluginDll dll;
};

TEST_F(DiseqcCommand, SendsTheBytesAndPacksTheirLastFourForTheHost)
{
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t range;
    };
    // The last four bytes are packed with the earliest in the highest position: of B0 to B5 only
    // B2 B3 B4 B5 remain, giving 0xB2B3B4B5. A shorter command fills the low end, so a lone 0x55
    // gives 0x00000055.
    const Case cases[] = {
        {{0xE0, 0x10, 0x38, 0xF0}, 0xE01038F0},
        {{0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5}, 0xB2B3B4B5},
        {{0x55}, 0x00000055},
    };
    Tuner tuner(dll);
    ASSERT_NE(nullptr, tuner.instance);
    for (const Case& c : cases) {
        Request request(c.bytes, 5, 2);
        EXPECT_TRUE(tuner.instance->DoDiseqCommand(request.Get()));
        EXPECT_EQ(c.range, request.Get()->m_ulRange);
    }
    const std::vector<DiseqCall> calls = tuner.filter.ControlNode().DiseqCalls();
    // Three requests with three calls each; request i starts at index 3 * i.
    ASSERT_EQ(9u, calls.size());
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(DiseqCall::Enable, calls[3 * i].kind);
        EXPECT_EQ(DiseqCall::Repeats, calls[3 * i + 1].kind);
        EXPECT_EQ(2u, calls[3 * i + 1].value);
        EXPECT_EQ(DiseqCall::Send, calls[3 * i + 2].kind);
        EXPECT_EQ(cases[i].bytes, calls[3 * i + 2].bytes);
    }
}

TEST_F(DiseqcCommand, RefusesEmptyNegativeAndOverlongCommands)
{
    Tuner tuner(dll);
    ASSERT_NE(nullptr, tuner.instance);
    // Six bytes are accepted in the test above, so 7 is the first length that is too long. All
    // twelve bytes are really present, so the refusal depends on the length field alone.
    for (int32_t length : {0, -1, 7, 12, INT32_MIN}) {
        Request request({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 5, 0, length);
        EXPECT_FALSE(tuner.instance->DoDiseqCommand(request.Get())) << "length " << length;
        EXPECT_EQ(0x12345678u, request.Get()->m_ulRange) << "length " << length;
    }
    EXPECT_TRUE(tuner.filter.ControlNode().DiseqCalls().empty());
    // The refusal comes before the driver is even asked for the interface.
    EXPECT_EQ(0, tuner.filter.ControlNode().QueryCount(__uuidof(IBDA_DiseqCommand)));

    // A refused request uses up no request identifier.
    Request request({0xE0, 0x00, 0x00});
    EXPECT_TRUE(tuner.instance->DoDiseqCommand(request.Get()));
    ASSERT_EQ(1u, Sends(tuner.filter.ControlNode()).size());
    EXPECT_EQ(0u, Sends(tuner.filter.ControlNode())[0].value);
}

TEST_F(DiseqcCommand, EnablesDiseqcOnlyForType5AndPassesTheRepeatCount)
{
    Tuner tuner(dll);
    ASSERT_NE(nullptr, tuner.instance);
    // Types other than 5 still succeed and still make the enable call, but with 0. The repeat
    // count passes through unchanged, up to 0xFFFFFFFF.
    const struct {
        int32_t type;
        uint32_t repeat;
        ULONG enable;
    } cases[] = {{5, 0, 1}, {0, 1, 0}, {4, 3, 0}, {6, 0xFFFFFFFF, 0}, {-5, 7, 0}};
    for (const auto& c : cases) {
        Request request({0xE0, 0x10, 0x6B, 0x01}, c.type, c.repeat);
        EXPECT_TRUE(tuner.instance->DoDiseqCommand(request.Get()));
    }
    const std::vector<DiseqCall> calls = tuner.filter.ControlNode().DiseqCalls();
    ASSERT_EQ(3 * std::size(cases), calls.size());
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].enable, calls[3 * i].value) << "type " << cases[i].type;
        EXPECT_EQ(cases[i].repeat, calls[3 * i + 1].value) << "type " << cases[i].type;
    }
}

// The log is set up by the first creation of a process, so each case of the
// trace table runs in a process of its own.
struct TraceCase {
    int32_t length;
    std::vector<std::string> tail;  // the traces after " RawCommandLength = %d"
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter in its
// output instead of a raw byte dump.
void PrintTo(const TraceCase& c, std::ostream* os) { *os << "length " << c.length; }

class DiseqcTraces : public DiseqcCommand, public testing::WithParamInterface<TraceCase> {};

TEST_P(DiseqcTraces, TraceTheRequestAndWhyItWasRefused)
{
    testsupport::LoggingIni ini;
    Tuner tuner(dll, ini.IniPath());
    ASSERT_NE(nullptr, tuner.instance);
    Request request({0xE0, 0x10, 0x38, 0xF0, 0, 0, 0}, 5, 3, GetParam().length);
    tuner.instance->DoDiseqCommand(request.Get());

    std::vector<std::string> expected = {
        "CKelvoraBdaExt::DoDiseqCommand +",
        "CKelvoraBdaExt::DoDiseqCommand m_Repeat = 3",
        "CKelvoraBdaExt::DoDiseqCommand m_Delay = 15",
        "CKelvoraBdaExt::DoDiseqCommand m_ulRange = 305419896",
        "CKelvoraBdaExt::DoDiseqCommand m_DiseqType = 5",
        "CKelvoraBdaExt::DoDiseqCommand RawCommandLength = " + std::to_string(GetParam().length),
    };
    expected.insert(expected.end(), GetParam().tail.begin(), GetParam().tail.end());
    std::vector<std::string> texts = ini.Texts();
    // Drops the opening lines and whatever creation traced. If the entry line is missing,
    // everything is erased and the comparison fails. The tuner is still alive here, so no trace of
    // its destruction can follow the expected lines.
    texts.erase(texts.begin(), std::find(texts.begin(), texts.end(), expected.front()));
    EXPECT_EQ(expected, texts);
}

// Lengths 0 and -1 end the trace right after the length, 7 adds the error, and only the accepted 4
// reaches the closing "-" line.
INSTANTIATE_TEST_SUITE_P(
    Lengths, DiseqcTraces,
    testing::Values(TraceCase{0, {}}, TraceCase{-1, {}},
                    TraceCase{7, {"CKelvoraBdaExt::DoDiseqCommand Error: command is too long"}},
                    TraceCase{4,
                              {"CKelvoraBdaExt::DoDiseqCommand Send DiSEqC commnad by IBDA_DiseqcCommand interface",
                               "CKelvoraBdaExt::DoDiseqCommand -"}}),
    [](const testing::TestParamInfo<TraceCase>& info) {
        const int32_t length = info.param.length;
        // Test names may not contain a minus sign, so -1 becomes "LengthMinus1".
        return length < 0 ? "LengthMinus" + std::to_string(-length) : "Length" + std::to_string(length);
    });

TEST_F(DiseqcCommand, RequestIdsCountAcrossInstancesAlsoWhenNothingWasSent)
{
    Tuner first(dll);
    Tuner second(dll);
    ASSERT_NE(nullptr, first.instance);
    ASSERT_NE(nullptr, second.instance);
    second.filter.ControlNode().Refuse(__uuidof(IBDA_DiseqCommand));

    Request a({0xE0, 0x10, 0x38, 0xF0}), b({0xE0, 0x10, 0x38, 0xF4}), c({0xE0, 0x10, 0x38, 0xF8});
    EXPECT_TRUE(second.instance->DoDiseqCommand(a.Get()));  // id 0, the driver lacks the interface
    EXPECT_TRUE(first.instance->DoDiseqCommand(b.Get()));   // id 1
    EXPECT_TRUE(second.instance->DoDiseqCommand(c.Get()));  // id 2, asked again, still lacking
    // The packed value is written back even though nothing was sent.
    EXPECT_EQ(0xE01038F0u, a.Get()->m_ulRange);
    EXPECT_EQ(0xE01038F8u, c.Get()->m_ulRange);

    ASSERT_EQ(1u, Sends(first.filter.ControlNode()).size());
    EXPECT_EQ(1u, Sends(first.filter.ControlNode())[0].value);
    EXPECT_TRUE(second.filter.ControlNode().DiseqCalls().empty());
    // A failed query is not remembered: both requests asked again, which is why the instance can
    // recover once the interface is allowed below.
    EXPECT_EQ(2, second.filter.ControlNode().QueryCount(__uuidof(IBDA_DiseqCommand)));

    second.filter.ControlNode().Refuse(__uuidof(IBDA_DiseqCommand), false);
    Request d({0xE0, 0x10, 0x38, 0xFC});
    EXPECT_TRUE(second.instance->DoDiseqCommand(d.Get()));
    ASSERT_EQ(1u, Sends(second.filter.ControlNode()).size());
    // Identifiers 0 to 2 are used up, two of them by requests that sent nothing.
    EXPECT_EQ(3u, Sends(second.filter.ControlNode())[0].value);
}

TEST_F(DiseqcCommand, HoldsTheInterfaceOnceFromTheFirstRequestUntilDestruction)
{
    auto tuner = std::make_unique<Tuner>(dll);
    ASSERT_NE(nullptr, tuner->instance);
    sim::SimControlNode& node = tuner->filter.ControlNode();
    EXPECT_EQ(1, node.RefCount());  // the frequency filter alone
    for (int i = 0; i < 3; ++i) {
        Request request({0xE0, 0x10, 0x38, 0xF0});
        EXPECT_TRUE(tuner->instance->DoDiseqCommand(request.Get()));
    }
    EXPECT_EQ(1, node.QueryCount(__uuidof(IBDA_DiseqCommand)));
    // One reference for the frequency filter and one for the interface kept since the first
    // request.
    EXPECT_EQ(2, node.RefCount());

    // Destroyed by hand while the filter lives on, so the node's counts can still be read.
    // Clearing the pointer keeps ~Tuner from destroying the instance a second time.
    dll.Destroy(tuner->instance);
    tuner->instance = nullptr;
    EXPECT_EQ(0, node.RefCount());
    EXPECT_EQ(0, node.OverReleases());
}

TEST_F(DiseqcCommand, ConcurrentRequestsEachGetTheirOwnIdAndShareOneInterface)
{
    Tuner first(dll);
    Tuner second(dll);
    ASSERT_NE(nullptr, first.instance);
    ASSERT_NE(nullptr, second.instance);
    constexpr int kThreads = 6;
    constexpr int kRequestsPerThread = 25;

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Even threads use the first instance and odd ones the second, so three threads compete
        // for each.
        IBdaExtInterface* instance = (t % 2 == 0 ? first : second).instance;
        threads.emplace_back([instance, t] {
            for (int i = 0; i < kRequestsPerThread; ++i) {
                // The thread number serves as both the fourth command byte and the repeat count,
                // so a repeat call paired with another thread's send shows up as a mismatch below.
                Request request({0xE0, 0x10, 0x38, static_cast<uint8_t>(t)}, 5, static_cast<uint32_t>(t));
                instance->DoDiseqCommand(request.Get());
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    std::set<ULONG> ids;
    for (Tuner* tuner : {&first, &second}) {
        const sim::SimControlNode& node = tuner->filter.ControlNode();
        EXPECT_EQ(1, node.QueryCount(__uuidof(IBDA_DiseqCommand)));
        const std::vector<DiseqCall> calls = node.DiseqCalls();
        ASSERT_EQ(0u, calls.size() % 3);
        for (size_t i = 0; i < calls.size(); i += 3) {
            // Each request's three calls stay together and carry its own values.
            ASSERT_EQ(DiseqCall::Enable, calls[i].kind);
            ASSERT_EQ(DiseqCall::Repeats, calls[i + 1].kind);
            ASSERT_EQ(DiseqCall::Send, calls[i + 2].kind);
            EXPECT_EQ(calls[i + 1].value, calls[i + 2].bytes.at(3));
            ids.insert(calls[i + 2].value);
        }
    }
    // 150 distinct identifiers with lowest 0 and highest 149 leave no room for a gap or a
    // duplicate across the two instances.
    ASSERT_EQ(static_cast<size_t>(kThreads * kRequestsPerThread), ids.size());
    EXPECT_EQ(0u, *ids.begin());
    EXPECT_EQ(static_cast<ULONG>(kThreads * kRequestsPerThread - 1), *ids.rbegin());
}

}  // namespace
