// The song clock of the engine runner: tempo, MIDI clock ticks, song position,
// the transport and the tracker that follows an external MIDI clock.
//
// Everything here belongs to the thread that owns the engine (enginerunner.h).
// A request of the UI thread goes to the owner with those it asked before
// and the owner has not taken, as one change; the audio thread applies its
// own at once.
#include "devices/runner/enginerunner.h"

#include "engine/event.h"
#include "engine/sources.h"
#include "engine/ticklists.h"
#include "model/modules/engineside.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace qv {
namespace {

constexpr int kRealtimeClock = 0xF8, kRealtimeStart = 0xFA, kRealtimeContinue = 0xFB, kRealtimeStop = 0xFC;
// How a posted change packs the asked requests: a kind in 3 bits, and the
// sync switch beside their count.
constexpr int kKindBits = 3, kSyncOn = 1 << 8;
// Whole clocks at the start of the song, before its first clock.
constexpr float kAtStart = -1.0f;
// The tracker keeps the tempo between 25 and 250 beats per minute: 10 and
// 100 sample periods per clock.
constexpr float kSlowestIncrement = 10.0f, kFastestIncrement = 100.0f;

// MIDI clocks per sample: 24 per quarter note, bpm / 60 quarter notes per second.
float IncrementFor(float bpm, float samplePeriod) { return samplePeriod * bpm * 0.4f; }

bool IsSongPosRoutine(TAudioFkt routine) { return routine == MonoClock_SongPos || routine == PolyClock_SongPos; }

} // namespace

// ---- requests ----

void TEngineRunner::TAskedRequests::Add(const TTransportRequest& request)
{
    // The newest of a kind takes the older one's place at the end: a stop,
    // a position and a start asked in turn keep that order.
    const auto end = std::remove(order, order + count, request.kind);
    count = int(end - order);
    order[count++] = request.kind;
    if (request.kind == TTransportRequest::Tempo)
        tempo = request.value;
    else if (request.kind == TTransportRequest::Position)
        clocks = request.clocks;
    else if (request.kind == TTransportRequest::ExternalSync)
        sync = request.clocks != 0;
}

TPanelPost TEngineRunner::TAskedRequests::ToPost(TEngineRunner& runner) const
{
    static_assert(kKindBits * TTransportRequest::kKinds < 31, "the order fits in one word");
    TPanelPost post;
    post.apply = &TEngineRunner::ApplyPosted;
    post.target = &runner;
    for (int i = count - 1; i >= 0; --i)
        post.value[0] = post.value[0] << kKindBits | order[i];
    post.part = count | (sync ? kSyncOn : 0);
    post.value[1] = clocks;
    post.number = tempo;
    return post;
}

TEngineRunner::TAskedRequests TEngineRunner::TAskedRequests::FromPost(const TPanelPost& post)
{
    TAskedRequests asked;
    asked.count = post.part & ~kSyncOn;
    for (int i = 0; i < asked.count; ++i)
        asked.order[i] = TTransportRequest::TKind(post.value[0] >> (kKindBits * i) & ((1 << kKindBits) - 1));
    asked.sync = (post.part & kSyncOn) != 0;
    asked.clocks = post.value[1];
    asked.tempo = post.number;
    return asked;
}

void TEngineRunner::Request(TTransportRequest::TKind kind, float value, int clocks)
{
    const TTransportRequest request{kind, value, clocks};
    if (IsAudioThread()) {
        Apply(request);
        return;
    }
    mAsked.Add(request);
    SendAsked();
}

void TEngineRunner::ReleaseRequests()
{
    --mRequestsHeld;
    SendAsked();
}

void TEngineRunner::SendAsked()
{
    if (mRequestsHeld > 0 || mAsked.count == 0)
        return;
    if (CanInstallHere())
        RunTransportRequests();
    else if (mpHost->PostToOwner(mAsked.ToPost(*this)))
        mAsked = {};
}

