// The MIDI side of the ensemble: the per-channel receive lists, the dispatch
// of incoming messages to the instruments, MIDI Learn, the system-exclusive
// controller dump, and the senders.
//
// The instruments belong to one thread at a time (ensemble.h): whatever
// arrives elsewhere is queued, and what the dispatch asks of the UI (MIDI
// Learn, tool-box refreshes) goes back to the UI thread's scheduler callback.
// Internal MIDI routing dispatches again from inside a dispatch; those nested
// deliveries are bounded so that an instrument that feeds itself cannot
// recurse without end.
//
// Keys reach the voices shifted by the instrument's note shift, but the panel
// controls played by notes or poly aftertouch hear them as played: a control
// learned from a key keeps answering that key whatever the shift is, then or
// later. A key's release ends what its press started: the instrument keeps
// the note per key, and an instrument that moved to another channel while the
// key was down still hears its release. Pedals are another matter: one that
// moved lets go of the old channel's pedals as the new lists go in, so no
// note waits for a pedal's release the instrument no longer hears. What the
// MIDI file player plays comes with its origin, and its keys and pedals stay
// apart from the musician's.
#include "model/ensemble/ensemble.h"

#include "base/message.h"
#include "model/ensemble/apphost.h"
#include "model/ensemble/audioport.h"
#include "model/ensemble/mfplayer.h"
#include "model/ensemble/midiinout.h"
#include "model/ensemble/osclink.h"
#include "model/modules/instr.h"
#include "model/modules/engineedit.h"
#include "model/modules/engineside.h"
#include "model/modules/mem.h"
#include "model/modules/smodul.h"

#include <algorithm>

