#include "engine/audioloop.h"

#include "base/message.h"
#include "engine/arithmetic.h"
#include "engine/kernels.h"
#include "engine/live/lists.h"
#include "engine/tablemodules.h"
#include "model/modules/mem.h"
#include "model/modules/smodul.h"

#include <cpuid.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>

namespace qv {

namespace {

// Machine code of the routine (x86-64, System V).
constexpr uint8_t kAlignStack[] = {0x48, 0x83, 0xEC, 0x08};          // sub rsp, 8
constexpr uint8_t kEpilogue[] = {0x48, 0x83, 0xC4, 0x08, 0xC3};      // add rsp, 8; ret
constexpr uint8_t kReturn = 0xC3;                                    // ret
constexpr uint8_t kMovRdi[] = {0x48, 0xBF};                          // mov rdi, imm64
constexpr uint8_t kMovRax[] = {0x48, 0xB8};                          // mov rax, imm64
constexpr uint8_t kCallRax[] = {0xFF, 0xD0};                         // call rax
constexpr uint8_t kCallRel32 = 0xE8;                                 // call rel32
constexpr size_t kLongestEntry = sizeof(kMovRdi) + 8 + sizeof(kMovRax) + 8 + sizeof(kCallRax);
// Links per run: a build that keeps the tail calls as calls (unoptimised) then nests at most this
// deep.
constexpr int kLongestRun = 64;

// Asks for the code block just below this library's code, so that most
// kernels are reached by direct calls; the system may place it elsewhere.
void* CodePlacementHint()
{
    constexpr uintptr_t kBelow = uintptr_t(1) << 28;
    auto here = reinterpret_cast<uintptr_t>(&NullAudioFkt);
    return here > kBelow ? reinterpret_cast<void*>((here - kBelow) & ~uintptr_t(0xFFFFF)) : nullptr;
}

std::atomic<bool> gFailNextAllocation{false};

size_t PageBytes() { return size_t(sysconf(_SC_PAGESIZE)); }

// The bytes of a routine for `count` entries at most.
size_t LongestRoutine(int count)
{
    return sizeof(kAlignStack) + kLongestEntry * size_t(count) + sizeof(kEpilogue);
}

// The code blocks of the routines, kept and reused: a live edit builds a
// routine per rebuild, and a block mapped, protected and unmapped for each
// makes the kernel edit this process's page tables and flush the TLB of
// every core that runs one of its threads, the audio thread's first, which
// then computes its blocks late while edits come quickly. Each block is
// mapped twice from one memory file, writable where the UI thread writes
// the routine and executable where the audio thread runs it, so no page is
// ever writable and executable at once and no protection changes. A block
// is reused oldest freed first, and the thread that runs a routine from a
// reused block drops what it may have fetched there (SyncInstructions).
// UI thread (the lock only guards against a second engine's UI thread).
class TCodeBlocks {
public:
    static constexpr int kBlocksPerChunk = 16;

    struct TBlock {
        uint8_t* write = nullptr;   // null: none
        uint8_t* run = nullptr;
    };

    static TCodeBlocks& Instance()
    {
        static TCodeBlocks blocks;
        return blocks;
    }

    // A free block that holds a routine of `bytes`, or none: too long, or
    // the system maps no executable memory file.
    TBlock Take(size_t bytes)
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        if (bytes > mBlockBytes || (!mOldest.write && !Grow()))
            return {};
        const TBlock block = mOldest;
        mOldest = NextOf(block);
        if (!mOldest.write)
            mNewest = {};
        return block;
    }

    void Give(TBlock block)
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        Append(block);
    }

private:
    TCodeBlocks() : mBlockBytes((LongestRoutine(TMainList::kCap) + PageBytes() - 1) / PageBytes() * PageBytes()) {}

    // A free block's first bytes (on the writable side) link it to the next freed.
    static TBlock NextOf(TBlock block)
    {
        TBlock next;
        std::memcpy(&next, block.write, sizeof next);
        return next;
    }
    static void SetNext(TBlock block, TBlock next) { std::memcpy(block.write, &next, sizeof next); }

    // Puts a block last in the free list, so it is reused after the others.
    void Append(TBlock block)
    {
        SetNext(block, {});
        if (mNewest.write)
            SetNext(mNewest, block);
        else
            mOldest = block;
        mNewest = block;
    }

