// An instance created without a host callback object: what would go to the
// host (menus, lists, enquiries, the saved menu shown again) is dropped on
// whichever thread it comes, and the dialogue with the module goes on.
#include "CiWorld.h"

namespace {

using namespace citest;
using testing::ElementsAre;

TEST(WithoutHost, TheModulesScreensAreDroppedAndTheDialogueGoesOn)
{
    CiWorld w;
    IBdaExtInterface* instance = w.Create(nullptr);
    ASSERT_NE(nullptr, instance);
    ASSERT_TRUE(instance->CI_EnableCI(1));
    // A tag that is not zero, so that the saved menu counts as present.
    instance->SetChannel(Channel(1, 2, 1.0, 1, 1).Record(), 1);
    ASSERT_TRUE(w.component.SendStatus(3));
    EXPECT_TRUE(instance->CI_OpenMmi(0));

    // On the component's thread.
    HRESULT menu = E_FAIL, list = E_FAIL, enquiry = E_FAIL;
    ASSERT_TRUE(w.component.SendMmi(sim::CiMmiMenuObject(2, 0, {"Main menu", "sub", "bottom", "One", "Two"}), &menu));
    EXPECT_TRUE(instance->CI_MmiAnswer(0, 1, nullptr));
    ASSERT_TRUE(w.component.SendMmi(sim::CiMmiMenuObject(3, 0, {"List", "sub", "bottom", "Line"}), &list));
    ASSERT_TRUE(w.component.SendMmi(sim::CiMmiEnquiryObject(0, true, 4), &enquiry));
    EXPECT_EQ(S_OK, menu);
    EXPECT_EQ(S_OK, list);
    EXPECT_EQ(S_OK, enquiry);
    EXPECT_EQ(u"Main menu", Text16(&KelvoraBdaExtProbe(instance).SavedMenu(), 18));

    // Back to the top level, then once more: the saved menu would be shown
    // on the host's thread.
    EXPECT_TRUE(instance->CI_MmiAnswer(0, 0, nullptr));
    EXPECT_TRUE(instance->CI_MmiAnswer(0, 0, nullptr));
    EXPECT_EQ(0, KelvoraBdaExtProbe(instance).MenuDepth());
    const std::vector<CiCall> calls = w.component.Calls();
    std::vector<CiCall::Kind> mmi;
    for (const CiCall& c : calls)
        if (c.kind == CiCall::EnterMenu || c.kind == CiCall::SelectMenuItem) mmi.push_back(c.kind);
    EXPECT_THAT(mmi, ElementsAre(CiCall::EnterMenu, CiCall::SelectMenuItem, CiCall::EnterMenu));

    Destroy(instance);
    EXPECT_TRUE(Released(w.component));
}

}  // namespace
