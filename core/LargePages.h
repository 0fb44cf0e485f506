// Buffers the size of a scan (megabytes: the waveform, the sample map, the
// samples, sums and images) are written in full right after they are made.
// Where every first touch of a 4 KiB page is slow (virtual machines above all,
// at ten microseconds and more per page), a scan's buffers cost a tenth of a
// second before the first sample; backed by 2 MiB pages they are ready many
// times sooner. Where the kernel offers no large pages, nothing changes.
#pragma once

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

inline constexpr std::size_t kLargePageBytes = std::size_t{2} << 20;

// Asks the kernel to back the whole 2 MiB blocks of the range with large pages
// when they are first touched. Only a hint: it never fails.
void AdviseLargePages(const void* data, std::size_t bytes);

// Blocks of at least one large page start on a large-page boundary and are
// advised, so all of them can be large pages; smaller ones come from the heap.
void* AllocateLargeBlock(std::size_t bytes);
void FreeLargeBlock(void* block, std::size_t bytes) noexcept;

template <class T>
struct LargePageAllocator {
    using value_type = T;
    LargePageAllocator() = default;
    template <class U>
    LargePageAllocator(const LargePageAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n)
    {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(AllocateLargeBlock(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { FreeLargeBlock(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const LargePageAllocator<U>&) const noexcept
    {
        return true;
    }
};

// The engine's own scan-sized buffers.
template <class T>
using LargeBuffer = std::vector<T, LargePageAllocator<T>>;

// The same blocks for a buffer written in full right after it is sized:
// resizing it leaves the new elements unset instead of zeroing them first, so
// a waveform of many megabytes is written once, not twice.
template <class T>
struct OverwrittenAllocator : LargePageAllocator<T> {
    template <class U>
    struct rebind {
        using other = OverwrittenAllocator<U>;
    };
    OverwrittenAllocator() = default;
    template <class U>
    OverwrittenAllocator(const OverwrittenAllocator<U>&) noexcept
    {
    }
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

template <class T>
using OverwrittenBuffer = std::vector<T, OverwrittenAllocator<T>>;

// For a scan-sized std::vector that others hold as such: makes `buffer` hold
// `count` copies of `value`. When it must grow, the old block is released
// first and the new one is advised before anything is written to it (only its
// whole aligned large pages can be large).
template <class T, class Allocator>
void AssignLargeBuffer(std::vector<T, Allocator>& buffer, std::size_t count, const T& value)
{
    if (buffer.capacity() < count) {
        std::vector<T, Allocator>().swap(buffer);
        buffer.reserve(count);
        AdviseLargePages(buffer.data(), count * sizeof(T));
    }
    buffer.assign(count, value);
}