    // Maps a chunk of blocks; false (for good) when the system refuses.
    bool Grow()
    {
        if (mRefused)
            return false;
        const size_t bytes = mBlockBytes * kBlocksPerChunk;
        const int file = memfd_create("quorvel-code", MFD_CLOEXEC);
        void* write = MAP_FAILED;
        void* run = MAP_FAILED;
        if (file >= 0 && ftruncate(file, off_t(bytes)) == 0) {
            // Both sides' pages are made here, not at the audio thread's first call.
            write = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, file, 0);
            run = mmap(CodePlacementHint(), bytes, PROT_READ | PROT_EXEC, MAP_SHARED | MAP_POPULATE, file, 0);
        }
        if (file >= 0)
            close(file);
        if (write == MAP_FAILED || run == MAP_FAILED) {
            if (write != MAP_FAILED)
                munmap(write, bytes);
            if (run != MAP_FAILED)
                munmap(run, bytes);
            mRefused = true;
            return false;
        }
        for (int i = 0; i < kBlocksPerChunk; ++i) {
            const size_t at = mBlockBytes * size_t(i);
            Append({static_cast<uint8_t*>(write) + at, static_cast<uint8_t*>(run) + at});
        }
        return true;
    }

    std::mutex mMutex;
    const size_t mBlockBytes;
    TBlock mOldest, mNewest;   // the free blocks, linked oldest first
    bool mRefused = false;
};

// The table entry of a basic kernel, mono or poly, or null.
const TKernelEntry* EntryOf(TAudioFkt fkt)
{
    for (const TKernelEntry& e : ArithmeticKernels())
        if (e.mono == fkt || e.poly == fkt)
            return &e;
    return FamilyKernelEntry(fkt);
}

// The linked form of a basic kernel, or null.
TKernelLinkFkt LinkOf(TAudioFkt fkt)
{
    const TKernelEntry* e = EntryOf(fkt);
    return !e ? nullptr : e->mono == fkt ? e->monoLink : e->polyLink;
}

// The form of a basic mono kernel that steps four of its blocks at once, or null.
TKernelLinkFkt QuadOf(TAudioFkt fkt)
{
    const TKernelEntry* e = EntryOf(fkt);
    return e && e->mono == fkt ? e->monoQuad : nullptr;
}

// Whether `read` points into the `count` slots at `slots` (none when null:
// a block added by the rebuild has no slots before it is installed).
bool Within(const float* read, const float* slots, int count)
{
    return slots && std::less_equal<>()(slots, read) && std::less<>()(read, slots + count);
}

// Whether the four links' blocks may compute in one step: none reads a slot
// of another, which the step could read before the other wrote it. A block's
// input may still point at the slots the block had before the rebuild in
// progress (connections are bound again after it is installed, to the same
// blocks), so both its slots count.
bool Independent(const TKernelLink* links)
{
    for (int reader = 0; reader < 4; ++reader) {
        const TMem& mem = *links[reader].mem;
        for (int in = 0; in < mem.mNumInputs; ++in) {
            const float* read = links[reader].inputs[in];
            for (int other = 0; other < 4; ++other) {
                const TMem& block = *links[other].mem;
                if (other != reader && (Within(read, links[other].values, block.mNumValues) ||
                                        Within(read, block.mpValues, block.mNumValues)))
                    return false;
            }
        }
    }
    return true;
}

// A block's link in a run: its kernel's linked form, with the block's inputs
// and mono slots as they stand once the edit is installed.
TKernelLink LinkTo(const TEngineEdit* edit, TAudioFkt fkt, TMem* mem)
{
    const TMem& voices = VoiceView(edit, *mem);
    return {LinkOf(fkt), mem, InputsView(edit, *mem), voices.IsPoly() ? nullptr : voices.mpValues};
}

} // namespace

