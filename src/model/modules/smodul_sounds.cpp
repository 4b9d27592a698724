// The module's side of its sound data: binding sample voices, what the
// engine states say of them, and the module's sound-file commands.
#include "model/modules/smodul.h"

#include "base/filename.h"
#include "base/message.h"
#include "base/simd.h"
#include "base/showfailure.h"
#include "model/modules/soundlayer.h"
#include "model/modules/modulehost.h"

#include <utility>

namespace qv {

namespace {

// Routes a module's sound work to a sound layer and to callbacks that the setters below install in
// these file-wide variables. Each hook is tested before it is called, so a missing one is skipped
// and the position queries give a fallback value instead. Voice binding starts from the engine
// block's voice count and then updates the ensemble and the display. Loading or reloading commits
// the pending undo first, and a sample map is replaced only between suspending and resuming
// playback.
ISoundLayer* gSoundLayer = nullptr;
TSampleVoiceBinder gSampleVoiceBinder = nullptr;
TSampleVoiceBinder gDelayVoiceBinder = nullptr;
TTapeBinder gTapeBinder = nullptr;
TAkaiImportDialog gAkaiImportDialog = nullptr;
TSampleStateQueries gStateQueries;

constexpr float kNoLoop = -1000000.0f;

// The voices a sample or delay module binds: with vector kernels the spare
// lanes of the last group play too. 0 while the module is not in the engine.
int BoundVoices(const TMem* mem)
{
    if (!mem || mem->mNumValues <= 0)
        return 0;
    const int voices = mem->mNumVoices;
    // With a width of 4 and 2 groups, 6 voices are bound as 8. A single voice stays 1 even with
    // vector kernels.
    return voices >= 2 && SimdActive() ? SimdWidth() * mem->mNumGroups : voices;
}

void BindVoices(TSModul& module, TSampleVoiceBinder binder, int voices)
{
    // A lone voice is passed as -1, not 0, while three voices are passed as 0, 1 and 2. A null
    // binder ends the loop before its first call.
    for (int v = 0; binder && v < voices; ++v)
        binder(module, voices == 1 ? -1 : v);
}

// A block can exist without its values, so testing the block pointer alone is not enough before
// asking the engine state.
bool HasEngineState(const TMem* mem) { return mem && mem->mpValues; }

// A map whose sounds reload: the Grain Cloud keeps its sounds as they are.
bool ReloadsMapSounds(const TSModul& module)
{
    return module.GetSampleMap() && !module.IsType(types::kGrainCloud);
}

// The name the user chose in the dialog on the audio folder; null when cancelled.
EPtr<IFileName> AskAudioFile(bool save, const char* title, int filterIndex)
{
    EPtr<IFileName> name(NewFileName());
    // A name object that could not be made gives the same null as a cancelled dialog, so callers
    // need only one test.
    if (!name)
        return name;
    const int chosen = save ? name->AskSave(MakeStr(title), AudioFolder(), filterIndex)
                            : name->AskOpen(MakeStr(title), AudioFolder(), filterIndex);
    if (!chosen)
        name.Reset();
    return name;
}

} // namespace

// Returns the layer installed before, so that the caller can put it back. Neither layer is deleted
// here.
ISoundLayer* SetSoundLayer(ISoundLayer* layer) { return std::exchange(gSoundLayer, layer); }
ISoundLayer* GetSoundLayer() { return gSoundLayer; }

void SetSampleVoiceBinder(TSampleVoiceBinder binder) { gSampleVoiceBinder = binder; }
void SetDelayVoiceBinder(TSampleVoiceBinder binder) { gDelayVoiceBinder = binder; }
void SetTapeBinder(TTapeBinder binder) { gTapeBinder = binder; }
void SetAkaiImportDialog(TAkaiImportDialog dialog) { gAkaiImportDialog = dialog; }
// The queries are copied, so the caller's structure need not outlive the call.
void SetSampleStateQueries(const TSampleStateQueries& queries) { gStateQueries = queries; }

void TSModul::RebindSampleVoices()
{
    const int voices = BoundVoices(mpMem);
    if (voices == 0)
        return;
    BindVoices(*this, gSampleVoiceBinder, voices);
    if (IsAnyOf({types::kSampler, types::kSamplerLoop}))
        SetDisplayRefresh(1);
    if (mpEnsemble &&
        IsAnyOf({types::kLookup, types::kSampler, types::kSamplerLoop, types::kBeatLoop, types::kPitchFormer}))
        mpEnsemble->UpdateModule(this);
    // These are the types updated above plus kSelect16, and this step runs without an ensemble
    // too. The display type is handed back unchanged.
    if (IsAnyOf({types::kSelect16, types::kLookup, types::kSampler, types::kSamplerLoop, types::kBeatLoop,
                  types::kPitchFormer}))
        SetDisplayType(GetDisplayType());
}

void TSModul::RebindDelayVoices()
{
    const int voices = BoundVoices(mpMem);
    if (voices == 0)
        return;
    BindVoices(*this, gDelayVoiceBinder, voices);
    if (mpEnsemble && IsAnyOf({types::kModDelay, types::kGrainDelay}))
        mpEnsemble->UpdateModule(this);
}

void TSModul::AttachTapeFile()
{
    // The voice count only tells whether the module is in the engine; the tape binder is called
    // once per module, not once per voice.
    if (BoundVoices(mpMem) == 0)
        return;
    if (gTapeBinder)
        gTapeBinder(*this);
    SetDisplayRefresh(1);
}

void TSModul::StartTapedeck()
{
    if (mpRecordBuffer && HasEngineState(mpMem) && gStateQueries.startTape)
        gStateQueries.startTape(*this);
}

void TSModul::StopTapedeck()
{
    if (mpRecordBuffer && HasEngineState(mpMem) && gStateQueries.stopTape)
        gStateQueries.stopTape(*this);
}

// ---------------------------------------------------------------- engine-state queries

float TSModul::GetPlayPosition() const
{
    // Covers only the voice of the last note, even in a polyphonic module; -1 means that no
    // position can be read.
    if (!HasEngineState(mpMem) || !gStateQueries.playPosition)
        return -1.0f;
    return gStateQueries.playPosition(*this, LastNoteVoice());
}

float TSModul::GetTapePosition() const
{
    if (!mpRecordBuffer || !HasEngineState(mpMem) || !gStateQueries.tapePosition)
        return -1.0f;
    return gStateQueries.tapePosition(*this);
}

void TSModul::GetLoopRange(float& start, float& end) const
{
    // Both ends are set before the query, so the caller gets defined values even when the query
    // cannot run.
    start = end = kNoLoop;
    if (HasEngineState(mpMem) && gStateQueries.loopRange)
        gStateQueries.loopRange(*this, LastNoteVoice(), start, end);
}

// ---------------------------------------------------------------- sound-file commands

void TSModul::OpenAudioFile()
{
    ISoundLayer* sounds = GetSoundLayer();
    // A record buffer takes precedence over a sample map when a module has both.
    if (sounds && mpRecordBuffer) {
        if (EPtr<IFileName> name = AskAudioFile(false, "Open Audio-File", kFilterAudioFiles)) {
            // Committed only once a file is chosen, so a cancelled dialog leaves the pending undo
            // as it was.
            if (mpEnsemble)
                mpEnsemble->CommitPendingUndo();
            // The result sets the range end below, in seconds: a tape of 2500 ms gives 2.5, and a
            // failed load gives 0.
            const bool loaded = ShowingFailure([&] { sounds->LoadTape(*this, *name); });
            // The range end is the audio thread's while blocks run: it goes in as a range change.
            if (mpMem && gStateQueries.setRangeMax)
                gStateQueries.setRangeMax(*this, loaded ? float(sounds->TapeLengthMs(*this)) * 0.001f : 0.0f);
            SetDisplayType(GetDisplayType());
        }
    } else if (sounds && mpSampleMap) {
        const bool lookup = IsType(types::kLookup);
        if (EPtr<IFileName> name = AskAudioFile(false, lookup ? "Open Audio-File" : "Open Audio-File or Map-File",
                                                lookup ? kFilterAudioFiles : kFilterSampleFiles))
            LoadSampleMap(*name);
    }
    // Reached on every path, including a cancelled dialog or no sound layer.
    RefreshPropertiesWindow();
}

void TSModul::LoadSampleMap(IFileName& name)
{
    ISoundLayer* sounds = GetSoundLayer();
    if (!sounds || !mpSampleMap)
        return;
    if (mpEnsemble)
        mpEnsemble->CommitPendingUndo();
    // The load must stay between these two calls, because it replaces sounds that voices may be
    // playing. Its result is not examined, so playback resumes after a reported failure as well.
    SuspendSamplePlayback();
    ShowingFailure([&] { sounds->LoadMap(*this, name); });
    ResumeSamplePlayback();
    SetDisplayType(GetDisplayType());
}

bool TSModul::CanImportAkaiProgram() const { return gAkaiImportDialog && mpSampleMap && !mpRecordBuffer; }

void TSModul::ImportAkaiProgram()
{
    // This test also guarantees that the dialog called below is not null.
    if (!CanImportAkaiProgram())
        return;
    if (mpEnsemble)
        mpEnsemble->CommitPendingUndo();
    gAkaiImportDialog(*this);
    SetDisplayType(GetDisplayType());
}

void TSModul::ReloadAudio()
{
    if (mpEnsemble)
        mpEnsemble->CommitPendingUndo();
    ISoundLayer* sounds = GetSoundLayer();
    if (!sounds)
        return;
    // A tape reloads without suspending sample playback; only the map branch needs that.
    if (mpRecordBuffer) {
        ShowingFailure([&] { sounds->ReloadAudio(*this); });
    } else if (ReloadsMapSounds(*this)) {
        SuspendSamplePlayback();
        ShowingFailure([&] { sounds->ReloadAudio(*this); });
        ResumeSamplePlayback();
    }
}

void TSModul::OverwriteAudio()
{
    // No dialog appears here: the layer gets a null name where SaveAudioFile passes the chosen
    // one.
    if (ISoundLayer* sounds = GetSoundLayer(); sounds && mpRecordBuffer)
        ShowingFailure([&] { sounds->SaveTape(*this, nullptr); });
}

void TSModul::SaveAudioFile()
{
    ISoundLayer* sounds = GetSoundLayer();
    if (!sounds || !mpRecordBuffer)
        return;
    if (EPtr<IFileName> name = AskAudioFile(true, "Save Audio File", kFileWav)) {
        ShowingFailure([&] { sounds->SaveTape(*this, name.Get()); });
        SetDisplayType(GetDisplayType());
    }
}

bool TSModul::CanReloadAudio() const
{
    ISoundLayer* sounds = GetSoundLayer();
    // The layer is asked last, and only for a module with a tape or a reloadable map. A Grain
    // Cloud without a record buffer therefore answers false.
    return sounds && (mpRecordBuffer || ReloadsMapSounds(*this)) && sounds->CanReloadAudio(*this);
}

bool TSModul::CanOverwriteAudio() const
{
    ISoundLayer* sounds = GetSoundLayer();
    if (sounds && mpRecordBuffer)
        return sounds->CanOverwriteTape(*this);
    return mpSampleMap && CanReloadAudio();
}

} // namespace qv
