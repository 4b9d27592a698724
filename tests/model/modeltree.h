// A module tree without a display, an ensemble or instruments: fakes of the
// two interfaces a node asks of them, recording what the tree asked for.
#pragma once

#include "model/modules/mem.h"
#include "model/modules/modulehost.h"
#include "model/modules/port.h"
#include "model/modules/smodul.h"
#include "model/tables/curvetable.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace qv {

// Stands in for an instrument. Questions are answered from plain public fields that a test can set
// beforehand. The source and snapshot calls drop their arguments and append one word to calls, so
// a test can compare which ones came and in what order.
class TFakeInstr : public TBase, public virtual IModuleInstr {
public:
    TInstr* EngineInstr() override { return nullptr; }
    int GetVoices() override { return voices; }
    // Keeps the voice count at one or more: SetVoices(0, ...) stores 1. The other two arguments
    // are ignored.
    void SetVoices(int v, int, int) override { voices = v < 1 ? 1 : v; }
    // Post-increment: the first caller gets 10000, the next 10001. The count belongs to this fake,
    // so two instruments hand out the same numbers.
    int TakeControlNumber() override { return nextControl++; }
    bool IsStructureLocked() override { return locked; }
    int GetLastNoteVoice() override { return lastNoteVoice; }
    void SetEnsemblePanel(IPanelWnd* panel) override { ensemblePanel = panel; }
    void ForgetModule() override { forgotten = true; }
    void RemoveSourceBlock(TEngineEdit*, TMem*) override { calls.push_back("remove"); }
    void AddControllerSource(TEngineEdit*, TMem*, int) override { calls.push_back("controller"); }
    void AddPolyATSource(TEngineEdit*, TMem*, int) override { calls.push_back("polyAT"); }
    void AddNoteOnSource(TEngineEdit*, TMem*, int) override { calls.push_back("noteOn"); }
    void AddNoteOffSource(TEngineEdit*, TMem*, int) override { calls.push_back("noteOff"); }
    void AddMidiInModule(TEngineEdit*, TMem*) override { calls.push_back("snapshot"); }
    void RemoveMidiInModule(TEngineEdit*, TMem*) override { calls.push_back("no snapshot"); }

    int voices = 1;
    int nextControl = 10000;
    bool locked = false;
    int lastNoteVoice = 0;
    IPanelWnd* ensemblePanel = nullptr;
    bool forgotten = false;
    std::vector<std::string> calls;
};

// Stands in for the ensemble and owns what the tree hands over. Blocks, curve tables and
// instruments are held until the destructor runs, so a test can still look at a block after its
// module was deleted. Modules themselves are deleted at once.
class TFakeEnsemble : public TBase, public virtual IModuleEnsemble {
public:
    // The top node is an instrument with an instrument object of its own.
    TFakeEnsemble()
    {
        // The member initialisers have run before this body, so nextId and the vectors are ready
        // if the new node calls back into the ensemble.
        top = new TSModul(this, nullptr);
        top->SetCategory(kCategoryInstrument);
        top->mpInstr = NewInstr(top);
    }

    ~TFakeEnsemble() override
    {
        // The blocks are collected while the tree still stands: afterwards there is no tree to
        // walk, and Keep needs each block's module to recognise an XY block.
        QueueBlocks(top);
        IBase::Delete(top);
        for (TMem* block : blocks) {
            // By now the modules are gone, so the kind of block is looked up in xyBlocks instead
            // of being asked of mpMod.
            if (std::find(xyBlocks.begin(), xyBlocks.end(), block) != xyBlocks.end())
                TMemXY::FromMem(block)->FreeAllXY();
            else
                block->FreeAll();
            TMem::Free(block);
        }
    }

