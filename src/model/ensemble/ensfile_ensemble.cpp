// Ensemble files: the ensemble record with the top module's tree, read aside
// so that a refused file leaves the open ensemble as it was.
#include "model/files/ensfile.h"
#include "model/modules/soundlayer.h"

#include "base/file.h"
#include "base/filename.h"
#include "base/message.h"
#include "base/ownerwait.h"
#include "base/shortagemessage.h"
#include "base/wndproperty.h"
#include "model/ensemble/audioport.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemble/mfplayer.h"
#include "model/ensemble/owner.h"
#include "model/ensemble/panelqueue.h"
#include "model/catalogue/recordio.h"
#include "model/files/ensfile_types.h"
#include "model/modules/instr.h"
#include "model/modules/mem.h"
#include "model/modules/smodul.h"
#include "model/modules/table.h"
#include "model/tables/curvetable.h"
#include "model/tables/tablecells.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <thread>

namespace qv {

namespace {

// A tree read aside never reached the engine: its blocks, curves and
// instruments go at once.
void DiscardTree(TSModul* m)
{
    for (int i = 0; i < m->mNumChildren; ++i)
        DiscardTree(m->mpChildren[i]);
    if (TMem* block = m->mpMem) {
        if (m->IsType(types::kXY))
            TMemXY::FromMem(block)->FreeAllXY();
        else
            block->FreeAll();
        TMem::Free(block);
        m->mpMem = nullptr;
    }
    delete m->mpCurveTable;
    m->mpCurveTable = nullptr;
    if (m->IsCategory(kCategoryInstrument) && m->mpInstr)
        IBase::Delete(m->mpInstr);
    m->mpInstr = nullptr;
}

// Far longer than a block period: blocks that run answer well within it.
constexpr auto kCopyAnswerTime = std::chrono::milliseconds(500);
std::chrono::milliseconds gCopyAnswerTime = kCopyAnswerTime;

void MakePostedCopy(const TPanelPost& post) { static_cast<TInstr*>(post.target)->CopyStoredValues(); }

// A save's, and an undo step's, which writes the ensemble as it stands.
TMessage EngineSilentMessage() { return EngineStuckMessage("the ensemble could not be written"); }

} // namespace

void SetStoredCopyAnswerTime(std::chrono::milliseconds time) { gCopyAnswerTime = time.count() < 0 ? kCopyAnswerTime : time; }

void TakeStoredCopy(TSModul& module)
{
    TInstr* instr = EngineInstrOf(module);
    if (!instr)
        return;
    // A copy the owner makes late reads the room as listed for it.
    if (instr->CopyInFlight())
        throw TOwnerSilentError(EngineSilentMessage());
    instr->PrepareStoredCopy();
    TPanelPost post;
    post.apply = MakePostedCopy;
    post.target = instr;
    instr->AskCopy(true);
    // No deadline to wait out when no block comes: the copy is made with the engine taken at once.
    TEnsemble* ensemble = EnsembleOf(&module);
    const bool blocksComing = ensemble && ensemble->Owner().BlocksComing();
    const TAwaitAnswer answer = MakeOnOwner(module, post, blocksComing ? gCopyAnswerTime : std::chrono::milliseconds(0));
    if (answer == TAwaitAnswer::kApplied)
        return;
    if (answer == TAwaitAnswer::kRefused)
        instr->AskCopy(false);
    throw TOwnerSilentError(EngineSilentMessage());
}

namespace {

// The record's transport fields as the driver has them now.
void ReadTransport(TEnsemble& ens, TEnsembleRecord& record)
{
    IAudioPort* port = ens.GetAudioDriver();
    record.hasTransport = port != nullptr;
    if (!port)
        return;
    record.controlRate = port->Lists().GetControlRate();
    record.clockRunning = port->Transport().IsExternalSync() ? 1 : 0;
    record.tempo = port->Transport().GetTempo();
}

} // namespace

TEnsembleRecord EnsembleRecordOf(TEnsemble& ens)
{
    TEnsembleRecord record;
    const float rate = ens.GetSampleRate();
    record.sampleRate = rate > 0.0f ? int(rate + 0.5f) : ens.GetStoredSampleRate();
    ReadTransport(ens, record);
    const TInstr* top = ens.GetTopModule() ? EngineInstrOf(*ens.GetTopModule()) : nullptr;
    for (int i = 0; i < TEnsembleRecord::kTempos; ++i)
        record.snapshotTempos[size_t(i)] = top ? top->CopiedSlots().tempos[size_t(i)] : ens.GetSnapshotTempo(i);
    record.nextModuleSerial = ens.GetNextModuleId();
    record.windowLayout = WindowLayoutText(ens);
    return record;
}

namespace {

constexpr const char* kLayoutTag = "QvWindows1";
// Places and sizes beyond any screen are no layout.
constexpr int kLayoutCoordinateLimit = 100000;

bool Flag(int v) { return v == 0 || v == 1; }
bool Coordinate(int v) { return v >= -kLayoutCoordinateLimit && v <= kLayoutCoordinateLimit; }

} // namespace

TStr WindowLayoutText(TEnsemble& ens)
{
    const TWndProperty& main = ens.MainWindowPlacement(0);
    std::string text = FormatStr("%s %d %d %d %d %d", kLayoutTag, main.GetMaximized() == 1 ? 1 : 0,
                                 main.GetPosition().x, main.GetPosition().y, main.GetRect().right,
                                 main.GetRect().bottom)
                           .Std();
    for (int w = 0; w < TEnsemble::kToolWindows; ++w) {
        const TToolWndProperty& t = ens.ToolWindowState(0, w);
        text += FormatStr(" %d %d %d %d %d %d %d", t.GetVisible() ? 1 : 0, t.GetFloatPos().x, t.GetFloatPos().y,
                          t.GetDockable() ? 1 : 0, t.GetDockSide(), t.GetDockPos().x, t.GetDockPos().y)
                    .Std();
    }
    return MakeStr(text.c_str());
}

bool ApplyWindowLayoutText(TEnsemble& ens, const TStr& text)
{
    constexpr int kMain = 5, kTool = 7, kCount = kMain + kTool * TEnsemble::kToolWindows;
    std::istringstream in(text.Std());
    std::string tag;
    std::array<int, kCount> v{};
    if (!(in >> tag) || tag != kLayoutTag)
        return false;
    for (int& value : v)
        if (!(in >> value))
            return false;
    std::string rest;
    if (in >> rest || !Flag(v[0]) || !Coordinate(v[1]) || !Coordinate(v[2]) || !Coordinate(v[3]) || !Coordinate(v[4]))
        return false;
    for (int w = 0; w < TEnsemble::kToolWindows; ++w) {
        const int* t = &v[size_t(kMain + kTool * w)];
        if (!Flag(t[0]) || !Coordinate(t[1]) || !Coordinate(t[2]) || !Flag(t[3]) || t[4] < kDockFloating
            || t[4] > kDockRight || !Coordinate(t[5]) || !Coordinate(t[6]))
            return false;
    }
    TWndProperty& main = ens.MainWindowPlacement(0);
    main.SetVisible(v[0]);
    main.SetPosition({v[1], v[2]});
    main.SetRect({0, 0, v[3], v[4]});
    for (int w = 0; w < TEnsemble::kToolWindows; ++w) {
        const int* t = &v[size_t(kMain + kTool * w)];
        TToolWndProperty& state = ens.ToolWindowState(0, w);
        state.SetVisible(t[0]);
        state.SetFloatPos({t[1], t[2]});
        state.SetDockable(t[3]);
        state.SetDockSide(t[4]);
        state.SetDockPos({t[5], t[6]});
    }
    return true;
}

void ApplyEnsembleRecord(TEnsemble& ens, const TEnsembleRecord& record)
{
    ens.SetStoredSampleRate(record.sampleRate);
    IAudioPort* port = ens.GetAudioDriver();
    if (record.hasTransport && port) {
        port->Lists().SetControlRate(record.controlRate);
        port->Transport().SetExternalSync(record.clockRunning != 0);
        port->Transport().SetTempo(record.tempo);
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
        writer.TakeStoredCopyOf(*ens.GetTopModule());
        writer.WriteEnsemble(EnsembleRecordOf(ens));
        writer.WriteTree(*ens.GetTopModule());
    });
}

