/*
 * Makes, removes and checks the wires between module ports, and resolves a wire through
 * containers, terminals and switches to the ports that really send or receive. Each wire is held
 * at both ends: the input keeps the source, its saved indexes and the wire view it deletes, the
 * output keeps the target and a borrowed pointer to that view. Wires are made through
 * TInPort::AddConnection and undone through TInPort::Disconnect, which keep the two ends in step.
 * The recursive walks find who feeds an input or hears an output, for validity checks and rebind
 * marks.
 */
#include "model/modules/port.h"

#include <algorithm>

#include "base/message.h"
#include "base/stream.h"
#include "model/modules/modulehost.h"
#include "model/modules/smodul.h"
#include "model/views/views.h"

namespace qv {

namespace {

// Wires may run in a circle through containers and terminals that only pass
// them on (two macros feeding each other); a walk deeper than this has gone
// round such a circle and finds no source.
constexpr int kMaxResolveDepth = 64;

// The input a switch forwards to the given output: "Sw. 2x2"
// chooses between inputs 0/1 for output 0 and 2/3 for output 1; every other
// switch forwards its first used input.
TInPort* SwitchInputFor(const TSModul* sw, const TOutPort* output)
{
    // When the first input of the pair is unused, the second is answered without a look at its own
    // mark; a caller that cares tests it, as FollowIfSelected does. Output 1 with input 2 unused
    // gives input 3.
    if (sw->IsType(types::kAudioSwitch2x2)) {
        int first = output->GetIndex() == 1 ? 2 : 0;
        TInPort* chosen = InPortAt(sw, first);
        if (chosen && chosen->IsUnused())
            return InPortAt(sw, first + 1);
        return chosen;
    }
    for (int i = 0; i < sw->mNumInPorts; ++i) {
        TInPort* in = sw->mpInPorts[i];
        if (in && !in->IsUnused())
            return in;
    }
    return nullptr;
}

// The switch output an input is forwarded to.
TOutPort* SwitchOutputFor(const TSModul* sw, const TInPort* input)
{
    // Goes by position alone; whether the switch lets this input through is tested by the caller,
    // ForEachOnwardOutput.
    int index = input->GetIndex();
    return OutPortAt(sw, sw->IsType(types::kAudioSwitch2x2) && (index == 2 || index == 3) ? 1 : 0);
}

TOutPort* FirstSourceAt(const TInPort* in, int depth);

// Follows one wire upstream to the first output that is not a container's, an In terminal's or a
// switch's. A container output leads down to the Out terminal of the same index, an In terminal
// leads up to the parent's input, each at the cost of one depth step. Null means no wire, an input
// marked invalid, nothing behind the wire, or a walk past the depth limit.
TOutPort* SourcePortAt(const TInPort* in, TOutPort* output, int depth)
{
    if (!output || in->IsInvalid() || depth > kMaxResolveDepth)
        return nullptr;
    TSModul* m = output->mpMod;
    if (m->IsContainer()) {
        TSModul* terminal = m->FindPortModule(kCategoryOutTerminal, output->GetIndex());
        TInPort* inside = InPortAt(terminal, 0);
        return inside ? FirstSourceAt(inside, depth + 1) : nullptr;
    }
    if (m->IsCategory(kCategoryInTerminal)) {
        TInPort* outside = InPortAt(m->mpParent, m->mPortIndex);
        return outside ? FirstSourceAt(outside, depth + 1) : nullptr;
    }
    if (m->IsCategory(kCategorySwitch)) {
        TInPort* forwarded = SwitchInputFor(m, output);
        return forwarded ? FirstSourceAt(forwarded, depth + 1) : nullptr;
    }
    return output;
}

// Wires are tried in slot order and the first that resolves wins, so a wire from an unfed macro
// does not hide a later one.
TOutPort* FirstSourceAt(const TInPort* in, int depth)
{
    for (int k = 0; k < in->mNumConnections; ++k) {
        if (TOutPort* source = SourcePortAt(in, in->mpSources[k], depth))
            return source;
    }
    return nullptr;
}

// Collection state shared by the recursive walks below.
struct TCollect {
    // The caller's own counter: entries are appended behind what it already counts.
    int& count;
    bool full = false;
};

void CollectSourcesAt(const TInPort* in, TOutPort** sources, TCollect& c, bool selected, int depth);

// With selected false the walk follows inputs that are not marked unused, with true those that
// are. CheckConnection passes false and so sees only switch inputs in use.
void FollowIfSelected(const TInPort* in, TOutPort** sources, TCollect& c, bool selected, int depth)
{
    if (in && in->IsUnused() == selected)
        CollectSourcesAt(in, sources, c, selected, depth + 1);
}

// Gathers all sources where FirstSourceAt stops at one. A source reached by two routes is entered
// twice and takes two of the kMaxWires places. An input marked invalid adds nothing, nor does what
// lies behind it.
void CollectSourcesAt(const TInPort* in, TOutPort** sources, TCollect& c, bool selected, int depth)
{
    if (in->IsInvalid() || depth > kMaxResolveDepth)
        return;
    for (int k = 0; k < in->mNumConnections && !c.full; ++k) {
        TOutPort* output = in->mpSources[k];
        if (!output)
            continue;
        TSModul* m = output->mpMod;
        if (m->IsContainer()) {
            int index = output->GetIndex();
            for (int j = 0; j < m->mNumChildren && !c.full; ++j) {
                TSModul* child = m->mpChildren[j];
                if (child->IsCategory(kCategoryOutTerminal) && child->mPortIndex == index &&
                    child->mpInPorts[0])
                    CollectSourcesAt(child->mpInPorts[0], sources, c, selected, depth + 1);
            }
        } else if (m->IsCategory(kCategoryInTerminal)) {
            if (TInPort* outside = InPortAt(m->mpParent, m->mPortIndex))
                CollectSourcesAt(outside, sources, c, selected, depth + 1);
        } else if (m->IsType(types::kAudioSwitch2x2)) {
            FollowIfSelected(SwitchInputFor(m, output), sources, c, selected, depth);
        } else if (m->IsCategory(kCategorySwitch)) {
            for (int i = 0; i < m->mNumInPorts && !c.full; ++i)
                FollowIfSelected(m->mpInPorts[i], sources, c, selected, depth);
        } else if (c.count >= kMaxWires) {
            // The full flag ends the loops on all levels, so the message appears once per walk.
            ShowMessageId(kMsgTooManyInputWires);
            c.full = true;
        } else {
            sources[c.count++] = output;
        }
    }
}

void CollectTargetsAt(const TOutPort* out, TInPort** targets, TCollect& c, int depth);

// The outputs through which a wire into this input travels on: the In
// terminals of a container, a switch's output, the parent's output of an Out
// terminal. Answers false for a real target.
template <class Visit> bool ForEachOnwardOutput(const TInPort* in, Visit visit)
{
    // The answer is true even when nothing was visited, as for a container without a matching
    // terminal. A visitor's false only ends the loop over a container's terminals; the other cases
    // have at most one output to visit.
    TSModul* m = in->mpMod;
    if (m->IsContainer()) {
        int index = in->GetIndex();
        for (int j = 0; j < m->mNumChildren; ++j) {
            TSModul* child = m->mpChildren[j];
            if (child->IsCategory(kCategoryInTerminal) && child->mPortIndex == index && child->mpOutPorts[0])
                if (!visit(child->mpOutPorts[0]))
                    break;
        }
        return true;
    }
    if (m->IsCategory(kCategorySwitch)) {
        // A blocked input still answers true: the wire ends here, and the switch itself does not
        // become a target.
        if (!in->IsBlocked())
            if (TOutPort* out = SwitchOutputFor(m, in))
                visit(out);
        return true;
    }
    if (m->IsCategory(kCategoryOutTerminal)) {
        if (TOutPort* out = OutPortAt(m->mpParent, m->mPortIndex))
            visit(out);
        return true;
    }
    return false;
}

// Ports that merely pass a wire on do not enter the array. The visitor answers true so that every
// matching In terminal is followed, and the depth test is what ends a walk round a circle of
// macros.
void CollectTargetsAt(const TOutPort* out, TInPort** targets, TCollect& c, int depth)
{
    if (depth > kMaxResolveDepth)
        return;
    for (int k = 0; k < out->mNumConnections; ++k) {
        TInPort* in = out->mpTargets[k];
        bool passedOn = ForEachOnwardOutput(in, [&](TOutPort* onward) {
            CollectTargetsAt(onward, targets, c, depth + 1);
            return true;
        });
        if (passedOn)
            continue;
        // A full array ends this level only: the levels above walk on, and
        // each one that meets another target says so too.
        if (c.count >= kMaxWires) {
            ShowMessageId(kMsgTooManyOutputWires);
            c.full = true;
            return;
        }
        targets[c.count++] = in;
    }
}

// TooDeep is kept apart from NotFound because it ends the whole search at once and lets FindPath
// show a message.
enum class TPathResult { Found, NotFound, TooDeep };

// Writes the route while searching: entry d holds the input reached at step d and the output it is
// left by, null at the last step. For a target inside one macro, from depth 0: inputPath[0] is the
// macro's input, outputPath[0] the In terminal's output, inputPath[1] the target, outputPath[1]
// null. Both arrays need room for limit entries.
TPathResult FindPathAt(const TOutPort* out, const TInPort* target, TInPort** inputPath, TOutPort** outputPath,
                       int depth, int limit)
{
    if (depth >= limit)
        return TPathResult::TooDeep;
    for (int k = 0; k < out->mNumConnections; ++k) {
        TInPort* in = out->mpTargets[k];
        inputPath[depth] = in;
        outputPath[depth] = nullptr;
        if (in == target)
            return TPathResult::Found;
        TPathResult result = TPathResult::NotFound;
        ForEachOnwardOutput(in, [&](TOutPort* onward) {
            outputPath[depth] = onward;
            result = FindPathAt(onward, target, inputPath, outputPath, depth + 1, limit);
            // Stops at Found as well as TooDeep; visiting a further terminal would overwrite the
            // route just found.
            return result == TPathResult::NotFound;
        });
        if (result != TPathResult::NotFound)
            return result;
        // A dead end is wiped so that the next wire starts from clean entries. After TooDeep the
        // entries stay as they are.
        inputPath[depth] = nullptr;
        outputPath[depth] = nullptr;
    }
    return TPathResult::NotFound;
}

bool IsInMacro(const TSModul* m) { return m->mpParent && m->mpParent->IsCategory(kCategoryMacro); }

template <class View> void DeleteView(View*& view)
{
    IBase::Delete(view);
    view = nullptr;
}

// Port records of files before this version carry three words more.
constexpr int kVersionWithoutOldWords = 120;
// The source whose output label is never stored.
bool DropsStoredLabel(const TSModul* m)
{
    return m->IsCategory(kCategoryInTerminal) || m->IsType(types::kSelPolyAftertouch);
}

int32_t ReadInt(TInOut& stream)
{
    int32_t value = 0;
    stream.ReadInt32(&value);
    return value;
}

// The words are read and dropped to keep the stream in step: version 119 skips three, version 120
// none.
void SkipOldWords(TInOut& stream, int version)
{
    if (version < kVersionWithoutOldWords)
        for (int i = 0; i < 3; ++i)
            ReadInt(stream);
}

// Flags, then the label and the info unless they are the descriptor's.
void ReadFlagsAndTexts(TInOut& stream, TPort& port)
{
    // The flags come first because they tell which texts follow. With DefaultName set no label is
    // stored, and reading one would eat into the next field.
    port.mFlags = uint32_t(ReadInt(stream));
    if (!(port.mFlags & PortFlag::DefaultName))
        stream.ReadString(port.mName);
    if (!(port.mFlags & PortFlag::DefaultInfo))
        stream.ReadString(port.mInfo);
}

template <class Port> Port* ReadPort(TInOut& stream, TSModul* owner, int version)
{
    Port* port = NewObject<Port>(owner);
    if (!port)
        return nullptr;
    try {
        port->Read(stream, version);
    } catch (...) {
        // The destructor copes with a half-read input: wires already counted but without a source
        // are dropped by DisconnectAll.
        delete port;
        throw;
    }
    return port;
}

} // namespace

TInPort* ReadInPort(TInOut& stream, TSModul* owner, int version)
{
    return ReadPort<TInPort>(stream, owner, version);
}

TOutPort* ReadOutPort(TInOut& stream, TSModul* owner, int version)
{
    return ReadPort<TOutPort>(stream, owner, version);
}

// ---------------------------------------------------------------- TPort

void TPort::SetName(const TStr& name)
{
    mName = name;
    mpMod->InvalidateModView();
    mpMod->InvalidateControlViews();
    // A container's port and the terminal behind it share one name, so both are changed here; for
    // ports of other modules MirrorModule answers null.
    if (TSModul* inside = MirrorModule()) {
        inside->mName = name;
        inside->InvalidateModView();
    }
}

void TPort::SetInfo(const TStr& info)
{
    mInfo = info;
    mpMod->InvalidateModView();
    if (TSModul* inside = MirrorModule()) {
        inside->mInfo = info;
        inside->InvalidateModView();
    }
}

void TPort::SetMuted(bool on)
{
    mFlags = on ? (mFlags | PortFlag::Muted) : (mFlags & ~PortFlag::Muted);
    mpMod->InvalidateModView();
    // The flag belongs to the port, the muting to the module behind it; with no such module only
    // the flag changes.
    if (TSModul* m = MutedModule())
        on ? m->Mute() : m->Unmute();
}

void TPort::SwitchKind(bool mono)
{
    if (!HasSwitchableKind() || IsPolyPin(mKind) != mono)
        return;
    // Kinds come in pairs that differ in the lowest bit, even for mono and odd for poly: 3 & ~1 =
    // 2, and 2 | 1 = 3. The other bits are kept.
    auto switched = [mono](int kind) { return mono ? (kind & ~1) : (kind | 1); };
    mKind = switched(mKind);
    mpMod->InvalidateModView();
    // The two sides of a container's boundary have to agree on mono or poly, so the port across it
    // follows, except on a voice spreader, which keeps its kind.
    TPort* other = Counterpart();
    if (other && !other->mpMod->IsVoiceSpreader()) {
        other->mKind = switched(other->mKind);
        other->mpMod->InvalidateModView();
    }
}

// ---------------------------------------------------------------- TInPort

TInPort::TInPort(TSModul* owner) : TPort(owner)
{
    // -1 marks a slot without a saved source; RemoveWireAt puts it back when a slot falls empty.
    std::fill(std::begin(mSourceModIndex), std::end(mSourceModIndex), -1);
    std::fill(std::begin(mSourcePortIndex), std::end(mSourcePortIndex), -1);
}

TInPort::~TInPort()
{
    // Disconnecting goes through mpMod and the outputs at the other ends, so the owning module
    // must still be alive here.
    DisconnectAll();
    DeleteView(mpView);
}

void TInPort::SetFromDescriptor(const TInPinDescriptor& pin)
{
    mName = MakeStr(pin.label);
    mInfo = MakeStr(pin.help);
    SetKindAndId(pin.kind, pin.id);
}

void TInPort::UpdateFromDescriptor(const TInPinDescriptor& pin)
{
    // An own label survives only if its default flag is clear and the pin keeps labels; the info
    // follows the same rule. Kind and id are taken from the descriptor in either case.
    if ((mFlags & PortFlag::DefaultName) || !pin.keepsLabel)
        mName = MakeStr(pin.label);
    if ((mFlags & PortFlag::DefaultInfo) || !pin.keepsHelp)
        mInfo = MakeStr(pin.help);
    SetKindAndId(pin.kind, pin.id);
}

const TInPinDescriptor* TInPort::GetDescriptorEntry() const
{
    const TModuleDescriptor* d = mpMod->GetDescriptor();
    int index = GetIndex();
    // A port missing from its module's table has index -1 and no entry, like one past the end of
    // the descriptor's list.
    if (!d || !d->hasPins || index < 0 || index >= int(d->inputs.size()))
        return nullptr;
    return &d->inputs[index];
}

bool TInPort::ConnectionDiffers(const TOutPort* output) const
{
    // Tells whether a wire is allowed. An event input takes event sources only, while an event
    // source may feed an input of another kind; a module may not feed itself directly.
    if (!IsEventPin(output->mKind) && IsEventPin(mKind))
        return false;
    return output->mpMod != mpMod;
}

int TInPort::UpdateConnection(TOutPort* output)
{
    // Answers 0 for a wire made and 1 for one refused. The check follows once the wire is in
    // place, because it walks along it; a wire found invalid stays connected and is only marked.
    if (!output || !ConnectionDiffers(output) || !AddConnection(output))
        return 1;
    CheckConnection();
    return 0;
}

void TInPort::ReplaceOnlyWire()
{
    TSModul* top = mpMod->GetTopModule();
    top->MarkTopRebuildRoot(true);
    // A wire with no source pointer cannot go through Disconnect, which returns at once on null,
    // so its slot is removed by position.
    if (mpSources[0])
        Disconnect(mpSources[0]);
    else
        RemoveWireAt(0);
    top->MarkTopRebuildRoot(false);
}

// Wires into a voice spreader are shown as if they bypassed it: the view is
// drawn from the output that feeds the spreader.
TOutPort* TInPort::DrawnFrom(TOutPort* output) const
{
    if (!output->mpMod->IsVoiceSpreader())
        return output;
    TInPort* fed = output->mpMod->mpInPorts[0];
    // With nothing feeding the spreader, its own output is used. This affects the drawing alone:
    // mpSources keeps the spreader's output.
    return (fed && fed->mNumConnections > 0 && fed->mpSources[0]) ? fed->mpSources[0] : output;
}

bool TInPort::AddConnection(TOutPort* output)
{
    // Inputs that are not event pins, and those of Out terminals, hold one wire, and a new one
    // replaces it. Other event inputs take up to kMaxWires.
    bool singleWire = !IsEventPin(mKind) || mpMod->IsCategory(kCategoryOutTerminal);
    if (!singleWire && mNumConnections >= kMaxWires) {
        ShowMessageId(kMsgTooManyInputWires);
        return false;
    }
    // The output end is checked first so that a refused wire leaves both ends
    // (and a wire this one would replace) as they were.
    if (output->mNumConnections >= kMaxWires) {
        ShowMessageId(kMsgTooManyOutputWires);
        return false;
    }
    if (singleWire && mNumConnections > 0)
        ReplaceOnlyWire();

    // After a replacement this is slot 0. The source, view and both index arrays run in parallel
    // and must be filled at the same slot.
    int n = mNumConnections;
    mpSources[n] = output;
    IWireView* view = ViewFactory().NewWireView(this, DrawnFrom(output));
    TSModul* parent = mpMod->mpParent;
    if (view && parent && parent->mpStructWnd)
        view->AttachTo(parent->mpStructWnd);
    mpWires[n] = view;
    // The indexes name the source by its module's place among the parent's children and its output
    // number, the form in which Read gets wires back.
    mSourceModIndex[n] = parent ? parent->GetChildIndex(output->mpMod) : -1;
    mSourcePortIndex[n] = output->GetIndex();
    mNumConnections = n + 1;
    // The answer needs no test: room was checked above, and replacing a wire can only lower the
    // output's count.
    output->AddConnection(this, view);
    // Comes after both ends are joined, so that the walk from the output also reaches what lies
    // behind the new wire. This input is marked separately, since a container's or switch's input
    // is not itself collected.
    MarkTargetsForRebind(output);
    SetRebindFlag(true);
    return true;
}

void TInPort::MarkTargetsForRebind(TOutPort* output)
{
    TInPort* targets[kMaxWires];
    int count = 0;
    output->CollectTargets(targets, count);
    for (int i = 0; i < count; ++i)
        targets[i]->SetRebindFlag(true);
}

void TInPort::RemoveWireAt(int i)
{
    // The view is deleted here, at the input's end only; the output's entry is left to the caller.
    // Later wires close up in order, which matters as FirstSourceAt prefers low slots: of four
    // wires, removing slot 1 moves 2 and 3 down and clears slot 3.
    DeleteView(mpWires[i]);
    --mNumConnections;
    for (int k = i; k < mNumConnections; ++k) {
        mpWires[k] = mpWires[k + 1];
        mpSources[k] = mpSources[k + 1];
        mSourceModIndex[k] = mSourceModIndex[k + 1];
        mSourcePortIndex[k] = mSourcePortIndex[k + 1];
    }
    mpWires[mNumConnections] = nullptr;
    mpSources[mNumConnections] = nullptr;
    mSourceModIndex[mNumConnections] = -1;
    mSourcePortIndex[mNumConnections] = -1;
}

void TInPort::Disconnect(TOutPort* output)
{
    if (!output)
        return;
    // Must run while the wire exists: afterwards a walk from the output would no longer reach the
    // targets behind this input.
    MarkTargetsForRebind(output);
    TOutPort** end = mpSources + mNumConnections;
    TOutPort** found = std::find(mpSources, end, output);
    if (found == end)
        return;
    RemoveWireAt(static_cast<int>(found - mpSources));
    // The view is already gone, so the output may drop its pointer to it but not use it.
    output->RemoveConnection(this);
    // An input without wires cannot be invalid. While others remain, the flag stands until
    // CheckConnection works it out again.
    if (mNumConnections == 0 && IsInvalid()) {
        mFlags &= ~PortFlag::Invalid;
        mpMod->InvalidateModView();
    }
    SetRebindFlag(true);
    int index = GetIndex();
    // Inputs 0 and 1 report nothing; input 2 reports channel 1, input 3 channel 2.
    if (mpMod->IsType(types::kAudioOut) && index >= 2 && mpMod->mpEnsemble)
        mpMod->mpEnsemble->SetOutputChannelUnused(index - 1);
}

void TInPort::DisconnectAll()
{
    while (mNumConnections > 0) {
        // An unchanged count means Disconnect found nothing to remove; without the fallback the
        // loop would not end.
        int before = mNumConnections;
        Disconnect(mpSources[0]);
        if (mNumConnections == before)
            RemoveWireAt(0); // a wire never resolved
    }
}

void TInPort::CheckConnection()
{
    bool wasInvalid = IsInvalid();
    // The flag is cleared before the walks because they find nothing behind an invalid input; left
    // set, it would make a forbidden wire look allowed.
    mFlags &= ~PortFlag::Invalid;
    // Only a poly module can be refused: when it belongs to another instrument, when this input is
    // mono, or when this module is a mono switch. Within one instrument, a poly source passes into
    // a poly input of an ordinary module but not into a mono one.
    auto forbids = [this](const TOutPort* source, bool monoInput) {
        return source->mpMod->IsPoly() &&
               (source->mpMod->mpInstr != mpMod->mpInstr || monoInput || mpMod->IsMonoSwitch());
    };
    bool invalid = false;
    // An event input can merge many sources and one forbidden source marks it invalid; the other
    // kinds hold a single wire, so the first source decides.
    if (IsEventPin(mKind)) {
        TOutPort* sources[kMaxWires];
        int count = 0;
        CollectSources(sources, count, false);
        for (int i = 0; i < count && !invalid; ++i)
            invalid = sources[i]->mKind == kPinPolyEvent && forbids(sources[i], mKind == kPinMonoEvent);
    } else if (TOutPort* source = GetFirstSource()) {
        invalid = IsPolyPin(source->mKind) && forbids(source, !IsPolyPin(mKind));
    }
    if (invalid)
        mFlags |= PortFlag::Invalid;
    if (invalid == wasInvalid)
        return;
    // A wire that has become valid has to be bound again; one that has become invalid only needs
    // the redraw.
    if (wasInvalid)
        SetRebindFlag(true);
    mpMod->InvalidateModView();
}

TOutPort* TInPort::GetSourcePort(TOutPort* output) const { return SourcePortAt(this, output, 0); }

TOutPort* TInPort::GetFirstSource() const { return FirstSourceAt(this, 0); }

// Needs an array of kMaxWires entries and a count set by the caller. False means the list was cut
// short; what was entered until then still counts.
bool TInPort::CollectSources(TOutPort** sources, int& count, bool selected) const
{
    TCollect c{count};
    CollectSourcesAt(this, sources, c, selected, 0);
    return !c.full;
}

TSModul* TInPort::MirrorModule() const
{
    return mpMod->IsContainer() ? mpMod->FindPortModule(kCategoryInTerminal, GetIndex()) : nullptr;
}

// The input of an Out terminal is the terminal: muting it mutes the module.
TSModul* TInPort::MutedModule() const
{
    return mpMod->IsCategory(kCategoryOutTerminal) ? mpMod : MirrorModule();
}

bool TInPort::HasSwitchableKind() const
{
    return mpMod->IsContainer() || (mpMod->IsCategory(kCategoryOutTerminal) && IsInMacro(mpMod));
}

TPort* TInPort::Counterpart() const
{
    // Crosses the container's wall: from its input to the output of the In terminal inside, or
    // from an Out terminal to the parent's output. TOutPort::Counterpart makes the same pairs from
    // the other side.
    if (mpMod->IsContainer())
        return OutPortAt(mpMod->FindPortModule(kCategoryInTerminal, GetIndex()), 0);
    return OutPortAt(mpMod->mpParent, mpMod->mPortIndex);
}

void TInPort::SetRebindFlag(bool on)
{
    if (on)
        mFlags |= PortFlag::Rebind;
    else
        mFlags &= ~PortFlag::Rebind;
}

int TInPort::GetIndex() const
{
    // The position is looked up rather than stored, so moving ports within the table leaves
    // nothing to update here.
    for (int i = 0; i < TSModul::kPortSlots; ++i)
        if (mpMod->mpInPorts[i] == this)
            return i;
    return -1;
}

void TInPort::Read(TInOut& stream, int version)
{
    mKind = ReadInt(stream);
    int32_t id = ReadInt(stream);
    mId = id > 0 ? 0 : id; // the descriptor supplies the id
    int32_t wires = ReadInt(stream);
    // Tested before the loop, which writes into arrays of fixed size.
    if (wires < 0 || wires > kMaxWires)
        stream.FailRead();
    // Two words per wire: 3 wires need 3 * 2 * 4 = 24 bytes.
    stream.RequireRemaining(int64_t(wires) * 2 * int64_t(sizeof(int32_t)));
    for (int k = 0; k < wires; ++k) {
        mSourceModIndex[k] = ReadInt(stream);
        mSourcePortIndex[k] = ReadInt(stream);
    }
    // The wires now count, but only their indexes are known, not their sources; DisconnectAll and
    // ReplaceOnlyWire allow for wires in this state.
    mNumConnections = wires;
    SkipOldWords(stream, version);
    ReadFlagsAndTexts(stream, *this);
}

void TInPort::CreateView(IModView* parentView) { mpView = ViewFactory().NewInPortView(parentView, this); }

// ---------------------------------------------------------------- TOutPort

TOutPort::TOutPort(TSModul* owner) : TPort(owner) {}

TOutPort::~TOutPort()
{
    DisconnectAll();
    DeleteView(mpView);
}

void TOutPort::SetFromDescriptor(const TOutPinDescriptor& pin)
{
    mName = MakeStr(pin.label);
    mInfo = MakeStr(pin.help);
    SetKindAndIndex(pin.kind, pin.stateIndex);
}

void TOutPort::UpdateFromDescriptor(const TOutPinDescriptor& pin)
{
    if ((mFlags & PortFlag::DefaultName) || !pin.keepsLabel)
        mName = MakeStr(pin.label);
    if ((mFlags & PortFlag::DefaultInfo) || !pin.keepsHelp)
        mInfo = MakeStr(pin.help);
    SetKindAndIndex(pin.kind, pin.stateIndex);
}

const TOutPinDescriptor* TOutPort::GetDescriptorEntry() const
{
    const TModuleDescriptor* d = mpMod->GetDescriptor();
    int index = GetIndex();
    if (!d || !d->hasPins || index < 0 || index >= int(d->outputs.size()))
        return nullptr;
    return &d->outputs[index];
}

bool TOutPort::ConnectionDiffers(const TInPort* input) const { return input->ConnectionDiffers(this); }

int TOutPort::Connect(TInPort* input)
{
    // Gives the same answers as UpdateConnection but does not run CheckConnection, so the new
    // wire's validity is not worked out here.
    if (!input || !ConnectionDiffers(input) || !input->AddConnection(this))
        return 1;
    return 0;
}

// Goes through the input because that end deletes the view and then calls back to
// RemoveConnection.
void TOutPort::Disconnect(TInPort* input) { input->Disconnect(this); }

void TOutPort::DisconnectAll()
{
    while (mNumConnections > 0) {
        int before = mNumConnections;
        mpTargets[0]->Disconnect(this);
        // Reached when the input does not know this output; dropping the entry here keeps the loop
        // moving.
        if (mNumConnections == before)
            RemoveConnection(mpTargets[0]);
    }
}

bool TOutPort::AddConnection(TInPort* input, IWireView* view)
{
    if (mNumConnections >= kMaxWires) {
        ShowMessageId(kMsgTooManyOutputWires);
        return false;
    }
    mpTargets[mNumConnections] = input;
    // Borrowed: the input deletes the view.
    mpWires[mNumConnections] = view;
    ++mNumConnections;
    // Channels count from 1, so mIndex 0 reports channel 1. RemoveConnection takes the report back
    // once the last wire is gone.
    if (mpMod->IsType(types::kAudioIn) && mpMod->mpEnsemble)
        mpMod->mpEnsemble->SetInputChannelUsed(mIndex + 1, true);
    return true;
}

void TOutPort::RemoveConnection(TInPort* input)
{
    TInPort** end = mpTargets + mNumConnections;
    TInPort** found = std::find(mpTargets, end, input);
    if (found == end)
        return;
    int i = static_cast<int>(found - mpTargets);
    --mNumConnections;
    for (int k = i; k < mNumConnections; ++k) {
        mpTargets[k] = mpTargets[k + 1];
        mpWires[k] = mpWires[k + 1];
    }
    mpTargets[mNumConnections] = nullptr;
    mpWires[mNumConnections] = nullptr;
    if (mNumConnections == 0 && mpMod->IsType(types::kAudioIn) && mpMod->mpEnsemble)
        mpMod->mpEnsemble->SetInputChannelUsed(mIndex + 1, false);
}

bool TOutPort::CollectTargets(TInPort** targets, int& count) const
{
    TCollect c{count};
    CollectTargetsAt(this, targets, c, 0);
    return !c.full;
}

bool TOutPort::FindPath(const TInPort* target, TInPort** inputPath, TOutPort** outputPath, int depth,
                        int limit) const
{
    // Entries are filled from the given depth on, leaving earlier ones alone; the limit counts
    // from entry 0, not from that depth.
    TPathResult result = FindPathAt(this, target, inputPath, outputPath, depth, limit);
    if (result == TPathResult::TooDeep)
        ShowMessageId(kMsgTooManyPorts);
    return result == TPathResult::Found;
}

TSModul* TOutPort::MirrorModule() const
{
    return mpMod->IsContainer() ? mpMod->FindPortModule(kCategoryOutTerminal, GetIndex()) : nullptr;
}

bool TOutPort::HasSwitchableKind() const
{
    return mpMod->IsContainer() || (mpMod->IsCategory(kCategoryInTerminal) && IsInMacro(mpMod));
}

TPort* TOutPort::Counterpart() const
{
    if (mpMod->IsContainer())
        return InPortAt(mpMod->FindPortModule(kCategoryOutTerminal, GetIndex()), 0);
    return InPortAt(mpMod->mpParent, mpMod->mPortIndex);
}

int TOutPort::GetIndex() const
{
    for (int i = 0; i < TSModul::kPortSlots; ++i)
        if (mpMod->mpOutPorts[i] == this)
            return i;
    return -1;
}

void TOutPort::Read(TInOut& stream, int version)
{
    mKind = ReadInt(stream);
    mIndex = ReadInt(stream);
    SkipOldWords(stream, version);
    ReadFlagsAndTexts(stream, *this);
    // The label is cleared after reading, not skipped, so that the stream stays in step.
    if (!(mFlags & PortFlag::DefaultName) && DropsStoredLabel(mpMod))
        mName.Clear();
    if (mpMod->IsType(types::kGate))
        mKind = kPinPolyEvent; // the Gate's output is always per voice
}

void TOutPort::CreateView(IModView* parentView) { mpView = ViewFactory().NewOutPortView(parentView, this); }

} // namespace qv
