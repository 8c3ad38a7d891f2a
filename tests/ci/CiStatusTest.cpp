// The module's status: the record the host is handed for each message, and
// what the component is told when the module is ready.
#include "CiWorld.h"

namespace {

using namespace citest;
using testing::ElementsAre;

// The text a type 3 message leaves in the record. The types sent after it, 0, 4 and 1, are
// expected to leave it standing.
const std::u16string kReady = u"CI module initialization OK.";

// The record's fields copied out by byte offset, so the checks hold the layout itself and not the
// member names of CiStatusRecord. The tag is not among them and is read separately.
struct Shown {
    uint32_t cbSize;
    uint32_t param;
    uint32_t state;
    std::u16string text;
};

// Text16 stops at the NUL or after 256 units, so the read ends at 28 + 2 * 256 = 540 at the
// latest, which is the cbSize expected below.
Shown Read(const CiStatusRecord& r)
{
    return {U32(&r, 0), U32(&r, 20), U32(&r, 24), Text16(&r, 28)};
}

TEST(CiStatus, EachMessageTypeUpdatesTheRecordTheHostIsHanded)
{
    CiWorld w;
    // The module-ready message is held back: it would put a record in the host's list before the
    // first step and set the text early.
    IBdaExtInterface* instance = w.CreateEnabled(false);
    ASSERT_NE(nullptr, instance);

    struct Step {
        std::vector<uint8_t> msg;
        bool shown;
        uint32_t state;
        std::u16string text;
    };
    // The steps build on one another in a single instance, so their order matters: the last row
    // expects kReady only because the third row wrote it. In a row with shown false, state and
    // text are not compared.
    const Step steps[] = {
        {sim::CiStatusMessage(1, 0x11), true, 1, u""},
        {sim::CiStatusMessage(2, 0x22, "Kelvora CAM"), false, 0, u""},
        {sim::CiStatusMessage(3, 0x33), true, 2, kReady},
        {sim::CiStatusMessage(0, 0x44), true, 0, kReady},  // the text stays
        {sim::CiStatusMessage(4, 0x55), true, 0, kReady},  // param only
        {sim::CiStatusMessage(1, 0xFF), true, 1, kReady},
    };
    // How many records the host should hold so far. It goes 1, 1, 2, 3, 4, 5 over the six steps,
    // as the type 2 message adds none.
    size_t shown = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "type " << int(s.msg[0]));
        HRESULT hr = E_FAIL;
        ASSERT_TRUE(w.component.SendStatus(s.msg, &hr));
        EXPECT_EQ(S_OK, hr);
        const std::vector<CiStatusRecord> statuses = w.host.Statuses();
        if (!s.shown) {
            EXPECT_EQ(shown, statuses.size());
            continue;
        }
        ASSERT_EQ(++shown, statuses.size());
        const Shown r = Read(statuses.back());
        EXPECT_EQ(540u, r.cbSize);
        // The parameter is a byte widened without sign: 0xFF in the last step must read as 255,
        // not as 0xFFFFFFFF.
        EXPECT_EQ(s.msg[1], r.param);
        EXPECT_EQ(s.state, r.state);
        EXPECT_EQ(s.text, r.text);
        // No channel set yet: the tag is zero.
        EXPECT_EQ(0.0, F64(&statuses.back(), 4));
        EXPECT_EQ(0u, U32(&statuses.back(), 12));
        EXPECT_EQ(0, U8(&statuses.back(), 16));
    }
    // The name message changed the head all the same.
    Destroy(instance);
}

TEST(CiStatus, TheTagComesFromTheLastChannelRecord)
{
    CiWorld w;
    IBdaExtInterface* instance = w.CreateEnabled(false);
    ASSERT_NE(nullptr, instance);
    instance->SetChannel(Channel(1, 0x100, 1.5, 11, 1).Record(), 1);
    // Every tag value differs from the first channel's, so a tag kept from there would show. Both
    // doubles are exact in binary, which lets them be compared with EXPECT_EQ.
    instance->SetChannel(Channel(2, 0x200, -7.25, 0xDEADBEEF, 0xAB).Record(), 1);
    ASSERT_TRUE(w.component.SendStatus(1));
    const CiStatusRecord r = w.host.Statuses().back();
    EXPECT_EQ(-7.25, F64(&r, 4));
    EXPECT_EQ(0xDEADBEEFu, U32(&r, 12));
    EXPECT_EQ(0xAB, U8(&r, 16));
    // The three bytes after the tag's byte must be zero; the OR is zero only if each of them is.
    EXPECT_EQ(0, U8(&r, 17) | U8(&r, 18) | U8(&r, 19));
    Destroy(instance);
}

