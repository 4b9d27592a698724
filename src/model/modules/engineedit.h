// A rebuild made beside the running engine.
//
// While the audio thread computes blocks, a rebuild must not change what the
// kernels and handlers read: the inputs arrays and fan-outs of the blocks, the
// voice data, the values the handlers keep. So while an edit records (the
// audio port's rebuild, UI thread), the rebuild passes edit copies: the first
// change to a block's inputs or fan-outs copies them, and later changes go to
// the copy; a voice change's fresh voice data is bound and read in place of
// the block's; the handler calls a rebuild makes (an open input's 0, the
// stored values sent again) and the voice exchanges are listed as steps; the
// voice data of modules that leave is freed only afterwards. The audio thread
// installs the edit at the start of a block, with the lists of the same
// rebuild (Install): pointer stores, the exchanges and the listed handler
// calls, never allocating, freeing or locking. The UI thread then frees what
// the edit replaced (Retire).
//
// A step the edit cannot keep aside (the sound data of a module, an
// instrument's source lists, the driver's Audio In and Out) asks for the
// engine instead (HoldEngine): the port holds the audio thread, the steps
// recorded so far are installed at once, and the rest of the rebuild runs
// in place as it does while processing is stopped.
#pragma once

#include "model/modules/mem.h"

#include <atomic>
#include <unordered_map>
#include <vector>

namespace qv {

class TSModul;
class IEngineSide;
class IMemExchange;

class TEngineEdit {
public:
    // Holds the engine for the rest of the rebuild (the port's hold).
    using THoldFkt = void (*)(void* context);

    TEngineEdit(THoldFkt hold, void* context);
    // Frees what was never installed, or what Retire has not freed.
    ~TEngineEdit();
    TEngineEdit(const TEngineEdit&) = delete;
    TEngineEdit& operator=(const TEngineEdit&) = delete;

    // The edit recording now on the UI thread, or null (also on the audio
    // thread, and while the engine is held).
    static TEngineEdit* Recording();
    // Holds the engine for the rest of the rebuild recording now, if one
    // is: the step that follows changes what the audio thread reads in place.
    static void HoldIfRecording();
    void StartRecording();
    void StopRecording();
    // True once a step asked for the engine: the edit was installed then.
    bool Held() const { return mHeld; }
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
    // A step that cannot wait for the installation: the engine is held from
    // now on and the steps recorded so far are installed here.
    void HoldEngine();

    // ---- installation ----
    // At a block boundary, on the audio thread, or on the UI thread while no
    // block runs. Never allocates, frees or locks.
    void Install();
    // UI thread, once Install has run: frees the replaced arrays and the
    // voice data of the modules that left.
    void Retire();

private:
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
    TCopy& Copy(TMem& block);
    static void RunStep(const TStep& step);

    THoldFkt mHold;
    void* mpContext;
    bool mHeld = false;
    std::atomic<bool> mInstalled{false};
    // By block; the map's nodes keep their addresses, so a view handed out
    // stays valid while later steps add copies.
    std::unordered_map<const TMem*, TCopy> mCopies;
    std::vector<TStep> mSteps;
    std::vector<TSModul*> mLeaving;
};

} // namespace qv
