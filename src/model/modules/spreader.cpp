// Automatic voice spreaders. A mono signal cannot feed the inputs of a poly
// module directly (the binding leaves them open), so the rebuild puts an
// Audio or Event Voice Spreader on the path from the mono source to the poly
// inputs, at the first wire inside the poly instrument, shares it between the
// targets reached through the same wire, and bypasses spreaders that are no
// longer needed, which RemoveUnusedSpreaders then deletes. The user never
// places them; wires are drawn as if they were not there. UI thread
// (engineside.h).
#include "model/modules/engineside.h"
#include "model/modules/modulehost.h"
#include "model/modules/port.h"
#include "model/modules/smodul.h"

namespace qv {

namespace {

// Right of the feeding module, where a spreader's box goes.
constexpr int kSpreaderOffset = 36;

struct TPath {
    TInPort* inputs[kMaxWires] = {};
    TOutPort* outputs[kMaxWires] = {};
    int length = 0;

    // The output that feeds input d of the path, which starts at `from`.
    TOutPort* FeedingOutput(TOutPort* from, int d) const { return d == 0 ? from : outputs[d - 1]; }
};

bool FindPathTo(const TOutPort* from, const TInPort* target, TPath& path)
{
    if (!from->FindPath(target, path.inputs, path.outputs, 0, kMaxWires))
        return false;
    while (path.length < kMaxWires && path.inputs[path.length])
        ++path.length;
    return true;
}

bool IsPolyInput(const TInPort* in) { return IsPolyPin(in->mKind) && in->mpMod->IsPoly(); }

bool LiesInPolyInstrument(const TOutPort* out)
{
    const TSModul* structure = out->mpMod->mpParent;
    return structure && structure->mpInstr && structure->mpInstr->GetVoices() > 1;
}

// Where a spreader may sit on a path: a macro or a poly module, never a
// switch, an Out terminal or an instrument.
bool TakesSpreaderBefore(const TSModul* m)
{
    return !m->IsCategory(kCategorySwitch) && !m->IsCategory(kCategoryOutTerminal) &&
           !m->IsCategory(kCategoryInstrument) && (!m->mpMem || m->IsPoly());
}

// Moves an input's wire from one output to another.
void Rewire(TInPort* in, TOutPort* from, TOutPort* to)
{
    in->Disconnect(from);
    in->UpdateConnection(to);
}

// Every input wired to the spreader's output is wired to `feeding` instead,
// last first, and the spreader is left to be deleted.
void BypassSpreader(TSModul* spreader, TOutPort* feeding)
{
    TOutPort* out = spreader->mpOutPorts[0];
    while (out->mNumConnections > 0) {
        int before = out->mNumConnections;
        TInPort* in = out->mpTargets[before - 1];
        if (feeding)
            Rewire(in, out, feeding);
        else
            in->Disconnect(out);
        if (out->mNumConnections == before)
            out->RemoveConnection(in); // a wire its input never recorded
    }
    TInPort* in = spreader->mpInPorts[0];
    if (feeding && in)
        in->Disconnect(feeding);
    spreader->SetActivityMark();
}

TOutPort* FirstWireOf(const TInPort* in) { return in && in->mNumConnections > 0 ? in->mpSources[0] : nullptr; }

// A spreader met among an output's targets: its input and the output it
// hangs from.
struct TRemembered {
    TInPort* input;
    TOutPort* feeding;
};

} // namespace

void TOutPort::FindSpreaderPlace(TInPort*& place, TOutPort*& feeding, const TInPort* target) const
{
    TPath path;
    if (!FindPathTo(this, target, path) || path.length == 0)
        return;
    TOutPort* self = const_cast<TOutPort*>(this);
    place = path.inputs[0];
    feeding = self;
    if (path.length < 2)
        return;
    int first = 0;
    while (first < path.length && !TakesSpreaderBefore(path.inputs[first]->mpMod))
        ++first;
    if (first == path.length) {
        place = nullptr;
        feeding = nullptr;
        return;
    }
    if (first == 0)
        return;
    // The spreader sits at the first wire that lies inside the poly instrument.
    for (int d = first; d < path.length; ++d) {
        TOutPort* from = path.FeedingOutput(self, d);
        if (LiesInPolyInstrument(from)) {
            place = path.inputs[d];
            feeding = from;
            return;
        }
    }
    place = nullptr;
    feeding = nullptr;
}

TSModul* TOutPort::InsertSpreader(TEngineEdit* edit, TInPort* place)
{
    if (!place || place->mpMod->IsActivityMarked())
        return nullptr;
    TSModul* structure = mpMod->mpParent;
    if (!structure)
        return nullptr;
    structure->mNextChildPos = TPoint{mpMod->mPos.x + kSpreaderOffset, mpMod->mPos.y};
    const TModuleType type = IsEventPin(mKind) ? types::kEventSpreader : types::kAudioSpreader;
    // Without its spreader the poly input would read the mono signal as
    // voices it does not have: a spreader that memory did not suffice for
    // fails the rebuild, and the next one tries again. A full structure
    // keeps its wires until a slot frees up.
    const bool full = structure->mNumChildren >= TSModul::kMaxChildren;
    TSModul* spreader = structure->InsertModule(edit, type, 1, false);
    if (!spreader) {
        if (!full)
            ReportEngineShortage(edit);
        return nullptr;
    }
    // A spreader without its block would stand between the wires for good.
    if (!spreader->mpMem || !spreader->mpInPorts[0] || !spreader->mpOutPorts[0]) {
        structure->DeleteModule(spreader, true);
        ReportEngineShortage(edit);
        return nullptr;
    }
    place->Disconnect(this);
    Connect(spreader->mpInPorts[0]);
    place->UpdateConnection(spreader->mpOutPorts[0]);
    spreader->ActivateBackwards(false);
    return spreader;
}

void TOutPort::CheckSpreader()
{
    TSModul* spreader = mpMod;
    TInPort* input = spreader->mpInPorts[0];
    if (!spreader->IsVoiceSpreader() || !input || IsBlocked())
        return;
    TOutPort* feeding = FirstWireOf(input);
    if (!feeding) {
        BypassSpreader(spreader, nullptr);
        return;
    }
    TInPort* targets[kMaxWires];
    int count = 0;
    if (input->GetFirstSource())
        CollectTargets(targets, count);
    if (count == 0) {
        BypassSpreader(spreader, feeding);
        return;
    }
    // Mono targets read the source directly.
    for (int t = 0; t < count; ++t) {
        TPath path;
        if (targets[t]->mpMod->IsPoly() || !FindPathTo(this, targets[t], path))
            continue;
        Rewire(path.inputs[0], this, feeding);
    }
    if (mNumConnections == 0)
        spreader->SetActivityMark();
}

void TOutPort::UpdateSpreaders(TEngineEdit* edit)
{
    if (IsBlocked())
        return;
    if (mpMod->IsVoiceSpreader()) {
        CheckSpreader();
        return;
    }
    TInPort* targets[kMaxWires];
    int count = 0;
    CollectTargets(targets, count);

    // A spreader is never needed after a poly signal.
    if (mpMod->IsPoly() && IsPolyPin(mKind)) {
        for (int t = 0; t < count; ++t) {
            TSModul* spreader = targets[t]->mpMod;
            TPath path;
            if (spreader->IsVoiceSpreader() && FindPathTo(this, targets[t], path))
                BypassSpreader(spreader, path.FeedingOutput(this, path.length - 1));
        }
        return;
    }

    TRemembered remembered[kMaxWires];
    int numRemembered = 0;
    bool needed = false;
    for (int t = 0; t < count; ++t) {
        if (targets[t]->mpMod->IsVoiceSpreader()) {
            TInPort* place = nullptr;
            TOutPort* feeding = nullptr;
            FindSpreaderPlace(place, feeding, targets[t]);
            remembered[numRemembered++] = {targets[t], feeding};
        } else if (IsPolyInput(targets[t])) {
            needed = true;
        }
    }
    if (!needed) {
        for (int r = 0; r < numRemembered; ++r)
            remembered[r].input->mpMod->mpOutPorts[0]->CheckSpreader();
        return;
    }
    for (int t = 0; t < count; ++t) {
        if (!IsPolyInput(targets[t]))
            continue;
        TInPort* place = nullptr;
        TOutPort* feeding = nullptr;
        FindSpreaderPlace(place, feeding, targets[t]);
        TRemembered* shared = nullptr;
        for (int r = 0; r < numRemembered && !shared; ++r)
            if (feeding && remembered[r].feeding == feeding)
                shared = &remembered[r];
        if (shared) {
            Rewire(place, feeding, shared->input->mpMod->mpOutPorts[0]);
        } else if (feeding && numRemembered < kMaxWires) {
            if (TSModul* spreader = feeding->InsertSpreader(edit, place))
                remembered[numRemembered++] = {spreader->mpInPorts[0], feeding};
        }
    }
}

// Runs a spreader step on every output of the subtree's computing modules
// (the soloed Audio Out's channels stay as the solo set them).
void TSModul::VisitSpreaderOutputs(const std::function<void(TOutPort&)>& step)
{
    bool computes = mpMem && !IsCategory(kCategorySwitch) && !IsSoloedAudioOut(this);
    for (int out = 0; computes && out < mNumOutPorts; ++out)
        if (TOutPort* port = mpOutPorts[out])
            step(*port);
    // A step may insert a spreader: the count is read again each time.
    for (int child = 0; child < mNumChildren; ++child)
        mpChildren[child]->VisitSpreaderOutputs(step);
}

void TSModul::PrepareOutputs()
{
    if (!RefusedOnAudioThread("PrepareOutputs"))
        VisitSpreaderOutputs([](TOutPort& port) { port.CheckSpreader(); });
}

void TSModul::FinishOutputs(TEngineEdit* edit)
{
    if (!RefusedOnAudioThread("FinishOutputs"))
        VisitSpreaderOutputs([edit](TOutPort& port) { port.UpdateSpreaders(edit); });
}

void TSModul::RemoveUnusedSpreaders()
{
    if (RefusedOnAudioThread("RemoveUnusedSpreaders"))
        return;
    for (int i = mNumChildren - 1; i >= 0; --i) {
        TSModul* child = mpChildren[i];
        TInPort* in = child->mpInPorts[0];
        TOutPort* out = child->mpOutPorts[0];
        bool unwired = !in || !out || in->mNumConnections == 0 || out->mNumConnections == 0;
        if (child->IsVoiceSpreader() && unwired && child->IsInactive())
            DeleteModule(child, true);
        else
            child->RemoveUnusedSpreaders();
    }
}

} // namespace qv