TEST(CiStatus, WithoutTheComponentTheMessageIsRefusedAndTheHostNotTold)
{
    CiWorld w;
    DebugOutputCapture debug;
    IBdaExtInterface* instance = w.Create();
    ASSERT_NE(nullptr, instance);
    // The CI was not switched on, so no component exists to send the message and the test calls
    // the callback itself. The cast goes through the class because the callback is another base
    // with its own address.
    ICIMsgCallBack* callback = static_cast<CKelvoraBdaExt*>(instance);
    const std::vector<uint8_t> msg = sim::CiStatusMessage(3, 0x42);
    // 0x80004003 is E_POINTER.
    EXPECT_EQ(static_cast<HRESULT>(0x80004003), callback->UpdateCIStatus(reinterpret_cast<const CIStatusMsg*>(msg.data())));
    EXPECT_TRUE(w.host.Statuses().empty());
    EXPECT_THAT(debug.Texts(), testing::Contains("UpdateCIStatus(): error: m_pCIAPI is NULL"));
    // The head is updated all the same; the module-ready steps are not taken.
    const KelvoraBdaExtProbe probe(instance);
    EXPECT_EQ(540u, U32(&probe.Status(), 0));
    EXPECT_EQ(0x42u, U32(&probe.Status(), 20));
    EXPECT_EQ(0u, U32(&probe.Status(), 24));
    EXPECT_FALSE(probe.HasWatchdogHandle());
    Destroy(instance);
}

TEST(CiStatus, SwitchingOnTellsTheDebugger)
{
    CiWorld w;
    DebugOutputCapture debug;
    IBdaExtInterface* instance = w.Create();
    ASSERT_NE(nullptr, instance);
    EXPECT_TRUE(instance->CI_EnableCI(1));
    EXPECT_THAT(debug.Texts(), testing::Contains("Create IID_ICIAPI succeeded!"));
    Destroy(instance);
}

TEST(CiStatus, WithoutAHostObjectNothingIsShown)
{
    CiWorld w;
    IBdaExtInterface* instance = w.Create(nullptr);
    ASSERT_NE(nullptr, instance);
    EXPECT_TRUE(instance->CI_EnableCI(1));
    // The four types that reach a host when there is one, as the first test shows. S_OK must come
    // back without it too.
    for (uint8_t type : {1, 3, 0, 4}) {
        HRESULT hr = E_FAIL;
        EXPECT_TRUE(w.component.SendStatus(sim::CiStatusMessage(type), &hr));
        EXPECT_EQ(S_OK, hr);
    }
    EXPECT_TRUE(instance->CI_OpenMmi(0));
    Destroy(instance);
    EXPECT_TRUE(w.host.Statuses().empty());
}

TEST(CiStatus, ModuleReadyRegistersTheMmiCallbackEachTimeAndStartsOneWatchdog)
{
    CiWorld w;
    IBdaExtInterface* instance = w.CreateEnabled(false);
    ASSERT_NE(nullptr, instance);
    const KelvoraBdaExtProbe probe(instance);
    EXPECT_FALSE(probe.HasWatchdogHandle());
    EXPECT_EQ(0, probe.WatchdogRun());
    EXPECT_EQ(1, probe.WatchdogStopped());

    ASSERT_TRUE(w.component.SendStatus(3));
    // The handle is kept to compare after the second message: if it is unchanged, no other thread
    // has taken the first one's place.
    const HANDLE first = probe.WatchdogHandle();
    EXPECT_NE(nullptr, first);
    EXPECT_EQ(1, probe.WatchdogRun());
    EXPECT_EQ(0, probe.WatchdogStopped());
    ASSERT_TRUE(w.component.SendStatus(3));
    EXPECT_EQ(first, probe.WatchdogHandle());

    const std::vector<CiCall> registrations = w.component.Calls(CiCall::RegisterMMICallBack);
    ASSERT_EQ(2u, registrations.size());
    for (const CiCall& c : registrations) EXPECT_EQ(probe.MmiCallBack(), c.pointer);
    Destroy(instance);
}

}  // namespace
