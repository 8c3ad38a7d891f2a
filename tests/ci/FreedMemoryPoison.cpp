// The CI test program fills every block it frees with 0xDD before it gives
// it back, so that a thread that goes on using an instance after its
// destruction reads garbage pointers and faults at once, instead of finding
// the old values still in place.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

void* Allocate(std::size_t size)
{
    void* block = std::malloc(size != 0 ? size : 1);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void Free(void* block) noexcept
{
    if (block == nullptr) return;
    std::memset(block, 0xDD, _msize(block));
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    void* block = std::malloc(size != 0 ? size : 1);
    return block;
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept { Free(block); }
void operator delete[](void* block) noexcept { Free(block); }
void operator delete(void* block, std::size_t) noexcept { Free(block); }
void operator delete[](void* block, std::size_t) noexcept { Free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Free(block); }
