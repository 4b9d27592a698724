// What the rebuild passes of the module tree ask of the engine and the audio
// port: the ensemble passes it on to its port, and the engine lists to the
// runner the port hands out. Without a port the passes bind nothing that
// needs the engine.
#include "base/ownerwait.h"
#include "model/ensemble/audioport.h"
#include "model/ensemble/ensemble.h"
#include "model/modules/mem.h"
#include "model/modules/smodul.h"
#include "model/modules/table.h"

namespace qv {

TEventFkt TEnsemble::GetEventFkt(int voices, int id)
{
    return mpDriver ? mpDriver->GetEventFkt(voices, id) : nullptr;
}

TAudioFkt TEnsemble::GetAudioFkt(TSModul* module)
{
    return mpDriver ? mpDriver->GetAudioFkt(module) : nullptr;
}

void TEnsemble::RaiseRestoringValues()
{
    if (mpDriver)
        mpDriver->RaiseRestoringValues();
}

void TEnsemble::LowerRestoringValues()
{
    if (mpDriver)
        mpDriver->LowerRestoringValues();
}

void TEnsemble::InsertModule(TSModul* module)
{
    if (mpDriver)
        mpDriver->Lists().InsertModule(module);
}

void TEnsemble::RemoveModule(TMem* block, bool forGood)
{
    if (mpDriver)
        mpDriver->Lists().RemoveModule(block, forGood);
}

void TEnsemble::AddModule(TSModul* module)
{
    if (mpDriver)
        mpDriver->Lists().AddModule(module);
}

void TEnsemble::RefreshModuleState(TSModul* module)
{
    if (mpDriver)
        mpDriver->Lists().RefreshModuleState(module);
}

void TEnsemble::SetModuleFunctions(TSModul* module, TAudioFkt kernel)
{
    if (mpDriver)
        mpDriver->Lists().SetModuleFunctions(module, kernel);
}

void TEnsemble::EnableOutputChannel(int channel)
{
    if (mpDriver)
        mpDriver->Lists().EnableOutputChannel(channel);
}

const float* TEnsemble::SongPositionSignal()
{
    return mpDriver ? mpDriver->Lists().SongPositionSignal() : NullSignal();
}

int TEnsemble::GetModuleCount()
{
    return mpDriver ? mpDriver->Lists().GetModuleCount() : 0;
}

const TMem* TEnsemble::GetModuleRecord(int i)
{
    return mpDriver ? mpDriver->Lists().GetModuleRecord(i) : nullptr;
}

float TEnsemble::GetModuleCpuUsage(int i)
{
    return mpDriver ? mpDriver->Lists().GetModuleCpuUsage(i) : 0.0f;
}

int TEnsemble::GetControlRate()
{
    return mpDriver ? mpDriver->Lists().GetControlRate() : kDefaultControlRate;
}

void TEnsemble::SetControlRate(int hz)
{
    if (!mpDriver)
        return;
    if (!HoldStopped())
        return TellEngineStuck("the control rate was not changed");
    mpDriver->Lists().SetControlRate(hz);
    StartProcessing();
}

float TEnsemble::GetSongPosition() { return mpDriver ? mpDriver->Lists().GetSongPosition() : 0.0f; }
bool TEnsemble::IsTransportRunning() { return mpDriver && mpDriver->Lists().IsTransportRunning(); }
float TEnsemble::GetCpuUsage() { return mpDriver ? mpDriver->Lists().GetCpuUsage() : 0.0f; }
bool TEnsemble::IsModuleCpuMeasuring() { return mpDriver && mpDriver->Lists().IsModuleCpuMeasuring(); }

void TEnsemble::InstallLists()
{
    if (mpDriver)
        mpDriver->InstallLists();
}

// With or without a driver the modules send their values; the tempo modules
// belong to the driver's clock.
void TEnsemble::ResendValues(TEngineEdit* edit, TSModul* top)
{
    if (top)
        top->ResendValues(edit);
    if (mpDriver)
        mpDriver->Transport().UpdateTempoModules();
}

namespace {

// The voice data the binders are to write: the fresh voice data of a voice
// change that the edit installs, else the block's own.
TMem* BoundVoiceData(const TEngineEdit* edit, TSModul& module)
{
    const TMem& view = VoiceView(edit, *module.mpMem);
    return view.mpValues ? const_cast<TMem*>(&view) : module.mpMem;
}

} // namespace

// Tables, the voices of sample and delay modules (Select 16 keeps only its
// block and voice number) and the decks' tapes are bound here. The binders
// write the module's block, so for a voice change beside the running engine
// the module shows its fresh voice data meanwhile, which the installation
// then exchanges in (keeping, of the voices both have, what they played).
// A module coming back is bound before the engine runs it; one that plays on
// is bound in place, as a change of its sample map does.
void TEnsemble::RebindSoundData(const TEngineEdit* edit, TSModul* module)
{
    const bool table = module->IsTable();
    const bool tape = module->IsTapedeck();
    const bool sounds = module->GetSampleMap() || module->IsType(types::kSelect16) || module->mpDelayBuffer;
    if (!module->mpMem || (!table && !tape && !sounds))
        return;
    TMem* const block = module->mpMem;
    module->mpMem = BoundVoiceData(edit, *module);
    if (table)
        ApplyTable(module);
    else if (tape)
        module->AttachTapeFile();
    else if (module->GetSampleMap() || module->IsType(types::kSelect16))
        module->RebindSampleVoices();
    else if (module->mpDelayBuffer)
        module->RebindDelayVoices();
    module->mpMem = block;
}

} // namespace qv
