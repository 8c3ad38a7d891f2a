// An answer to an enquiry may be a PIN: once CI_MmiAnswer has returned, no
// copy of it is left in the stack memory the call used, where a crash dump
// of the host would find it.
#include "CiWorld.h"

namespace {

using namespace citest;

// How many times `needle` stands in the committed, readable stack memory
// below `top` (the deeper part, where the finished call's frames were).
__attribute__((noinline)) int CountBelow(const uint8_t* top, const std::string& needle)
{
    int found = 0;
    const uint8_t* at = top - 256 * 1024;
    while (at < top) {
        MEMORY_BASIC_INFORMATION region{};
        if (VirtualQuery(at, &region, sizeof(region)) == 0) break;
        const uint8_t* end = std::min(top, static_cast<const uint8_t*>(region.BaseAddress) + region.RegionSize);
        const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE;
        if (region.State == MEM_COMMIT && (region.Protect & readable) != 0 && (region.Protect & PAGE_GUARD) == 0) {
            for (const uint8_t* p = at; p + needle.size() <= end; ++p)
                if (std::memcmp(p, needle.data(), needle.size()) == 0) ++found;
        }
        at = end;
    }
    return found;
}

TEST(AnswerResidue, TheAnswerSentIsWipedFromTheStack)
{
    CiWorld w;
    IBdaExtInterface* instance = w.CreateEnabled();
    ASSERT_NE(nullptr, instance);
    // Long enough that no string of the component's keeps it in place.
    const std::string answer = "Q7-pin-that-must-not-stay-behind-4711";
    const std::u16string wide(answer.begin(), answer.end());
    uint8_t here = 0;
    ASSERT_TRUE(instance->CI_MmiAnswer(0, 0, wide.c_str()));
    const std::vector<CiCall> calls = w.component.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(std::vector<uint8_t>(answer.begin(), answer.end()), calls.back().bytes);
    EXPECT_EQ(0, CountBelow(&here, answer));
    Destroy(instance);
}

}  // namespace