void TEngineRunner::ApplyPosted(const TPanelPost& post)
{
    static_cast<TEngineRunner*>(post.target)->ApplyAll(TAskedRequests::FromPost(post));
}

void TEngineRunner::ApplyAll(const TAskedRequests& asked)
{
    for (int i = 0; i < asked.count; ++i) {
        const TTransportRequest::TKind kind = asked.order[i];
        Apply({kind, asked.tempo, kind == TTransportRequest::ExternalSync ? int(asked.sync) : asked.clocks});
    }
}

void TEngineRunner::RunTransportRequests()
{
    // What was posted before goes first.
    mpHost->MakePostedChanges();
    const TAskedRequests asked = mAsked;
    mAsked = {};
    ApplyAll(asked);
}

void TEngineRunner::Apply(const TTransportRequest& r)
{
    switch (r.kind) {
    case TTransportRequest::Start: ApplyStart(); break;
    case TTransportRequest::Stop: ApplyStop(); break;
    case TTransportRequest::Position: ApplyPosition(r.clocks); break;
    case TTransportRequest::Tempo: ApplyTempo(r.value); break;
    case TTransportRequest::ExternalSync: ApplyExternalSync(r.clocks != 0); break;
    case TTransportRequest::Retime: Retime(); break;
    case TTransportRequest::TempoModules: RunTempoList(); break;
    }
}

void TEngineRunner::SetTempo(float bpm)
{
    if (std::isfinite(bpm) && bpm > 0.0f)
        Request(TTransportRequest::Tempo, bpm);
}

void TEngineRunner::SetExternalSync(bool on) { Request(TTransportRequest::ExternalSync, 0.0f, on ? 1 : 0); }
void TEngineRunner::TransportStart() { Request(TTransportRequest::Start); }
void TEngineRunner::TransportStop() { Request(TTransportRequest::Stop); }
void TEngineRunner::SetSongPosition(int clocks) { Request(TTransportRequest::Position, 0.0f, clocks); }
void TEngineRunner::UpdateTempoModules() { Request(TTransportRequest::TempoModules); }

// ---- the lists of the owning thread ----

const TEngineLists& TEngineRunner::OwnedLists()
{
    if (IsAudioThread())
        if (const TSnapshot* live = mLiveEdits.Live())
            return live->lists;
    return mEdit;
}

void TEngineRunner::AddTransportModule(TMem* record)
{
    if (mEdit.transport.Append(record, SendTransportEvent))
        RequestRebuild(0);
}

void TEngineRunner::RemoveTransportModule(TMem* record)
{
    if (mEdit.transport.Remove(record))
        RequestRebuild(0);
}

void TEngineRunner::TellTransportModules(int kind)
{
    const auto& transport = OwnedLists().transport;
    for (int k = 0; k < transport.count; ++k)
        transport.routines[k](transport.records[k], kind);
}

// ---- followers ----

bool TEngineRunner::AddSongFollower(ISongFollower* follower)
{
    auto free = std::find(std::begin(mpFollowers), std::end(mpFollowers), nullptr);
    if (free == std::end(mpFollowers))
        return false;
    *free = follower;
    mFollowerDue[free - mpFollowers] = follower->PlayDue(mClockState.songPosition, 0);
    return true;
}

void TEngineRunner::RemoveSongFollower(ISongFollower* follower)
{
    std::replace(std::begin(mpFollowers), std::end(mpFollowers), follower, static_cast<ISongFollower*>(nullptr));
}

// After a transport change each follower is asked its time again at the
// next frame.
template <class F> void TEngineRunner::TellFollowers(F tell)
{
    for (int k = 0; k < kSongFollowers; ++k)
        if (mpFollowers[k]) {
            tell(*mpFollowers[k]);
            mFollowerDue[k] = -std::numeric_limits<float>::infinity();
        }
}

