// Private heaps. A heap hands out plain blocks and blocks aligned to the SIMD
// width (SimdWidthBytes: 16 with SSE in use, else 4), which the engine's
// vectors need; deleting the heap releases every block still outstanding at
// once. Freeing looks a block up by its address, without walking the other
// blocks, and a block the heap never handed out is left alone. A heap may
// have a maximum size; the engine heap (NewDefaultHeap) grows without limit.
//
// Allocation failures and bad releases are reported through ReportAssertion
// and the program continues; inside an edit whose out-of-memory messages are
// held (TOneShortageMessage, shortagemessage.h) an allocation failure joins
// them instead of opening its own box. A quiet heap reports only bad releases
// and leaves telling the user of a shortage to its callers. A heap never raises:
// when even its own record of a block cannot grow, the block goes back and
// the answer is null. Blocks may be allocated and freed from several
// threads, but never on the audio thread (a heap locks).
#pragma once

#include "base/object.h"

#include <cstddef>

namespace qv {

class IHeap : public virtual IBase {
public:
    // A block of at least bytes bytes, or null.
    virtual void* Alloc(size_t bytes) = 0;
    virtual void Free(void* block) = 0;
    // A block aligned to SimdWidthBytes with at least bytes usable bytes, or null.
    virtual void* AllocAligned(size_t bytes) = 0;
    // Frees a block of AllocAligned; any other address does nothing.
    virtual void FreeAligned(void* block) = 0;
};

// A heap of at most maximumBytes bytes in use (0: no limit). Failures pass on
// to the caller.
IHeap* NewHeap(size_t maximumBytes);
// The engine heap: no limit; null (after the out-of-memory message) on failure.
IHeap* NewDefaultHeap();
// A heap without limit whose allocation failures pass on to the caller
// without a report: the engine's, whose rebuild tells the user once however
// many of its allocations fail.
IHeap* NewQuietHeap();

} // namespace qv
