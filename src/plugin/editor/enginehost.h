#pragma once
// What the engine's ensemble asks of its application: the windows' application core while the
// windows exist, else the answers an ensemble without an application gets (no tool box, no
// current instrument, a screen of 1100 x 900). The ensemble is made with it before any window, so
// it never changes its application. UI thread only.
#include "model/ensemble/apphost.h"

namespace qv::plugin {

class TEngineHost final : public IQuorvel {
public:
    // Null: none.
    void Attach(IQuorvel* app) { mApp = app; }

    ICtrlBox* GetCtrlBox() override { return mApp ? mApp->GetCtrlBox() : nullptr; }
    void CloseProperties(TSModul* module) override
    {
        if (mApp)
            mApp->CloseProperties(module);
    }
    void UpdateProperties(TSModul* module) override
    {
        if (mApp)
            mApp->UpdateProperties(module);
    }
    TPoint ScreenSize() override { return mApp ? mApp->ScreenSize() : TPoint{1100, 900}; }
    TInstr* GetCurrentInstrument() override { return mApp ? mApp->GetCurrentInstrument() : nullptr; }
    void SetCurrentInstrument(TInstr* instr) override
    {
        if (mApp)
            mApp->SetCurrentInstrument(instr);
    }
    uint32_t BaseColour(int which) override { return mApp ? mApp->BaseColour(which) : 0; }
    void SetCompareCheck(bool on) override
    {
        if (mApp)
            mApp->SetCompareCheck(on);
    }
    void ShowProperties(TSModul* module, int force) override
    {
        if (mApp)
            mApp->ShowProperties(module, force);
    }
    void SetUndoText(const TStr& text) override
    {
        if (mApp)
            mApp->SetUndoText(text);
    }
    void SetRedoText(const TStr& text) override
    {
        if (mApp)
            mApp->SetRedoText(text);
    }
    int GetShiftState() override { return mApp ? mApp->GetShiftState() : 0; }
    int GetCtrlState() override { return mApp ? mApp->GetCtrlState() : 0; }

private:
    IQuorvel* mApp = nullptr;
};

} // namespace qv::plugin
