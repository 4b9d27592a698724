// A rebuild made beside the running engine.
//
// While the audio thread computes blocks, a rebuild must not change what the
// kernels and handlers read: the inputs arrays and fan-outs of the blocks, the
// voice data, the values the handlers keep. So the audio port's rebuild (UI
// thread) makes an edit and hands it to every pass it runs, which hands it on
// to each step; a step given no edit (kInPlace, mem.h) changes the engine in
// place, as it does while processing is stopped. Given one, the steps edit
// copies: the first change to a block's inputs or fan-outs copies them, and
// later changes go to the copy; a voice change's fresh voice data is bound
// and read in place of the block's; the handler calls a rebuild makes (an
// open input's 0, the stored values sent again) and the voice exchanges are
// listed as steps; the voice data of modules that leave is freed only
// afterwards, once the panel changes posted before, which may still write it,
// went in (model/ensemble/panelqueue.h). The audio thread
// installs the edit at the start of a block, with the lists of the same
// rebuild (Install): pointer stores, the exchanges and the listed handler
// calls, never allocating, freeing or locking. The UI thread then frees what
// the edit replaced (Retire).
//
// Every step of a rebuild is kept aside this way, and what other owners
// change beside the engine (an instrument's MIDI source lists) goes in as
// parts of the edit (IEditPart), so no step holds the audio thread. Sound
// data (a sample map, a delay line, a tape, a table) is bound into voice
// data the engine does not read yet: that of a module coming back, or the
// fresh voice data of a voice change; a module that plays on as it is binds
// in place, as a change of its sample map does.
//
// Memory that runs short while the edit records (a copy, a fresh voice data,
// the published lists, or an allocation that raises in any step: a
// container, a new object, a string, which the audio port catches around the
// passes) fails the edit (Fail): later steps record nothing,
// and at the end of the rebuild the edit is dropped whole instead of being
// installed (Drop): the engine runs on as before the rebuild, the modules the
// rebuild moved in or out of the engine are back as the engine has them, and
// every input is bound again by the next rebuild. The links of exchanged
// voice data and of deleted blocks are marked handled only once the edit is
// installed (Retire), so a dropped edit leaves them for the next rebuild.
#pragma once

#include "model/modules/mem.h"

#include <atomic>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qv {

class TSModul;
class IEngineSide;
class IMemExchange;

// A change that another owner (an instrument's MIDI source lists) prepares
// beside what the audio thread reads, kept by the edit: installed with it,
// and deleted with it on the UI thread (holding then what it replaced, or,
// dropped, what it prepared).
class IEditPart {
public:
    virtual ~IEditPart() = default;
    // At the installation: swaps the prepared state in. Never allocates,
    // frees or locks.
    virtual void Install() = 0;
};

class TEngineEdit {
public:
    TEngineEdit() = default;
    // Frees what was never installed, or what Retire has not freed.
    ~TEngineEdit();
    TEngineEdit(const TEngineEdit&) = delete;
    TEngineEdit& operator=(const TEngineEdit&) = delete;

    // Memory ran short for a step: the edit is to be dropped, and records
    // nothing more. UI thread.
    void Fail() { mFailed = true; }
    bool Failed() const { return mFailed; }
    // Any thread: Install has run.
    bool IsInstalled() const { return mInstalled.load(std::memory_order_acquire); }

    // ---- UI thread, while recording ----
    // The inputs array the rebuild binds for the block.
    const float** EditInputs(TMem& block);
    // The fan-outs the rebuild edits for the block.
    TFanOut EditFanOut(TMem& block);
    const TMem& VoiceView(const TMem& block) const;
    const float** InputsView(const TMem& block) const;
    TFanOut FanOutView(const TMem& block) const;
    // The block takes the exchange's fresh voice data when installed.
    void Exchange(IMemExchange& exchange, TMem& block, TMem& fresh);
    // The handler is called with 0 for every voice of the block when installed.
    void PushZero(TMem& block, TEventFkt handler);
    // The module sends its stored value again when installed, with stored
    // values marked as such on the side.
    void RaiseRestoring(IEngineSide& side);
    void Resend(TSModul& module);
    void LowerRestoring(IEngineSide& side);
    // The module's voice data goes after the installation.
    void FreeVoiceDataLater(TSModul& module);
    // The module takes part in the engine once the edit is installed; false
    // (the edit failed) when it could not be listed, and the module must stay
    // out, since a dropped edit puts back only the modules it listed.
    bool Enter(TSModul& module);
    // The exchange's link, and the deleted block's, are handled once the edit
    // is installed. IsTaken: the exchange is part of the edit.
    void MarkDoneLater(IMemExchange& exchange);
    bool IsTaken(IMemExchange& exchange) const;
    void MarkReleasedLater(IEngineSide& side, TMem& block);
    // The part the owner keeps in this edit, or null.
    IEditPart* PartOf(const void* owner) const;
    // The edit keeps the owner's part; false (the edit failed, the part
    // deleted) when memory ran short.
    bool AddPart(const void* owner, std::unique_ptr<IEditPart> part);

    // ---- installation ----
    // At a block boundary, on the audio thread, or on the UI thread while no
    // block runs. Never allocates, frees or locks.
    void Install();
    // UI thread, once Install has run: frees the replaced arrays and the
    // voice data of the modules that left (once the audio thread applied
    // every panel change posted before, which may write it), and marks the
    // links handled.
    void Retire();
    // UI thread, for a failed edit that was not installed: the engine keeps
    // what it runs, and the modules the rebuild moved in or out of it are
    // back as it has them; every input of their tree is bound again by the
    // next rebuild. The destructor frees the copies.
    void Drop();

private:
    // UI thread: the voice data of the modules that left may go now.
    bool LeavingChangesIn() const;

    struct TCopy {
        TMem* block = nullptr;
        const float** inputs = nullptr;   // null: unchanged
        TFanOut fanOut;                   // counts null: unchanged
        TMem* fresh = nullptr;            // voice data exchanged in, or null
        bool leaving = false;             // the voice data goes after the installation
        TMem husk{};                      // what a leaving block shows: no voice data
        const float** replaced = nullptr;
        TFanOut replacedFanOut;
    };
    struct TStep {
        enum TKind { ExchangeVoices, Zero, Raise, Resend, Lower } kind;
        TMem* block;
        TEventFkt handler;
        IMemExchange* exchange;
        TSModul* module;
        IEngineSide* side;
    };

    const TCopy* Find(const TMem& block) const;
    // The block's copy record, or null (the edit failed) when it could not be made.
    TCopy* Copy(TMem& block);
    // Runs a bookkeeping step that may allocate: false, with the edit failed,
    // when memory ran short.
    template <typename F> bool Keep(F&& keep);
    void Push(const TStep& step);
    static void RunStep(const TStep& step);
    void MarkAllInputsForRebind();

    bool mFailed = false;
    std::atomic<bool> mInstalled{false};
    // By block; the map's nodes keep their addresses, so a view handed out
    // stays valid while later steps add copies.
    std::unordered_map<const TMem*, TCopy> mCopies;
    std::vector<TStep> mSteps;
    std::vector<TSModul*> mLeaving;
    std::vector<TSModul*> mEntering;
    std::vector<IMemExchange*> mExchanged;
    std::vector<TMem*> mReleased;
    std::vector<std::pair<const void*, std::unique_ptr<IEditPart>>> mParts;
    IEngineSide* mpSide = nullptr;   // of the released blocks
};

} // namespace qv