namespace {

// A tree read aside that does not go in: nothing of it reached the engine the
// blocks run, so its teardown waits for no block, as its read did, and changes
// nothing the playing tree shares with it.
void DiscardTreeReadAside(TEnsemble& ens, TSModul* top, uint32_t readAside)
{
    const TReadAside resumed(readAside);
    const TEnsemble::TLeavingTree leaving(ens);
    DiscardTree(top);
    delete top;
}

} // namespace

TSModul* ReadEnsembleAside(TEnsemble& ens, IFileName& name, TEnsembleRecord& record)
{
    // No block reaches the tree, nor what is made for it, before the swap.
    const TReadAside aside;
    record.readAside = ReadAsideNow();
    const int shortages = ShortagesReported();
    EPtr<IFile> file(NewFile());
    if (!file)
        RaiseError(kGeneralErrorId);
    file->OpenRead(&name, 0);
    struct TReadingAside {
        TEnsemble& ens;
        explicit TReadingAside(TEnsemble& e) : ens(e) { ens.SetReadingAside(true); }
        ~TReadingAside() { ens.SetReadingAside(false); }
    } reading(ens);
    TSModul* top = TSModul::New(&ens, nullptr);
    if (!top)
        throw std::bad_alloc(); // told already
    top->SetCategory(kCategoryInstrument);
    try {
        ReadFileSignature(*file, kEnsembleFileKind);
        TModuleFileReader reader(*file, 0);
        reader.ReadEnsemble(record, *top);
        reader.ReadTree(*top);
        if (!reader.ModuleRecordRead())
            RefuseFile();
        // An allocation that answered null was told, and left a part of the
        // tree missing (an instrument, a port, snapshot values): a read that
        // ran short goes in whole or not at all.
        if (ShortagesReported() != shortages)
            throw std::bad_alloc();
        record.windowLayout = reader.WindowLayout();
        reader.Accept();
    } catch (...) {
        DiscardTree(top);
        delete top;
        RethrowNamingFileKind(kEnsembleFileKind);
    }
    file->Close();
    return top;
}

