// The MMI dialogue: the module's menus, lists and enquiries shown to the
// host, the host's choices and answers sent to the module, the menu depth,
// the saved top-level menu and the pending flag.
#include "CiWorld.h"

#include <atomic>

namespace {

using namespace citest;
using testing::ElementsAre;

constexpr size_t kTitle = 18, kItems = 1554, kItemCount = 27156;

std::vector<uint8_t> Menu(const std::string& title, std::vector<std::string> items = {"One", "Two"})
{
    std::vector<std::string> texts = {title, "sub", "bottom"};
    texts.insert(texts.end(), items.begin(), items.end());
    return sim::CiMmiMenuObject(2, 0, texts);
}

std::u16string Title(const MmiMenuRecord& r) { return Text16(&r, kTitle); }

// A host that also notes the thread each menu was shown on.
class ThreadNotingHost : public sim::SimHost {
public:
    void ShowMmiMenu(const MmiMenuRecord* menu) override
    {
        {
            std::lock_guard lock(m_threadsMutex);
            m_menuThreads.push_back(GetCurrentThreadId());
        }
        SimHost::ShowMmiMenu(menu);
    }
    std::vector<DWORD> MenuThreads() const
    {
        std::lock_guard lock(m_threadsMutex);
        return m_menuThreads;
    }

private:
    mutable std::mutex m_threadsMutex;
    std::vector<DWORD> m_menuThreads;
};

struct Dialogue : CiWorld {
    ThreadNotingHost noting;
    IBdaExtInterface* instance = nullptr;

    explicit Dialogue(bool moduleReady = true)
    {
        instance = Create(&noting);
        EXPECT_NE(nullptr, instance);
        EXPECT_TRUE(instance->CI_EnableCI(1));
        // A tag that is not zero, so that a saved menu counts as present.
        instance->SetChannel(Channel(1, 2, 1.0, 1, 1).Record(), 1);
        if (moduleReady) {
            EXPECT_TRUE(component.SendStatus(3));
        }
    }
    ~Dialogue() { Destroy(instance); }