// Writes the routine's machine code.
class TCodeWriter {
public:
    // Writes at `start` what is to run at `runAt`.
    TCodeWriter(uint8_t* start, uint8_t* runAt) : mStart(start), mPos(start), mRunAt(runAt) {}
    template <size_t N> void Bytes(const uint8_t (&bytes)[N])
    {
        std::memcpy(mPos, bytes, N);
        mPos += N;
    }
    void Byte(uint8_t b) { *mPos++ = b; }
    template <typename T> void Value(T v)
    {
        std::memcpy(mPos, &v, sizeof v);
        mPos += sizeof v;
    }
    // A direct call when the function lies within reach of a 32-bit displacement.
    template <typename TFkt> void Call(TFkt fkt)
    {
        auto target = reinterpret_cast<intptr_t>(fkt);
        intptr_t displacement = target - reinterpret_cast<intptr_t>(mRunAt + Written() + 5);
        if (displacement == int32_t(displacement)) {
            Byte(kCallRel32);
            Value(int32_t(displacement));
        } else {
            Bytes(kMovRax);
            Value(target);
            Bytes(kCallRax);
        }
    }
    size_t Written() const { return size_t(mPos - mStart); }

private:
    uint8_t* mStart;
    uint8_t* mPos;
    uint8_t* mRunAt;
};

void NullAudioFkt(TMem*) {}

// CPUID serialises: the processor fetches the routine's bytes anew.
void SyncInstructions(const AudioLoop* loop)
{
    if (!loop || !loop->IsGenerated())
        return;
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid(0, a, b, c, d);
}

AudioLoop::AudioLoop(const TEngineEdit* edit, int count, const TAudioFkt* fkts, TMem* const* mems, TForm form)
{
    int n = count > 0 ? count : 0;
    if (!gFailNextAllocation.exchange(false, std::memory_order_relaxed))
        mpEntries.reset(new (std::nothrow) TEntry[size_t(n)]);
    if (!mpEntries)
        return;   // holds no entries: runs as an empty list
    for (int i = 0; i < n; ++i)
        mpEntries[i] = {fkts[i], mems[i]};
    mCount = n;
    mComplete = true;
    if (form == TForm::Auto)
        Generate(edit);
}

AudioLoop::~AudioLoop()
{
    if (mpPooledCode)
        TCodeBlocks::Instance().Give({mpPooledCode, reinterpret_cast<uint8_t*>(mpCode)});
    else if (mpCode)
        munmap(mpCode, mMappedBytes);
}

void AudioLoop::RunPlain() const
{
    for (int i = 0; i < mCount; ++i)
        mpEntries[i].fkt(mpEntries[i].mem);
}

