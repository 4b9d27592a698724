// Ports and wires.
//
// A wire joins an output of one module to an input of a sibling and is
// recorded at both ends: the input lists its sources (with the source's
// child and port index, which survive a file), the output lists its targets.
// Audio inputs (kinds 0 and 1) and the input of an Out terminal take one wire;
// event inputs collect up to 40. Containers (macros, instruments) expose
// ports that stand for the In and Out terminals inside them, and switches
// forward one of their inputs; the resolution operations walk through both
// so that the engine binding sees only real sources and real targets.
// Changes reach the engine only through the rebind flag and the next rebuild.
// Everything here runs on the UI thread.
#pragma once

#include <cstdint>

#include "base/str.h"
#include "model/catalogue/catalogue.h"

namespace qv {

class TSModul;
class TOutPort;
class TEngineEdit;
class IPortView;
class IWireView;
class IModView;
struct TMem;
class TInOut;

// Messages of a wiring refused for its limits.
inline constexpr int kMsgTooManyInputWires = 20009;
inline constexpr int kMsgTooManyOutputWires = 20015;
inline constexpr int kMsgTooManyPorts = 20038;

namespace PortFlag {
constexpr uint32_t Muted = 1u << 0;
constexpr uint32_t DefaultName = 1u << 1;
constexpr uint32_t DefaultInfo = 1u << 2;
constexpr uint32_t Invalid = 1u << 3;  // inputs
constexpr uint32_t Excluded = 1u << 3; // outputs
constexpr uint32_t Unavailable = 1u << 4;
constexpr uint32_t Unused = 1u << 5;
constexpr uint32_t Rebind = 1u << 6;
constexpr uint32_t InputBlocked = Muted | Invalid | Unavailable | Unused;
constexpr uint32_t OutputBlocked = Muted | Excluded;
} // namespace PortFlag

constexpr int kMaxWires = 40;

// What inputs and outputs share: the owner, the view, the wires' views, the
// kind, the texts and flags, and the edits that a container's port passes on
// to the terminal inside that stands for it.
class TPort {
public:
    explicit TPort(TSModul* owner) : mpMod(owner) {}
    virtual ~TPort() = default;
    TPort(const TPort&) = delete;
    TPort& operator=(const TPort&) = delete;

    void SetName(const TStr& name);
    void SetInfo(const TStr& info);
    void Mute() { SetMuted(true); }
    void Unmute() { SetMuted(false); }
    bool IsMuted() const { return mFlags & PortFlag::Muted; }
    // Only ports of containers and of the terminals inside macros switch;
    // the port on the other side of the container's boundary follows.
    void MakeMonoKind() { SwitchKind(true); }
    void MakePolyKind() { SwitchKind(false); }

    TSModul* mpMod;
    IPortView* mpView = nullptr;
    IWireView* mpWires[kMaxWires] = {}; // owned by the input end of each wire
    int mNumConnections = 0;
    int mKind = kPinMonoAudio;
    TStr mName;
    TStr mInfo;
    uint32_t mFlags = 0;

protected:
    // The terminal inside a container that stands for this port, or null.
    virtual TSModul* MirrorModule() const = 0;
    // The module that a mute of this port mutes as well.
    virtual TSModul* MutedModule() const { return MirrorModule(); }
    virtual bool HasSwitchableKind() const = 0;
    virtual TPort* Counterpart() const = 0;

private:
    void SetMuted(bool on);
    void SwitchKind(bool mono);
};

class TInPort : public TPort {
public:
    explicit TInPort(TSModul* owner);
    ~TInPort() override;

    void SetFromDescriptor(const TInPinDescriptor& pin);
    void UpdateFromDescriptor(const TInPinDescriptor& pin);
    void SetKindAndId(int kind, int id)
    {
        mKind = kind;
        mId = id;
    }
    const TInPinDescriptor* GetDescriptorEntry() const;

    // Wiring. UpdateConnection answers 0 when the wire was made, 1 when refused.
    bool ConnectionDiffers(const TOutPort* output) const;
    int UpdateConnection(TOutPort* output);
    bool AddConnection(TOutPort* output);
    void Disconnect(TOutPort* output);
    void DisconnectAll();
    void CheckConnection();

    // Resolution through containers, terminals and switches.
    TOutPort* GetSourcePort(TOutPort* output) const;
    TOutPort* GetFirstSource() const;
    // Appends the real sources; with selected off only used switch inputs are
    // followed, with it on only unused ones. Answers false when 40 were reached.
    bool CollectSources(TOutPort** sources, int& count, bool selected) const;

    // Editing.
    void SetUnavailable() { mFlags |= PortFlag::Unavailable; }
    void ClearUnavailable() { mFlags &= ~PortFlag::Unavailable; }
    void SetUnusedFlag() { mFlags |= PortFlag::Unused; }
    void ClearUnusedFlag() { mFlags &= ~PortFlag::Unused; }
    void SetRebindFlag(bool on);

