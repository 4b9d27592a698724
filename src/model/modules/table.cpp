#include "model/modules/table.h"

#include "base/message.h"
#include "model/modules/instr.h"
#include "model/modules/mem.h"
#include "model/modules/modulehost.h"
#include "model/modules/smodul.h"
#include "model/modules/viewparams.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// The live tables, in order of construction. UI thread only.
TList& LiveTables()
{
    // Built on the first call, so the list exists before the first table adds itself, whatever the
    // order of static initialisation.
    static TList tables;
    return tables;
}

int WrapIndex(int i, int n)
{
    // The remainder takes the sign of i, so a negative one is lifted by n: for n = 8, -1 gives -1
    // and then 7. n must be positive.
    int m = i % n;
    return m < 0 ? m + n : m;
}

int ClampIndex(int64_t i, int n)
{
    // The index comes in as 64 bits so that a caller's sum of column and offset cannot overflow
    // before it is clamped.
    return int(std::clamp<int64_t>(i, 0, n - 1));
}

// A position along an axis of n cells brought into it; the fraction is kept
// only when the axis interpolates.
float MapPosition(float p, int n, bool clip, bool keepFraction)
{
    TAxisPos a = clip ? ClipAxis(p, n) : WrapAxis(p, n);
    return keepFraction ? float(a.index) + a.frac : float(a.index);
}

uint32_t MixChannel(uint32_t low, uint32_t high, int shift, float r)
{
    float t = 1.0f - r;
    // With r in 0 .. 1 the mix stays within 0 .. 255, so the shifted result cannot spill into the
    // neighbouring channel. The conversion truncates: 0 and 255 at r = 0.5 give 127.
    float c = t * float((low >> shift) & 0xFF) + r * float((high >> shift) & 0xFF);
    return uint32_t(c) << shift;
}

} // namespace

TRealArray::TRealArray()
{
    // A one-cell grid makes mpCells valid from the start, since the size getters and the readers
    // dereference it unchecked. The swap also clears the not-ready mark, which is why the next
    // line sets it again.
    ReplaceCells(TTableCells::Make(1, 1, mDefault));
    SetNotReady(true); // until the first resize
    UpdateDisplayColours();
    LiveTables().AddTail(this);
}

TRealArray::~TRealArray()
{
    mNotReady.store(true); // users may be gone already: no routine choice for them
    if (!InstallTableCells(mLive, nullptr, mMadeAside))
        (void)mpCells.release(); // a stuck engine may still read them: never free them
    LiveTables().Remove(this);
}

bool TRealArray::Resize(int width, int height)
{
    if (!IsTableSizeValid(width, height))
        return false;
    // The new cells are complete before the current ones are touched, so running out of memory
    // leaves the table as it was.
    std::unique_ptr<TTableCells> cells = TTableCells::Make(width, height, mDefault);
    if (!cells) {
        ShowMessageId(20001);
        return false;
    }
    return ReplaceCells(std::move(cells));
}

bool TRealArray::ReplaceCells(std::unique_ptr<TTableCells> cells)
{
    // After a swap the parameter holds the replaced cells, and after a refusal the new ones;
    // either way they are freed when it goes out of scope.
    return SwapCells(cells); // the old cells are no longer read: free them
}

bool TRealArray::SwapCells(std::unique_ptr<TTableCells>& cells)
{
    if (!cells)
        return false;
    // Raised before the install, so that the users' routines are chosen again, on their fallback,
    // while the engine changes over.
    SetNotReady(true);
    if (!InstallTableCells(mLive, cells.get(), mMadeAside))
        return false;
    // Ownership changes hands only once the engine has taken the new cells; until then mpCells
    // must go on owning the ones it reads.
    std::swap(mpCells, cells);
    TakeSize();
    SetNotReady(false);
    return true;
}

void TRealArray::TakeSize()
{
    // The ranges of the axis units are the table's size in cells, so this has to run again after
    // the cells change or units are copied in from another table.
    mXUnits.SetRange(float(mpCells->width));
    mYUnits.SetRange(float(mpCells->height));
}

void TRealArray::FillDefault()
{
    std::fill_n(mpCells->values.get(), mpCells->Count(), mDefault);
}

float TRealArray::GetValue(float x, float y, int interpolation, bool clip) const
{
    return ReadCellsByMode(*mpCells, x, y, interpolation, clip);
}

float TRealArray::MapColumn(float x, const TArrayModParams& settings) const
{
    return MapPosition(x, GetWidth(), settings.GetClip() != 0, settings.InterpolatesX());
}