TSModul* ReadEnsembleOrTell(TEnsemble& ens, IFileName& name, TEnsembleRecord& record,
                            const std::function<void()>& tellRefusal)
{
    TSModul* top = nullptr;
    try {
        if (!RunUserEdit([&] { top = ReadEnsembleAside(ens, name, record); }) && top) {
            DiscardTreeReadAside(ens, top, record.readAside);
            top = nullptr;
        }
    } catch (...) {
        tellRefusal(); // raised with no shortage before it: the file's own
    }
    return top;
}

bool SwapInEnsembleFile(TEnsemble& ens, IFileName& name)
{
    TEnsembleRecord record;
    TSModul* top = ReadEnsembleOrTell(ens, name, record, [] { ShowCaughtError(); });
    return top && ReplaceEnsemble(ens, top, record, name);
}

bool LoadEnsembleFile(TEnsemble& ens, IFileName& name)
{
    if (!SwapInEnsembleFile(ens, name))
        return false;
    TakeReplacedApart(ens);
    return true;
}

void TakeReplacedApart(TEnsemble& ens)
{
    ens.FinishSwap();
    ens.EmptyDeferredLists();
}

namespace {

// What settling a new top changes of what the open ensemble plays with: the
// tables it shares by path and the ensemble's settings. The settings are
// kept before processing stops, the tables as they are replaced; a swap
// refused after the settling gives them back, which needs no memory.
class TReplacedByLoad {
public:
    explicit TReplacedByLoad(TEnsemble& ens) : mEnsemble(ens), mRateFactor(ens.RateFactor().Get())
    {
        mSettings.sampleRate = ens.GetStoredSampleRate();
        ReadTransport(ens, mSettings);
        mSettings.hasTempos = true;
        for (int i = 0; i < TEnsembleRecord::kTempos; ++i)
            mSettings.snapshotTempos[size_t(i)] = ens.GetSnapshotTempo(i);
    }
    TReplacedTables& Tables() { return mTables; }
    // With processing stopped.
    void GiveBack()
    {
        mTables.GiveBack();
        ApplyEnsembleRecord(mEnsemble, mSettings);
        // Told only of a change: the old top's rates follow it again.
        if (mEnsemble.RateFactor().Get() != mRateFactor)
            mEnsemble.RateFactor().Set(mRateFactor, nullptr);
    }

private:
    TEnsemble& mEnsemble;
    TEnsembleRecord mSettings;
    float mRateFactor;
    TReplacedTables mTables;
};

// The new top's settings, sounds and tables, with the new top in place and
// processing stopped, before its lists are made: tables shared by path take
// the file's content only now, as no block reads their cells or their
// users' scales.
void SettleNewTop(TEnsemble& ens, TSModul& top, const TEnsembleRecord& record, IFileName& name,
                  TReplacedTables& replaced)
{
    CommitStandInTables(&replaced);
    ApplyEnsembleRecord(ens, record);
    ens.ApplyStoredSampleRate();
    top.ApplyVoiceSettings();
    if (ISoundLayer* sounds = GetSoundLayer())
        sounds->ResolveMissingSounds(1, name);
}

} // namespace

bool ReplaceEnsemble(TEnsemble& ens, TSModul* top, const TEnsembleRecord& record, IFileName& name)
{
    // However often the swap runs short, the user is told once, after it and
    // with processing running again.
    TOneShortageMessage shortage;
    TReplacedByLoad replaced(ens);
    bool swapped = false;
    const auto discard = [&ens, top, &record] { DiscardTreeReadAside(ens, top, record.readAside); };
    const auto settle = [&] {
        return RunUserEdit([&] { SettleNewTop(ens, *top, record, name, replaced.Tables()); });
    };
    const auto swap = [&] {
        // Held by reference, the settling costs no allocation that could fail outside its guard.
        swapped = ens.SwapTop(top, std::cref(settle));
        if (swapped) {
            ens.EmptyDeferredLists();
            return;
        }
        discard();
        RunUserEdit([&] { replaced.GiveBack(); });
    };
    // A load within a tick of the last one: its top is shown, and the tree it
    // retired goes, while the blocks still run.
    ens.FinishSwap();
    // Behind a block stuck past the owner's wait the open ensemble plays on.
    if (ens.Owner().RunStopped(swap) == TStopAnswer::kBlockStuck) {
        discard();
        TellEngineStuck("the file was not opened");
        return false;
    }
    if (swapped)
        RunUserEdit([&] { ens.Undo().ResetUndoHistory(); });
    shortage.ShowHeld();
    return swapped;
}

bool OpenEnsembleFile(TEnsemble& ens, IFileName& name)
{
    if (!LoadEnsembleFile(ens, name))
        return false;
    IMFPlayer* player = ens.GetMidiFilePlayer();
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
