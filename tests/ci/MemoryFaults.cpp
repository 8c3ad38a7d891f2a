// Makes the CI test program's memory faults show. A large block (an
// instance is one) gets pages of its own, which its release makes
// inaccessible for the rest of the run: a thread that goes on using an
// instance after its destruction faults at once. Every smaller block is
// filled with 0xDD before it goes back, so that a stale pointer read from it
// is garbage rather than the old value. (A fault that nobody handles ends
// every test program with a failing exit code: support/EndOnUnhandledFault.cpp.)
// A test may ask for the next large block freed to be handed to the next
// allocation of its size, as a general allocator may: a new instance at a
// destroyed one's address.
#include "MemoryFaults.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t kPagedFrom = 16384;
// A paged block's head, right before the block: a mark and the size.
constexpr std::size_t kHead = 16;
constexpr unsigned long long kPagedMark = 0x5041474544424C4Bull;

std::atomic<bool> g_keepNextFreed{false};
// The base of the block kept for reuse, still committed; null when none is.
std::atomic<unsigned char*> g_kept{nullptr};

unsigned long long PagedSize(const unsigned char* base)
{
    unsigned long long head[2];
    std::memcpy(head, base, sizeof(head));
    return head[1];
}

void* AllocateQuietly(std::size_t size) noexcept
{
    if (size < kPagedFrom) return std::malloc(size != 0 ? size : 1);
    if (unsigned char* kept = g_kept.exchange(nullptr)) {
        if (PagedSize(kept) == size) return kept + kHead;
        g_kept = kept;  // another size: kept for the allocation it waits for
    }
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
        const unsigned long long size = PagedSize(base);
        if (g_keepNextFreed.exchange(false)) {
            std::memset(block, 0xDD, size);
            g_kept = base;
            return;
        }
        // The pages stay reserved, so that no later block takes the address.
        VirtualFree(base, size + kHead, MEM_DECOMMIT);
        return;
    }
    std::memset(block, 0xDD, _msize(block));
    std::free(block);
}

}  // namespace

void citest::ReuseTheNextFreedBlock() { g_keepNextFreed = true; }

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
