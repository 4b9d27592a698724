/*
 * Joins an ensemble to its audio driver and carries calls both ways. The constructor has the
 * driver made with this object as its host, then borrows the runner from inside that driver, so
 * the runner pointer is good only while the driver lives. Calls from the model go down to the
 * driver or the runner; calls from those two come back through the host methods and end at the
 * ensemble, its top module or the engine's selector functions. Work that must not meet the audio
 * thread, such as moving the MIDI devices, runs between StopProcessing and StartProcessing.
 */
#include "devices/ensembleport.h"

#include "base/message.h"
#include "base/ownerwait.h"
#include "devices/asio.h"
#include "devices/multimediamidi.h"
#include "engine/displays.h"
#include "engine/polyevent.h"
#include "engine/sources.h"
#include "engine/ticklists.h"
#include "model/ensemble/mfplayer.h"
#include "model/modules/port.h"
#include "model/ensemble/ensemble.h"
#include "model/modules/smodul.h"
#include "model/modules/snapshots.h"

namespace qv {

TEnsemblePort::TEnsemblePort(TEnsemble& ensemble, int kind, TDriverFactory makeDriver) : mEnsemble(ensemble)
{
    // The factory receives this object while it is still being built. Host calls made from there,
    // such as RateFactor when the driver subscribes to it, work because mEnsemble is already
    // bound; mpDriver and mpRunner are still null at that point.
    mpDriver = makeDriver(kind, this);
    mpRunner = mpDriver ? &mpDriver->Runner() : nullptr;
    if (auto* jack = dynamic_cast<TASIO*>(mpDriver))
        jack->SetServerReturnHandler([this] { ReopenMidiDevices(); });
    // The first follower of a new runner always finds room.
    if (auto* player = dynamic_cast<ISongFollower*>(ensemble.GetMidiFilePlayer()); player && mpRunner)
        (void)mpRunner->AddSongFollower(player);
}

// The port owns the driver; mpRunner points into it and is not deleted separately.
TEnsemblePort::~TEnsemblePort() { IBase::Delete(mpDriver); }

IAudioPort* NewEnsemblePort(int kind, TEnsemble& ensemble)
{
    TEnsemblePort* port = NewObject<TEnsemblePort>(ensemble, kind);
    // A chosen kind without a driver class runs without audio, not without
    // a driver; a JACK or ALSA device that failed leaves the one playing as
    // it is.
    if (port && !port->Driver() && !FindAudioDriver(kind)) {
        delete port;
        // CreateNoAudioDriver ignores the kind it is given, so the unknown kind can be passed on
        // unchanged.
        port = NewObject<TEnsemblePort>(ensemble, kind, CreateNoAudioDriver);
    }
    // What is still without a driver here is a known kind that could not be made. Returning null
    // keeps the promise that a port handed out has a driver, on which OpenPort and the other
    // unguarded calls rely.
    if (port && !port->Driver()) {
        delete port;
        return nullptr;
    }
    return port;
}

void TEnsemblePort::TakeOverState(IAudioPort& previous)
{
    // A previous port of another class has no driver this one could read, so nothing is taken
    // over.
    auto* old = dynamic_cast<TEnsemblePort*>(&previous);
    if (!old)
        return;
    TransferAudioEngineState(old->mpDriver, mpDriver);
}

void TEnsemblePort::ReleaseBlock(TMem* block)
{
    if (mpRunner)
        mpRunner->ReleaseBlock(block);
}

IMFPlayer* TEnsemblePort::MidiFilePlayer() { return mEnsemble.GetMidiFilePlayer(); }

void TEnsemblePort::InstallLists()
{
    // A failed installation is not repeated here; the ensemble is marked as owing a rebuild
    // instead.
    if (mpRunner && !mpRunner->InstallLists())
        OweRebuild();
}

void TEnsemblePort::SyncSongPositionModules()
{
    if (!mpRunner)
        return;
    const auto& clock = mpRunner->EditLists().clock;
    for (int k = 0; k < clock.count; ++k) {
        TSModul* module = clock.records[k]->mpMod;
        TOutPort* signal = module && module->IsType(types::kSongPos) ? OutPortAt(module, 1) : nullptr;
        TInPort* targets[kMaxWires];
        int count = 0;
        if (signal)
            signal->CollectTargets(targets, count);
        // The targets were gathered before this loop, so rebinding an input does not change the
        // list being walked.
        for (int i = 0; i < count; ++i) {
            targets[i]->SetRebindFlag(true);
            targets[i]->UpdateAudioConnection(kInPlace);
        }
    }
}

// ---- IAudioHost ----

namespace {

// A Sampler Loop whose "F" input (its fourth pin) is wired runs a kernel that
// adds it to the pitch frequency.
bool HasFrequencyInput(const TSModul& module)
{
    constexpr int kFreqPin = 3;
    const TInPort* freq = module.IsType(types::kSamplerLoop) ? InPortAt(&module, kFreqPin) : nullptr;
    return freq && freq->GetFirstSource();
}

} // namespace

// The XY view mode is not kept by the modules yet: the XY source has no kernel.
TModuleFacts TEnsemblePort::DescribeModule(TSModul* module, const TEngineEdit* edit)
{
    TModuleFacts facts;
    // Set ahead of the null test, so the facts of a null module still carry the edit.
    facts.edit = edit;
    if (!module)
        return facts;
    facts.category = module->GetCategory();
    facts.number = module->GetNumber();
    facts.mem = module->mpMem;
    facts.quality = module->GetQuality();
    facts.distortion = module->IsDistortion();
    facts.stereo = module->HoldsStereoSamples();
    facts.loop = HasFrequencyInput(*module);
    return facts;
}

TTickRoutines TEnsemblePort::TickRoutines(TSModul* module)
{
    TTickRoutines routines;
    routines.controlRate = GetPolyControlRateFkt(module);
    routines.clock = GetPolyClockFkt(module);
    routines.tempo = GetPolyTempoFkt(module);
    routines.meter = GetPolyMeterFkt(module);
    // The selectors above take the module pointer as it is; this one needs category and number,
    // hence the null test.
    routines.guard = module ? GetStateGuardFkt(module->GetCategory(), module->GetNumber()) : nullptr;
    return routines;
}

// Unlike DescribeModule, this and MarkModuleInactive use the module untested, so callers must pass
// a real one.
TStr TEnsemblePort::ModuleName(TSModul* module) { return module->mName; }

void TEnsemblePort::MarkModuleInactive(TSModul* module) { module->SetInactive(); }
void TEnsemblePort::RebindModule(const TEngineEdit* edit, TSModul* module, TModuleRebind)
{
    mEnsemble.RebindSoundData(edit, module);
}
bool TEnsemblePort::IsAudioStopped() { return mEnsemble.IsAudioStopped(); }

// When the owner cannot reach a state that allows stopping, TellEngineStuck gets the caller's text
// and the answer is false: the caller must then leave processing running.
bool TEnsemblePort::MayStopProcessing(const char* notDone)
{
    if (mEnsemble.Owner().AwaitStoppable())
        return true;
    TellEngineStuck(notDone);
    return false;
}
void TEnsemblePort::AddAudioStop() { mEnsemble.AddAudioStop(); }
void TEnsemblePort::ReleaseAudioStop() { mEnsemble.ReleaseAudioStop(); }
TSharedReal& TEnsemblePort::RateFactor() { return mEnsemble.RateFactor(); }
TSharedReal& TEnsemblePort::PortSampleRate() { return mEnsemble.PortSampleRate(); }
void TEnsemblePort::OnAudioInModule(TSModul* module) { mEnsemble.SetAudioInModule(module); }
void TEnsemblePort::OnAudioOutModule(TSModul* module) { mEnsemble.SetAudioOutModule(module); }
bool TEnsemblePort::TakeRebuildRoot(TSModul* root) { return mEnsemble.TakeRebuildRoot(root); }

void TEnsemblePort::RunRebuildPasses(TEngineEdit* edit)
{
    if (TSModul* top = mEnsemble.GetTopModule())
        top->RunRebuildPasses(edit);
}

// Works from the root it is given, where RunRebuildPasses starts at the ensemble's top module; a
// null root means nothing to do.
void TEnsemblePort::ApplyMemoryExchanges(TEngineEdit* edit, TSModul* root)
{
    if (root)
        root->ApplyMemoryExchanges(edit);
}

void TEnsemblePort::FinishMemoryExchanges(TEngineEdit* edit, TSModul* root)
{
    if (root)
        root->FinishMemoryExchanges(edit);
}

void TEnsemblePort::UpdateAudioPortModules()
{
    if (TSModul* top = mEnsemble.GetTopModule())
        top->UpdateAudioPortModules();
}

void TEnsemblePort::RemoveUnusedSpreaders()
{
    if (TSModul* top = mEnsemble.GetTopModule())
        top->RemoveUnusedSpreaders();
}

// The qv:: is needed: without it the name finds this member again and the call would recurse
// without end.
TEventFkt TEnsemblePort::GetEventFkt(int voices, int id) { return qv::GetEventFkt(voices, id); }
// A counter rather than a flag, so raises may nest; each needs its LowerRestoringValues.
void TEnsemblePort::RaiseRestoringValues() { ++tRestoringValues; }
void TEnsemblePort::LowerRestoringValues() { --tRestoringValues; }

void TEnsemblePort::DeleteHandledLinks(bool exchangesToo) { mEnsemble.DeleteHandledLinks(exchangesToo); }
void TEnsemblePort::DeliverQueuedEvents() { mEnsemble.DeliverQueuedEvents(); }
// Only kTaken counts as posted; whatever else the owner answers becomes false.
bool TEnsemblePort::PostToOwner(const TPanelPost& post) { return mEnsemble.Owner().Post(post) == TPostAnswer::kTaken; }
void TEnsemblePort::MakePostedChanges() { mEnsemble.MakePostedChanges(); }
// The MIDI devices were made before a JACK server answered, or their server
// went away meanwhile: the port the user chose to play through JACK takes
// them along.
void TEnsemblePort::OpenPort()
{
    // The MIDI devices move before the driver opens, so they are already on the server when audio
    // starts.
    if (dynamic_cast<TASIO*>(mpDriver))
        ReopenMidiDevices();
    mpDriver->OpenPort();
}

void TEnsemblePort::DeliverDueOscEvents(double seconds) { mEnsemble.DeliverDueOscEvents(seconds); }
void TEnsemblePort::ResetOscSchedule() { mEnsemble.ResetOscSchedule(); }
void TEnsemblePort::RequestVoiceReduction() { mEnsemble.RequestVoiceReduction(); }

void TEnsemblePort::OweRebuild() { mEnsemble.SetRebuildPending(true); }
void TEnsemblePort::DispatchMidi(const TMidiMessage& m) { mEnsemble.DispatchMidi(m.kind, m.channel, m.data1, m.data2); }
IScheduler* TEnsemblePort::UiScheduler() { return &mEnsemble.Scheduler(); }
// The audio thread asks the MIDI devices for their filter and sends to them.
void TEnsemblePort::ReopenMidiDevices()
{
    auto* midi = dynamic_cast<TMultiMediaMidi*>(mEnsemble.GetMidiInOut());
    // Without a server the devices keep their open sets for the one to come.
    if (!midi || midi->IsOnJack() || !TJackClient::ServerRunning())
        return;
    // The stop added here must be given back on every path, or the audio would stay stopped; the
    // early return above therefore comes before it.
    StopProcessing();
    midi->Reattach();
    StartProcessing();
}
void TEnsemblePort::SendRealtime(int status) { mEnsemble.SendRealtime(0, status); }

} // namespace qv
