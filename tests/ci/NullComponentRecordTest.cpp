// The CI component hands over no record: its two callbacks refuse the call
// with E_POINTER and change nothing, with the CI on or off.
#include "CiWorld.h"

namespace {

using namespace citest;

struct Seen {
    std::vector<uint8_t> status;
    LONG pending;
    int32_t depth;
    bool open;
    size_t statuses, menus, enquiries, traces;

    bool operator==(const Seen&) const = default;
};

Seen Look(CiWorld& w, IBdaExtInterface* instance)
{
    const KelvoraBdaExtProbe probe(instance);
    const auto* status = reinterpret_cast<const uint8_t*>(&probe.Status());
    return {std::vector<uint8_t>(status, status + 540), probe.MmiPending(), probe.MenuDepth(), probe.MmiOpen(),
            w.host.Statuses().size(), w.host.Menus().size(), w.host.Enquiries().size(), w.ini.Texts().size()};
}

TEST(NullComponentRecord, BothCallbacksAnswerEPointerAndChangeNothing)
{
    for (const bool ciOn : {true, false}) {
        SCOPED_TRACE(ciOn ? "CI on, MMI open and a request pending" : "CI off");
        CiWorld w;
        DebugOutputCapture debug;
        IBdaExtInterface* instance = ciOn ? w.CreateEnabled() : w.Create();
        ASSERT_NE(nullptr, instance);
        if (ciOn) {
            ASSERT_TRUE(instance->CI_OpenMmi(0));
            ASSERT_EQ(1, KelvoraBdaExtProbe(instance).MmiPending());
        }
        const Seen before = Look(w, instance);
        const size_t debugBefore = debug.Texts().size();

        ICIMsgCallBack* status = static_cast<CKelvoraBdaExt*>(instance);
        ICIMMICallBack* mmi = static_cast<CKelvoraBdaExt*>(instance);
        EXPECT_EQ(static_cast<HRESULT>(0x80004003), status->UpdateCIStatus(nullptr));
        EXPECT_EQ(static_cast<HRESULT>(0x80004003), mmi->UpdateMMI(nullptr));

        EXPECT_TRUE(before == Look(w, instance));
        EXPECT_EQ(debugBefore, debug.Texts().size());
        // The instance goes on: a real record is taken as before.
        if (ciOn) {
            ASSERT_TRUE(w.component.SendStatus(sim::CiStatusMessage(1, 0x21)));
            EXPECT_EQ(before.statuses + 1, w.host.Statuses().size());
        }
        Destroy(instance);
    }
}

}  // namespace
