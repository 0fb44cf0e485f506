#include "sim/board/SimTask.h"

#include <algorithm>
#include <cstring>

namespace simboard {

int16* SampleFifo::Append(std::size_t count) {
    if (tail + count > capacity && head > 0 && head >= tail - head) {
        // Slide the queued values to the front before growing; only when at
        // least as much was consumed as is left, so sliding costs no more than
        // the consuming did.
        std::memmove(data.get(), data.get() + head, (tail - head) * sizeof(int16));
        tail -= head;
        head = 0;
    }
    if (tail + count > capacity) {
        const std::size_t grown = std::max(capacity * 2, tail + count);
        std::unique_ptr<int16[]> bigger(new int16[grown]);
        if (tail > 0) std::memcpy(bigger.get(), data.get(), tail * sizeof(int16));
        data = std::move(bigger);
        capacity = grown;
    }
    int16* slot = data.get() + tail;
    tail += count;
    return slot;
}

} // namespace simboard