    // Queries.
    int GetIndex() const;
    bool IsInvalid() const { return mFlags & PortFlag::Invalid; }
    bool IsUnavailable() const { return mFlags & PortFlag::Unavailable; }
    bool IsUnused() const { return mFlags & PortFlag::Unused; }
    bool IsBlocked() const { return mFlags & PortFlag::InputBlocked; }
    bool NeedsRebind() const { return mFlags & PortFlag::Rebind; }

    // Engine binding (binding.cpp).
    void UpdateAudioConnection(TEngineEdit* edit);
    void UpdateSoloConnection(TEngineEdit* edit);
    void UpdateEventConnection(TEngineEdit* edit);
    void BuildEventFanOut(TEngineEdit* edit);
    void BindNull(TEngineEdit* edit);
    void BindMonoSource(TEngineEdit* edit, const TMem* source, int slot);
    void BindPolySource(TEngineEdit* edit, const TMem* source, int slot);
    void BindSignal(TEngineEdit* edit, const float* signal);

    // Activity pass (activity.cpp).
    bool MarkSourcesActive(bool test);
    bool LeadsToActive();

    void CreateView(IModView* parentView);
    // The fields of a port record of a file written by the given version;
    // the wires keep their stored indices until ResolveWires links them.
    void Read(TInOut& stream, int version);
    // Forgets wire i without telling its output (a wire never resolved).
    void RemoveWireAt(int i);
    // The output a wire view is drawn from: wires out of a voice spreader are
    // shown as if they bypassed it.
    TOutPort* DrawnFrom(TOutPort* output) const;

    TOutPort* mpSources[kMaxWires] = {};
    int mSourceModIndex[kMaxWires];
    int mSourcePortIndex[kMaxWires];
    int mId = -1;

protected:
    TSModul* MirrorModule() const override;
    TSModul* MutedModule() const override;
    bool HasSwitchableKind() const override;
    TPort* Counterpart() const override;

private:
    void ReplaceOnlyWire();
    void MarkTargetsForRebind(TOutPort* output);
};

class TOutPort : public TPort {
public:
    explicit TOutPort(TSModul* owner);
    ~TOutPort() override;

    void SetFromDescriptor(const TOutPinDescriptor& pin);
    void UpdateFromDescriptor(const TOutPinDescriptor& pin);
    void SetKindAndIndex(int kind, int index)
    {
        mKind = kind;
        mIndex = index;
    }
    const TOutPinDescriptor* GetDescriptorEntry() const;

    bool ConnectionDiffers(const TInPort* input) const;
    int Connect(TInPort* input);
    void Disconnect(TInPort* input);
    void DisconnectAll();
    // The output's half of a wire; false when it already holds 40.
    bool AddConnection(TInPort* input, IWireView* view);
    void RemoveConnection(TInPort* input);

    // Appends the real target inputs; false when 40 were reached.
    bool CollectTargets(TInPort** targets, int& count) const;
    // Depth-first search for the way to one target input; the paths receive
    // the input and output of each step.
    bool FindPath(const TInPort* target, TInPort** inputPath, TOutPort** outputPath, int depth,
                  int limit) const;

    void SetExcluded() { mFlags |= PortFlag::Excluded; }
    void ClearExcluded() { mFlags &= ~PortFlag::Excluded; }

    int GetIndex() const;
    bool IsExcluded() const { return mFlags & PortFlag::Excluded; }
    bool IsBlocked() const { return mFlags & PortFlag::OutputBlocked; }

    // Activity pass (activity.cpp).
    bool MarkSourcesActive(bool test);
    bool LeadsToActive();

    // Voice spreaders (spreader.cpp).
    void UpdateSpreaders(TEngineEdit* edit);
    void CheckSpreader();
    // The input where a spreader for `target` goes and the output feeding
    // it; both null when there is no place.
    void FindSpreaderPlace(TInPort*& place, TOutPort*& feeding, const TInPort* target) const;
    TSModul* InsertSpreader(TEngineEdit* edit, TInPort* place);

    void CreateView(IModView* parentView);
    void Read(TInOut& stream, int version);

    TInPort* mpTargets[kMaxWires] = {};
    int mIndex = -1;

protected:
    TSModul* MirrorModule() const override;
    bool HasSwitchableKind() const override;
    TPort* Counterpart() const override;
};

// A port of the owner read from the fields of its record (the record's frame
// is the caller's); null when it cannot be made. A damaged record raises the
// stream's read failure.
TInPort* ReadInPort(TInOut& stream, TSModul* owner, int version);
TOutPort* ReadOutPort(TInOut& stream, TSModul* owner, int version);

} // namespace qv
