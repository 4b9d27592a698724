// The generated per-sample call sequence and the choice of audio kernels.
//
// The runner keeps the active modules in processing order, each with its
// kernel and its engine memory block. Instead of walking that list every sample
// tick, it builds an AudioLoop from it: x86-64 machine code that, per entry,
// loads the block's address into rdi and calls the kernel (a direct call when
// the kernel lies within 2 GB of the code, else through rax), in list order, and
// returns. Where two or more entries in a row have kernels of the basic
// families, which come in a linked form as well (TKernelLink in kernels.h), the
// routine calls only the first link of the run, with the run's links in rdi;
// each link computes its block and jumps to the next, so a run costs one call
// and one return, not one per module (on a busy core a call and its return cost
// about as much as a small mono kernel). The code is written into a block of
// memory that is never writable and executable at once: a block mapped twice,
// writable on one side and executable on the other, taken from a pool that
// reuses the blocks of loops gone (so that a live edit maps, protects and
// unmaps nothing), else a block of its own switched from read-write to
// read-execute before it is used. A routine is never patched once written.
// The routine moves the stack by 8 bytes so that the stack is 16-byte aligned at
// every call, and it touches only rdi and rax, so the caller's callee-saved
// registers survive (kernels are ordinary System V functions and keep them).
//
// Where the system refuses executable memory, the same list runs as a plain
// loop over (kernel, block) pairs; the choice is made when the loop is built.
// An AudioLoop that could not be built at all holds no routine and runs as an
// empty list: silence, never a call through a null pointer.
#pragma once

#include "engine/kernels.h"
#include "model/modules/mem.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qv {

class TCodeWriter;

class AudioLoop {
public:
    enum class TForm {
        Auto,       // generated code when executable memory is granted, else the plain loop
        Plain,      // always the plain loop
    };

    // count entries: index i of fkts and mems is entry i, each block read as
    // the edit leaves it (kInPlace: as it stands). UI thread (or the audio
    // thread at a block boundary, while the old loop is not running).
    AudioLoop(const TEngineEdit* edit, int count, const TAudioFkt* fkts, TMem* const* mems,
              TForm form = TForm::Auto);
    ~AudioLoop();
    AudioLoop(const AudioLoop&) = delete;
    AudioLoop& operator=(const AudioLoop&) = delete;

    // One sample tick of every entry in list order. Audio thread.
    void Run() const
    {
        if (mpRoutine)
            mpRoutine();
        else
            RunPlain();
    }
    // The same entries through the plain loop. Audio thread.
    void RunPlain() const;

    // The generated routine (null for the plain loop): called with no
    // arguments once per sample tick.
    using TRoutine = void (*)();
    TRoutine Routine() const { return mpRoutine; }
    bool IsGenerated() const { return mpRoutine != nullptr; }
    // False when the list could not be built; Run then does nothing.
    bool IsComplete() const { return mComplete; }
    // Bytes of generated code (1 for an empty list, 0 without generated code).
    size_t CodeBytes() const { return mCodeBytes; }

private:
    struct TEntry {
        TAudioFkt fkt;
        TMem* mem;
    };
    bool Generate(const TEngineEdit* edit);
    // Writes the routine at `write`, to run at `run`.
    void Write(const TEngineEdit* edit, uint8_t* write, uint8_t* run);
    void WriteCalls(const TEngineEdit* edit, TCodeWriter& code);
    static void JoinQuads(TKernelLink* links, const TEntry* entries, int count);

    std::unique_ptr<TEntry[]> mpEntries;
    std::unique_ptr<TKernelLink[]> mpLinks;   // the runs of the generated routine, each ended by EndOfRun
    int mCount = 0;
    bool mComplete = false;
    TRoutine mpRoutine = nullptr;
    void* mpCode = nullptr;      // where the routine runs
    uint8_t* mpPooledCode = nullptr;   // its pooled block's writable side (null: a mapping of its own)
    size_t mMappedBytes = 0;
    size_t mCodeBytes = 0;
};

// Builds the loop for the runner in the form last set (Auto unless a test or a
// system without executable memory asks for the plain loop); null when memory
// is short, which is reported once for this rebuild. UI thread.
std::unique_ptr<AudioLoop> NewAudioLoop(TEngineEdit* edit, int count, const TAudioFkt* fkts, TMem* const* mems);
void SetAudioLoopForm(AudioLoop::TForm form);
// The next loop built finds no memory for its list, as when the system has
// none left; lets tests reach the fallback of a build that fails. UI thread.
void FailNextAudioLoopAllocation();

// Before the loop first runs on a thread: its routine may lie where an older
// loop's ran, and the processor is to fetch it anew rather than from what it
// fetched there before. Audio thread at a block boundary, or the UI thread
// while no block runs; never allocates, frees, locks or sleeps.
void SyncInstructions(const AudioLoop* loop);

// One sample tick; a missing loop is an empty list. Audio thread.
inline void RunAudioLoop(const AudioLoop* loop)
{
    if (loop)
        loop->Run();
}

// What the choice of a module's audio kernel depends on.
struct TKernelQuery {
    int category = kCategoryModule;
    int type = 0;
    const TMem* mem = nullptr;      // the module's block
    int xyMode = 0;                 // the XY source's view mode
    bool xyOutputConnected = false; // its first or second output has a connection
};

// The empty kernel: does nothing.
void NullAudioFkt(TMem* mem);

// Whether a module may have an audio kernel at all: it needs a block with
// value slots; ordinary modules (category 0) up to the type table's highest
// number may, and of the other categories only the XY source, in mode 7 with its first or second
// output connected.
bool MayHaveAudioKernel(const TKernelQuery& query);
// The mono and poly kernels of the basic module types, or null.
TAudioFkt GetMonoAudioFkt(const TKernelQuery& query);
TAudioFkt GetPolyAudioFkt(const TKernelQuery& query);

} // namespace qv
