// Panel control views of modules, their display type and view size, and an
// instrument's registered controls.
#include <algorithm>
#include <cfloat>

#include "base/message.h"
#include "model/modules/mem.h"
#include "model/modules/viewparams.h"
#include "model/modules/modulehost.h"
#include "model/modules/smodul.h"
#include "model/views/views.h"

namespace qv {

namespace {

constexpr int kMsgTooManyControls = 20011;
constexpr int kMinViewSide = 4;
constexpr int kMaxViewSide = 2000;
constexpr int kMinWaveformWidth = 32;
constexpr int kMinWaveformHeight = 24;

// Display codes that come in pairs: the first of each pair is sized by its
// height, the second by its width.
struct TDisplayPair {
    // Codes are distinct across the table, so a code belongs to one pair at most and
    // SetDisplayType can swap sides for one pair only.
    int byHeight;
    int byWidth;
};
constexpr TDisplayPair kDisplayPairs[] = {{20, 30}, {21, 31}, {22, 32}, {450, 452}, {451, 453}};

bool IsPairedCode(int code)
{
    return std::any_of(std::begin(kDisplayPairs), std::end(kDisplayPairs),
                       [code](const TDisplayPair& p) { return p.byHeight == code || p.byWidth == code; });
}

// One side of a view: clamped, then rounded down to the raster of its display
// code. Codes with 6 steps keep a resolution of the rounded size.
struct TSide {
    int size;
    int resolution; // 0: the code sets none
};

// The three code arguments name the rasters of this side. A width of 100 under code 30 gives 100 /
// 6 * 6 = 96, so size 97 and resolution 96; a code matching none of them rounds 102 down to 100.
TSide FitSide(int value, int sixStepCode, int fiveStepCode, int twoStepCode, int code)
{
    // Clamping comes first, so the rounded size can still fall below the minimum: 4 under a
    // six-step code gives size 1 and resolution 0, which SetViewSize reads as no resolution.
    int v = std::clamp(value, kMinViewSide, kMaxViewSide);
    if (code == sixStepCode || code == sixStepCode + 1 || code == sixStepCode + 2)
        return {v / 6 * 6 + 1, v / 6 * 6};
    if (code == fiveStepCode)
        return {v / 5 * 5 + 1, 0};
    if (code == twoStepCode)
        return {v / 2 * 2 + 1, 0};
    return {v / 4 * 4, 0};
}

bool IsShaper(const TSModul* m)
{
    return m->IsAnyOf({types::kCtrlShp1, types::kCtrlShp2, types::kShaper1, types::kShaper2, types::kShaper3,
                       types::kParabolShp, types::kCubicShp});
}

} // namespace

// One shared empty view stands for "no view", so LoadPosition and similar calls go through the
// pointer without a null test. Having a view means pointing at anything else.
bool TSModul::HasPanelView() const { return mpPanelView != SharedEmptyCtrlView(); }

bool TSModul::HasEnsembleView() const { return mpEnsPanelView != SharedEmptyCtrlView(); }

TSModul* TSModul::GetControl(int i) const
{
    return (i >= 0 && i < GetControlCount()) ? mControls[i] : nullptr;
}

// Returns the count whether or not the module was added. A full list leaves the module
// unregistered and shows the message once for this instrument, as mControlLimitShown stays set.
int TSModul::AddInstrumentControl(TSModul* module)
{
    if (GetControlCount() < kMaxControls) {
        mControls.push_back(module);
        module->mControlRegistered = 1;
    } else if (!mControlLimitShown) {
        mControlLimitShown = 1;
        ShowMessageId(kMsgTooManyControls);
    }
    return GetControlCount();
}

void TSModul::AttachControlView(int i, ICtrlView* view)
{
    // An index out of range or a null view leaves the control's present view in place.
    if (TSModul* control = GetControl(i); control && view) {
        control->DropPanelView();
        control->mpPanelView = view;
    }
}

void TSModul::AttachEnsembleControlView(int i, ICtrlView* view)
{
    if (TSModul* control = GetControl(i); control && view) {
        control->DropEnsembleView();
        control->mpEnsPanelView = view;
    }
}

// The result may be null, and callers test it before replacing a view.
ICtrlView* TSModul::MakeControlView(IPanelWnd* panel)
{
    const TModuleDescriptor* d = GetDescriptor();
    return ViewFactory().CreateCtrlView(panel, this, d ? d->controlKind : kControlNone);
}

void TSModul::DropPanelView()
{
    // The shared empty view serves every module without a view and must not be deleted here.
    if (HasPanelView())
        IBase::Delete(mpPanelView);
    mpPanelView = SharedEmptyCtrlView();
}

void TSModul::DropEnsembleView()
{
    if (HasEnsembleView())
        IBase::Delete(mpEnsPanelView);
    mpEnsPanelView = SharedEmptyCtrlView();
}

// Lets go of the view without deleting it, unlike DropPanelView.
void TSModul::ForgetPanelView() { mpPanelView = SharedEmptyCtrlView(); }

void TSModul::ForgetEnsembleView() { mpEnsPanelView = SharedEmptyCtrlView(); }

// Nested instruments have panels of their own: the instrument panel walk
// does not enter them.
void TSModul::CreatePanelViews(IPanelWnd* panel)
{
    // Children come before the module's own visibility test, so a hidden macro still gets views
    // for the visible controls inside it. The category test covers children only: the walk may
    // start at an instrument.
    for (int i = 0; i < mNumChildren; ++i)
        if (!mpChildren[i]->IsCategory(kCategoryInstrument))
            mpChildren[i]->CreatePanelViews(panel);
    if (!IsVisibleInInstrument())
        return;
    // The new view is made before the old one is dropped, so a null result keeps the old view.
    if (ICtrlView* view = MakeControlView(panel)) {
        DropPanelView();
        mpPanelView = view;
        view->UpdateChildViews();
    }
}

void TSModul::ActivatePanelViews()
{
    for (int i = 0; i < mNumChildren; ++i)
        if (!mpChildren[i]->IsCategory(kCategoryInstrument))
            mpChildren[i]->ActivatePanelViews();
    if (IsVisibleInInstrument())
        mpPanelView->LoadPosition();
}

void TSModul::CreateEnsembleViews(IPanelWnd* ensemblePanel)
{
    // Unlike the instrument panel walk, this one enters nested instruments, since their controls
    // can show on the ensemble panel too.
    for (int i = 0; i < mNumChildren; ++i)
        mpChildren[i]->CreateEnsembleViews(ensemblePanel);
    if (!IsVisibleInEnsemble())
        return;
    if (ICtrlView* view = MakeControlView(ensemblePanel)) {
        DropEnsembleView();
        mpEnsPanelView = view;
        view->UpdateChildViews();
    }
}

void TSModul::ActivateEnsembleViews()
{
    for (int i = 0; i < mNumChildren; ++i)
        mpChildren[i]->ActivateEnsembleViews();
    if (IsVisibleInEnsemble())
        mpEnsPanelView->LoadPosition();
}

void TSModul::CreateInstrumentControlViews(IPanelWnd* ensemblePanel)
{
    // Controls are registered with an instrument or with the parentless top module; other modules
    // just pass the walk on to their children.
    bool ownsControls = IsCategory(kCategoryInstrument) || !mpParent;
    if (ownsControls)
        for (int i = 0; i < GetControlCount(); ++i) {
            TSModul* control = mControls[i];
            // Controls that already have an ensemble view keep it, so a repeated call fills in
            // only the missing ones.
            if (control->IsVisibleInEnsemble() && !control->HasEnsembleView())
                AttachEnsembleControlView(i, control->MakeControlView(ensemblePanel));
        }
    for (int i = 0; i < mNumChildren; ++i)
        mpChildren[i]->CreateInstrumentControlViews(ensemblePanel);
    if (!ownsControls)
        return;
    // Positions are loaded after the whole subtree has its views. A control without one holds the
    // shared empty view, so the loop needs no test.
    for (TSModul* control : mControls)
        control->mpEnsPanelView->LoadPosition();
    if (mpPanelWnd)
        mpPanelWnd->PostRefresh();
}

void TSModul::DestroyPanelViews()
{
    for (int i = 0; i < mNumChildren; ++i)
        if (!mpChildren[i]->IsCategory(kCategoryInstrument))
            mpChildren[i]->DestroyPanelViews();
    DropPanelView();
}

void TSModul::DestroyEnsembleViews()
{
    for (int i = 0; i < mNumChildren; ++i)
        mpChildren[i]->DestroyEnsembleViews();
    DropEnsembleView();
}

void TSModul::RefreshOwningPanels()
{
    TSModul* m = this;
    // Positions are applied from this module up through its macros. The nearest instrument ends
    // the walk and has only its ensemble view placed; called on an instrument, the loop does not
    // run at all.
    while (m && !m->IsCategory(kCategoryInstrument)) {
        m->ApplyControlViewPositions();
        m = m->mpParent;
    }
    if (m)
        m->mpEnsPanelView->ApplyPosition();
}

void TSModul::SetShowLabel(bool on)
{
    // The flag stores the hidden state, hence the negation.
    SetFlag(ModFlag::LabelHidden, !on);
    ApplyControlViewPositions();
}

void TSModul::SetShowValue(bool on)
{
    SetFlag(ModFlag::ValueHidden, !on);
    ApplyControlViewPositions();
}

void TSModul::SetShowPicture(bool on)
{
    SetFlag(ModFlag::PictureHidden, !on);
    if (on)
        mRedrawPicture = 1;
    ApplyControlViewPositions();
}

void TSModul::SetVisibleInInstrument(bool on)
{
    SetFlag(ModFlag::VisibleInInstr, on);
    // The top module's own panel is the ensemble panel, served by bit 25.
    TSModul* owner = ControlOwnerModule();
    IPanelWnd* panel = (owner && owner->mpParent) ? owner->mpPanelWnd : nullptr;
    // A view is made only when there is none, so the assignment below overwrites nothing but the
    // shared empty view. Without a panel just the flag changes, and CreatePanelViews makes the
    // view later.
    if (on && !HasPanelView() && panel) {
        if (ICtrlView* view = MakeControlView(panel)) {
            mpPanelView = view;
            view->UpdateChildViews();
            view->LoadPosition();
            panel->PostRefresh();
        }
    } else if (!on && HasPanelView()) {
        DropPanelView();
        if (owner && owner->mpPanelWnd)
            owner->mpPanelWnd->PostRefresh();
    }
}

void TSModul::SetVisibleInEnsemble(bool on)
{
    SetFlag(ModFlag::VisibleInEns, on);
    IPanelWnd* panel = GetTopModule()->mpPanelWnd;
    if (on && !HasEnsembleView() && panel) {
        if (ICtrlView* view = MakeControlView(panel)) {
            mpEnsPanelView = view;
            // A control new to the ensemble panel starts at its instrument panel position, set
            // before the view loads its position.
            mEnsPanelPos = mPanelPos;
            view->UpdateChildViews();
            view->LoadPosition();
            panel->PostRefresh();
        }
    } else if (!on && HasEnsembleView()) {
        DropEnsembleView();
        if (panel)
            panel->PostRefresh();
    }
}

// A null panel turns the subtree's ensemble views off. SetVisibleInEnsemble takes its window from
// the top module, so here the argument only decides on or off.
void TSModul::SetEnsemblePanelForSubtree(IPanelWnd* ensemblePanel)
{
    if (mpInstr)
        mpInstr->SetEnsemblePanel(ensemblePanel);
    // Modules hidden in their instrument keep their ensemble flag as it was, in both directions.
    if (IsCategory(kCategoryInstrument) || IsVisibleInInstrument())
        SetVisibleInEnsemble(ensemblePanel != nullptr);
    for (int i = 0; i < mNumChildren; ++i)
        mpChildren[i]->SetEnsemblePanelForSubtree(ensemblePanel);
}

void TSModul::SetDisplayType(int code)
{
    if (code != mDisplayType)
        for (const TDisplayPair& p : kDisplayPairs) {
            // Switching within a pair carries the governing side over and zeroes the other: width
            // 97 under code 30 becomes height 97 under code 20. mDisplayType must still hold the
            // old code here.
            if (mDisplayType == p.byWidth && code == p.byHeight)
                mViewSize = TPoint{0, mViewSize.x};
            else if (mDisplayType == p.byHeight && code == p.byWidth)
                mViewSize = TPoint{mViewSize.y, 0};
        }
    mDisplayType = code;
    ApplyControlViewPositions();
}

void TSModul::SetViewSize(int width, int height)
{
    bool xy = IsType(types::kXY);
    TSide w = FitSide(width, 30, 452, 453, mDisplayType);
    TSide h = FitSide(height, 20, 450, 451, mDisplayType);
    // The resolution changes only along with the size, so setting the same size again leaves it
    // alone.
    if (mpMem) {
        if (w.resolution && w.size != mViewSize.x)
            mpMem->mResolution = w.resolution;
        if (h.resolution && h.size != mViewSize.y)
            mpMem->mResolution = h.resolution;
    }
    mViewSize = TPoint{w.size, h.size};
    // Waveform views have larger minimum sides, applied after the rounding, so a raised side need
    // not lie on the raster.
    if (dynamic_cast<TWaveformViewParams*>(mpViewParams.get()))
        mViewSize =
            TPoint{std::max(mViewSize.x, kMinWaveformWidth), std::max(mViewSize.y, kMinWaveformHeight)};
    // The table has one entry per unit of width, so it is rebuilt after mViewSize is final. Paired
    // codes skip this.
    if (!IsPairedCode(mDisplayType))
        CreateTableData();
    // An XY pad takes both resolutions from the final size, replacing any set above: a width of
    // 100 gives 99, positions 0 to 99.
    if (xy && mpMem) {
        mpMem->mResolution = mViewSize.x - 1;
        TMemXY::FromMem(mpMem)->mResolutionY = mViewSize.y - 1;
    }
    mRedrawPicture = 1;
    ApplyControlViewPositions();
}

void TSModul::CreateTableData()
{
    // All earlier values are lost; FLT_MAX fills every entry.
    mTableValues.assign(std::max(mViewSize.x, 0), FLT_MAX);
    mRedrawPicture = 1;
}

// Builds the table on first use. The pointer holds until CreateTableData next resizes the table;
// with a view width of 0 the table stays empty and there is no element to read.
float* TSModul::GetTableData()
{
    if (mTableValues.empty())
        CreateTableData();
    return mTableValues.data();
}

// The instrument panel view is asked first; the ensemble view is asked only if that one is missing
// or returns false.
bool TSModul::AskControlViews(int argument)
{
    if (HasPanelView() && mpPanelView->Ask(argument))
        return true;
    return HasEnsembleView() && mpEnsPanelView->Ask(argument);
}

bool TSModul::IsMarkedOnPanel(bool ensemblePanel) const
{
    bool visible = ensemblePanel ? IsVisibleInEnsemble() : IsVisibleInInstrument();
    if (mSelected && visible)
        return true;
    // A selected macro that is visible on the panel marks everything inside it, whether or not the
    // inner module is itself selected or visible. The search stops at an instrument, so selecting
    // what encloses that does not mark its contents.
    return !IsCategory(kCategoryInstrument) && mpParent && mpParent->IsMarkedOnPanel(ensemblePanel);
}

bool TSModul::HasDisplay() const { return !IsShaper(this) && mDisplayType != 0; }

} // namespace qv
