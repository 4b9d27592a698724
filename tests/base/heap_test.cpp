#include "base/criticalsection.h"
#include "base/heap.h"
#include "base/messagerecorder.h"
#include "base/simd.h"
#include "model/allocationcount.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <thread>

using namespace qv;

namespace {

bool AlignedTo(const void* p, int bytes) { return reinterpret_cast<uintptr_t>(p) % uintptr_t(bytes) == 0; }

// A processor without SSE, so the SIMD width drops to one float.
TProcessorProbe NoSseMachine()
{
    TProcessorProbe probe = MachineProbe();
    probe.cpuid = [](uint32_t leaf, TCpuidRegisters& out) {
        out = {};
        out.eax = leaf == 0 ? 1 : 0;
        return TProbeOutcome::Completed;
    };
    return probe;
}

} // namespace

TEST(Heap, AlignedBlocksFollowTheSimdWidth)
{
    std::ostringstream console;
    EPtr<IHeap> heap(NewDefaultHeap());
    ASSERT_TRUE(heap);
    // Without SSE last, which leaves the SIMD state as the process started.
    for (const TProcessorProbe& machine : {MachineProbe(), NoSseMachine()}) {
        SimdDetect(machine, console);
        for (size_t bytes : {1, 3, 4, 17, 64, 1000}) {
            auto* block = static_cast<unsigned char*>(heap->AllocAligned(bytes));
            ASSERT_NE(block, nullptr);
            EXPECT_TRUE(AlignedTo(block, SimdWidthBytes())) << SimdWidthBytes() << " " << bytes;
            std::memset(block, 0xAB, bytes); // every byte asked for is usable
            heap->FreeAligned(block);
        }
    }
}

TEST(Heap, FreeingAnAddressNeverHandedOutDoesNothing)
{
    TMessageRecorder recorder;
    EPtr<IHeap> heap(NewDefaultHeap());
    int local = 0;
    void* plain = heap->Alloc(8);
    heap->FreeAligned(&local);
    heap->FreeAligned(plain); // a plain block is not an aligned one
    heap->FreeAligned(nullptr);
    EXPECT_TRUE(recorder.shown.empty());

    void* aligned = heap->AllocAligned(8);
    heap->FreeAligned(aligned);
    heap->FreeAligned(aligned); // already gone
    heap->Free(plain);
    heap->Free(nullptr);
    EXPECT_TRUE(recorder.shown.empty());
}

TEST(Heap, FreeingAForeignPlainBlockIsReportedAndSurvived)
{
    TMessageRecorder recorder;
    EPtr<IHeap> heap(NewDefaultHeap());
    int local = 0;
    heap->Free(&local);
    ASSERT_EQ(recorder.shown.size(), 1u);
    EXPECT_EQ(recorder.shown[0].caption.Std(), "Assertion");
    EXPECT_EQ(recorder.shown[0].text.Std().rfind("THeap::Free Error: HeapFree returned Zero, ErrorCode is ", 0), 0u);
}

TEST(Heap, MaximumSizeRefusesWhatDoesNotFit)
{
    TMessageRecorder recorder;
    EPtr<IHeap> heap(NewHeap(1000));
    void* first = heap->Alloc(600);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(heap->Alloc(600), nullptr);
    EXPECT_EQ(heap->AllocAligned(500), nullptr);
    ASSERT_EQ(recorder.Texts().size(), 2u);
    EXPECT_EQ(recorder.Texts()[0].rfind("THeap::Alloc Error: HeapAlloc returned NULL!", 0), 0u);
    EXPECT_EQ(recorder.Texts()[1].rfind("THeap::AllocAligned Error: HeapAlloc returned NULL!", 0), 0u);
    heap->Free(first);
    EXPECT_NE(heap->Alloc(600), nullptr); // released by the heap's deletion
}

// A heap records each block it hands out; when even the record cannot grow,
// the block goes back and the answer is null, never an exception. The quiet
// heap leaves telling the user to its caller; the others report.
TEST(Heap, ABlockThatCannotBeRecordedGoesBackAndTheAnswerIsNull)
{
    if (!TFailAllocation::Possible())
        GTEST_SKIP() << "the thread sanitizer's operator new cannot be made to fail";
    struct TCase {
        const char* name;
        IHeap* (*make)();
        size_t reports;
    };
    const TCase cases[] = {{"quiet", NewQuietHeap, 0}, {"reporting", [] { return NewHeap(0); }, 2}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TMessageRecorder recorder;
        EPtr<IHeap> heap(c.make());
        for (bool aligned : {false, true}) {
            const TFailAllocation failing(1);
            EXPECT_EQ(aligned ? heap->AllocAligned(64) : heap->Alloc(64), nullptr);
            EXPECT_TRUE(failing.Failed());
        }
        EXPECT_EQ(recorder.shown.size(), c.reports);
        void* block = heap->Alloc(64);
        EXPECT_NE(block, nullptr);
        heap->Free(block);
    }
}

TEST(Heap, EngineHeapHasNoFixedCap)
{
    EPtr<IHeap> heap(NewDefaultHeap());
    void* big = heap->AllocAligned(8 << 20);
    ASSERT_NE(big, nullptr);
    std::memset(big, 0, 8 << 20);
    heap->Alloc(100); // outstanding blocks go with the heap
}

TEST(CriticalSection, KeepsTwoThreadsApartAndCanBeReentered)
{
    EPtr<ICriticalSection> lock(NewCriticalSection());
    ASSERT_TRUE(lock);
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            lock->Enter();
            lock->Enter();
            ++counter;
            lock->Leave();
            lock->Leave();
        }
    };
    std::thread other(work);
    work();
    other.join();
    EXPECT_EQ(counter, 40000);
}
