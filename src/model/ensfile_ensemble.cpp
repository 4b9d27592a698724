// Ensemble files: the ensemble record with the top module's tree, read aside
// so that a refused file leaves the open ensemble as it was.
#include "model/ensfile.h"
#include "model/soundlayer.h"

#include "base/file.h"
#include "base/filename.h"
#include "base/message.h"
#include "model/audioport.h"
#include "model/curvetable.h"
#include "model/ensemble.h"
#include "model/mem.h"
#include "model/mfplayer.h"
#include "model/recordio.h"
#include "model/smodul.h"

namespace qv {

namespace {

// A tree read aside never reached the engine: its blocks, curves and
// instruments go at once.
void DiscardTree(TSModul* m)
{
    // Children go first, and the walk frees only what hangs on each module; the modules themselves
    // stay for the caller to delete through the top.
    for (int i = 0; i < m->mNumChildren; ++i)
        DiscardTree(m->mpChildren[i]);
    if (TMem* block = m->mpMem) {
        // This type's block holds its contents as a TMemXY, so they are freed through that view;
        // the block itself then goes the same way for both cases.
        if (m->IsType(kCategorySource, 29))
            TMemXY::FromMem(block)->FreeAllXY();
        else
            block->FreeAll();
        TMem::Free(block);
        m->mpMem = nullptr;
    }
    delete m->mpCurveTable;
    m->mpCurveTable = nullptr;
    // Only an instrument module's object is deleted here; a module of another category just has
    // its pointer cleared.
    if (m->IsCategory(kCategoryInstrument) && m->mpInstr)
        IBase::Delete(m->mpInstr);
    m->mpInstr = nullptr;
}

} // namespace

TEnsembleRecord EnsembleRecordOf(TEnsemble& ens)
{
    TEnsembleRecord record;
    const float rate = ens.GetSampleRate();
    // Rounds to the nearest whole rate: 44099.6 becomes 44100. A rate of zero or less falls back
    // to the stored one.
    record.sampleRate = rate > 0.0f ? int(rate + 0.5f) : ens.GetStoredSampleRate();
    if (IAudioPort* port = ens.GetAudioDriver()) {
        record.controlRate = port->GetControlRate();
        record.clockRunning = port->IsClockRunning() ? 1 : 0;
        record.tempo = port->GetTempo();
    }
    for (int i = 0; i < TEnsembleRecord::kTempos; ++i)
        record.snapshotTempos[size_t(i)] = ens.GetSnapshotTempo(i);
    record.nextModuleSerial = ens.GetNextModuleId();
    return record;
}

void ApplyEnsembleRecord(TEnsemble& ens, const TEnsembleRecord& record)
{
    ens.SetStoredSampleRate(record.sampleRate);
    IAudioPort* port = ens.GetAudioDriver();
    // A flag left false keeps the ensemble's own values. EnsembleRecordOf sets none of the three
    // flags, so applying its record directly would change the stored sample rate alone.
    if (record.hasTransport && port) {
        port->SetControlRate(record.controlRate);
        port->SetClockRunning(record.clockRunning != 0);
        port->SetTempo(record.tempo);
    }
    if (record.hasTempos)
        for (int i = 0; i < TEnsembleRecord::kTempos; ++i)
            ens.SetSnapshotTempo(i, record.snapshotTempos[size_t(i)]);
    if (record.hasSerial)
        ens.SetNextModuleId(record.nextModuleSerial);
}

void WriteEnsembleFile(TEnsemble& ens, IFileName& name, bool undoSnapshot)
{
    SaveModuleFile(name, undoSnapshot, [&](TModuleFileWriter& writer) {
        // The record must precede the tree, because a reader at load stage 0 expects it first.
        writer.WriteEnsemble(EnsembleRecordOf(ens));
        writer.WriteTree(*ens.GetTopModule());
    });
}

TSModul* ReadEnsembleAside(TEnsemble& ens, IFileName& name, TEnsembleRecord& record)
{
    EPtr<IFile> file(NewFile());
    if (!file)
        RaiseError(kGeneralErrorId);
    file->OpenRead(&name, 0);
    TSModul* top = NewObject<TSModul>(&ens, nullptr);
    if (!top)
        RaiseError(kGeneralErrorId);
    // Set before any reading, so that DiscardTree also deletes an instrument ReadEnsemble made
    // when the file is refused before its tree.
    top->SetCategory(kCategoryInstrument);
    try {
        ReadFileSignature(*file, kEnsembleFileKind);
        TModuleFileReader reader(*file, 0);
        reader.ReadEnsemble(record, *top);
        reader.ReadTree(*top);
        // A file that ends without a module record is refused here, before Accept lets its
        // pictures replace live ones.
        if (!reader.ModuleRecordRead())
            RefuseFile();
        reader.Accept();
    } catch (...) {
        // Must run before the delete, since it reaches the blocks through the top's children.
        DiscardTree(top);
        delete top;
        RethrowNamingFileKind(kEnsembleFileKind);
    }
    file->Close();
    return top;
}

bool LoadEnsembleFile(TEnsemble& ens, IFileName& name)
{
    IAudioPort* port = ens.GetAudioDriver();
    if (port)
        port->StopProcessing();
    TEnsembleRecord record;
    TSModul* top = nullptr;
    try {
        top = ReadEnsembleAside(ens, name, record);
    } catch (...) {
        ShowCaughtError();
        // Balances the stop above; on success ReplaceEnsemble makes this start instead.
        if (port)
            port->StartProcessing();
        return false;
    }
    ReplaceEnsemble(ens, top, record, name);
    return true;
}

// Expects the caller to have stopped processing once, as it starts twice at the end: once for that
// stop and once for Clear's.
void ReplaceEnsemble(TEnsemble& ens, TSModul* top, const TEnsembleRecord& record, IFileName& name)
{
    IAudioPort* port = ens.GetAudioDriver();
    ens.Clear();
    ens.ReplaceTop(top);
    ApplyEnsembleRecord(ens, record);
    // Needs the record applied first, which stores the rate used here.
    ens.ApplyStoredSampleRate();
    top->ApplyVoiceSettings();
    if (ISoundLayer* sounds = GetSoundLayer())
        sounds->ResolveMissingSounds(1, name);
    if (port) {
        // The lists must be built for the new top before either start lets blocks run.
        port->RebuildLists(top);
        port->StartProcessing(); // the stop of Clear
        port->StartProcessing(); // the stop of the reading
    }
    ens.EmptyDeferredLists();
    ens.Undo().ResetUndoHistory();
}

bool OpenEnsembleFile(TEnsemble& ens, IFileName& name)
{
    if (!LoadEnsembleFile(ens, name))
        return false;
    IMFPlayer* player = ens.GetMidiFilePlayer();
    // A name of another type leaves the player as it is.
    if (!player || name.GetType() != kFileEnsemble)
        return true;
    EPtr<IFileName> midi(NewFileName());
    if (!midi)
        return true;
    midi->CopyFrom(name);
    midi->SetType(kFileMidi);
    if (midi->Exists())
        ens.PlayMidiFile(*midi);
    else
        player->Unload();
    return true;
}

} // namespace qv
