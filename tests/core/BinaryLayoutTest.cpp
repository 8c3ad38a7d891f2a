// The host is built with Microsoft's compiler and calls the instance through
// its virtual table: the object pointer first, a bool argument of which only
// the low byte is defined, a bool result read from the low byte alone, and
// slot 17 as the scalar deleting destructor. These tests call the slots that
// way, by index, with the upper bits of every argument register dirty.
#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>

#include <array>
#include <cstring>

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
