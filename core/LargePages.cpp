/*
 * Allocates big blocks aligned to the large page size and asks the kernel to back them with huge
 * pages, where the platform defines that advice. Smaller requests go to operator new.
 */
#include "core/LargePages.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

void AdviseLargePages(const void* data, std::size_t bytes)
{
    constexpr std::uintptr_t kLarge = kLargePageBytes;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    // Rounds the start up and the end down, so the advice covers only whole large pages inside the
    // caller's range.
    const std::uintptr_t first = (begin + kLarge - 1) & ~(kLarge - 1);
    const std::uintptr_t end = (begin + bytes) & ~(kLarge - 1);
    if (data == nullptr || end <= first) return;
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#endif
}

void* AllocateLargeBlock(std::size_t bytes)
{
    if (bytes < kLargePageBytes) return ::operator new(bytes);
    const std::size_t rounded = (bytes + kLargePageBytes - 1) & ~(kLargePageBytes - 1);
    if (rounded < bytes) throw std::bad_alloc(); // wrapped round
    void* block = std::aligned_alloc(kLargePageBytes, rounded);
    if (block == nullptr) throw std::bad_alloc();
    AdviseLargePages(block, rounded);
    return block;
}

void FreeLargeBlock(void* block, std::size_t bytes) noexcept
{
    // The size picks the deallocator, so it must be the one passed to AllocateLargeBlock.
    if (bytes < kLargePageBytes)
        ::operator delete(block);
    else
        std::free(block);
}