float TRealArray::MapRow(float y, const TArrayModParams& settings) const
{
    return MapPosition(y, GetHeight(), settings.GetClip() != 0, settings.InterpolatesY());
}

float TRealArray::SnapToStep(float v) const
{
    // Written as a negated comparison so that a step of zero, a negative one and NaN all leave the
    // value alone. With minimum 0 and step 0.25, 0.3 becomes trunc(0.425 / 0.25) = 1 step, which
    // is 0.25.
    if (!(mStep > 0.0f))
        return v;
    return mMinimum + mStep * std::trunc((v - mMinimum + mStep / 2.0f) / mStep);
}

void TRealArray::SetRange(float minimum, float maximum)
{
    // Changes the bounds alone; the colour scale derived from them stays as it was until
    // UpdateDisplayColours runs.
    mMinimum = minimum;
    mMaximum = maximum;
}

void TRealArray::SetColours(uint32_t empty, uint32_t low, uint32_t high)
{
    mEmptyColour = empty;
    mLowColour = low;
    mHighColour = high;
}

void TRealArray::UpdateDisplayColours()
{
    // Depends on the range and, below, on the low and high colours, so it must run after either
    // changes; ApplySettings does so last.
    mColourScale = float(kColourSteps) / (mMaximum - mMinimum);
    for (int i = 0; i < kColourSteps; ++i) {
        // Divides by one less than the number of steps so that the last entry is exactly the high
        // colour. Entry 256 of 513 has r = 0.5, which turns the initial colours into 0xFF7F007F.
        float r = float(i) / float(kColourSteps - 1);
        mColourRamp[i] = 0xFF000000u | MixChannel(mLowColour, mHighColour, 16, r)
                         | MixChannel(mLowColour, mHighColour, 8, r) | MixChannel(mLowColour, mHighColour, 0, r);
    }
}

uint32_t TRealArray::GetCellColour(int column, int row) const
{
    if (!IsInside(column, row))
        return mEmptyColour;
    float v = mpCells->At(column, row);
    // A cell equal to the default value is drawn as empty even when that value lies inside the
    // range.
    if (v == mDefault)
        return mEmptyColour;
    if (v <= mMinimum)
        return mColourRamp[0];
    if (v >= mMaximum)
        return mColourRamp[kColourSteps - 1];
    // For the range 0 .. 1 the scale is 513, so 0.5 gives 256.5 and picks entry 256, the middle of
    // the ramp.
    float step = std::trunc((v - mMinimum) * mColourScale);
    // NaN passes all the comparisons above and fails this one, so it takes entry 0 instead of
    // being converted to an int, which would be undefined.
    return mColourRamp[step >= 0.0f && step < float(kColourSteps) ? int(step) : 0];
}

bool TRealArray::IsInside(int x, int y) const
{
    return x >= 0 && x < GetWidth() && y >= 0 && y < GetHeight();
}

bool TRealArray::IsRegionInside(int x, int w, int y, int h) const
{
    // The sums are 64-bit so that a huge width or height cannot wrap round and pass. A zero or
    // negative w or h is not refused here; the callers have to cope with it.
    return IsInside(x, y) && int64_t(x) + w <= GetWidth() && int64_t(y) + h <= GetHeight();
}

bool TRealArray::FillRegion(float value, int x, int w, int y, int h)
{
    if (!IsRegionInside(x, w, y, h))
        return false;
    for (int r = y; r < y + h; ++r)
        std::fill_n(mpCells->Row(r) + x, std::max(w, 0), value);
    mModified = true;
    return true;
}

bool TRealArray::AddToRegion(float value, int x, int w, int y, int h)
{
    if (!IsRegionInside(x, w, y, h))
        return false;
    for (int r = y; r < y + h; ++r)
        for (int c = x; c < x + w; ++c)
            mpCells->At(c, r) += value;
    mModified = true;
    return true;
}

bool TRealArray::ScaleRegion(float first, float last, int x, int w, int y, int h)
{
    if (!IsRegionInside(x, w, y, h))
        return false;
    // A factor of 1 throughout changes no cell, so the modified mark is left alone too.
    if (first == last && first == 1.0f)
        return true;
    for (int j = 0; j < w; ++j) {
        // The factor runs linearly over the columns and reaches `last` in the final one: 0 to 1
        // over five columns gives 0, 0.25, 0.5, 0.75, 1. A single column uses `first`, which
        // avoids dividing by w - 1 = 0.
        float factor = first == last || w < 2 ? first : first + (last - first) * float(j) / float(w - 1);
        for (int r = y; r < y + h; ++r)
            mpCells->At(x + j, r) *= factor;
    }
    mModified = true;
    return true;
}

