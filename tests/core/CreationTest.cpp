/*
 * Drives the DLL's create and destroy calls against a simulated tuner, graph and host, and checks
 * which COM references outlive them. The parameterised cases spoil one precondition each, expect
 * null from the creation and then demand that tuner, control node and graph are all back at zero.
 * The plain tests follow a good instance from creation to destruction and pass null to the destroy
 * call.
 */
#include <gtest/gtest.h>

#include <functional>

#include "support/DllAttachment.h"

namespace {

struct Attachment : testsupport::DllAttachment {
    void ExpectNoReferencesHeld()
    {
        // Checked in both directions: a count above zero is a leak, and OverReleases catches a
        // reference given back more often than it was taken.
        EXPECT_EQ(0, tuner.RefCount());
        EXPECT_EQ(0, tuner.ControlNode().RefCount());
        EXPECT_EQ(0, graph.RefCount());
        EXPECT_EQ(0, tuner.OverReleases());
        EXPECT_EQ(0, tuner.ControlNode().OverReleases());
        EXPECT_EQ(0, graph.OverReleases());
    }
};

struct FailedCreation {
    const char* name;
    bool nullGraph = false;
    bool nullTuner = false;
    std::function<void(sim::SimTunerFilter&)> arrange;
};

void PrintTo(const FailedCreation& c, std::ostream* os) { *os << c.name; }

class CreationFails : public testing::TestWithParam<FailedCreation> {};

TEST_P(CreationFails, ReturnsNullAndHoldsNothing)
{
    Attachment a;
    // Most cases leave arrange empty or set it as needed; calling an empty std::function would
    // throw std::bad_function_call.
    if (GetParam().arrange) GetParam().arrange(a.tuner);
    testsupport::CreateParams params(&a.host, GetParam().nullGraph ? nullptr : &a.graph,
                                     GetParam().nullTuner ? nullptr : &a.tuner);
    EXPECT_EQ(nullptr, a.dll.Create(params.Get()));
    a.ExpectNoReferencesHeld();
}

// The case names become part of the test names, so each must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Tuners, CreationFails,
    testing::Values(
        FailedCreation{"NullGraph", true, false, {}},
        FailedCreation{"NullTunerFilter", false, true, {}},
        FailedCreation{"NoTopology", false, false, [](sim::SimTunerFilter& t) { t.Refuse(__uuidof(IBDA_Topology)); }},
        FailedCreation{"ControlNodeFails", false, false, [](sim::SimTunerFilter& t) { t.FailGetControlNode(); }},
        FailedCreation{"ControlNodeFailsButHandsOutANode", false, false,
                       [](sim::SimTunerFilter& t) { t.FailGetControlNode(E_FAIL, true); }},
        FailedCreation{"ControlNodeSucceedsWithoutANode", false, false,
                       [](sim::SimTunerFilter& t) { t.AnswerWithoutNode(); }},
        FailedCreation{"NoFrequencyFilter", false, false,
                       [](sim::SimTunerFilter& t) { t.ControlNode().Refuse(__uuidof(IBDA_FrequencyFilter)); }}),
    [](const testing::TestParamInfo<FailedCreation>& info) { return info.param.name; });

TEST(Creation, HoldsOnlyTheFrequencyFilterUntilDestroyed)
{
    Attachment a;
    testsupport::CreateParams params(&a.host, &a.graph, &a.tuner);
    IBdaExtInterface* instance = a.dll.Create(params.Get());
    ASSERT_NE(nullptr, instance);

    // Fatal on purpose, as the next lines index element 0.
    ASSERT_EQ(1u, a.tuner.ControlNodeRequests().size());
    EXPECT_EQ(0u, a.tuner.ControlNodeRequests()[0].inputPin);
    EXPECT_EQ(1u, a.tuner.ControlNodeRequests()[0].outputPin);
    EXPECT_EQ(0u, a.tuner.ControlNodeRequests()[0].nodeType);
    // The instance is alive here, yet its only lasting reference is the one on the control node.
    EXPECT_EQ(0, a.tuner.RefCount());
    EXPECT_EQ(1, a.tuner.ControlNode().RefCount());
    EXPECT_EQ(0, a.graph.RefCount());

    a.dll.Destroy(instance);
    a.ExpectNoReferencesHeld();
}

TEST(Creation, DestroyingNullDoesNothing)
{
    testsupport::PluginDll dll;
    dll.Destroy(nullptr);
}

}  // namespace
