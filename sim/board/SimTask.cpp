#include "sim/board/SimTask.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace simboard {

namespace {

// The largest block a queue has let go of, kept for the next queue. Every scan
// start makes a new output task whose queue fills to the whole configured buffer
// (tens of MB) at the first refill; fresh memory of that size costs a page fault
// per page, which made the board's own bookkeeping the most expensive part of a
// frame. Never destroyed, so a task cleared during exit still finds it.
struct SpareBlock {
    std::mutex lock;
    std::unique_ptr<int16[]> data;
    std::size_t capacity = 0;
};

SpareBlock& Spare()
{
    static SpareBlock* spare = new SpareBlock;
    return *spare;
}

// The spare block when it holds at least `wanted` values (its size in `capacity`), else null.
std::unique_ptr<int16[]> TakeSpare(std::size_t wanted, std::size_t& capacity)
{
    SpareBlock& spare = Spare();
    std::lock_guard<std::mutex> guard(spare.lock);
    if (spare.capacity < wanted) return nullptr;
    capacity = spare.capacity;
    spare.capacity = 0;
    return std::move(spare.data);
}

} // namespace

SampleFifo::~SampleFifo()
{
    SpareBlock& spare = Spare();
    std::lock_guard<std::mutex> guard(spare.lock);
    if (capacity > spare.capacity) {
        spare.data = std::move(data);
        spare.capacity = capacity;
    }
}

int16* SampleFifo::Append(std::size_t count)
{
    if (tail + count > capacity && head > 0 && head >= tail - head) {
        // Slide the queued values to the front before growing; only when at
        // least as much was consumed as is left, so sliding costs no more than
        // the consuming did.
        std::memmove(data.get(), data.get() + head, (tail - head) * sizeof(int16));
        tail -= head;
        head = 0;
    }
    if (tail + count > capacity) {
        std::size_t grown = std::max(capacity * 2, tail + count);
        std::unique_ptr<int16[]> bigger = TakeSpare(grown, grown);
        if (!bigger) bigger.reset(new int16[grown]);
        if (tail > 0) std::memcpy(bigger.get(), data.get(), tail * sizeof(int16));
        data = std::move(bigger);
        capacity = grown;
    }
    int16* slot = data.get() + tail;
    tail += count;
    return slot;
}

} // namespace simboard
