// The host is built with Microsoft's compiler and calls the instance through
// its virtual table: the object pointer first, a bool argument of which only
// the low byte is defined, a bool result read from the low byte alone, and
// slot 17 as the scalar deleting destructor. Most tests here call the slots
// from code that Microsoft's ABI compiled (core/MsvcHost.cpp), through the
// host's own declaration of the interface; the first calls them by index,
// with the upper bits of every argument register dirty, as Microsoft's
// compiler may leave them.
#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>

#include <array>
#include <cstring>
#include <vector>

#include "core/MsvcHost.h"
#include "remote/RemoteWorld.h"
#include "support/DllAttachment.h"
#include "support/GuardedBuffer.h"

namespace {

constexpr uint64_t kDirty = 0xA5A5A5A5A5A5A500ull;  // low byte 0, the rest set
// The flag with which an MSVC host's delete calls the scalar deleting
// destructor: destroy, then free the memory.
constexpr uint64_t kDeleteMemory = 1;

class RawInstance {
public:
    explicit RawInstance(void* object) : m_object(object), m_table(*static_cast<void***>(object)) {}

    template <class... Args>
    uint8_t CallBool(int slot, Args... args)
    {
        using Fn = uint64_t (*)(void*, Args...);
        return static_cast<uint8_t>(reinterpret_cast<Fn>(m_table[slot])(m_object, args...));
    }
    template <class... Args>
    void CallVoid(int slot, Args... args)
    {
        using Fn = void (*)(void*, Args...);
        reinterpret_cast<Fn>(m_table[slot])(m_object, args...);
    }
    void* DeletingDestructor(uint64_t flags)
    {
        using Fn = void* (*)(void*, uint64_t);
        return reinterpret_cast<Fn>(m_table[17])(m_object, flags);
    }

private:
    void* m_object;
    void** m_table;
};

class BinaryLayout : public testing::Test, protected testsupport::DllAttachment {
protected:
    IBdaExtInterface* CreateInstance()
    {
        IBdaExtInterface* instance = dll.Create(params.Get());
        EXPECT_NE(nullptr, instance);
        return instance;
    }

