#include "devices/ensembleport.h"

#include "base/message.h"
#include "engine/polyevent.h"
#include "engine/sources.h"
#include "model/ensemble.h"
#include "model/smodul.h"
#include "model/snapshots.h"

namespace qv {

TEnsemblePort::TEnsemblePort(TEnsemble& ensemble, int kind) : mEnsemble(ensemble)
{
    mpDriver = CreateAudioDriver(kind, this);
    mpRunner = dynamic_cast<TAudioInOut*>(mpDriver);
}

TEnsemblePort::~TEnsemblePort() { IBase::Delete(mpDriver); }

IAudioPort* NewEnsemblePort(int kind, TEnsemble& ensemble)
{
    TEnsemblePort* port = NewObject<TEnsemblePort>(ensemble, kind);
    if (port && !port->Driver()) {
        delete port;
        return nullptr;
    }
    return port;
}

void TEnsemblePort::TakeOverState(IAudioPort& previous)
{
    auto* old = dynamic_cast<TEnsemblePort*>(&previous);
    if (!old)
        return;
    TransferAudioEngineState(old->mpDriver, mpDriver);
    mTempo = old->mTempo;
}

// The module's destructor tells this after it left its block.
void TEnsemblePort::AudioOutModuleDeleted()
{
    mpDriver->SetAudioOutModule(nullptr);
    mpDriver->ClearBuffers();
}

void TEnsemblePort::InstallLists()
{
    if (mpRunner)
        mpRunner->InstallLists();
}

void TEnsemblePort::ResendValues(TSModul* module)
{
    if (!module)
        return;
    if (module->IsCategory(kCategorySource) && module->mpMem && !module->IsInactive())
        SendCurrentValue(*module);
    for (int i = 0; i < module->mNumChildren; ++i)
        ResendValues(module->GetChild(i));
}

// ---- IAudioHost ----

// Sample maps, the Sampler Loop's loop setting and the XY view mode are not
// kept by the modules yet: sample modules count as stereo without a loop, and
// the XY source has no kernel.
TModuleFacts TEnsemblePort::DescribeModule(TSModul* module)
{
    TModuleFacts facts;
    if (!module)
        return facts;
    facts.category = module->GetCategory();
    facts.number = module->GetNumber();
    facts.mem = module->mpMem;
    facts.quality = module->GetQuality();
    return facts;
}

// The routines of the auxiliary lists come with the engine's per-tick
// routines; until then no module is listed there.
TTickRoutines TEnsemblePort::TickRoutines(TSModul*) { return {}; }

void TEnsemblePort::MarkModuleInactive(TSModul* module) { module->SetInactive(); }
void TEnsemblePort::RebindModule(TSModul* module, TModuleRebind) { mEnsemble.RebindSoundData(module); }
bool TEnsemblePort::IsAudioStopped() { return mEnsemble.IsAudioStopped(); }
void TEnsemblePort::AddAudioStop() { mEnsemble.AddAudioStop(); }
void TEnsemblePort::ReleaseAudioStop() { mEnsemble.ReleaseAudioStop(); }
TSharedReal& TEnsemblePort::RateFactor() { return mEnsemble.RateFactor(); }
TSharedReal& TEnsemblePort::PortSampleRate() { return mEnsemble.PortSampleRate(); }
void TEnsemblePort::OnAudioInModule(TSModul* module) { mEnsemble.SetAudioInModule(module); }
void TEnsemblePort::OnAudioOutModule(TSModul* module) { mEnsemble.SetAudioOutModule(module); }
bool TEnsemblePort::TakeRebuildRoot(TSModul* root) { return mEnsemble.TakeRebuildRoot(root); }

void TEnsemblePort::RunRebuildPasses()
{
    if (TSModul* top = mEnsemble.GetTopModule())
        top->RunRebuildPasses();
}

void TEnsemblePort::ApplyMemoryExchanges(TSModul* root)
{
    if (root)
        root->ApplyMemoryExchanges();
}

void TEnsemblePort::FinishMemoryExchanges(TSModul* root)
{
    if (root)
        root->FinishMemoryExchanges();
}

void TEnsemblePort::RemoveUnusedSpreaders()
{
    if (TSModul* top = mEnsemble.GetTopModule())
        top->RemoveUnusedSpreaders();
}

TEventFkt TEnsemblePort::GetEventFkt(int voices, int id) { return qv::GetEventFkt(voices, id); }
void TEnsemblePort::RaiseRestoringValues() { gRestoringValues.fetch_add(1, std::memory_order_relaxed); }
void TEnsemblePort::LowerRestoringValues() { gRestoringValues.fetch_sub(1, std::memory_order_relaxed); }

void TEnsemblePort::DeleteHandledLinks(bool exchangesToo) { mEnsemble.DeleteHandledLinks(exchangesToo); }
void TEnsemblePort::DeliverQueuedEvents() { mEnsemble.DeliverQueuedEvents(); }
void TEnsemblePort::RequestVoiceReduction() { mEnsemble.RequestVoiceReduction(); }

} // namespace qv
