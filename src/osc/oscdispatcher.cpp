/*
 * Carries MIDI-like events between an ensemble and OSC packets, in both directions. An incoming
 * packet is parsed and dispatched through an address tree whose tags OnMethod turns back into kind
 * and status; the event then waits in the schedule until ProcessDueEvents delivers it through the
 * callback. Outgoing messages use the same numbers as indices into a table of addresses and are
 * queued on the ports. The schedule, tree and ports are built by the first Enable, and sending and
 * ticking do nothing unless the dispatcher is enabled. One global dispatcher at a time is linked
 * to an ensemble.
 */
#include "osc/oscdispatcher.h"

#include "base/message.h"
#include "base/settings.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemble/midiinout.h"
#include "osc/storedvalue.h"

#include <cmath>

namespace qv {

namespace {

// Outgoing addresses and incoming method tags share one numbering by MIDI
// status: kind x 16 + channel for channel messages, 112 + the low four bits
// of the status byte for system messages.
constexpr int kChannelKinds = 7;
constexpr int kChannels = 16;
constexpr int kSystemIndex = 112;
constexpr const char* kChannelMethods[kChannelKinds] = {
    "note-off", "note-on", "aftertouch", "control-change", "program-change", "channel-aftertouch", "pitch-bend"};
// Program change and channel aftertouch carry one value.
constexpr int kChannelArguments[kChannelKinds] = {2, 2, 2, 2, 1, 1, 2};

enum : int { kSongPosition = 2, kClock = 8, kStart = 10, kContinue = 11, kStop = 12 };
struct TSystemMethod {
    const char* name;
    int status;
};
constexpr TSystemMethod kRealtimeMethods[] = {
    {"clock", kClock}, {"start", kStart}, {"continue", kContinue}, {"stop", kStop}};

// Has to spell the path under which BuildAddressTree registers OnReset, so that a peer running
// this code clears its schedule on receiving it.
constexpr char kResetAddress[] = "/quorvel/internal/reset";
constexpr char kInitFailedText[] = "OSC initialization failed";
const char kTimeOffsetSetting[] = "OSCEventScheduler_TimeOffset";

// Number of integer arguments a tag's message carries. Tag 19 is kind 19 / 16 = 1, note-on, with
// 2; tag 114 is song position with 2; tag 120, clock, has none.
int ArgumentCount(int tag)
{
    if (tag < kSystemIndex)
        return kChannelArguments[tag / kChannels];
    return tag - kSystemIndex == kSongPosition ? 2 : 0;
}

bool IsDataByte(int32_t value) { return value >= 0 && value <= 127; }

TOSCDispatcher* gDispatcher = nullptr;
TEnsemble* gLinkedEnsemble = nullptr;

// Restores the type that the callback's plain pointer lost; it relies on NewOSCDispatcher passing
// a TEnsemble as the user data.
void DeliverToEnsemble(void* ensemble, int kind, int status, int data1, int data2)
{
    OnOSCEvent(static_cast<TEnsemble*>(ensemble), kind, status, data1, data2);
}

} // namespace

TOSCDispatcher::TOSCDispatcher(void* userData, TOSCEventFkt callback, IScheduler& scheduler)
    : mpUserData(userData), mCallback(callback), mScheduler(scheduler)
{
}

TOSCDispatcher::~TOSCDispatcher()
{
    if (!mInitialised)
        return;
    Disable();
    // After a failed start the schedule is gone, and WriteSettings would read the offset through a
    // null pointer.
    if (mStarted)
        WriteSettings();
    // Joins the socket threads, which may still be running messages.
    mPorts.reset();
}

void TOSCDispatcher::Enable()
{
    if (IsEnabled())
        return;
    if (!mInitialised)
        Start();
    if (!mStarted)
        return;
    // Has to come before SendReset, which sends nothing while the dispatcher is disabled.
    mEnabled.store(true, std::memory_order_release);
    SendReset();
}

// A start that fails (no memory, no descriptors for the ports' events) is
// said once; OSC then stays off for the rest of the run.
void TOSCDispatcher::Start()
{
    // Set before the attempt, so that a later Enable does not try a failed start again; mStarted
    // stays false and tells the two cases apart.
    mInitialised = true;
    try {
        mSchedule = std::make_unique<TOSCEventScheduler>(mpUserData, mCallback);
        mErrors = std::make_unique<TUDPErrorMailbox>(mScheduler);
        BuildAddressTree();
        FillAddressTable();
        ReadSettings();
        // Made last: the ports take a reference to the error mailbox, and messages arriving
        // through them need the finished tree and schedule.
        mPorts = std::make_unique<TOSCPortManager>(*this, *mErrors);
    } catch (const std::exception&) {
        // Undone in reverse order, because the ports refer to the mailbox.
        mPorts.reset();
        mErrors.reset();
        mSchedule.reset();
        ShowMessage(TMessage(MakeStr(kInitFailedText)), kBoxOk);
        return;
    }
    mPorts->SetClockOrigin(NTPTimeNow());
    mStarted = true;
}

void TOSCDispatcher::BuildAddressTree()
{
    TOSCAddressSpace& space = mAddressSpace;
    const int midi = space.AddContainer("MIDI", TOSCAddressSpace::kRoot, "MIDI messages");
    const int channels = space.AddContainer("channel", midi, "Channel messages");
    const int system = space.AddContainer("system", midi, "System messages");
    const int realtime = space.AddContainer("realtime", system, "System realtime messages");
    const int common = space.AddContainer("common", system, "System common messages");
    const int quorvel = space.AddContainer("quorvel", TOSCAddressSpace::kRoot, "Quorvel specific messages");
    const int internal = space.AddContainer("internal", quorvel, "internal messages");
    space.AddMethod("reset", internal, &TOSCDispatcher::OnReset, this, 0);
    for (int channel = 0; channel < kChannels; ++channel) {
        const int container = space.AddContainer(std::to_string(channel).c_str(), channels);
        // The tag packs kind and channel into one number: control-change (kind 3) on channel 5
        // gets 3 * 16 + 5 = 53, which OnMethod splits again by division and remainder.
        for (int kind = 0; kind < kChannelKinds; ++kind)
            space.AddMethod(kChannelMethods[kind], container, &TOSCDispatcher::OnMethod, this, kind * kChannels + channel);
    }
    for (const TSystemMethod& method : kRealtimeMethods)
        space.AddMethod(method.name, realtime, &TOSCDispatcher::OnMethod, this, kSystemIndex + method.status);
    space.AddMethod("song-position", common, &TOSCDispatcher::OnMethod, this, kSystemIndex + kSongPosition);
}

// Fills the slots under the numbering the tree uses for its tags. Song position gets no outgoing
// address here; SendRealtime does not let its status through.
void TOSCDispatcher::FillAddressTable()
{
    for (int kind = 0; kind < kChannelKinds; ++kind)
        for (int channel = 0; channel < kChannels; ++channel)
            mAddresses[size_t(kind * kChannels + channel)] =
                "/MIDI/channel/" + std::to_string(channel) + "/" + kChannelMethods[kind];
    for (const TSystemMethod& method : kRealtimeMethods)
        mAddresses[size_t(kSystemIndex + method.status)] = std::string("/MIDI/system/realtime/") + method.name;
}

// ---- settings ----

void TOSCDispatcher::ReadSettings()
{
    const TStr text = RegistryReadStr(MakeStr(kTimeOffsetSetting), TStr());
    if (text.IsEmpty())
        return;
    float seconds = 0.0f;
    text.ParseFloat(seconds);
    // An infinite or NaN offset would upset the schedule's due test: with NaN the comparison is
    // false for every event, so none would be delivered.
    mSchedule->SetTimeOffset(std::isfinite(seconds) ? seconds : 0.0);
}

void TOSCDispatcher::WriteSettings()
{
    TStr text;
    text.SetNumber(float(mSchedule->GetTimeOffset()), 0);
    StoreStr(MakeStr(kTimeOffsetSetting), text);
}

// ---- incoming ----

bool TOSCDispatcher::AcceptPacket(const uint8_t* data, int size)
{
    TOSCPacket packet;
    if (!packet.Parse(data, size))
        return false;
    mTaken = mRefused = 0;
    for (int i = 0; i < packet.Count(); ++i)
        mAddressSpace.Dispatch(packet[i]);
    // Fails only when messages were refused and none was taken. One good message beside two
    // refused ones still passes, and so does a packet whose addresses match nothing, as neither
    // counter moves.
    return mRefused == 0 || mTaken > 0;
}

void TOSCDispatcher::OnMethod(void* context, int tag, const TOSCMessage& message)
{
    auto& self = *static_cast<TOSCDispatcher*>(context);
    const int count = ArgumentCount(tag);
    int32_t data[2] = {0, 0};
    if (!self.IsEnabled())
        return;
    // The count must match exactly, so a note-on with a single argument is refused rather than
    // completed with a zero.
    if (OSCIntArguments(message, data, 2) != count) {
        ++self.mRefused;
        return;
    }
    // Counted before the range test: a message of the right shape with a value such as 200 counts
    // as taken, though it schedules nothing.
    ++self.mTaken;
    for (int i = 0; i < count; ++i)
        if (!IsDataByte(data[i]))
            return;
    const bool system = tag >= kSystemIndex;
    // Tag 19 becomes kind 1, status 3 (note-on, channel 3); tag 120 becomes a system message with
    // status 8, the clock.
    const int kind = system ? kMidiSystem : tag / kChannels;
    const int status = system ? tag - kSystemIndex : tag % kChannels;
    if (message.delayed)
        self.mSchedule->ScheduleAfter(kind, status, data[0], data[1], message.time);
    else
        self.mSchedule->Schedule(kind, status, data[0], data[1], message.time);
}

void TOSCDispatcher::OnReset(void* context, int, const TOSCMessage& message)
{
    auto& self = *static_cast<TOSCDispatcher*>(context);
    // Clear only raises the schedule's generation, so waiting events disappear at the next tick,
    // not here.
    if (self.IsEnabled() && OSCIntArguments(message, nullptr, 0) == 0)
        self.mSchedule->Clear();
}

// ---- per tick and on stop ----

void TOSCDispatcher::ProcessDueEvents(double seconds)
{
    if (!IsEnabled())
        return;
    mSchedule->DeliverDue(seconds);
    // Advanced after delivery, so that whatever the callbacks send during this tick is stamped
    // with the time before it.
    mSendClock.store(SendClock() + seconds, std::memory_order_relaxed);
}

void TOSCDispatcher::Reset()
{
    if (!IsEnabled())
        return;
    mSchedule->Clear();
    // The send clock and the ports' origin restart together, since outgoing time tags count from
    // zero again.
    mSendClock.store(0.0, std::memory_order_relaxed);
    mPorts->SetClockOrigin(NTPTimeNow());
    SendReset();
}

// ---- outgoing ----

void TOSCDispatcher::SendChannelMessage(int kind, int channel, int data1, int data2)
{
    // Keeps both table lookups below in range: kind also indexes kChannelArguments, and kind and
    // channel together pick the address.
    if (kind < 0 || kind >= kChannelKinds || channel < 0 || channel >= kChannels)
        return;
    const int32_t values[2] = {data1, data2};
    // For program change and channel aftertouch the count is 1, and data2 is left out.
    SendBundle(kind * kChannels + channel, values, kChannelArguments[kind]);
}

void TOSCDispatcher::SendRealtime(int status)
{
    // These four statuses are the ones FillAddressTable gives a system address; 0xFA, for example,
    // picks slot 112 + 10 = 122.
    if (status == 0xF8 || status == 0xFA || status == 0xFB || status == 0xFC)
        SendBundle(kSystemIndex + (status & 0x0F), nullptr, 0);
}

// The time tag is the send clock rounded to single precision, as peers
// have always read it.
void TOSCDispatcher::SendBundle(int addressIndex, const int32_t* arguments, int count)
{
    if (!IsEnabled())
        return;
    TOSCPacketBuilder packet;
    // Single precision coarsens as the clock grows: at 18000 seconds, five hours, neighbouring
    // tags lie about 2 ms apart.
    packet.OpenBundle(kOSCImmediately + double(float(SendClock())));
    packet.OpenMessage(mAddresses[size_t(addressIndex)], count);
    for (int i = 0; i < count; ++i)
        packet.AddInt(arguments[i]);
    packet.CloseBundle();
    Queue(packet);
}

void TOSCDispatcher::SendReset()
{
    if (!IsEnabled())
        return;
    TOSCPacketBuilder packet;
    packet.OpenMessage(kResetAddress, 0);
    Queue(packet);
}

void TOSCDispatcher::Queue(const TOSCPacketBuilder& packet)
{
    if (mPorts && packet.Size() > 0)
        mPorts->QueuePacket(packet.Data(), packet.Size());
}

// ---- the process's object ----

TOSCDispatcher* NewOSCDispatcher(TEnsemble& ensemble, IScheduler& scheduler)
{
    // Goes first for two reasons: it clears the old ensemble's link, which would wipe the new link
    // if done later for the same ensemble, and the old dispatcher stores its time offset before
    // the new one reads it.
    DeleteOSCDispatcher();
    gDispatcher = NewObject<TOSCDispatcher>(&ensemble, &DeliverToEnsemble, scheduler);
    if (gDispatcher) {
        gLinkedEnsemble = &ensemble;
        ensemble.SetOscLink(gDispatcher);
    }
    return gDispatcher;
}

void DeleteOSCDispatcher()
{
    // The ensemble lets go of the dispatcher before it is deleted, so its link does not dangle.
    // With no dispatcher made, both pointers are null and the call does nothing.
    if (gLinkedEnsemble)
        gLinkedEnsemble->SetOscLink(nullptr);
    delete gDispatcher;
    gDispatcher = nullptr;
    gLinkedEnsemble = nullptr;
}

TOSCDispatcher* OSCDispatcher() { return gDispatcher; }

} // namespace qv