bool AudioLoop::Generate(const TEngineEdit* edit)
{
    // Every entry a link at most, and an end behind each run of two or more.
    const size_t links = size_t(mCount) + size_t(mCount) / 2 + 1;
    mpLinks.reset(new (std::nothrow) TKernelLink[links]);
    if (!mpLinks)
        return false;
    const size_t longest = LongestRoutine(mCount);
    if (const TCodeBlocks::TBlock block = TCodeBlocks::Instance().Take(longest); block.write) {
        mpPooledCode = block.write;
        Write(edit, block.write, block.run);
        return true;
    }
    // No reusable block: one of its own, written and then made executable.
    const size_t bytes = (longest + PageBytes() - 1) / PageBytes() * PageBytes();
    void* block = mmap(CodePlacementHint(), bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return false;
    Write(edit, static_cast<uint8_t*>(block), static_cast<uint8_t*>(block));
    if (mprotect(block, bytes, PROT_READ | PROT_EXEC) != 0) {
        munmap(block, bytes);
        mpCode = nullptr;
        mpRoutine = nullptr;
        mCodeBytes = 0;
        return false;
    }
    mMappedBytes = bytes;
    return true;
}

void AudioLoop::Write(const TEngineEdit* edit, uint8_t* write, uint8_t* run)
{
    TCodeWriter code(write, run);
    if (mCount == 0) {
        code.Byte(kReturn);
    } else {
        code.Bytes(kAlignStack);
        WriteCalls(edit, code);
        code.Bytes(kEpilogue);
    }
    mpCode = run;
    mCodeBytes = code.Written();
    mpRoutine = reinterpret_cast<void (*)()>(run);
}

// A call per kernel, or per run of linked kernels: the run's first link with the run's links.
void AudioLoop::WriteCalls(const TEngineEdit* edit, TCodeWriter& code)
{
    TKernelLink* link = mpLinks.get();
    for (int i = 0; i < mCount;) {
        int end = i;
        while (end < mCount && end - i < kLongestRun && LinkOf(mpEntries[end].fkt))
            ++end;
        if (end - i < 2) {   // a lone link would only add a jump to the end
            code.Bytes(kMovRdi);
            code.Value(mpEntries[i].mem);
            code.Call(mpEntries[i].fkt);
            ++i;
            continue;
        }
        TKernelLink* run = link;
        for (int k = i; k < end; ++k)
            *link++ = LinkTo(edit, mpEntries[k].fkt, mpEntries[k].mem);
        *link++ = {EndOfRun, nullptr, nullptr, nullptr};
        JoinQuads(run, &mpEntries[i], end - i);
        code.Bytes(kMovRdi);
        code.Value(run);
        code.Call(run->fkt);
        i = end;
    }
}

// Four mono blocks of one vector kernel in a row take one step where they may.
void AudioLoop::JoinQuads(TKernelLink* links, const TEntry* entries, int count)
{
    for (int k = 0; k + 4 <= count;) {
        const TKernelLinkFkt quad = QuadOf(entries[k].fkt);
        const bool alike = entries[k + 1].fkt == entries[k].fkt && entries[k + 2].fkt == entries[k].fkt &&
                           entries[k + 3].fkt == entries[k].fkt;
        if (quad && alike && links[k].values && Independent(links + k)) {
            links[k].fkt = quad;
            k += 4;
        } else {
            ++k;
        }
    }
}

namespace {
std::atomic<AudioLoop::TForm> gLoopForm{AudioLoop::TForm::Auto};
} // namespace

void SetAudioLoopForm(AudioLoop::TForm form) { gLoopForm.store(form, std::memory_order_relaxed); }

void FailNextAudioLoopAllocation() { gFailNextAllocation.store(true, std::memory_order_relaxed); }

// A shortage goes where the engine's others go: to the rebuild that records
// beside the running engine, which says it once, or at once to the user.
std::unique_ptr<AudioLoop> NewAudioLoop(TEngineEdit* edit, int count, const TAudioFkt* fkts, TMem* const* mems)
{
    std::unique_ptr<AudioLoop> loop;
    try {
        if (!EngineAllocationRefused())
            loop.reset(new (std::nothrow) AudioLoop(edit, count, fkts, mems, gLoopForm.load(std::memory_order_relaxed)));
    } catch (...) {
        loop.reset();
    }
    if (!loop || !loop->IsComplete()) {
        ReportEngineShortage(edit);
        return nullptr;
    }
    return loop;
}

namespace {

// The last category-0 type of the type table; any above it is unknown and has no kernel.
constexpr int kHighestModuleType = HighestTypeNumber(kCategoryModule);
constexpr int kXYKernelMode = 7;

// The kernel of an ordinary module type: arithmetic first, then the other
// basic families.
TAudioFkt ModuleTypeKernel(TModuleType type, bool poly)
{
    for (const TKernelEntry& e : ArithmeticKernels())
        if (e.type == type)
            return poly ? e.poly : e.mono;
    return FamilyAudioFkt(type, poly);
}

TAudioFkt SelectAudioFkt(const TKernelQuery& query, bool poly)
{
    if (!MayHaveAudioKernel(query))
        return nullptr;
    if (query.category != kCategoryModule)
        return GetXYAudioFkt(poly);  // the only other kind with a kernel
    const TModuleType type{query.category, query.type};
    if (type == types::kAudioTable)
        return poly ? GetPolyAudioTableFkt(query) : GetMonoAudioTableFkt(query);
    if (type == types::kScanner)
        return GetScannerAudioFkt(query.mem->mpMod && query.mem->mpMod->GetQuality() != 0, poly);
    return ModuleTypeKernel(type, poly);
}

} // namespace

bool MayHaveAudioKernel(const TKernelQuery& q)
{
    if (!q.mem || !q.mem->mpValues)
        return false;
    if (q.category == kCategoryModule)
        return q.type >= 0 && q.type <= kHighestModuleType;
    if (TModuleType{q.category, q.type} == types::kXY)
        return q.xyMode == kXYKernelMode && q.xyOutputConnected;
    return false;
}

TAudioFkt GetMonoAudioFkt(const TKernelQuery& query) { return SelectAudioFkt(query, false); }
TAudioFkt GetPolyAudioFkt(const TKernelQuery& query) { return SelectAudioFkt(query, true); }

} // namespace qv