bool TRealArray::MirrorX(int x, int w, int y, int h)
{
    if (!IsInside(x, y))
        return false;
    // Unlike the fill and scale operations, a rectangle that reaches past the edge is cut rather
    // than refused: in a table 8 wide, x = 6 and w = 4 mirror the last two columns.
    w = std::min(w, GetWidth() - x);
    h = std::min(h, GetHeight() - y);
    for (int r = y; r < y + h; ++r)
        std::reverse(mpCells->Row(r) + x, mpCells->Row(r) + x + std::max(w, 0));
    mModified = true;
    return true;
}

bool TRealArray::MirrorY(int x, int w, int y, int h)
{
    if (!IsInside(x, y))
        return false;
    w = std::min(w, GetWidth() - x);
    h = std::min(h, GetHeight() - y);
    // The two row indices move towards each other and stop when they meet, so the middle row of an
    // odd height stays in place.
    for (int c = x; c < x + w; ++c)
        for (int top = y, bottom = y + h - 1; top < bottom; ++top, --bottom)
            std::swap(mpCells->At(c, top), mpCells->At(c, bottom));
    mModified = true;
    return true;
}

bool TRealArray::RotateRegion(int x, int w, int dx, int y, int h, int dy)
{
    if (!IsRegionInside(x, w, y, h))
        return false;
    // The cells are read from a copy because writing in place would overwrite values still to be
    // moved. CopyRegion refuses an empty size, which also keeps the remainders below from dividing
    // by zero.
    std::unique_ptr<TRealArray> copy = CopyRegion(x, w, y, h);
    if (!copy)
        return false;
    // Each target cell fetches its source from dx to the left and dy above: with w = 4 and dx = 1,
    // column 0 reads WrapIndex(-1, 4) = 3. Reducing dx and dy first keeps the subtraction from
    // overflowing on large shifts.
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            mpCells->At(x + c, y + r) = copy->mpCells->At(WrapIndex(c - dx % w, w), WrapIndex(r - dy % h, h));
    mModified = true;
    return true;
}

std::unique_ptr<TRealArray> TRealArray::CopyRegion(int x, int w, int y, int h) const
{
    if (!IsTableSizeValid(w, h))
        return nullptr;
    std::unique_ptr<TRealArray> copy(NewObject<TRealArray>());
    if (!copy || !copy->Resize(w, h))
        return nullptr;
    // Source positions outside this table are clamped, so the edge cells repeat: from a table 4
    // wide, x = 3 and w = 3 copy column 3 three times.
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            copy->mpCells->At(c, r) = mpCells->At(ClampIndex(int64_t(x) + c, GetWidth()), ClampIndex(int64_t(y) + r, GetHeight()));
    copy->mMinimum = mMinimum;
    copy->mMaximum = mMaximum;
    copy->mStep = mStep;
    copy->mDefault = mDefault;
    copy->SetModified(IsModified());
    copy->mDisplayFormat = mDisplayFormat;
    copy->mXUnits = mXUnits;
    copy->mYUnits = mYUnits;
    // The units just copied still carry this table's size as their range; this sets them to the
    // size of the copy.
    copy->TakeSize();
    copy->mFileName = mFileName;
    copy->mSecondText = mSecondText;
    copy->SetColours(mEmptyColour, mLowColour, mHighColour);
    return copy;
}

bool TRealArray::CopyFrom(const TRealArray& source, int x, int w, int y, int h)
{
    if (!IsInside(x, y))
        return false;
    w = std::min(w == 0 ? GetWidth() : w, GetWidth() - x);
    h = std::min(h == 0 ? GetHeight() : h, GetHeight() - y);
    // The paste is also limited by the source, so target cells beyond its width or height keep
    // their values.
    int columns = std::min(w, source.GetWidth());
    int rows = std::min(h, source.GetHeight());
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            mpCells->At(x + c, y + r) = source.mpCells->At(c, r);
    mModified = true;
    return true;
}