// Audio thread, every frame while the transport runs: one compare per
// follower until its time comes. A stopped song plays nothing, even where a
// new position lands on an event: that event waits for the start.
void TEngineRunner::PlayDueFollowers(int frame)
{
    if (!mClockState.running.load(std::memory_order_relaxed))
        return;
    for (int k = 0; k < kSongFollowers; ++k)
        if (mpFollowers[k] && mClockState.songPosition >= mFollowerDue[k])
            mFollowerDue[k] = mpFollowers[k]->PlayDue(mClockState.songPosition, frame);
}

// ---- tempo ----

void TEngineRunner::Retime()
{
    const float rate = EngineSampleRate();
    mClockState.samplePeriod = rate >= 1.0f ? 1.0f / rate : 1.0f / 44100.0f;
    mClockState.increment = mClockState.smoothed = IncrementFor(GetTempo(), mClockState.samplePeriod);
}

void TEngineRunner::ApplyTempo(float bpm)
{
    mClockState.tempo.store(bpm, std::memory_order_relaxed);
    mClockState.increment = mClockState.smoothed = IncrementFor(bpm, mClockState.samplePeriod);
    RunTempoList();
}

// Every tempo module gets the tempo in quarter notes per second.
void TEngineRunner::RunTempoList()
{
    const float beatsPerSecond = mClockState.increment * (1.0f / 24.0f) / mClockState.samplePeriod;
    const auto& tempo = OwnedLists().tempo;
    for (int k = 0; k < tempo.count; ++k)
        tempo.routines[k](tempo.records[k], 0, beatsPerSecond);
}

void TEngineRunner::ApplyExternalSync(bool on)
{
    TClockState& c = mClockState;
    c.externalSync.store(on ? 1 : 0, std::memory_order_relaxed);
    if (on) {
        StoreSongPosition(WholeClocks() + 1.0f);
        c.phase = c.previousPhase = 0.0f;
        c.fraction = 1.0f;
    }
    RunTempoList();
}

// ---- clock ticks ----

// Audio thread, every sample: the clock phase always runs; while the
// transport runs the fraction does too, and each whole clock is a tick.
void TEngineRunner::AdvanceClock(const TEngineLists& lists)
{
    TClockState& c = mClockState;
    c.phase += c.increment;
    if (!c.running.load(std::memory_order_relaxed))
        return;
    c.fraction += c.increment;
    if (c.fraction >= 1.0f) {
        c.fraction -= 1.0f;
        Tick(lists);
    } else {
        StoreSongPosition(WholeClocks() + c.fraction);
    }
}

void TEngineRunner::ClockTick() { Tick(OwnedLists()); }

// The clock routines see the position of the clock being processed; the
// master clock tells the MIDI outputs of every tick.
void TEngineRunner::Tick(const TEngineLists& lists)
{
    TClockState& c = mClockState;
    const float whole = WholeClocks() + 1.0f;
    SetWholeClocks(whole);
    StoreSongPosition(whole + c.fraction);
    if (c.running.load(std::memory_order_relaxed))
        for (int k = 0; k < lists.clock.count; ++k)
            lists.clock.routines[k](lists.clock.records[k]);
    if (!IsExternalSync())
        mpHost->SendRealtime(kRealtimeClock);
}

// A received clock corrects the tempo by how far the expected clocks (the
// phase) ran ahead of the received ones; a phase more than a beat ahead is
// cut back to its fraction without touching the tempo.
void TEngineRunner::ExternalClockTick()
{
    TClockState& c = mClockState;
    float& e = c.phase;
    if (e > 24.0f) {
        e -= std::trunc(e + 0.5f);
        return;
    }
    c.gain = std::min(0.97f * c.gain + 0.025f * (0.05f * std::fabs(e)), 0.5f);
    float t = c.increment - 2.0f * c.smoothed * c.gain * (e + (0.5f * c.gain - 1.0f) * c.previousPhase);
    t = std::clamp(t, kSlowestIncrement * c.samplePeriod, kFastestIncrement * c.samplePeriod);
    c.increment = t;
    c.smoothed = 0.015f * t + 0.985f * c.smoothed;
    c.previousPhase = e;
    e -= 1.0f;
    RunTempoList();
    c.tempo.store(c.smoothed * 2.5f / c.samplePeriod, std::memory_order_relaxed);
}

