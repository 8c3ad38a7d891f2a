// Makes the CI test program's memory faults show. A large block (an
// instance is one) gets pages of its own, which its release makes
// inaccessible for the rest of the run: a thread that goes on using an
// instance after its destruction faults at once. Every smaller block is
// filled with 0xDD before it goes back, so that a stale pointer read from it
// is garbage rather than the old value. (A fault that nobody handles ends
// every test program with a failing exit code: support/EndOnUnhandledFault.cpp.)
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t kPagedFrom = 16384;
// A paged block's head, right before the block: a mark and the size.
constexpr std::size_t kHead = 16;
constexpr unsigned long long kPagedMark = 0x5041474544424C4Bull;

void* AllocateQuietly(std::size_t size) noexcept
{
    if (size < kPagedFrom) return std::malloc(size != 0 ? size : 1);
    auto* base = static_cast<unsigned char*>(VirtualAlloc(nullptr, size + kHead, MEM_RESERVE | MEM_COMMIT,
                                                          PAGE_READWRITE));
    if (base == nullptr) return nullptr;
    const unsigned long long head[2] = {kPagedMark, size};
    std::memcpy(base, head, sizeof(head));
    return base + kHead;
}

bool Paged(const void* block)
{
    if ((reinterpret_cast<std::uintptr_t>(block) & 0xFFF) != kHead) return false;
    unsigned long long mark = 0;
    std::memcpy(&mark, static_cast<const unsigned char*>(block) - kHead, sizeof(mark));
    return mark == kPagedMark;
}

void* Allocate(std::size_t size)
{
    void* block = AllocateQuietly(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void Free(void* block) noexcept
{
    if (block == nullptr) return;
    if (Paged(block)) {
        unsigned char* base = static_cast<unsigned char*>(block) - kHead;
        unsigned long long head[2];
        std::memcpy(head, base, sizeof(head));
        // The pages stay reserved, so that no later block takes the address.
        VirtualFree(base, head[1] + kHead, MEM_DECOMMIT);
        return;
    }
    std::memset(block, 0xDD, _msize(block));
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateQuietly(size); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept { Free(block); }
void operator delete[](void* block) noexcept { Free(block); }
void operator delete(void* block, std::size_t) noexcept { Free(block); }
void operator delete[](void* block, std::size_t) noexcept { Free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Free(block); }