void TRealArray::DrawRamp(int x1, float value1, int x2, float value2, int row, float snap)
{
    mModified = true;
    if (x1 == x2)
        return;
    // The difference is taken in 64 bits because two far-apart ints could overflow it. The line
    // has span + 1 cells, so the step is the value difference divided by span.
    const int64_t span = std::abs(int64_t(x2) - x1);
    const int direction = x2 > x1 ? 1 : -1;
    const float step = (value2 - value1) / float(span);
    float* cells = mpCells->Row(WrapIndex(row, GetHeight()));
    for (int64_t k = 0; k <= span; ++k) {
        float v = value1 + step * float(k);
        // `snap` merely switches snapping on; the grid itself comes from the table's own minimum
        // and step.
        if (snap > 0.0f)
            v = SnapToStep(v);
        // Columns outside the table wrap round: with a width of 8, a line from 6 to 9 writes
        // columns 6, 7, 0 and 1.
        cells[WrapIndex(int((x1 + direction * k) % GetWidth()), GetWidth())] = v;
    }
}

void TRealArray::TakeContentOf(const TRealArray& other, TTableContent* replaced)
{
    // The copy is complete before this table changes, so a failed allocation leaves it untouched.
    // The file name is not part of the content and stays this table's own.
    TTableContent content{TTableCells::Make(other.GetWidth(), other.GetHeight(), other.mDefault), other.Settings(),
                          other.IsModified(), other.mUnsaved};
    if (!content.cells) {
        ShowMessageId(20001);
        return;
    }
    std::copy_n(other.mpCells->values.get(), other.mpCells->Count(), content.cells->values.get());
    if (!ExchangeContent(content))
        return;
    // After the exchange `content` holds what this table had before; it is moved to the caller or
    // freed on return.
    UpdateUsers();
    if (replaced)
        *replaced = std::move(content);
}

void TRealArray::PutBack(TTableContent& content)
{
    if (ExchangeContent(content))
        UpdateUsers();
}

bool TRealArray::ExchangeContent(TTableContent& content)
{
    // Taken before the swap, because SwapCells already sets the unit ranges to the new size and
    // the saved settings would otherwise mix old and new.
    const TTableSettings settings = Settings();
    if (!SwapCells(content.cells))
        return false;
    ApplySettings(content.settings);
    content.settings = settings;
    const bool modified = IsModified();
    SetModified(content.modified);
    content.modified = modified;
    std::swap(mUnsaved, content.unsaved);
    return true;
}

TTableSettings TRealArray::Settings() const
{
    // The values are matched to the fields of TTableSettings by position, so a change of order
    // there has to be made here as well.
    return {mFormat, mMinimum, mMaximum, mStep, mDefault, mDisplayFormat,
            mEmptyColour, mLowColour, mHighColour, mXUnits, mYUnits};
}

bool TRealArray::InstallContent(std::unique_ptr<TTableCells> cells, const TTableSettings& settings)
{
    if (!ReplaceCells(std::move(cells)))
        return false;
    // Must follow the swap: ApplySettings ends by taking the axis ranges from the cells now
    // installed.
    ApplySettings(settings);
    return true;
}

void TRealArray::ApplySettings(const TTableSettings& settings)
{
    mFormat = settings.format;
    mMinimum = settings.minimum;
    mMaximum = settings.maximum;
    mStep = settings.step;
    mDefault = settings.defaultValue;
    mDisplayFormat = settings.displayFormat;
    SetColours(settings.emptyColour, settings.lowColour, settings.highColour);
    mXUnits = settings.xUnits;
    mYUnits = settings.yUnits;
    TakeSize();
    UpdateDisplayColours();
}

void TRealArray::AddUser(TSModul* module)
{
    if (std::find(mUsers.begin(), mUsers.end(), module) == mUsers.end())
        mUsers.push_back(module);
}

void TRealArray::RemoveUser(TSModul* module)
{
    // May end in deleting this table, so a caller must not touch it afterwards unless it knows
    // another user remains.
    mUsers.erase(std::remove(mUsers.begin(), mUsers.end(), module), mUsers.end());
    if (mUsers.empty())
        delete this;
}

void TRealArray::AttachTo(TSModul* module)
{
    TRealArray* old = module->mpTable.load();
    // Attaching the same table again must stop here, as releasing it from its last user would
    // delete it.
    if (old == this)
        return;
    TArrayModParams* settings = module->mpTableParams.get();
    if (settings)
        settings->SetFallback(1);
    if (old)
        old->ReleaseModule(module);
    // Stored before the scales are applied, since ApplyTable finds the table through the module.
    // The module is not entered in mUsers here; the caller does that with AddUser.
    module->mpTable.store(this);
    ApplyTableOnOwner(module);
    if (settings)
        settings->SetFallback(0);
    // Whatever shows the module's table shows this one from now on.
    if (auto* params = dynamic_cast<TWaveformViewParams*>(module->mpViewParams.get()))
        params->ContentChanged();
    module->InvalidateControlViews();
}