// ---- transport ----

void TEngineRunner::ApplyStart()
{
    TClockState& c = mClockState;
    if (c.running.load(std::memory_order_relaxed))
        return;
    c.running.store(1, std::memory_order_relaxed);
    const bool fromStart = WholeClocks() == kAtStart;
    if (IsExternalSync()) {
        if (c.phase >= 4.0f)
            c.phase = c.previousPhase = 0.0f;
        c.fraction = c.phase + 1.0f;
        StoreSongPosition(c.fraction + WholeClocks());
    } else {
        mpHost->SendRealtime(fromStart ? kRealtimeStart : kRealtimeContinue);
        c.increment = c.smoothed = IncrementFor(GetTempo(), c.samplePeriod);
    }
    TellTransportModules(fromStart ? 1 : 2);
    TellFollowers([fromStart](ISongFollower& f) { f.TransportStarted(fromStart); });
    // A recorder armed for the song position counts from here.
    if (mDeck.startMode.load(std::memory_order_relaxed) == kStartAtSongPosition
        && RecordState() == IDiskStream::kRecording) {
        mDeck.syncOffset.store(c.songPosition, std::memory_order_relaxed);
        mDeck.waitSyncStart.store(1, std::memory_order_relaxed);
        mDeck.waitSyncStop.store(1, std::memory_order_relaxed);
    }
}

void TEngineRunner::ApplyStop()
{
    TClockState& c = mClockState;
    if (c.running.load(std::memory_order_relaxed)) {
        c.running.store(0, std::memory_order_relaxed);
        if (!IsExternalSync())
            mpHost->SendRealtime(kRealtimeStop);
        TellTransportModules(0);
        TellFollowers([](ISongFollower& f) { f.TransportStopped(); });
        if (mDeck.stopMode.load(std::memory_order_relaxed) == kStopOnTransport)
            OnTriggerNoteOff();
    }
    c.stoppedAtStart.store(WholeClocks() == kAtStart ? 1 : 0, std::memory_order_relaxed);
}

// The next clock processed is `clocks`; SongPos modules show the new
// position at once.
void TEngineRunner::ApplyPosition(int clocks)
{
    TClockState& c = mClockState;
    const float position = float(clocks);
    SetWholeClocks(position - 1.0f);
    c.fraction = 1.0f;
    StoreSongPosition(position);
    const auto& clock = OwnedLists().clock;
    for (int k = 0; k < clock.count; ++k) {
        TMem* record = clock.records[k];
        if (IsSongPosRoutine(clock.routines[k]) && record->mpValues && record->Value(0, 0) != position)
            SendEvent(record, 0, position);
    }
    TellFollowers([clocks](ISongFollower& f) { f.SongPositionSet(clocks); });
    c.stoppedAtStart.store(clocks == 0 ? 1 : 0, std::memory_order_relaxed);
}

void TEngineRunner::TakeOverClock(TEngineRunner& source)
{
    source.RunTransportRequests();
    const TClockState& from = source.mClockState;
    TClockState& to = mClockState;
    to.tempo.store(from.tempo.load());
    to.samplePeriod = from.samplePeriod;
    to.increment = from.increment;
    to.smoothed = from.smoothed;
    to.gain = from.gain;
    to.wholeClocks.store(from.wholeClocks.load());
    to.fraction = from.fraction;
    Share(to.songPosition, from.songPosition);
    to.phase = from.phase;
    to.previousPhase = from.previousPhase;
    to.externalSync.store(from.externalSync.load());
    to.running.store(from.running.load());
    to.stoppedAtStart.store(from.stoppedAtStart.load());
    std::copy(std::begin(source.mpFollowers), std::end(source.mpFollowers), mpFollowers);
    std::copy(std::begin(source.mFollowerDue), std::end(source.mFollowerDue), mFollowerDue);
}

} // namespace qv