namespace qv {

namespace {

// A controller value of a system-exclusive dump, queued by the device
// thread (data 1 the controller, data 2 the value); a dump's pairs are
// queued together and delivered together.
constexpr int kSysExController = 8;
// An input that went, queued by the device thread (data 1 a controller it
// left above 63, or kLostKeys).
constexpr int kInputLost = 9;
constexpr int kLostKeys = 128;

constexpr int kStatusOfKind[] = {0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0};

// Dispatches running on this thread, and how many of them came through the
// internal port.
thread_local int tDispatchDepth = 0;
thread_local int tInternalDepth = 0;

int ClampKey(int key) { return std::clamp(key, 0, 127); }

// Reset All Controllers names the pedals 64 to 67 among what it resets: an
// instrument's sustain or hold pedal on one of those goes up.
constexpr int kResetAllControllers = 121;
bool IsResetPedal(int controller) { return controller >= 64 && controller <= 67; }

bool IsValidChannelMessage(int channel, int data1, int data2)
{
    return channel >= 0 && channel < TEnsemble::kMidiChannels && data1 >= 0 && data1 <= 127 && data2 >= 0
        && data2 <= 127;
}

// Whether a controller sends increments, judged from this value v and the
// previous value p of the same controller.
bool IsIncrementalController(int v, int p)
{
    if (v > 68 || v < 60 || v == 64)
        return false;
    if (v == p)
        return true;
    if ((v < 64 && p < 64) || (v > 64 && p > 64))
        return p >= 60 && p <= 68 && p != 64;
    return (v >= 62 && v <= 66) || (p >= 62 && p <= 66);
}

// A queue entry keeps bytes: a wider value would arrive as another one, so
// it is dropped here as the dispatch would drop it.
bool ToQueueEntry(int kind, int channel, int data1, int data2, TMidiMessage& m)
{
    auto fits = [](int v) { return v >= 0 && v <= 0xFF; };
    if (!fits(kind) || !fits(channel) || !fits(data1) || !fits(data2))
        return false;
    m = {uint8_t(kind), uint8_t(channel), uint8_t(data1), uint8_t(data2)};
    return true;
}

bool IsButton(const TSModul* m) { return m->IsType(types::kButton); }

// SysEx mode (bit 0 aside) of instruments that take dumped controller values.
constexpr int kSysExControllerMode = 10;

TDispatchRoutines gDispatchRoutines;

const TDispatchRoutines& DispatchRoutines() { return gDispatchRoutines; }

// The 24 values of a controller dump become 50 (controller, value) pairs.
constexpr int kSysExMinLength = 52;
constexpr int kSysExValues = 24;
constexpr int kSysExPairs = 50;
constexpr uint8_t kValueControllers[kSysExValues] = {75, 76, 77, 78, 80, 81, 82, 83, 70, 72, 46, 55,
                                                     45, 43, 47, 71, 5,  26, 34, 21, 20, 40, 50, 51};
constexpr uint8_t kSwitchControllers[22] = {42, 41, 44, 52, 53, 54, 57, 59, 22, 23, 24,
                                            27, 28, 29, 73, 85, 35, 36, 37, 38, 39, 56};

} // namespace

void SetDispatchRoutines(const TDispatchRoutines& routines)
{
    gDispatchRoutines = routines;
}

bool DecodeSysExDump(const uint8_t* bytes, int length, uint8_t pairs[][2])
{
    if (length < kSysExMinLength || bytes[1] != 1 || bytes[2] != 1)
        return false;
    for (int i = 0; i < kSysExValues; ++i) {
        int v = (bytes[5 + 2 * i] & 0x0F) * 16 + (bytes[4 + 2 * i] & 0x0F);
        int m = v & 0x7F;
        int value = (i == 21 || i == 22) ? m * 4 / 3 : m * 127 / 120;
        pairs[2 * i][0] = kValueControllers[i];
        pairs[2 * i][1] = uint8_t(std::min(value, 127));
        if (i < 22) {
            pairs[2 * i + 1][0] = kSwitchControllers[i];
            pairs[2 * i + 1][1] = uint8_t((v / 128) * 127);
        }
    }
    static constexpr uint8_t kTail[4][2] = {{86, 0}, {87, 0}, {1, 0}, {91, 0}};
    // Pairs 45, 47, 48 and 49; pair 44 is value 22 and 46 value 23.
    static constexpr int kTailAt[4] = {45, 47, 48, 49};
    for (int k = 0; k < 4; ++k) {
        pairs[kTailAt[k]][0] = kTail[k][0];
        pairs[kTailAt[k]][1] = kTail[k][1];
    }
    return true;
}

// ---------------------------------------------------------------- receive lists

void TEnsemble::AddChannelInstrument(TInstr* instr, int channel)
{
    if (channel < 0 || channel >= kMidiChannels)
        return;
    int& count = mChannels.count[size_t(channel)];
    if (count >= kMaxChannelInstruments)
        return;
    mChannels.instr[size_t(channel)][size_t(count++)] = instr;
    ChannelListsChanged();
}

void TEnsemble::RemoveChannelInstrument(TInstr* instr, int channel)
{
    if (channel < 0 || channel >= kMidiChannels)
        return;
    auto& list = mChannels.instr[size_t(channel)];
    int& count = mChannels.count[size_t(channel)];
    auto end = list.begin() + count;
    auto it = std::find(list.begin(), end, instr);
    if (it == end)
        return;
    std::copy(it + 1, end, it);
    list[size_t(--count)] = nullptr;
    ChannelListsChanged();
}

void TEnsemble::ChannelListsChanged()
{
    if (!mpDriver || !mpDriver->BlocksMayRun())
        PublishChannelLists(kInPlace);
    else
        SetRebuildPending(true);
}

// The copy is made on the UI thread; installing swaps pointers, and the
// lists it replaced go with the edit, on the UI thread.
class TEnsemble::TChannelListsEdit final : public IEditPart {
public:
    TChannelListsEdit(TEnsemble& ensemble, std::unique_ptr<TChannelLists> lists)
        : mEnsemble(ensemble), mpLists(std::move(lists))
    {
    }
    void Install() override
    {
        mEnsemble.mpDispatched.swap(mpLists);
        mEnsemble.LetGoOfUnheardPedals();
    }

private:
    TEnsemble& mEnsemble;
    std::unique_ptr<TChannelLists> mpLists;
};

void TEnsemble::PublishChannelLists(TEngineEdit* edit)
{
    if (!edit) {
        *mpDispatched = mChannels;
        LetGoOfUnheardPedals();
        return;
    }
    if (*mpDispatched == mChannels)
        return;
    std::unique_ptr<TChannelLists> copy(new (std::nothrow) TChannelLists(mChannels));
    std::unique_ptr<TChannelListsEdit> part(copy ? new (std::nothrow) TChannelListsEdit(*this, std::move(copy)) : nullptr);
    if (!part)
        edit->Fail();
    edit->AddPart(this, std::move(part));
}

// Each instrument hears one channel: the pedals of any other are let go.
void TEnsemble::LetGoOfUnheardPedals()
{
    const TChannelLists& lists = *mpDispatched;
    for (int c = 0; c < kMidiChannels; ++c)
        for (int i = 0; i < lists.count[size_t(c)]; ++i)
            if (TInstr* instr = lists.instr[size_t(c)][size_t(i)])
                instr->LetGoOfPedalsBut(c);
}

// ---------------------------------------------------------------- input

bool TEnsemble::PostMidi(int kind, int channel, int data1, int data2)
{
    TMidiMessage m;
    return !ToQueueEntry(kind, channel, data1, data2, m) || mDeviceQueue.Push(m);
}

void TEnsemble::ReceiveSysEx(const uint8_t* bytes, int length)
{
    uint8_t pairs[kSysExPairs][2];
    if (!DecodeSysExDump(bytes, length, pairs))
        return;
    TMidiMessage messages[kSysExPairs];
    for (int i = 0; i < kSysExPairs; ++i)
        messages[i] = {uint8_t(kSysExController), 0, pairs[i][0], pairs[i][1]};
    mDeviceQueue.PushAll(messages, kSysExPairs);
}

void TEnsemble::PostInputLost(int channel, int controller)
{
    if (channel >= 0 && channel < kMidiChannels && controller < kLostKeys)
        mDeviceQueue.Push({uint8_t(kInputLost), uint8_t(channel), uint8_t(controller < 0 ? kLostKeys : controller), 0});
}

void TEnsemble::DeliverQueuedEvents()
{
    TMidiMessage m;
    while (mDeviceQueue.Pop(m)) {
        if (m.kind == kSysExController)
            DeliverSysExDump(m);
        else if (m.kind == kInputLost)
            ReleaseLostInput(m);
        else
            DispatchMidi(m.kind, m.channel, m.data1, m.data2);
    }
    mPanelQueue.Drain();
}

void TEnsemble::MakePostedChanges()
{
    if (!IsAudioThread())
        mPanelQueue.DrainHere();
}

void TEnsemble::DispatchPostedMidi(const TPanelPost& post)
{
    static_cast<TEnsemble*>(post.target)->DispatchMidi(post.value[0] >> 8, post.value[0] & 0xFF, post.value[1] >> 8,
                                                       post.value[1] & 0xFF);
}

bool TEnsemble::OwnsEngineHere() const
{
    return IsAudioThread() || tDispatchDepth > 0 || !mpDriver || !mpDriver->BlocksMayRun();
}

TPanelPosting TEnsemble::PostPanelChange(const TPanelPost& post)
{
    uint64_t entry = 0;
    return EnterPanelChange(post, entry);
}

TPanelPosting TEnsemble::EnterPanelChange(const TPanelPost& post, uint64_t& entry)
{
    if (!OwnsEngineHere()) {
        entry = mPanelQueue.Enter(post);
        return entry ? TPanelPosting::kPosted : TPanelPosting::kDropped;
    }
    if (!IsAudioThread() && tDispatchDepth == 0)
        mPanelQueue.MakeHere(post);
    else
        post.apply(post);
    return TPanelPosting::kApplyHere;
}

void TEnsemble::SendPanelChange(const TPanelPost& post)
{
    // Only the UI thread keeps changes; the owner's are never refused.
    if (IsAudioThread() || tDispatchDepth > 0)
        post.apply(post);
    else
        mKeptChanges.Send(post);
}

namespace {

void MakePostedInstrChange(const TPanelPost& post)
{
    const TInstrChange change{TInstrChange::TKind(post.part), post.value[0], post.value[1], int32_t(post.number)};
    static_cast<TInstr*>(post.target)->MakePostedChange(change);
}

} // namespace

void TEnsemble::ChangeOnOwner(TInstr* instr, const TInstrChange& change)
{
    // An instrument of a tree read aside is the reader's alone, which reads
    // on and may drop it at once: its settings are made here.
    if (!OwnsEngineHere() && instr->GetModule() && !HoldsModule(instr->GetModule())) {
        instr->MakeChange(change);
        return;
    }
    TPanelPost post;
    post.apply = MakePostedInstrChange;
    post.target = instr;
    post.part = change.kind;
    post.value[0] = change.a;
    post.value[1] = change.b;
    post.number = float(change.voices);   // at most 64: exact
    post.mustArrive = true;
    SendPanelChange(post);
}

int TEnsemble::DispatchMidi(int kind, int channel, int data1, int data2, TMidiOrigin origin)
{
    if (!mpMidi || !mpMidi->PassesFilter(kind, channel, data1, data2))
        return 0;
    // The receive lists exist for channels 0 to 15 only.
    if (kind != kMidiSystem && !IsValidChannelMessage(channel, data1, data2))
        return 0;
    mMidiActivity.store(1, std::memory_order_release);
    if (kind == kMidiSystem) {
        DispatchSystem(channel, data1, data2);
        mMidiActivity.store(0, std::memory_order_release);
        return 1;
    }
    ++tDispatchDepth;
    // The count is read again before each entry: a rebuild in place (while
    // no block runs) may publish the lists again under the dispatch.
    const TChannelLists& lists = *mpDispatched;
    for (int i = 0; i < lists.count[size_t(channel)]; ++i)
        if (TInstr* instr = lists.instr[size_t(channel)][size_t(i)]) {
            if (IsMidiLearn() && (kind == kMidiNoteOn || kind == kMidiPolyAftertouch || kind == kMidiControlChange))
                RequestLearn(instr, kind, channel, data1, data2);
            DeliverToInstrument(instr, kind, channel, data1, data2, origin);
        }
    if (kind == kMidiNoteOff || (kind == kMidiNoteOn && data2 == 0))
        ReleaseKeyOfMovedInstruments(channel, data1, -data2, origin);
    --tDispatchDepth;
    mPreviousData1 = data1;
    mPreviousData2 = data2;
    mPreviousChannel = channel;
    return 1;
}

void TEnsemble::DispatchSystem(int n, int data1, int data2)
{
    if (!mpDriver || !mpDriver->Transport().IsExternalSync())
        return;
    ITransport& transport = mpDriver->Transport();
    switch (n) {
    case 2: // song position, in sixteenths
        transport.SetSongPosition((data2 * 128 + data1) * 6);
        RequestCtrlBoxRefresh();
        break;
    case 8: // clock
        if (IsAudioStopped())
            transport.ClockTick();
        else
            transport.ExternalClockTick();
        break;
    case 10: // start
        transport.SetSongPosition(0);
        transport.TransportStart();
        RequestCtrlBoxRefresh();
        break;
    case 11: // continue
        transport.TransportStart();
        RequestCtrlBoxRefresh();
        break;
    case 12: // stop
        transport.TransportStop();
        RequestCtrlBoxRefresh();
        break;
    default: break;
    }
}

// An instrument that moved to another channel while a key of this one was
// down still hears that key's release: the key's note ends where it started.
void TEnsemble::ReleaseKeyOfMovedInstruments(int channel, int key, int velocity, TMidiOrigin origin)
{
    const TChannelLists& lists = *mpDispatched;
    for (int c = 0; c < kMidiChannels; ++c)
        for (int i = 0; c != channel && i < lists.count[size_t(c)]; ++i)
            if (TInstr* instr = lists.instr[size_t(c)][size_t(i)]; instr && instr->HoldsKey(channel, key, origin))
                instr->NoteOff(channel, key, velocity, origin);
}

void TEnsemble::DeliverToInstrument(TInstr* instr, int kind, int channel, int data1, int data2, TMidiOrigin origin)
{
    const TDispatchRoutines& routines = DispatchRoutines();
    switch (kind) {
    case kMidiNoteOn:
        if (data2 > 0) {
            if (mpDriver && mpDriver->Transport().GetRecordStartTrigger() == 2)
                mpDriver->Transport().OnTriggerNoteOn();
            if (data1 >= instr->GetLowNote() && data1 <= instr->GetHighNote()) {
                instr->PlayControls(TInstr::kNoteOnList, data1, data2);
                instr->NoteOn(channel, data1, data2, origin);
            }
            break;
        }
        [[fallthrough]]; // velocity 0 ends the note, whatever the key range
    case kMidiNoteOff:
        if (mpDriver && mpDriver->Transport().GetRecordStopTrigger() == 2)
            mpDriver->Transport().OnTriggerNoteOff();
        instr->PlayControls(TInstr::kNoteOffList, data1, -data2);
        instr->NoteOff(channel, data1, -data2, origin);
        break;
    case kMidiPolyAftertouch:
        if (instr->SourceCount(TInstr::kPolyATList) > 0) {
            instr->PlayControls(TInstr::kPolyATList, data1, data2);
            instr->PolyAftertouch(ClampKey(data1 + instr->GetNoteShift()), data2);
        }
        break;
    case kMidiControlChange: ControlChange(instr, channel, data1, data2, origin); break;
    case kMidiProgramChange:
        CallSources(instr, TInstr::kProgramChangeList, routines.programChange, data1, 0);
        if (instr->IsRecallByMidi()) {
            // The instrument's own module asked: the UI thread, which alone
            // reads modules, leaves it untold.
            instr->RecallSnapshot(data1, TRecallChanger{nullptr, instr}, false);
            SetRebuildPending(true);
        }
        break;
    case kMidiChannelPressure: CallSources(instr, TInstr::kChannelATList, routines.channelPressure, data1, 0); break;
    case kMidiPitchBend: CallSources(instr, TInstr::kPitchBendList, routines.pitchBend, data1, data2); break;
    default: break;
    }
    if (mMidiActivity.load(std::memory_order_acquire) && ToolBoxShows(instr))
        mInstrActivity.store(1, std::memory_order_release);
}

void TEnsemble::CallSources(TInstr* instr, TInstr::TListId list, TMidiSourceFkt routine, int number, int value)
{
    if (!routine)
        return;
    for (int i = 0; i < instr->SourceCount(list); ++i)
        routine(instr->SourceBlock(list, i), number, value, 0, 0);
}

void TEnsemble::ControlChange(TInstr* instr, int channel, int controller, int value, TMidiOrigin origin)
{
    const bool down = value > 63;
    if (controller == instr->GetHoldControl())
        down ? instr->HoldOn(channel, origin) : instr->HoldOff(channel, origin);
    if (controller == instr->GetSustainControl())
        down ? instr->SustainOn(channel, origin) : instr->SustainOff(channel, origin);
    if (controller == kResetAllControllers) {
        if (IsResetPedal(instr->GetHoldControl()))
            instr->HoldOff(channel, origin);
        if (IsResetPedal(instr->GetSustainControl()))
            instr->SustainOff(channel, origin);
    }
    if (controller == 120 || controller == 123) {
        instr->AllNotesOff(true);
        return;
    }
    for (int i = 0; i < instr->SourceCount(TInstr::kControllerList); ++i)
        if (TMidiSourceFkt routine = instr->SourceRoutineAt(TInstr::kControllerList, i))
            routine(instr->SourceBlock(TInstr::kControllerList, i), controller, value, 0, 0);
}

// A value of a controller dump reaches the switch-like controller sources of
// the instruments that take SysEx controller data.
void TEnsemble::DeliverSysExDump(const TMidiMessage& first)
{
    TMidiMessage pairs[kSysExPairs] = {first};
    for (int i = 1; i < kSysExPairs; ++i)
        mDeviceQueue.Pop(pairs[i]); // queued with the first
    TMidiSourceFkt deliver = DispatchRoutines().switchController;
    TMidiSourceFkt switchRoutine = InstrEngine().SourceRoutine(SourceNo::SwitchStyle);
    if (!deliver || !switchRoutine)
        return;
    const TChannelLists& lists = *mpDispatched;
    for (int c = 0; c < kMidiChannels; ++c)
        for (int i = 0; i < lists.count[size_t(c)]; ++i) {
            TInstr* instr = lists.instr[size_t(c)][size_t(i)];
            if (!instr || (instr->GetSysExMode() & ~1) != kSysExControllerMode)
                continue;
            for (int k = 0; k < instr->SourceCount(TInstr::kControllerList); ++k)
                if (instr->SourceRoutineAt(TInstr::kControllerList, k) == switchRoutine)
                    for (const TMidiMessage& pair : pairs)
                        deliver(instr->SourceBlock(TInstr::kControllerList, k), pair.data1, pair.data2, 0, 0);
        }
}

// Not a message from outside: the input filters have no say.
void TEnsemble::ReleaseLostInput(const TMidiMessage& lost)
{
    const TChannelLists& lists = *mpDispatched;
    for (int i = 0; i < lists.count[lost.channel]; ++i) {
        TInstr* instr = lists.instr[lost.channel][size_t(i)];
        if (!instr || (lost.data1 != kLostKeys && lost.data1 != instr->GetSustainControl() &&
                       lost.data1 != instr->GetHoldControl()))
            continue;
        instr->AllNotesOff(true);
        // The pedal's input is gone: nothing holds it down any more.
        if (lost.data1 == instr->GetSustainControl())
            instr->SustainOff(lost.channel);
        if (lost.data1 == instr->GetHoldControl())
            instr->HoldOff(lost.channel);
    }
}

bool TEnsemble::ToolBoxShows(const TInstr* instr) const
{
    return mShownInstr.load(std::memory_order_acquire) == instr;
}

bool TEnsemble::PlayNote(int key, int velocity)
{
    ICtrlBox* box = mpHost ? mpHost->GetCtrlBox() : nullptr;
    TInstr* instr = box ? box->GetInstrument() : nullptr;
    if (!instr || key < 0 || key > 127)
        return false;
    return RouteInternal(kMidiNoteOn, instr->GetReceiveChannel() - 1, key, velocity);
}

// ---------------------------------------------------------------- MIDI Learn

void TEnsemble::RequestLearn(TInstr* instr, int kind, int channel, int data1, int data2)
{
    // The first message of a controller only primes: it assigns when it
    // repeats the previous message's controller and channel.
    if (kind == kMidiControlChange && (data1 != mPreviousData1 || channel != mPreviousChannel))
        return;
    TLearnRequest request{instr, {uint8_t(kind), uint8_t(channel), uint8_t(data1), uint8_t(data2)}, mPreviousData2};
    if (IsAudioThread())
        mLearnQueue.Push(request);
    else
        Learn(request);
}

// UI thread: assigns the message to the armed controls of the instrument.
void TEnsemble::Learn(const TLearnRequest& request)
{
    TSModul* owner = request.instr ? request.instr->GetModule() : nullptr;
    if (!IsMidiLearn() || !owner)
        return;
    const TMidiMessage& m = request.message;
    int midiKind = m.kind == kMidiControlChange ? 0 : m.kind == kMidiPolyAftertouch ? 1 : 2;
    bool incremental = m.kind == kMidiControlChange && IsIncrementalController(m.data2, request.previousValue);
    bool learned = false;
    for (int i = 0; i < owner->GetControlCount(); ++i) {
        TSModul* control = owner->GetControl(i);
        if (!control || (m.kind == kMidiNoteOn && !IsButton(control)))
            continue;
        if (control->IsSelected()) {
            control->SetRemote(true);
            control->SetMidiKind(midiKind);
            control->SetMidiNumber(m.data1);
            if (m.kind == kMidiControlChange && IsButton(control)) {
                if (m.data2 != 0 && m.data2 != 64 && m.data2 != 127)
                    control->SetDisplayType(4);
            } else {
                control->SetIncremental(incremental);
            }
            learned = true;
            control->RefreshPropertiesWindow();
        } else if (control->IsRemote() && control->GetMidiKind() == midiKind && control->mpMem
                   && control->mpMem->mMidiNumber == m.data1) {
            control->SetRemote(false);
            control->RefreshPropertiesWindow();
        }
    }
    if (!learned)
        return;
    SetMidiLearn(false);
    if (ICtrlBox* box = mpHost ? mpHost->GetCtrlBox() : nullptr)
        m.kind == kMidiControlChange ? box->RefreshLearn() : box->RefreshAll();
}

bool TEnsemble::ShowOnUi(TInstr* instr, const TInstrNotice& notice) { return mNoticeQueue.Push({instr, notice}); }

void TEnsemble::DropUiRequests()
{
    TLearnRequest learn;
    while (mLearnQueue.Pop(learn)) {
    }
    TNoticeRequest notice;
    while (mNoticeQueue.Pop(notice)) {
    }
}

// UI thread, every scheduler period: what the dispatch left to the UI.
void TEnsemble::ServiceUi()
{
    ICtrlBox* box = mpHost ? mpHost->GetCtrlBox() : nullptr;
    mShownInstr.store(box ? box->GetInstrument() : nullptr, std::memory_order_release);
    mPanelQueue.Flush();
    mKeptChanges.Resend();
    if (mpDriver) {
        mpDriver->Transport().SendRefusedRequests();
        mpDriver->PublishRefusedLists();
    }
    if (!mpDriver || !mpDriver->BlocksMayRun())
        DeliverQueuedEvents();
    TLearnRequest request;
    while (mLearnQueue.Pop(request))
        Learn(request);
    // An instrument deleted since keeps its memory until the next load, but
    // no longer its module: what it would show is not shown.
    TNoticeRequest shown;
    while (mNoticeQueue.Pop(shown))
        if (shown.instr->GetModule())
            shown.instr->ShowNotice(shown.notice);
    if (mVoiceReduction.exchange(0, std::memory_order_acq_rel))
        RegisterIdleCallback();
    if (mCtrlBoxRefresh.exchange(0, std::memory_order_acq_rel) && box)
        box->RefreshAll();
    if (TakeMidiLoopReport())
        ShowMessage(TMessage(MakeStr("MIDI messages were dropped: internal MIDI routing feeds itself in a loop.")),
                    kBoxOk);
}

// ---------------------------------------------------------------- senders

namespace {

// A message that ends what an earlier one began: a note-off, a pedal let go,
// a channel mode message (all notes or sounds off).
bool EndsSomething(int kind, int data1, int data2)
{
    constexpr int kFirstPedal = 64, kLastPedal = 69, kFirstChannelMode = 120, kPedalDown = 64;
    if (kind == kMidiNoteOff || (kind == kMidiNoteOn && data2 == 0))
        return true;
    return kind == kMidiControlChange &&
           ((data1 >= kFirstPedal && data1 <= kLastPedal && data2 < kPedalDown) || data1 >= kFirstChannelMode);
}

} // namespace

bool TEnsemble::RouteInternal(int kind, int channel, int data1, int data2)
{
    if (!OwnsEngineHere()) {
        TMidiMessage m;
        if (!ToQueueEntry(kind, channel, data1, data2, m))
            return false;
        TPanelPost post;
        post.apply = &TEnsemble::DispatchPostedMidi;
        post.target = this;
        post.value[0] = m.kind << 8 | m.channel;
        post.value[1] = m.data1 << 8 | m.data2;
        post.mustArrive = EndsSomething(kind, data1, data2);
        // What ends a note or a pedal is never lost: kept when refused and
        // made at a later tick. Until then nothing overtakes it: a newer
        // note-on would sound only to be ended by it.
        if (post.mustArrive)
            return mKeptChanges.Send(post);
        return !mKeptChanges.Waiting() && mOwner.Post(post) == TPostAnswer::kTaken;
    }
    if (tInternalDepth >= kMaxInternalMidiDepth) {
        if (mDroppedInternal.fetch_add(1, std::memory_order_relaxed) == 0)
            mMidiLoopReport.store(true, std::memory_order_release);
        return false;
    }
    ++tInternalDepth;
    DispatchMidi(kind, channel, data1, data2);
    --tInternalDepth;
    return true;
}

void TEnsemble::SendExternal(int port, int kind, int channel, int data1, int data2, bool toOsc)
{
    if (mpMidi) {
        uint32_t status = uint32_t(kStatusOfKind[kind] | (channel & 0x0F));
        mpMidi->SendShort(port, status | uint32_t(data1 & 0x7F) << 8 | uint32_t(data2 & 0x7F) << 16);
    }
    if (IOscLink* osc = mOsc.load(std::memory_order_acquire); osc && toOsc)
        osc->SendChannelMessage(kind, channel, data1, data2);
}

void TEnsemble::SendControlChange(int port, int channel, int controller, int value)
{
    port < 0 ? (void)RouteInternal(kMidiControlChange, channel, controller, value)
             : SendExternal(port, kMidiControlChange, channel, controller, value, true);
}

void TEnsemble::SendProgramChange(int port, int channel, int program)
{
    port < 0 ? (void)RouteInternal(kMidiProgramChange, channel, program, 0)
             : SendExternal(port, kMidiProgramChange, channel, program, 0, true);
}

void TEnsemble::SendPitchBend(int port, int channel, int low, int high)
{
    port < 0 ? (void)RouteInternal(kMidiPitchBend, channel, low, high)
             : SendExternal(port, kMidiPitchBend, channel, low, high, true);
}

void TEnsemble::SendNoteOn(int port, int channel, int key, int velocity)
{
    port < 0 ? (void)RouteInternal(kMidiNoteOn, channel, key, velocity)
             : SendExternal(port, kMidiNoteOn, channel, key, velocity, true);
}

void TEnsemble::SendNoteOff(int port, int channel, int key, int velocity)
{
    port < 0 ? (void)RouteInternal(kMidiNoteOff, channel, key, velocity)
             : SendExternal(port, kMidiNoteOff, channel, key, velocity, true);
}

void TEnsemble::SendPolyAftertouch(int port, int channel, int key, int pressure)
{
    // Poly aftertouch reaches OSC from the internal port too.
    if (port < 0) {
        RouteInternal(kMidiPolyAftertouch, channel, key, pressure);
        if (IOscLink* osc = mOsc.load(std::memory_order_acquire))
            osc->SendChannelMessage(kMidiPolyAftertouch, channel, key, pressure);
    } else {
        SendExternal(port, kMidiPolyAftertouch, channel, key, pressure, true);
    }
}

void TEnsemble::SendChannelAftertouch(int port, int channel, int pressure)
{
    port < 0 ? (void)RouteInternal(kMidiChannelPressure, channel, pressure, 0)
             : SendExternal(port, kMidiChannelPressure, channel, pressure, 0, true);
}

void TEnsemble::SendRealtime(int port, int status)
{
    if (mpMidi)
        mpMidi->SendShort(port, uint32_t(status & 0xFF));
    IOscLink* osc = mOsc.load(std::memory_order_acquire);
    if (osc && (status == 0xF8 || status == 0xFA || status == 0xFB || status == 0xFC))
        osc->SendRealtime(status);
}

// ---------------------------------------------------------------- MIDI file

void TEnsemble::PlayMidiFile(IFileName& name)
{
    if (!mpMidiFilePlayer)
        return;
    const bool wasRunning = mpDriver && mpDriver->Lists().IsTransportRunning();
    mpMidiFilePlayer->Stop();
    mpMidiFilePlayer->LoadMidiFile(&name);
    if (mpDriver) {
        const TTransportTogether together(mpDriver->Transport());
        mpDriver->Transport().TransportStop();
        mpDriver->Transport().SetSongPosition(0);
        mpDriver->Transport().TransportStart();
    }
    mpMidiFilePlayer->SetPlaying(true);
    if (ICtrlBox* box = mpHost ? mpHost->GetCtrlBox() : nullptr)
        box->RefreshAll();
    if (mpDriver) {
        const TTransportTogether together(mpDriver->Transport());
        mpDriver->Transport().TransportStop();
        mpDriver->Transport().SetSongPosition(0);
        if (wasRunning)
            mpDriver->Transport().TransportStart();
    }
}

// ---------------------------------------------------------------- OSC

void TEnsemble::SetOscLink(IOscLink* link)
{
    if (mpDriver)
        mpDriver->StopProcessing();
    mOsc.store(link, std::memory_order_release);
    if (mpDriver)
        mpDriver->StartProcessing();
}

void TEnsemble::DeliverDueOscEvents(double seconds)
{
    if (IOscLink* osc = mOsc.load(std::memory_order_acquire))
        osc->ProcessDueEvents(seconds);
}

void TEnsemble::ResetOscSchedule()
{
    if (IOscLink* osc = mOsc.load(std::memory_order_acquire))
        osc->Reset();
}

void OnOSCEvent(TEnsemble* ensemble, int kind, int channel, int data1, int data2)
{
    ensemble->DispatchMidi(kind, channel, data1, data2);
}

} // namespace qv