void TRealArray::ReleaseModule(TSModul* module)
{
    TArrayModParams* settings = module->mpTableParams.get();
    if (settings)
        settings->SetFallback(1);
    // Asked only when this module is the sole user; with others left the table lives on and
    // nothing is lost.
    if (IsUnsaved() && mUsers.size() == 1 && mUsers.front() == module) {
        TMessage question{TStr(20052)};
        question.SetArg(1, mFileName.IsEmpty() ? MakeStr("<unnamed table>") : mFileName);
        if (ShowMessage(question, kBoxYesNo) == kAnswerYes)
            Save();
        module->InvalidateModView();
    }
    // The module lets go before the table may delete itself, so that nothing
    // reaches a deleted table through the module.
    if (module->mpTable.load() == this)
        module->mpTable.store(nullptr);
    // The table may be gone after this call, so what follows uses just the local pointer to the
    // module's own settings.
    RemoveUser(module);
    if (settings)
        settings->SetFallback(0);
}

void TRealArray::SetNotReady(bool flag)
{
    // The exchange returns the previous flag, so setting the same state twice does not make the
    // engine choose routines again.
    if (mNotReady.exchange(flag, std::memory_order_relaxed) != flag)
        ReselectUserRoutines();
}

void TRealArray::ReselectUserRoutines()
{
    for (TSModul* module : mUsers)
        if (module->mpEnsemble)
            module->mpEnsemble->UpdateModule(module);
}

void TRealArray::UpdateUsers()
{
    for (TSModul* module : mUsers)
        ApplyTableOnOwner(module);
}

void ApplyTable(TSModul* module)
{
    const TRealArray* table = module->mpTable.load();
    TMem* mem = module->mpMem;
    // Slots 3 and 4 are written below, so the block needs at least five values; a module without a
    // table or block is left alone.
    if (!table || !mem || !mem->mpValues || mem->mNumValues < 5)
        return;
    mem->FillSlots(3, 1, table->XUnits().GetUnitSize(false));
    mem->FillSlots(4, 1, table->YUnits().GetUnitSize(false));
}

void ApplyTableOnOwner(TSModul* module) { InstrEngine().ApplyTableOnOwner(module); }

TRealArray* FindTableByPath(const TStr& path)
{
    if (path.IsEmpty())
        return nullptr;
    // Tables are added at the tail, so when several share a path the one constructed first is
    // found.
    for (TLink* l = LiveTables().Head(); l; l = l->Next())
        if (!static_cast<TRealArray*>(l)->IsStandIn() && static_cast<TRealArray*>(l)->GetFileName().Equal(path))
            return static_cast<TRealArray*>(l);
    return nullptr;
}

void CommitStandInTables(TReplacedTables* replaced)
{
    std::vector<TRealArray*> standIns;
    for (TLink* l = LiveTables().Head(); l; l = l->Next())
        if (static_cast<TRealArray*>(l)->IsStandIn())
            standIns.push_back(static_cast<TRealArray*>(l));
    // Reserved up front so that adding an entry inside the loop never has to grow the vector
    // halfway through the commit.
    if (replaced)
        replaced->mTables.reserve(replaced->mTables.size() + standIns.size());
    for (TRealArray* standIn : standIns) {
        TRealArray* live = FindTableByPath(standIn->GetFileName());
        standIn->SetStandIn(false);
        if (!live)
            continue;
        live->TakeContentOf(*standIn, replaced ? &replaced->mTables.emplace_back(live, TTableContent()).second : nullptr);
        const std::vector<TSModul*> users = standIn->Users();
        for (TSModul* module : users) { // the last one deletes the stand-in
            live->AttachTo(module);
            live->AddUser(module);
        }
    }
}

// In the reverse order of the commit: a path two stand-ins shared ends with
// the content it had before both.
void TReplacedTables::GiveBack()
{
    // An entry without cells belongs to a table whose content could not be replaced, so there is
    // nothing to put back.
    for (auto it = mTables.rbegin(); it != mTables.rend(); ++it)
        if (it->second.cells)
            it->first->PutBack(it->second);
    mTables.clear();
}

void ReleaseAllTables()
{
    // The destructor takes the table off the list, which moves the tail on and ends the loop.
    // Users are not consulted or detached here.
    while (TLink* last = LiveTables().Tail())
        delete last;
}

} // namespace qv