    KelvoraBdaExtProbe Probe() const { return KelvoraBdaExtProbe(instance); }
    // The MMI calls made on the component.
    std::vector<CiCall> MmiCalls() const
    {
        std::vector<CiCall> calls;
        for (const CiCall& c : component.Calls())
            if (c.kind == CiCall::EnterMenu || c.kind == CiCall::SelectMenuItem || c.kind == CiCall::CloseMMI ||
                c.kind == CiCall::AnswerEnquiry)
                calls.push_back(c);
        return calls;
    }
};

TEST(MmiDialogue, OpeningBeforeAnyStatusSendsTheZeroStatusAndAsksForNothing)
{
    Dialogue d(false);
    EXPECT_TRUE(d.instance->CI_OpenMmi(0));
    EXPECT_TRUE(d.instance->CI_OpenMmi(0));
    const std::vector<CiStatusRecord> statuses = d.noting.Statuses();
    ASSERT_EQ(2u, statuses.size());
    EXPECT_TRUE(AllZero(statuses[0]));
    EXPECT_TRUE(d.MmiCalls().empty());
    EXPECT_FALSE(d.Probe().MmiOpen());
    EXPECT_EQ(0, d.Probe().MmiPending());
}

TEST(MmiDialogue, OpeningWithTheModuleReadyAsksForTheTopMenuOnce)
{
    Dialogue d;
    const size_t statusesBefore = d.noting.Statuses().size();
    EXPECT_TRUE(d.instance->CI_OpenMmi(0));
    ASSERT_EQ(1u, d.MmiCalls().size());
    EXPECT_EQ(CiCall::EnterMenu, d.MmiCalls()[0].kind);
    EXPECT_EQ(0, d.MmiCalls()[0].slot);
    EXPECT_EQ(0, d.Probe().MenuDepth());
    EXPECT_EQ(1, d.Probe().MmiPending());
    EXPECT_TRUE(d.Probe().MmiOpen());
    ASSERT_EQ(statusesBefore + 1, d.noting.Statuses().size());
    EXPECT_EQ(2u, U32(&d.noting.Statuses().back(), 24));

    // Open already: true at once, nothing sent, nothing asked.
    EXPECT_TRUE(d.instance->CI_OpenMmi(0));
    EXPECT_EQ(1u, d.MmiCalls().size());
    EXPECT_EQ(statusesBefore + 1, d.noting.Statuses().size());
}

// At the top level already (a "back" while the MMI was closed took the
// dialogue there): opening asks for nothing, and still opens and reports.
TEST(MmiDialogue, OpeningAtTheTopLevelAsksForNothing)
{
    Dialogue d;
    EXPECT_TRUE(d.instance->CI_MmiAnswer(0, 0, nullptr));
    ASSERT_EQ(1u, d.MmiCalls().size());
    ASSERT_EQ(0, d.Probe().MenuDepth());
    const size_t statusesBefore = d.noting.Statuses().size();
    EXPECT_TRUE(d.instance->CI_OpenMmi(0));
    EXPECT_EQ(1u, d.MmiCalls().size());
    EXPECT_TRUE(d.Probe().MmiOpen());
    EXPECT_EQ(0, d.Probe().MenuDepth());
    ASSERT_EQ(statusesBefore + 1, d.noting.Statuses().size());
    EXPECT_EQ(2u, U32(&d.noting.Statuses().back(), 24));
}

TEST(MmiDialogue, ASlotOtherThanZeroOrTheCiOffAnswerFalseAndChangeNothing)
{
    Dialogue d;
    for (int32_t slot : {1, -1}) {
        EXPECT_FALSE(d.instance->CI_OpenMmi(slot));
        EXPECT_FALSE(d.instance->CI_CloseMmi(slot));
    }
    EXPECT_TRUE(d.MmiCalls().empty());
    EXPECT_FALSE(d.Probe().MmiOpen());
    EXPECT_EQ(-1, d.Probe().MenuDepth());

    ASSERT_TRUE(d.instance->CI_EnableCI(0));
    EXPECT_FALSE(d.instance->CI_OpenMmi(0));
    EXPECT_FALSE(d.instance->CI_CloseMmi(0));
}

// The first menu is saved and kept until a type-0 message or the switch-off;
// lists are shown but never saved; records carry the last channel's tag.
TEST(MmiDialogue, TheFirstMenuIsSavedUntilTheModuleGoesOrTheCiIsSwitchedOff)
{
    Dialogue d;
    d.instance->SetChannel(Channel(1, 2, 4.5, 0x11223344, 0x66).Record(), 1);
    const KelvoraBdaExtProbe probe = d.Probe();
    ASSERT_TRUE(d.component.SendMmi(sim::CiMmiMenuObject(3, 0, {"A list", "", "", "line"})));
    EXPECT_TRUE(AllZero(probe.SavedMenu()));
    ASSERT_TRUE(d.component.SendMmi(Menu("First")));
    ASSERT_TRUE(d.component.SendMmi(Menu("Second")));
    EXPECT_EQ(u"First", Title(probe.SavedMenu()));

    const std::vector<MmiMenuRecord> shown = d.noting.Menus();
    ASSERT_EQ(3u, shown.size());
    EXPECT_EQ(0, U8(&shown[0], 17));
    EXPECT_EQ(1, U8(&shown[1], 17));
    EXPECT_EQ(u"Second", Title(shown[2]));
    for (const MmiMenuRecord& r : shown) {
        EXPECT_EQ(27160u, U32(&r, 0));
        EXPECT_EQ(4.5, F64(&r, 4));
        EXPECT_EQ(0x11223344u, U32(&r, 12));
        EXPECT_EQ(0x66, U8(&r, 16));
    }
    EXPECT_EQ(0, std::memcmp(&shown[1], &probe.SavedMenu(), 27154));

    ASSERT_TRUE(d.component.SendStatus(0));
    EXPECT_TRUE(AllZero(probe.SavedMenu()));
    ASSERT_TRUE(d.component.SendMmi(Menu("Third")));
    EXPECT_EQ(u"Third", Title(probe.SavedMenu()));

    ASSERT_TRUE(d.instance->CI_EnableCI(0));
    EXPECT_TRUE(AllZero(probe.SavedMenu()));
}

TEST(MmiDialogue, AnEnquiryIsShownWithItsParamLengthAndBlindFlag)
{
    Dialogue d;
    d.instance->SetChannel(Channel(1, 2, 8.0, 5, 6).Record(), 1);
    ASSERT_TRUE(d.component.SendMmi(sim::CiMmiEnquiryObject(0x21, true, 4)));
    ASSERT_TRUE(d.component.SendMmi(sim::CiMmiEnquiryObject(0x22, false, 8, 0x7F)));
    const std::vector<MmiEnquiryRecord> shown = d.noting.Enquiries();
    ASSERT_EQ(2u, shown.size());
    EXPECT_EQ(32u, U32(&shown[0], 0));
    EXPECT_EQ(8.0, F64(&shown[0], 4));
    EXPECT_EQ(5u, U32(&shown[0], 12));
    EXPECT_EQ(6, U8(&shown[0], 16));
    EXPECT_EQ(0x21u, U32(&shown[0], 20));
    EXPECT_EQ(4u, U32(&shown[0], 24));
    EXPECT_EQ(1, U8(&shown[0], 28));
    EXPECT_EQ(0x22u, U32(&shown[1], 20));
    EXPECT_EQ(8u, U32(&shown[1], 24));
    EXPECT_EQ(0, U8(&shown[1], 28));
    EXPECT_TRUE(d.noting.Menus().empty());
}

TEST(MmiDialogue, AnyObjectClearsThePendingFlagAndOthersShowNothing)
{
    Dialogue d;
    for (uint8_t type : {1, 4, 0, 6}) {
        SCOPED_TRACE(int(type));
        ASSERT_TRUE(d.instance->CI_MmiAnswer(0, 1, u""));
        ASSERT_EQ(1, d.Probe().MmiPending());
        ASSERT_TRUE(d.component.SendMmi({type, 0, 0, 0, 0, 0, 3, 0}));
        EXPECT_EQ(0, d.Probe().MmiPending());
    }
    EXPECT_TRUE(d.noting.Menus().empty());
    EXPECT_TRUE(d.noting.Enquiries().empty());
}

// Down two levels and back up: one step at a time, then the top menu, then
// the saved menu again, shown on the host's own thread with no component call.
TEST(MmiDialogue, BackWalksUpAsTheDepthSays)
{
    Dialogue d;
    ASSERT_TRUE(d.instance->CI_OpenMmi(0));
    ASSERT_TRUE(d.component.SendMmi(Menu("Top")));
    ASSERT_TRUE(d.instance->CI_MmiAnswer(0, 2, u""));
    ASSERT_TRUE(d.instance->CI_MmiAnswer(0, 1, nullptr));  // a null answer is a choice too
    ASSERT_EQ(2, d.Probe().MenuDepth());
    d.component.ClearCalls();

    struct Step {
        int32_t depthAfter;
        std::vector<CiCall::Kind> calls;
    };
    const Step steps[] = {
        {1, {CiCall::SelectMenuItem}},
        {0, {CiCall::EnterMenu}},
        {0, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.depthAfter);
        d.component.ClearCalls();
        const size_t menusBefore = d.noting.Menus().size();
        EXPECT_TRUE(d.instance->CI_MmiAnswer(7, 0, u""));
        EXPECT_EQ(s.depthAfter, d.Probe().MenuDepth());
        EXPECT_EQ(s.calls, Kinds(d.MmiCalls()));
        for (const CiCall& c : d.MmiCalls()) {
            EXPECT_EQ(7, c.slot);
            EXPECT_EQ(0, c.choice);
        }
        EXPECT_EQ(1, d.Probe().MmiPending());
        if (s.calls.empty()) {
            ASSERT_EQ(menusBefore + 1, d.noting.Menus().size());
            EXPECT_EQ(u"Top", Title(d.noting.Menus().back()));
            EXPECT_EQ(GetCurrentThreadId(), d.noting.MenuThreads().back());
        }
    }
    // The component's menus came on its own thread.
    EXPECT_NE(GetCurrentThreadId(), d.noting.MenuThreads().front());
}

TEST(MmiDialogue, AnItemWithNoMenuLeavesDepthZero)
{
    Dialogue d;
    ASSERT_EQ(-1, d.Probe().MenuDepth());
    EXPECT_TRUE(d.instance->CI_MmiAnswer(0, 3, u""));
    EXPECT_EQ(0, d.Probe().MenuDepth());
    ASSERT_EQ(1u, d.MmiCalls().size());
    EXPECT_EQ(CiCall::SelectMenuItem, d.MmiCalls()[0].kind);
    EXPECT_EQ(3, d.MmiCalls()[0].choice);
}

TEST(MmiDialogue, AnAnswerReachesAnswerEnquiryByteForByte)
{
    struct Case {
        std::u16string answer;
        std::vector<uint8_t> bytes;
    };
    std::u16string longAnswer(3000, u'9');
    const Case cases[] = {
        {u"1234", {'1', '2', '3', '4'}},
        {u"\u00E9\u0100x", {0xE9, '?', 'x'}},
        {longAnswer, std::vector<uint8_t>(2048, '9')},
    };
    Dialogue d;
    ASSERT_TRUE(d.instance->CI_OpenMmi(0));
    ASSERT_TRUE(d.component.SendMmi(sim::CiMmiEnquiryObject(0, false, 4)));
    for (const Case& c : cases) {
        d.component.ClearCalls();
        EXPECT_TRUE(d.instance->CI_MmiAnswer(0, 5, c.answer.c_str()));
        const std::vector<CiCall> calls = d.MmiCalls();
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(CiCall::AnswerEnquiry, calls[0].kind);
        EXPECT_EQ(c.bytes.size(), calls[0].value);
        EXPECT_EQ(c.bytes, calls[0].bytes);
        // An enquiry answer moves neither the depth nor the pending flag.
        EXPECT_EQ(0, d.Probe().MenuDepth());
        EXPECT_EQ(0, d.Probe().MmiPending());
    }
}

TEST(MmiDialogue, ACloseWhoseCloseMmiFailsAnswersFalseButHasReset)
{
    Dialogue d;
    ASSERT_TRUE(d.instance->CI_OpenMmi(0));
    ASSERT_EQ(1, d.Probe().MmiPending());
    d.component.SetResult(CiCall::CloseMMI, E_FAIL);
    EXPECT_FALSE(d.instance->CI_CloseMmi(0));
    EXPECT_EQ(-1, d.Probe().MenuDepth());
    EXPECT_EQ(0, d.Probe().MmiPending());
    EXPECT_FALSE(d.Probe().MmiOpen());
    EXPECT_EQ(0, d.MmiCalls().back().slot);
}

// A failed request answers false, but the dialogue's state moves as on
// success: the next open answers true at once.
TEST(MmiDialogue, AFailedRequestStillMovesTheState)
{
    Dialogue d;
    d.component.SetResult(CiCall::EnterMenu, E_FAIL);
    d.component.SetResult(CiCall::SelectMenuItem, E_FAIL);
    EXPECT_FALSE(d.instance->CI_OpenMmi(0));
    EXPECT_TRUE(d.Probe().MmiOpen());
    EXPECT_EQ(0, d.Probe().MenuDepth());
    EXPECT_EQ(1, d.Probe().MmiPending());
    EXPECT_TRUE(d.instance->CI_OpenMmi(0));
    EXPECT_FALSE(d.instance->CI_MmiAnswer(0, 1, u""));
    EXPECT_EQ(1, d.Probe().MenuDepth());
}

// Only a result of 0 counts as success: a positive one such as S_FALSE
// answers false like a failure, whichever call the component answers.
TEST(MmiDialogue, AComponentResultOtherThanZeroAnswersFalseAlsoWhenPositive)
{
    struct Case {
        const char* name;
        CiCall::Kind kind;
        std::function<void(Dialogue&)> setUp;
        std::function<bool(Dialogue&)> call;
    };
    const Case cases[] = {
        {"EnterMenu on opening", CiCall::EnterMenu, nullptr, [](Dialogue& d) { return d.instance->CI_OpenMmi(0); }},
        {"EnterMenu on back at depth 1", CiCall::EnterMenu,
         [](Dialogue& d) {
             ASSERT_TRUE(d.instance->CI_OpenMmi(0));
             ASSERT_TRUE(d.instance->CI_MmiAnswer(0, 1, u""));
         },
         [](Dialogue& d) { return d.instance->CI_MmiAnswer(0, 0, u""); }},
        {"SelectMenuItem on a choice", CiCall::SelectMenuItem, nullptr,
         [](Dialogue& d) { return d.instance->CI_MmiAnswer(0, 2, u""); }},
        {"SelectMenuItem on back at depth 2", CiCall::SelectMenuItem,
         [](Dialogue& d) {
             ASSERT_TRUE(d.instance->CI_OpenMmi(0));
             ASSERT_TRUE(d.instance->CI_MmiAnswer(0, 1, u""));
             ASSERT_TRUE(d.instance->CI_MmiAnswer(0, 1, u""));
         },
         [](Dialogue& d) { return d.instance->CI_MmiAnswer(0, 0, u""); }},
        {"AnswerEnquiry", CiCall::AnswerEnquiry, nullptr,
         [](Dialogue& d) { return d.instance->CI_MmiAnswer(0, 0, u"1234"); }},
        {"CloseMMI", CiCall::CloseMMI, nullptr, [](Dialogue& d) { return d.instance->CI_CloseMmi(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dialogue d;
        if (c.setUp) c.setUp(d);
        d.component.ClearCalls();
        d.component.SetResult(c.kind, S_FALSE);
        EXPECT_FALSE(c.call(d));
        EXPECT_EQ(std::vector<CiCall::Kind>{c.kind}, Kinds(d.MmiCalls()));
    }
}

// Without a menu (depth -1: never opened, closed, or the module gone), back
// asks for the top-level menu once and leaves depth 0.
TEST(MmiDialogue, BackWithNoMenuAsksForTheTopMenu)
{
    struct Case {
        const char* name;
        std::function<void(Dialogue&)> leave;  // from depth 1 to no menu
    };
    const Case cases[] = {
        {"never opened", nullptr},
        {"after CI_CloseMmi", [](Dialogue& d) { EXPECT_TRUE(d.instance->CI_CloseMmi(0)); }},
        {"after a type-0 status message", [](Dialogue& d) { ASSERT_TRUE(d.component.SendStatus(0)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dialogue d;
        if (c.leave) {
            ASSERT_TRUE(d.instance->CI_OpenMmi(0));
            ASSERT_TRUE(d.component.SendMmi(Menu("Top")));
            ASSERT_TRUE(d.instance->CI_MmiAnswer(0, 1, u""));
            ASSERT_EQ(1, d.Probe().MenuDepth());
            c.leave(d);
        }
        EXPECT_EQ(-1, d.Probe().MenuDepth());
        d.component.ClearCalls();
        EXPECT_TRUE(d.instance->CI_MmiAnswer(3, 0, u""));
        const std::vector<CiCall> calls = d.MmiCalls();
        ASSERT_EQ(std::vector<CiCall::Kind>{CiCall::EnterMenu}, Kinds(calls));
        EXPECT_EQ(3, calls[0].slot);
        EXPECT_EQ(0, d.Probe().MenuDepth());
    }
}

// With an all-zero tag no saved menu ever counts as present: every menu
// replaces it, and back at the top waits its 1,000 sleeps of 10 ms before it
// shows the latest. The one slow test of that wait.
TEST(MmiDialogue, BackAtTheTopWithAZeroTagWaitsItsFullTimeThenShowsTheLatestMenu)
{
    CiWorld w;
    IBdaExtInterface* instance = w.CreateEnabled();
    ASSERT_NE(nullptr, instance);
    ASSERT_TRUE(instance->CI_OpenMmi(0));
    ASSERT_TRUE(w.component.SendMmi(Menu("First")));
    ASSERT_TRUE(w.component.SendMmi(Menu("Latest")));
    ASSERT_EQ(0, KelvoraBdaExtProbe(instance).MenuDepth());
    w.component.ClearCalls();

    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(instance->CI_MmiAnswer(0, 0, u""));
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, 9.9);
    const std::vector<MmiMenuRecord> shown = w.host.Menus();
    ASSERT_EQ(3u, shown.size());
    EXPECT_EQ(u"Latest", Title(shown.back()));
    EXPECT_TRUE(w.component.Calls().empty());
    Destroy(instance);
}

TEST(MmiDialogue, WithoutTheMmiInterfaceEveryComponentCallCountsAsFailed)
{
    CiWorld w;
    w.component.RefuseMmiInterface();
    IBdaExtInterface* instance = w.CreateEnabled();
    ASSERT_NE(nullptr, instance);
    const KelvoraBdaExtProbe probe(instance);
    EXPECT_FALSE(instance->CI_OpenMmi(0));
    EXPECT_TRUE(probe.MmiOpen());
    EXPECT_FALSE(instance->CI_MmiAnswer(0, 1, u""));
    EXPECT_FALSE(instance->CI_MmiAnswer(0, 0, u"12"));
    EXPECT_FALSE(instance->CI_MmiAnswer(0, 0, u""));
    EXPECT_EQ(0, probe.MenuDepth());
    EXPECT_FALSE(instance->CI_CloseMmi(0));
    EXPECT_EQ(-1, probe.MenuDepth());
    EXPECT_TRUE(w.component.Calls(CiCall::EnterMenu).empty());
    Destroy(instance);
}

// The pending flag is set before the request goes out, so a reply that
// arrives during the call clears it.
TEST(MmiDialogue, AReplyDuringTheRequestClearsThePendingFlag)
{
    Dialogue d;
    d.component.SetCallHook([&](const CiCall& call) {
        if (call.kind == CiCall::EnterMenu || call.kind == CiCall::SelectMenuItem) d.component.SendMmi(Menu("Reply"));
    });
    EXPECT_TRUE(d.instance->CI_OpenMmi(0));
    EXPECT_EQ(0, d.Probe().MmiPending());
    EXPECT_TRUE(d.instance->CI_MmiAnswer(0, 1, u""));
    EXPECT_EQ(0, d.Probe().MmiPending());
    d.component.SetCallHook(nullptr);
    EXPECT_EQ(2u, d.noting.Menus().size());
}

// A host that checks every menu it is shown: each object of the stress run
// carries one generation letter in every text and that many items.
class CheckingHost : public sim::SimHost {
public:
    void ShowMmiMenu(const MmiMenuRecord* menu) override
    {
        ++shown;
        const char16_t letter = Text16(menu, kTitle)[0];
        const int32_t items = I32(menu, kItemCount);
        bool whole = items == letter - u'a' + 3;
        for (int32_t k = 0; whole && k < items; ++k) whole = Text16(menu, kItems + 512 * k) == std::u16string(100, letter);
        if (!whole) ++torn;
    }
    void ShowMmiEnquiry(const MmiEnquiryRecord*) override {}
    void OnCiStatus(const CiStatusRecord* status) override
    {
        const std::u16string text = Text16(status, 28);
        if (!text.empty() && text != u"CI module initialization OK.") ++torn;
    }
    std::atomic<int> shown{0};
    std::atomic<int> torn{0};
};

std::vector<uint8_t> Generation(int g)
{
    const char letter = static_cast<char>('a' + g % 20);
    std::vector<std::string> texts(3, std::string(100, letter));
    for (int k = 0; k < g % 20 + 3; ++k) texts.push_back(std::string(100, letter));
    return sim::CiMmiMenuObject(2, 0, texts);
}

TEST(MmiDialogue, ObjectsFromTheComponentsThreadNeverReachTheHostTorn)
{
    CiWorld w;
    CheckingHost checking;
    IBdaExtInterface* instance = w.Create(&checking);
    ASSERT_NE(nullptr, instance);
    ASSERT_TRUE(instance->CI_EnableCI(1));
    instance->SetChannel(Channel(1, 2, 1.0, 1, 1).Record(), 1);
    ASSERT_TRUE(w.component.SendStatus(3));
    ASSERT_TRUE(w.component.SendMmi(Generation(0)));

    std::atomic<bool> stop{false};
    std::thread component([&] {
        for (int g = 1; !stop; ++g) {
            // A type-0 message drops the saved menu, so the next one is saved again.
            w.component.PostStatus(sim::CiStatusMessage(g % 2 ? 0 : 3));
            w.component.PostMmi(Generation(g));
            w.component.WaitUntilIdle();
        }
    });
    // The host keeps going back at the top level, showing the saved menu,
    // and opening and closing the MMI.
    for (int i = 0; i < 400; ++i) {
        instance->CI_MmiAnswer(0, 0, u"");
        if (i % 10 == 0) {
            instance->CI_CloseMmi(0);
            instance->CI_OpenMmi(0);
            instance->CI_MmiAnswer(0, 0, u"");
            instance->CI_MmiAnswer(0, 0, u"");
        }
    }
    stop = true;
    component.join();
    EXPECT_GT(checking.shown.load(), 400);
    EXPECT_EQ(0, checking.torn.load());
    Destroy(instance);
}

}  // namespace