    testsupport::CreateParams params{&host, &graph, &tuner};
};

TEST_F(BinaryLayout, FixedSlotsAnswerAsAnMsvcHostReadsThem)
{
    IBdaExtInterface* instance = CreateInstance();
    ASSERT_NE(nullptr, instance);
    RawInstance raw(instance);

    testsupport::GuardedBuffer info(sizeof(BdaExtOfflineInfo));
    EXPECT_EQ(1, raw.CallBool(0, info.Data()));
    BdaExtOfflineInfo expected;
    ASSERT_TRUE(dll.GetOfflineInfo(nullptr, &expected));
    EXPECT_EQ(0, std::memcmp(info.Data(), &expected, sizeof(expected)));

    raw.CallVoid(1, kDirty | 1, kDirty, kDirty);
    raw.CallVoid(2, kDirty | 1, kDirty, kDirty);
    for (int slot : {4, 13, 14, 15, 16}) EXPECT_EQ(0, raw.CallBool(slot, kDirty | 1, kDirty | 1)) << "slot " << slot;

    EXPECT_EQ(1, raw.CallBool(6, uint64_t{1}));
    EXPECT_EQ(1, raw.CallBool(6, kDirty | 0x01));
    EXPECT_EQ(1, raw.CallBool(6, kDirty | 0xFF));
    EXPECT_EQ(0, raw.CallBool(6, uint64_t{0}));
    EXPECT_EQ(0, raw.CallBool(6, kDirty));

    EXPECT_EQ(0, raw.CallBool(8));

    // The reserved calls changed nothing that slot 0 reports.
    std::array<uint8_t, sizeof(BdaExtOfflineInfo)> again{};
    EXPECT_EQ(1, raw.CallBool(0, again.data()));
    EXPECT_EQ(0, std::memcmp(again.data(), &expected, sizeof(expected)));

    EXPECT_EQ(static_cast<void*>(instance), raw.DeletingDestructor(kDirty | kDeleteMemory));
    EXPECT_EQ(0, tuner.ControlNode().RefCount());
    EXPECT_EQ(0, tuner.ControlNode().OverReleases());
}

TEST_F(BinaryLayout, TheIniPathIsReadUpToItsNulAndNoFurther)
{
    // The record ends at an inaccessible page right behind the path's NUL.
    testsupport::CreateParams withPath(&host, &graph, &tuner, L"C:\\Host\\host.ini");
    IBdaExtInterface* instance = dll.Create(withPath.Get());
    ASSERT_NE(nullptr, instance);
    dll.Destroy(instance);
}

// A channel change asks the host's object for a section filter on the PMT
// PID, with both 16-bit values whole, and the channel's PMT section stops the
// filter whose handle the host answered; the CI need not be on for that.
TEST_F(BinaryLayout, TheSectionFilterOfAChannelGoesThroughTheMsvcHostObject)
{
    MsvcHost_ResetCallbacks(0x7FFF0000);
    testsupport::CreateParams msvcParams(static_cast<IBdaExtHost*>(MsvcHost_Callbacks()), &graph, &tuner);
    void* instance = MsvcHost_CreateInstance(reinterpret_cast<void*>(dll.Create), msvcParams.Get());
    ASSERT_NE(nullptr, instance);

    testsupport::GuardedBuffer channel(1926);
    const uint16_t serviceId = 0xBEEF, pmtPid = 0x1FFE;
    std::memcpy(channel.Data() + 4, &serviceId, 2);
    std::memcpy(channel.Data() + 344, &pmtPid, 2);
    MsvcHost_SetChannel(instance, channel.Data(), 1);

    MsvcHostCalls seen{};
    MsvcHost_CallbacksSeen(&seen);
    EXPECT_EQ(1, seen.count[1]);
    EXPECT_EQ(0x1FFE, seen.lastPid);
    EXPECT_EQ(0xBEEF, seen.lastProgramNumber);
    EXPECT_EQ(0, seen.count[2]);

    const uint8_t section[8] = {0x02, 0xB0, 0x05, 0xBE, 0xEF, 0xC1, 0x00, 0x00};
    MsvcHost_OnSectionData(instance, section, sizeof(section));
    MsvcHost_CallbacksSeen(&seen);
    EXPECT_EQ(1, seen.count[2]);
    EXPECT_EQ(0x7FFF0000, seen.lastStoppedHandle);

    MsvcHost_Delete(instance);
    MsvcHost_CallbacksSeen(&seen);
    EXPECT_EQ(1, seen.count[1]);
    EXPECT_EQ(1, seen.count[2]);  // the filter was stopped already
}

// On the model with the remote control, the poll thread hands the host's
// callback object each key's command with the module handle of the DLL.
TEST(MsvcHostCallbacks, AKeyReachesTheHostObjectFromThePollThread)
{
    MsvcHost_ResetCallbacks(0);
    remotetest::RemoteAttachment z889;
    z889.Receiver().QueuePress(0x04FB, 0x06, 1);
    testsupport::PluginDll dll;
    testsupport::CreateParams params(static_cast<IBdaExtHost*>(MsvcHost_Callbacks()), &z889.graph, &z889.tuner,
                                     z889.ini.IniPath());
    void* instance = MsvcHost_CreateInstance(reinterpret_cast<void*>(dll.Create), params.Get());
    ASSERT_NE(nullptr, instance);

    MsvcHostCalls seen{};
    EXPECT_TRUE(remotetest::WaitFor([&] {
        MsvcHost_CallbacksSeen(&seen);
        return seen.count[0] > 0;
    }));
    MsvcHost_Delete(instance);

    MsvcHost_CallbacksSeen(&seen);
    EXPECT_EQ(1, seen.count[0]);
    EXPECT_STREQ("Mute", seen.lastCommand);
    EXPECT_EQ(static_cast<void*>(dll.Module()), seen.lastModule);
    for (int slot = 1; slot < 6; ++slot) EXPECT_EQ(0, seen.count[slot]) << "host slot " << slot;
    z889.ExpectEverythingReleased();
}

// Read from the process by the memory tests further down.
SIZE_T PrivateBytes();

// The capability record, as the host reads it.
constexpr std::array<uint8_t, 33> kOfflineInfo = {
    0x21, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF,
    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

// A DiSEqC request as the host lays it out, ending right behind its last field.
class HostDiseqcRequest {
public:
    HostDiseqcRequest(const std::vector<uint8_t>& bytes, int32_t type)
    {
        uint8_t* r = m_buffer.Data();
        std::memset(r, 0xEE, 76);
        std::memcpy(r + 4, bytes.data(), bytes.size());
        Put32(16, static_cast<uint32_t>(bytes.size()));
        Put32(20, static_cast<uint32_t>(type));
        Put32(64, 0);           // repeats
        Put32(68, 15);          // delay
        Put32(72, 0x12345678);  // range
    }
    void* Get() { return m_buffer.Data(); }
    uint32_t Range()
    {
        uint32_t value;
        std::memcpy(&value, m_buffer.Data() + 72, 4);
        return value;
    }

private:
    void Put32(size_t offset, uint32_t value) { std::memcpy(m_buffer.Data() + offset, &value, 4); }
    testsupport::GuardedBuffer m_buffer{76};
};

TEST_F(BinaryLayout, AnMsvcHostCallsEverySlotAndItsCallbackObjectIsLeftAloneWhileTheCiIsOff)
{
    MsvcHost_ResetCallbacks(0);
    testsupport::CreateParams msvcParams(static_cast<IBdaExtHost*>(MsvcHost_Callbacks()), &graph, &tuner);

    testsupport::GuardedBuffer offline(33);
    EXPECT_TRUE(MsvcHost_GetOfflineInfo(reinterpret_cast<void*>(dll.GetOfflineInfo), nullptr, offline.Data()));
    EXPECT_EQ(0, std::memcmp(offline.Data(), kOfflineInfo.data(), kOfflineInfo.size()));

    void* instance = MsvcHost_CreateInstance(reinterpret_cast<void*>(dll.Create), msvcParams.Get());
    ASSERT_NE(nullptr, instance);

    testsupport::GuardedBuffer info(33);
    EXPECT_TRUE(MsvcHost_GetInfo(instance, info.Data()));
    EXPECT_EQ(0, std::memcmp(info.Data(), kOfflineInfo.data(), kOfflineInfo.size()));

    MsvcHost_ReservedCall1(instance);
    MsvcHost_ReservedCall2(instance);
    EXPECT_FALSE(MsvcHost_ReservedQuery4(instance));
    EXPECT_FALSE(MsvcHost_ReservedQuery13(instance));
    EXPECT_FALSE(MsvcHost_ReservedQuery14(instance));
    EXPECT_FALSE(MsvcHost_ReservedQuery15(instance));
    EXPECT_FALSE(MsvcHost_ReservedQuery16(instance));
    EXPECT_TRUE(MsvcHost_ReservedSwitch6(instance, true));
    EXPECT_FALSE(MsvcHost_ReservedSwitch6(instance, false));

    HostDiseqcRequest request({0xE0, 0x10, 0x38, 0xF0}, 5);
    EXPECT_TRUE(MsvcHost_DoDiseqCommand(instance, request.Get()));
    EXPECT_EQ(0xE01038F0u, request.Range());
    const std::vector<sim::DiseqCall> calls = tuner.ControlNode().DiseqCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(sim::DiseqCall::Send, calls.back().kind);
    EXPECT_EQ((std::vector<uint8_t>{0xE0, 0x10, 0x38, 0xF0}), calls.back().bytes);

    // The CI is off: no MMI to open or close, and nothing for the host.
    EXPECT_FALSE(MsvcHost_CI_IsEnabled(instance));
    EXPECT_FALSE(MsvcHost_CI_OpenMmi(instance, 0));
    EXPECT_FALSE(MsvcHost_CI_CloseMmi(instance, 0));
    EXPECT_TRUE(MsvcHost_CI_EnableCI(instance, false));
    EXPECT_FALSE(MsvcHost_CI_IsEnabled(instance));
    MsvcHost_CI_MmiAnswer(instance, 0, 1, u"");

    testsupport::GuardedBuffer channel(1926);
    MsvcHost_SetChannel(instance, channel.Data(), 0);  // a count of 0 changes nothing
    const uint8_t section[8] = {0x02, 0xB0, 0x05, 0x12, 0x34, 0xC1, 0x00, 0x00};
    MsvcHost_OnSectionData(instance, section, sizeof(section));  // another program

    MsvcHostCalls seen{};
    MsvcHost_CallbacksSeen(&seen);
    for (int slot = 0; slot < 6; ++slot) EXPECT_EQ(0, seen.count[slot]) << "host slot " << slot;

    MsvcHost_Delete(instance);
    EXPECT_EQ(0, tuner.ControlNode().RefCount());
    EXPECT_EQ(0, tuner.ControlNode().OverReleases());
}

TEST_F(BinaryLayout, CreateAndDestroyFromMsvcCodeDoesNotGrowTheProcess)
{
    // Every other instance goes by the host's `delete`, the rest by the
    // destroy export; both end in slot 17 with the memory freed.
    int cycles = 0;
    auto cycle = [&] {
        void* instance = MsvcHost_CreateInstance(reinterpret_cast<void*>(dll.Create), params.Get());
        ASSERT_NE(nullptr, instance);
        if (++cycles % 2 == 0)
            MsvcHost_Delete(instance);
        else
            MsvcHost_DestroyInstance(reinterpret_cast<void*>(dll.Destroy), instance);
    };
    for (int i = 0; i < 100; ++i) cycle();  // let the heap settle
    const SIZE_T before = PrivateBytes();
    for (int i = 0; i < 2000; ++i) cycle();
    const SIZE_T after = PrivateBytes();

    // An instance is about 30 kB: 1,000 lost ones would be some 30 MB.
    EXPECT_LT(after, before + 512 * 1024) << "before " << before << ", after " << after;
    EXPECT_EQ(0, tuner.ControlNode().RefCount());
    EXPECT_EQ(0, tuner.ControlNode().OverReleases());
}

// The process's private committed memory. Windows reports it as both
// PrivateUsage and PagefileUsage; Wine fills in only the latter.
SIZE_T PrivateBytes()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
    return counters.PagefileUsage;
}

// Creations that succeed, destroyed by the host through slot 17, and
// creations that fail on a control node without the frequency filter, which
// the plug-in must destroy itself before it answers null.
struct Cycle {
    const char* name;
    bool frequencyFilter;
};

void PrintTo(const Cycle& c, std::ostream* os) { *os << c.name; }

class CreationCycles : public BinaryLayout, public testing::WithParamInterface<Cycle> {};

TEST_P(CreationCycles, DoNotGrowTheProcess)
{
    const bool succeeds = GetParam().frequencyFilter;
    if (!succeeds) tuner.ControlNode().Refuse(__uuidof(IBDA_FrequencyFilter));
    auto cycle = [&] {
        IBdaExtInterface* instance = dll.Create(params.Get());
        if (!succeeds) {
            ASSERT_EQ(nullptr, instance);
            return;
        }
        ASSERT_NE(nullptr, instance);
        RawInstance(instance).DeletingDestructor(kDeleteMemory);
    };
    for (int i = 0; i < 100; ++i) cycle();  // let the heap settle
    const SIZE_T before = PrivateBytes();
    for (int i = 0; i < 2000; ++i) cycle();
    const SIZE_T after = PrivateBytes();

    // An instance is about 30 kB: 2,000 lost ones would be some 60 MB.
    EXPECT_LT(after, before + 512 * 1024) << "before " << before << ", after " << after;
    for (const sim::RefCounted* o :
         std::initializer_list<const sim::RefCounted*>{&tuner, &tuner.ControlNode(), &graph}) {
        EXPECT_EQ(0, o->RefCount());
        EXPECT_EQ(0, o->OverReleases());
    }
}

INSTANTIATE_TEST_SUITE_P(Creations, CreationCycles,
                         testing::Values(Cycle{"Succeeding", true}, Cycle{"FailingWithoutFrequencyFilter", false}),
                         [](const testing::TestParamInfo<Cycle>& info) { return info.param.name; });

}  // namespace
