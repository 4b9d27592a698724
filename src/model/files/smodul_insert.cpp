// Making modules: typed children from the catalogue, their ports, display
// defaults, placement, panel registration and views.
#include <new>
#include <utility>

#include "base/message.h"
#include "base/shortagemessage.h"
#include "base/filename.h"
#include "base/stringtable.h"
#include "model/tables/curvetable.h"
#include "model/files/ensfile.h"
#include "model/files/ensfile_types.h"
#include "model/catalogue/recordio.h"
#include "model/modules/viewparams.h"
#include "model/modules/mem.h"
#include "model/modules/modulehost.h"
#include "model/modules/port.h"
#include "model/modules/smodul.h"
#include "model/modules/soundlayer.h"
#include "model/views/views.h"

namespace qv {

namespace {

constexpr int kMsgNoMoreInTerminals = 20037;
constexpr int kSnapshotSlots = 130;
constexpr int kPlacementStep = 16;
constexpr const char* kMsgStructureFull = "Sorry - a structure cannot hold more than 99 modules";

bool HasSnapshotPositions(const TSModul* m)
{
    return m->IsCategory(kCategorySwitch) || m->IsType(types::kFader) || m->IsType(types::kButton) || m->IsType(types::kController) ||
           m->IsType(types::kSelPolyAftertouch) || m->IsType(types::kXY) || m->IsType(types::kTextView) || m->IsType(types::kParameter);
}

// Buffer length in milliseconds of the buffered and sample modules.
float BufferLength(const TSModul* m)
{
    if (m->IsAnyOf({types::kStaticDelay, types::kModDelay, types::kGrainDelay, types::kScope, types::kMultiTapDelay}))
        return 1000.0f;
    if (m->IsType(types::kDiffuserDelay))
        return 200.0f;
    if (m->IsAnyOf({types::kRampSmoother, types::kSmoother}))
        return 100.0f;
    if (IsSampleType(*m))
        return 20.0f;
    return 0.0f;
}

// The per-snapshot positions of a control, all 0.
void ReplaceSnapshotArray(int32_t*& values)
{
    delete[] values;
    values = new (std::nothrow) int32_t[kSnapshotSlots]();
    if (!values)
        ShowOutOfMemory();
}

TPoint Advanced(TPoint p) { return TPoint{p.x + kPlacementStep, p.y + kPlacementStep}; }

bool MissesAPort(const TSModul& m)
{
    for (int i = 0; i < m.mNumInPorts; ++i)
        if (!m.mpInPorts[i])
            return true;
    for (int i = 0; i < m.mNumOutPorts; ++i)
        if (!m.mpOutPorts[i])
            return true;
    return false;
}

} // namespace

TSModul* TSModul::InsertModule(TEngineEdit* edit, TModuleType type, int placement, bool withUndo)
{
    if (withUndo && mpEnsemble)
        mpEnsemble->EditDone(UndoKind::Insert);
    SetType(edit, type);
    return mpNewChild ? BuildNewModule(placement) : nullptr;
}

TSModul* TSModul::InsertModuleFromFile(IFileName& name, int placement, bool withUndo)
{
    // Read before the step is recorded, as a paste is: a file that cannot be
    // read is no edit, and leaves neither a step nor the changed mark.
    LoadChildFromFile(name);
    if (!mpNewChild)
        return nullptr;
    if (withUndo && mpEnsemble)
        mpEnsemble->EditDone(UndoKind::Insert);
    mpNewChild->mpFileName->Assign(name);
    return BuildNewModule(placement);
}

std::vector<TSModul*> TSModul::PasteChildrenFromFile(IFileName& name, int undoKind,
                                                     const std::function<void(TSModul& group)>& place)
{
    TSModul* group = MakeChild();
    if (!group)
        return {};
    // A read that ran short of memory anywhere (a wire's view, a name) is no
    // whole paste, though it went on: a wire that plays unseen cannot be
    // selected or taken away. The user is told of the shortage once.
    const int shortages = ShortagesReported();
    if (!ReadModuleFile(*group, name, true) || ShortagesReported() != shortages) {
        DiscardChild(group);
        return {};
    }
    // Only a macro's children can move: an instrument's belong to its own
    // instrument, which goes with it.
    if (!group->IsCategory(kCategoryMacro)) {
        TMessage refused{MakeStr(FindResString(kMsgNotValidFile))};
        refused.SetArg(1, MakeStr(ModuleFileKind(name)));
        ShowMessageOk(refused);
        DiscardChild(group);
        return {};
    }
    for (int i = group->mNumChildren - 1; i >= 0; --i)
        if (TSModul* c = group->mpChildren[i]; c->IsCategory(kCategoryInTerminal) || c->IsCategory(kCategoryOutTerminal))
            group->DeleteChildAt(i, true);
    if (group->mNumChildren == 0 || mNumChildren + group->mNumChildren > kMaxChildren) {
        if (group->mNumChildren > 0)
            ShowMessageOk(TMessage{MakeStr(kMsgStructureFull)});
        DiscardChild(group);
        return {};
    }
    // Taken before the first module moves: once they move, nothing may fail.
    std::vector<TSModul*> pasted;
    pasted.reserve(group->mNumChildren);
    place(*group);
    if (mpEnsemble)
        mpEnsemble->EditDone(undoKind);
    GetTopModule()->DeselectAll();
    for (int i = 0; i < group->mNumChildren; ++i) {
        TSModul* c = std::exchange(group->mpChildren[i], nullptr);
        c->mpParent = this;
        c->RenumberNestedControls();
        mpNewChild = c;
        if (BuildNewModule(0))
            pasted.push_back(c);
    }
    group->mNumChildren = 0;
    mpNewChild = nullptr;
    DiscardChild(group);
    for (TSModul* c : pasted) {
        c->RenumberOutgoingWires();
        for (int p = 0; p < c->mNumInPorts; ++p)
            for (int k = 0; c->mpInPorts[p] && k < c->mpInPorts[p]->mNumConnections; ++k)
                if (IWireView* wire = c->mpInPorts[p]->mpWires[k]; wire && mpStructWnd)
                    wire->AttachTo(mpStructWnd);
    }
    // Selected before their wires were shown: now the wires are marked too.
    for (TSModul* c : pasted)
        if (c->mpModView)
            c->SetWireHighlights(true);
    return pasted;
}

// The controls inside a pasted macro take new numbers of their instrument,
// as the pasted controls themselves do; instruments number their own.
void TSModul::RenumberNestedControls()
{
    for (int i = 0; i < mNumChildren; ++i) {
        TSModul* c = mpChildren[i];
        if (c->IsCategory(kCategoryInstrument))
            continue;
        if (IsNumberedControl(*c) && c->mpInstr)
            c->mPortIndex = c->mpInstr->TakeControlNumber();
        c->RenumberNestedControls();
    }
}

// A new child of this node, not yet in its slots; none when the node has all
// its children already, stands as deep as modules nest (which the user is
// told) or memory runs out.
TSModul* TSModul::MakeChild()
{
    mpNewChild = nullptr;
    if (NestingDepth(*this) >= kMaxNesting) {
        ShowMessageOk(NestingLimitMessage());
        return nullptr;
    }
    return mNumChildren < kMaxChildren ? TSModul::New(mpEnsemble, this) : nullptr;
}

void TSModul::LoadChildFromFile(IFileName& name)
{
    TSModul* c = MakeChild();
    if (!c)
        return;
    if (!ReadModuleFile(*c, name)) {
        // What the child read has registered with the instruments above and
        // handed to the engine goes with it.
        DiscardChild(c);
        return;
    }
    mpNewChild = c;
}

void TSModul::SetType(TEngineEdit* edit, TModuleType type)
{
    TSModul* c = MakeChild();
    if (!c)
        return;
    c->mCategory = type.category;
    c->mNumber = type.number;
    c->mpInstr = mpInstr;
    bool hasBlock = type.category == kCategoryModule || type.category == kCategorySource ||
                    type.category == kCategorySwitch;
    try {
        if (hasBlock)
            c->CreateEngineMemory(edit);
        if (c->IsType(types::kGrainCloud))
            c->mpCurveTable = NewObject<TCurveTable>();
        if (const TModuleDescriptor* d = c->GetDescriptor())
            c->InitFromDescriptor(*d);
    } catch (...) {
        // A text or a port that could not be made: the half-made child goes,
        // with what it registered, and the failure passes on.
        DiscardChild(c);
        throw;
    }
    if (MissesAPort(*c)) {
        // A port memory did not suffice for (the user was told): a module
        // without it is not the one asked for.
        DiscardChild(c);
        return;
    }
    if (hasBlock && c->mpMem)
        c->mpMem->mpInstr = mpInstr ? mpInstr->EngineInstr() : nullptr;
    mpNewChild = c;
}

void TSModul::InitFromDescriptor(const TModuleDescriptor& d)
{
    if (!d.hasPins)
        return;
    if (mpMem && HasSnapshotPositions(this)) {
        ReplaceSnapshotArray(mpMem->mpSnapValues);
        if (IsType(types::kXY))
            ReplaceSnapshotArray(TMemXY::FromMem(mpMem)->mpSnapValuesY);
    }
    mName = MakeStr(d.name);
    SetFlag(ModFlag::Mono, d.monoOnly);
    mInfo = MakeStr(d.description);

    // A port that cannot be made stays empty.
    mNumInPorts = int(d.inputs.size());
    for (int i = 0; i < mNumInPorts; ++i)
        if ((mpInPorts[i] = NewObject<TInPort>(this)))
            mpInPorts[i]->SetFromDescriptor(d.inputs[i]);
    mNumOutPorts = int(d.outputs.size());
    for (int i = 0; i < mNumOutPorts; ++i)
        if ((mpOutPorts[i] = NewObject<TOutPort>(this)))
            mpOutPorts[i]->SetFromDescriptor(d.outputs[i]);

    if (mpMem && BufferLength(this) > 0.0f)
        mpMem->mMax = BufferLength(this);
    if (IsCategory(kCategoryInstrument))
        mpInstr = mpEnsemble ? mpEnsemble->NewInstr(this) : nullptr;
    else
        mpInstr = mpParent ? mpParent->mpInstr : nullptr;
    ApplyTypeDefaults();
    SetupType(d, true);
}

// Ranges and options a new module of some types starts with.
void TSModul::ApplyTypeDefaults()
{
    if (IsType(types::kLadder) || IsType(types::kLadderF)) {
        SetQuality(0);
        SetDistortion(true);
    }
    if (!mpMem)
        return;
    auto range = [this](float min, float max) {
        mpMem->mMin = min;
        mpMem->mMax = max;
    };
    if (IsType(types::kConstant) || IsType(types::kClock96) || IsType(types::kStart) || IsType(types::kStartAlias))
        mpMem->mMin = 1.0f;
    else if (IsType(types::kNotePitch))
        range(0.0f, 127.0f);
    else if (IsType(types::kPitchBend))
        range(-2.0f, 2.0f);
    else if (IsType(types::kSync)) {
        mSyncA = 12;
        mSyncB = 6;
        mpMem->mMin = 1.0f;
    } else if (IsType(types::kTempoInfo))
        mpMem->mMin = 0.0f;
    else if (IsType(types::kSmoother))
        mpMem->mMin = 200.0f;
    else if (IsType(types::kLevelLamp))
        range(-20.0f, 20.0f);
    else if (IsType(types::kLevelMeter))
        range(-40.0f, 0.0f);
    else if (IsType(types::kNoteOut) || IsType(types::kProgramOut))
        range(0.0f, 127.0f);
    else if (IsType(types::kPitchBendOut))
        range(-2.0f, 2.0f);
    else if (IsTable())
        range(-1.0f, 1.0f);
}

void TSModul::ConformToDescriptor(const TModuleDescriptor& d, bool registerControls)
{
    if (!d.hasPins)
        return;
    if ((mFlags & ModFlag::DefaultName) || !d.keepsName)
        mName = MakeStr(d.name);
    if ((mFlags & ModFlag::DefaultInfo) || !d.keepsDescription)
        mInfo = MakeStr(d.description);
    if (!d.monoSwitchable)
        SetFlag(ModFlag::Mono, d.monoOnly);
    if (!IsContainer()) {
        for (int i = mNumInPorts; i < int(d.inputs.size()); ++i)
            if (!mpInPorts[i])
                mpInPorts[i] = NewObject<TInPort>(this);
        mNumInPorts = int(d.inputs.size());
        for (int i = 0; i < mNumInPorts; ++i)
            if (mpInPorts[i])
                mpInPorts[i]->UpdateFromDescriptor(d.inputs[i]);
        for (int i = mNumOutPorts; i < int(d.outputs.size()); ++i)
            if (!mpOutPorts[i])
                mpOutPorts[i] = NewObject<TOutPort>(this);
        mNumOutPorts = int(d.outputs.size());
        for (int i = 0; i < mNumOutPorts; ++i)
            if (mpOutPorts[i])
                mpOutPorts[i]->UpdateFromDescriptor(d.outputs[i]);
    }
    SetupType(d, registerControls);
}

// Display code, view size and panel visibility by control kind, for a
// module whose display has not been chosen yet.
void TSModul::ApplyDisplayDefaults(int controlKind)
{
    auto showLabel = [this] { mFlags &= ~ModFlag::LabelHidden; };
    auto hideValue = [this] { mFlags |= ModFlag::ValueHidden; };
    auto invisible = [this] { mFlags &= ~(ModFlag::VisibleInInstr | ModFlag::VisibleInEns); };
    switch (controlKind) {
    case 1:
        mDisplayType = 20;
        showLabel();
        mFlags &= ~ModFlag::ValueHidden;
        mViewSize = TPoint{0, 91};
        break;
    case 2:
        mDisplayType = 40;
        mControlMode = 3;
        showLabel();
        hideValue();
        break;
    case 3:
        mDisplayType = 50;
        showLabel();
        hideValue();
        if (mpMem)
            mpMem->mPosition = mNumInPorts - 1;
        for (int i = 1; i <= mNumInPorts - 1; ++i)
            if (mpInPorts[i])
                mpInPorts[i]->SetUnusedFlag();
        break;
    case 4:
        mDisplayType = 350;
        mControlMode = 6;
        showLabel();
        break;
    case 5:
        mDisplayType = 450;
        mControlMode = 6;
        showLabel();
        hideValue();
        mViewSize = TPoint{0, 91};
        break;
    case 6:
        mDisplayType = 600;
        showLabel();
        mViewSize = TPoint{100, 52};
        if (!IsType(types::kScope))
            invisible();
        break;
    case 7:
        mDisplayType = 800;
        showLabel();
        mViewSize = TPoint{150, 150};
        mIsXY = 1;
        break;
    case 8:
        showLabel();
        if (IsSampleType(*this)) {
            mDisplayType = 700;
            mViewSize = TPoint{200, 104};
        } else if (IsTable()) {
            mDisplayType = 900;
            mViewSize = TPoint{384, 128};
        } else if (IsType(types::kBitmap)) {
            mDisplayType = 901;
            mViewSize = TPoint{32, 32};
            ViewParamsFor(*this);
        } else {
            mDisplayType = 500;
        }
        break;
    case 9: mDisplayType = 100; break;
    case 10: mDisplayType = 110; break;
    case 12:
        mDisplayType = 902;
        mViewSize = TPoint{128, 12};
        showLabel();
        if (IsType(types::kSnapShot)) {
            mFlags |= ModFlag::VisibleInInstr;
            mFlags &= ~ModFlag::VisibleInEns;
        } else if (IsType(types::kOldComment) || IsType(types::kComment)) {
            invisible();
        }
        MakeTextViewParams();
        break;
    default: break;
    }
}

void TSModul::SetupType(const TModuleDescriptor& d, bool registerControls)
{
    mControlRegistered = 0;
    if (mDisplayType == 0)
        ApplyDisplayDefaults(d.controlKind);
    int code = mDisplayType;
    if (code == 700 || code == 800 || code == 900 || code == 901)
        ViewParamsFor(*this);
    if (code == 600 || code == 700 || code == 900 || code == 901) {
        SetViewSize(mViewSize.x, mViewSize.y);
        SetDisplayRefresh(1);
    } else if (code == 800) {
        SetViewSize(mViewSize.x, mViewSize.y);
    }
    MarkAudioPortChannels();
    if ((IsTable()) && !mpTableParams)
        mpTableParams = std::make_unique<TArrayModParams>(this);
    if (ISoundLayer* sounds = GetSoundLayer())
        sounds->CreateSoundObjects(*this);
    if (registerControls && d.controlKind != 0)
        if (TSModul* owner = ControlOwnerModule())
            owner->AddInstrumentControl(this);
}

// A new text display's parameters; a comment starts without a frame.
void TSModul::MakeTextViewParams()
{
    if (!IsType(types::kOldComment) && !IsType(types::kComment)) {
        ViewParamsFor(*this);
        return;
    }
    auto comment = std::make_unique<TCommentViewParams>(this);
    comment->mDisplayFlag = 0;
    mpViewParams = std::move(comment);
}

// Offers the Audio In outputs and the Audio Out inputs that the audio port
// has channels for; channels 1 and 2 are always offered.
void TSModul::MarkAudioPortChannels()
{
    if (IsType(types::kAudioIn)) {
        int channels = mpEnsemble ? mpEnsemble->AudioInChannelCount() : 2;
        for (int i = 0; i < mNumOutPorts; ++i) {
            TOutPort* out = mpOutPorts[i];
            if (!out)
                continue;
            if (i < 2 || i < channels)
                out->ClearExcluded();
            else
                out->SetExcluded();
        }
    } else if (IsType(types::kAudioOut)) {
        int channels = mpEnsemble ? mpEnsemble->AudioOutChannelCount() : 2;
        for (int i = 2; i < mNumInPorts; ++i) {
            TInPort* in = mpInPorts[i];
            if (!in)
                continue;
            if (i < 4 || i < channels + 2)
                in->ClearUnavailable();
            else
                in->SetUnavailable();
        }
    }
}

void TSModul::UpdateAudioPortModules()
{
    TSModul* top = GetTopModule();
    for (TSModul* port : {top->FindInTree(types::kAudioIn), top->FindInTree(types::kAudioOut)}) {
        if (!port)
            continue;
        port->MarkAudioPortChannels();
        port->RedrawModView();
    }
}

TSModul* TSModul::ControlOwnerModule()
{
    if (IsCategory(kCategoryInstrument))
        return mpParent ? mpParent->GetInstrumentModule() : nullptr;
    return mpParent ? mpParent->GetInstrumentModule() : this;
}

// A new In or Out terminal gives this node a new port of its kind. Answers
// false (with the message) when the node has all its ports already.
bool TSModul::AddTerminalPort(TSModul* c)
{
    bool isIn = c->IsCategory(kCategoryInTerminal);
    int& count = isIn ? mNumInPorts : mNumOutPorts;
    if (count >= kMaxPorts) {
        ShowMessageId(isIn ? kMsgNoMoreInTerminals : kMsgTooManyPorts);
        return false;
    }
    // Instrument ports are monophonic: a poly event terminal becomes a mono
    // event one, any other a mono audio one.
    if (IsCategory(kCategoryInstrument)) {
        const TModuleType mono =
            isIn ? (c->IsType(types::kInTerminalPolyEvent) ? types::kInTerminalMonoEvent : types::kInTerminalMonoAudio)
                 : (c->IsType(types::kOutTerminalPolyEvent) ? types::kOutTerminalMonoEvent
                                                             : types::kOutTerminalMonoAudio);
        c->mNumber = mono.number;
        c->mFlags |= ModFlag::Mono;
    }
    int slot = count;
    TPort* port = nullptr;
    if (isIn) {
        if (TOutPort* own = OutPortAt(c, 0))
            own->mKind = c->mNumber;
        if (TInPort* in = NewObject<TInPort>(this)) {
            in->SetKindAndId(c->mNumber, -1);
            port = mpInPorts[slot] = in;
        }
    } else {
        if (TInPort* own = InPortAt(c, 0))
            own->mKind = c->mNumber;
        if (TOutPort* out = NewObject<TOutPort>(this)) {
            out->SetKindAndIndex(c->mNumber, -1);
            port = mpOutPorts[slot] = out;
        }
    }
    if (!port)
        return false;
    port->mName = c->mName;
    port->mInfo = c->mInfo;
    c->mPortIndex = slot;
    ++count;
    if (mpParent)
        RebuildBoxView();
    return true;
}

// The box shows the ports: after they changed it is made again in the
// parent's open structure window.
void TSModul::RebuildBoxView()
{
    IBase::Delete(mpModView);
    mpModView = nullptr;
    if (mpParent && mpParent->mpStructWnd)
        CreateStructureView(mpParent->mpStructWnd);
}

TSModul* TSModul::BuildNewModule(int placement)
{
    TSModul* c = mpNewChild;
    if (!c)
        return nullptr;
    if (c->IsCategory(kCategoryInTerminal) || c->IsCategory(kCategoryOutTerminal)) {
        if (!AddTerminalPort(c)) {
            mpNewChild = nullptr;
            IBase::Delete(c);
            return nullptr;
        }
    } else if (c->IsType(types::kFader) || c->IsType(types::kXY) || c->IsType(types::kButton) || c->IsType(types::kController) ||
               c->IsCategory(kCategorySwitch)) {
        if (c->mpInstr)
            c->mPortIndex = c->mpInstr->TakeControlNumber();
    }
    mpChildren[mNumChildren++] = c;
    c->ApplyVoiceSettings();
    c->Select();
    PlaceNewChild(c, placement);
    // The module is whole in the ensemble now; its boxes only show it, and
    // a window opened again draws them anew: without memory for them the
    // edit stands, and nobody is told.
    RunUserEdit([&] { ShowNewChild(c, placement); }, TShortageTold::Never);
    return c;
}

void TSModul::ShowNewChild(TSModul* c, int placement)
{
    if (mpStructWnd)
        c->CreateStructureView(mpStructWnd);
    TSModul* instrument = GetInstrumentModule();
    if (instrument->mpParent && instrument->mpPanelWnd)
        instrument->mpPanelWnd->CreateCtrlViews();
    TSModul* top = GetTopModule();
    if (top->mpPanelWnd && !c->IsVoiceSpreader())
        top->CreateInstrumentControlViews(top->mpPanelWnd);
    if (placement == 1 || placement == 2)
        ViewFactory().PlaceNewModules({c});
}

void TSModul::PlaceNewChild(TSModul* c, int placement)
{
    switch (placement) {
    case 1:
    case 2: {
        c->mPos = mNextChildPos;
        mNextChildPos = Advanced(mNextChildPos);
        const TModuleDescriptor* d = c->GetDescriptor();
        TSModul* owner = c->ControlOwnerModule();
        if (d && d->controlKind != 0 && owner) {
            c->mPanelPos = owner->mNextPanelPos;
            c->mEnsPanelPos = owner->mNextEnsPanelPos;
            owner->mNextPanelPos = Advanced(owner->mNextPanelPos);
            owner->mNextEnsPanelPos = Advanced(owner->mNextEnsPanelPos);
        }
        break;
    }
    case 3: {
        TSModul* top = GetTopModule();
        TRect r = top->mpStructWnd ? top->mpStructWnd->GetPlacementRect() : top->mStructRect;
        c->mPos = TPoint{(r.right - r.left) - 100, 20};
        break;
    }
    case 4: c->mPos = TPoint{20, 60}; break;
    default: break;
    }
}

void TSModul::ApplyVoiceSettings()
{
    if (IsCategory(kCategoryInstrument) && mpInstr)
        mpInstr->SetVoices(mVoices, mMaxUnison, mMinUnison);
    for (int i = 0; i < mNumChildren; ++i)
        mpChildren[i]->ApplyVoiceSettings();
}

void TSModul::ResolveWires()
{
    for (int i = 0; i < mNumChildren; ++i) {
        TSModul* child = mpChildren[i];
        for (int p = 0; p < child->mNumInPorts; ++p)
            if (TInPort* in = child->mpInPorts[p])
                ResolveInputWires(in);
    }
}

// Turns the stored (child, port) indices of an input's wires into links.
// Indices come from files: a wire whose source does not exist is dropped.
void TSModul::ResolveInputWires(TInPort* in)
{
    for (int k = 0; k < in->mNumConnections;) {
        if (in->mpSources[k]) {
            ++k;
            continue;
        }
        int m = in->mSourceModIndex[k];
        TSModul* source = (m >= 0 && m < mNumChildren) ? mpChildren[m] : nullptr;
        int p = in->mSourcePortIndex[k];
        TOutPort* out = (source && p >= 0 && p < source->mNumOutPorts) ? source->mpOutPorts[p] : nullptr;
        if (!out || out->mNumConnections >= kMaxWires) {
            if (out)
                ShowMessageId(kMsgTooManyOutputWires);
            in->RemoveWireAt(k);
            continue;
        }
        IWireView* view = ViewFactory().NewWireView(in, in->DrawnFrom(out));
        in->mpWires[k] = view;
        in->mpSources[k] = out;
        out->AddConnection(in, view);
        ++k;
    }
}

} // namespace qv