    TSModul* GetTopModule() override { return top; }
    int NextModuleId() override { return nextId++; }
    bool IsUndoSuspended() override { return false; }
    void EditDone(int kind) override { undoKinds.push_back(kind); }
    void CommitPendingUndo() override {}
    IModuleInstr* NewInstr(TSModul*) override
    {
        // The vector holds pointers, so when it grows the fakes stay where they are and the raw
        // pointer returned here remains valid until the ensemble goes.
        instruments.push_back(std::make_unique<TFakeInstr>());
        return instruments.back().get();
    }
    void DeleteMemLater(TMem* block, TCurveTable* curves) override
    {
        Keep(block);
        // The entry takes ownership of the table; a null pointer makes an entry that frees
        // nothing.
        curveTables.emplace_back(curves);
    }
    // Only noted, not deleted: the fakes belong to instruments, and deleting one here would free
    // it twice.
    void DeleteInstrLater(IModuleInstr* instr) override { instrsLater.push_back(instr); }
    // No engine runs the tree's blocks: a module can go at once.
    void DeleteModuleLater(TSModul* module) override { IBase::Delete(module); }
    bool IsAudioStopped() override { return audioStopped; }
    bool QueueMemExchange(TMem* fresh, TSModul*) override
    {
        // No exchange takes place. The fresh block is held for freeing at the end, the call is
        // counted, and the answer is success.
        blocks.push_back(fresh);
        ++exchanges;
        return true;
    }
    void SetSoloOutputs(TOutPort* a, TOutPort* b) override
    {
        soloA = a;
        soloB = b;
    }
    TSModul* GetRebuildRoot() override { return rebuildRoot; }
    void SetRebuildRoot(TSModul* m) override { rebuildRoot = m; }
    void CloseProperties(TSModul*) override { ++propertiesClosed; }
    void UpdateProperties(TSModul*) override {}
    int AudioInChannelCount() override { return 2; }
    int AudioOutChannelCount() override { return audioOutChannels; }
    void SetInputChannelUsed(int, bool) override {}
    void SetOutputChannelUnused(int channel) override { freedOutputChannels.push_back(channel); }
    void DetachModule(TSModul*) override {}
    void UpdateModule(TSModul*) override {}
    void RebuildLists() override {}

    // Inserts without undo at placement 1; the test fails when nothing came.
    TSModul* Insert(TSModul* parent, TModuleType type) { return parent->InsertModule(type, 1, false); }
    TSModul* Insert(TSModul* parent, int category, int number) { return Insert(parent, TModuleType{category, number}); }

    TSModul* top = nullptr;
    int nextId = 0;
    bool audioStopped = true;
    int audioOutChannels = 4;
    int exchanges = 0;
    int propertiesClosed = 0;
    std::vector<int> undoKinds;
    std::vector<std::unique_ptr<TFakeInstr>> instruments;
    // The destructor frees the entries one by one, so a block may be listed only once.
    std::vector<TMem*> blocks;
    std::vector<std::unique_ptr<TCurveTable>> curveTables;
    std::vector<IModuleInstr*> instrsLater;
    std::vector<int> freedOutputChannels;
    TOutPort* soloA = nullptr;
    TOutPort* soloB = nullptr;
    TSModul* rebuildRoot = nullptr;

private:
    void Keep(TMem* block)
    {
        // Must be called while the block still names its module; a block without one is treated as
        // an ordinary block.
        blocks.push_back(block);
        if (block->mpMod && block->mpMod->IsType(types::kXY))
            xyBlocks.push_back(block);
    }

    std::vector<TMem*> xyBlocks;

    // Blocks of modules still in the tree are freed with it.
    void QueueBlocks(TSModul* m)
    {
        // Goes depth first, parent before children. A node without a block is passed over, but its
        // curve table and its children are still taken.
        if (m->mpMem)
            Keep(m->mpMem);
        curveTables.emplace_back(m->mpCurveTable);
        for (int i = 0; i < m->mNumChildren; ++i)
            QueueBlocks(m->mpChildren[i]);
    }
};

// Wires output o of `from` to input i of `to`; 0 when made.
inline int Wire(TSModul* from, int o, TSModul* to, int i)
{
    // The connection is made from the input's side. Neither index is checked, so both ports must
    // exist: a terminal has to be inserted into a macro before the macro's port can be wired.
    return to->mpInPorts[i]->UpdateConnection(from->mpOutPorts[o]);
}

} // namespace qv
