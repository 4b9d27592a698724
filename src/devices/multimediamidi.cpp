/*
 * Moves MIDI between the ensemble and two systems, JACK and the ALSA sequencer, whose ports share
 * one input table and one output table. Received JACK messages are queued for the MIDI thread, or
 * go straight to the audio driver when it runs on the same client; sequencer events are read by
 * the MIDI thread itself. Outgoing messages are copied to one queue per system, emptied by JACK's
 * process thread and by the MIDI thread. Those threads see the open outputs only through atomic
 * slots, which must be published after each change to the open list. Bitmaps of held keys and
 * controllers let a vanished input be released. Stop must come before the JACK client is released,
 * because the MIDI thread uses it.
 */
#include "devices/multimediamidi.h"

#include "base/message.h"
#include "base/settings.h"
#include "model/ensemble/ensemble.h"

#include <jack/midiport.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

namespace qv {
namespace {

constexpr int kMaxStoredPorts = 64;
constexpr int kMaxSeqDescriptors = 8;
constexpr int kSeqEventBytes = 65536;
// How often the MIDI thread looks at the queues that threads which must not
// make a system call fill (JACK's process thread, the audio thread): no one
// wakes it for them.
constexpr int kQueuePollMs = 2;

TStr DeviceName(const char* prefix, const std::string& port) { return MakeStr((prefix + port).c_str()); }

// The added one keeps 0 free for "no sequencer output" in a slot. Client 128, port 3 packs to
// 32772; SendToSequencer takes one off and gets 32771 / 256 = 128 and 32771 % 256 = 3 back. The
// port number must stay below 256.
int PackSeqPort(int client, int port) { return client * 256 + port + 1; }

TStr NumberedSetting(int nameId, int n) { return MakeStr((TStr(nameId).Std() + std::to_string(n)).c_str()); }

// The last stored open set, in order.
std::vector<TStr> ReadStoredNames(int nameId)
{
    std::vector<TStr> names;
    for (int n = 1; n <= kMaxStoredPorts; ++n) {
        TStr name = RegistryReadStr(NumberedSetting(nameId, n), TStr());
        // The first unused number ends the list, so names have to be stored from 1 without a gap.
        if (name.Std().empty())
            break;
        names.push_back(std::move(name));
    }
    return names;
}

void WriteStoredNames(int nameId, const std::vector<TStr>& names)
{
    // Old entries go first: after a set of three shrinks to one, names 2 and 3 would otherwise be
    // read back as still open.
    for (int n = 1; n <= kMaxStoredPorts; ++n)
        RegistryDelete(NumberedSetting(nameId, n));
    for (size_t i = 0; i < names.size(); ++i)
        RegistryWriteStr(NumberedSetting(nameId, int(i) + 1), names[i]);
}

} // namespace

// What any thread sends, for the one thread that sends it on.
class TMultiMediaMidi::TSendQueue : public TMpscQueue<TShortMessage, 1024> {};

TMultiMediaMidi::TMultiMediaMidi(TEnsemble* ensemble, std::unique_ptr<ISequencer> sequencer)
    : TMidiInOut(ensemble), mpSeq(std::move(sequencer)), mpSend(std::make_unique<TSendQueue>()),
      mpSeqSend(std::make_unique<TSendQueue>()), mpSeqSysEx(std::make_unique<TMidiSysExQueue>())
{
    // The descriptor must not block, since the MIDI thread reads it after every poll, also after a
    // timeout when nobody has written to it.
    mWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    AttachToJack();
}

void TMultiMediaMidi::AttachToJack()
{
    // The input port has to exist before the devices are listed, because ListDevices adds JACK
    // ports only when there is one. Process is attached after that. Without a port the sequencer's
    // devices are still listed.
    mpJack = TJackClient::Acquire();
    if (mpJack)
        mpInPort = jack_port_register(mpJack->Handle(), "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    ListDevices();
    if (!mpInPort)
        return;
    mpJack->Attach(TJackClient::kMidiSlot, this);
    // Physical sources are connected only when no earlier connections came back and automatic
    // connection is on, so a user's own wiring is not added to.
    if (mpJack->RestoreConnections(mpInPort) || !AutoConnectsPorts())
        return;
    for (const std::string& source : mpJack->OtherPorts(JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput | JackPortIsPhysical))
        jack_connect(mpJack->Handle(), source.c_str(), jack_port_name(mpInPort));
}

void TMultiMediaMidi::DetachFromJack()
{
    // With the server dead, no port is touched and only the client is released. Otherwise the part
    // is detached first, so that Process no longer runs on ports that are being unregistered.
    if (mpJack && !mpJack->IsDead()) {
        mpJack->Detach(TJackClient::kMidiSlot);
        for (const TOpenOutput& output : mOpenOutputs)
            if (output.port)
                mpJack->UnregisterPort(output.port);
        if (mpInPort)
            jack_port_unregister(mpJack->Handle(), mpInPort);
    }
    TJackClient::Release(mpJack);
    mpJack = nullptr;
    mpInPort = nullptr;
    // The open outputs are made again in their stored order, under the names
    // they had.
    mNextPortNumber = 1;
}

void TMultiMediaMidi::Reattach()
{
    const bool started = mStarted;
    // The order matters. The open sets are stored while the tables can still name them, and Stop
    // needs the tables to disconnect the inputs. The lists are then emptied and published before
    // AttachToJack lets Process run again, so that it finds no old port. Start reopens the devices
    // by name, as their ids may differ in the new tables.
    StoreOpenSets();
    Stop();
    DetachFromJack();
    mOpenInputs.clear();
    mOpenOutputs.clear();
    PublishOutputs();
    mInputs.clear();
    mOutputs.clear();
    AttachToJack();
    if (started)
        Start();
}

void TMultiMediaMidi::ListDevices()
{
    if (mpInPort) {
        // Directions turn round here: a port that is an output to JACK is a source, and so an
        // input device for the driver.
        for (const std::string& port : mpJack->OtherPorts(JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput))
            mInputs.push_back({DeviceName("JACK: ", port), port});
        for (const std::string& port : mpJack->OtherPorts(JACK_DEFAULT_MIDI_TYPE, JackPortIsInput))
            mOutputs.push_back({DeviceName("JACK: ", port), port});
    }
    if (!mpSeq)
        return;
    for (const TSeqPort& port : mpSeq->Ports()) {
        // A sequencer port that is both readable and writable enters both tables, under the same
        // name but with an id of its own in each.
        const TDevice device{DeviceName("ALSA: ", port.name), {}, port.client, port.port};
        if (port.readable)
            mInputs.push_back(device);
        if (port.writable)
            mOutputs.push_back(device);
    }
}

TMultiMediaMidi::~TMultiMediaMidi()
{
    // The sets are stored while the tables still hold their names. Stop then joins the MIDI thread
    // before the JACK client and the wake descriptor it uses go away.
    StoreOpenSets();
    Stop();
    DetachFromJack();
    if (mWakeFd >= 0)
        close(mWakeFd);
}

// ---------------------------------------------------------------- start and stop

void TMultiMediaMidi::Start()
{
    if (mStarted)
        return;
    // Left set by an earlier Stop, the flag would end the new thread at once.
    mStopThread.store(false);
    try {
        mThread = std::thread([this] { RunMidiThread(); });
    } catch (const std::exception&) {
        // No thread (system_error) or no memory for its start (bad_alloc):
        // the driver stays stopped, with no input to restore, and says so once.
        ShowOutOfMemory();
        return;
    }
    mStarted = true;
    RestoreOpenSets();
}

// The open sets stay as they were, so that they are stored as they were.
// With the thread gone this thread posts to the ensemble.
void TMultiMediaMidi::Stop()
{
    if (!mStarted)
        return;
    mStarted = false;
    // Connections are cut before the thread ends, while the ids in the open lists still index the
    // device tables.
    for (int id : mOpenInputs)
        Disconnect(mInputs[size_t(id)]);
    if (mpJack && !mpJack->IsDead())
        for (const TOpenOutput& output : mOpenOutputs)
            if (output.port)
                jack_disconnect(mpJack->Handle(), jack_port_name(output.port), mOutputs[size_t(output.id)].jackPort.c_str());
    // The flag is set before the wake. The other way round, the thread could wake, find the flag
    // clear and go back to a poll without a time limit, and join would never return.
    mStopThread.store(true);
    Wake();
    mThread.join();
    // This follows the join, so the MIDI thread can no longer add a held note after the bits have
    // been collected.
    MarkHeldLost();
    ReleaseLost();
}

void TMultiMediaMidi::RestoreOpenSets()
{
    // Stored names are compared with the current tables, since an id is only a table index. A name
    // without a device is passed over, and when several devices share a name each of them is
    // opened.
    for (const TStr& name : ReadStoredNames(kSettingMidi))
        for (int id = 0; id < InDeviceCount(); ++id)
            if (InDeviceName(id).Std() == name.Std())
                InstallInput(id);
    for (const TStr& name : ReadStoredNames(kSettingMidiOut))
        for (int id = 0; id < OutDeviceCount(); ++id)
            if (OutDeviceName(id).Std() == name.Std())
                InstallOutput(id);
}

void TMultiMediaMidi::StoreOpenSets()
{
    // The order is kept because an output's place in the open list is the number by which senders
    // address it.
    std::vector<TStr> inputs, outputs;
    for (int i = 0; i < OpenInCount(); ++i)
        inputs.push_back(OpenInName(i));
    for (int i = 0; i < OpenOutCount(); ++i)
        outputs.push_back(OpenOutName(i));
    WriteStoredNames(kSettingMidi, inputs);
    WriteStoredNames(kSettingMidiOut, outputs);
}

// ---------------------------------------------------------------- devices

TStr TMultiMediaMidi::InDeviceName(int index) const
{
    return index >= 0 && index < InDeviceCount() ? mInputs[size_t(index)].name : TStr();
}

TStr TMultiMediaMidi::OutDeviceName(int index) const
{
    return index >= 0 && index < OutDeviceCount() ? mOutputs[size_t(index)].name : TStr();
}

TStr TMultiMediaMidi::OpenInName(int index) const
{
    return index >= 0 && index < OpenInCount() ? InDeviceName(mOpenInputs[size_t(index)]) : TStr();
}

TStr TMultiMediaMidi::OpenOutName(int index) const
{
    return index >= 0 && index < OpenOutCount() ? OutDeviceName(mOpenOutputs[size_t(index)].id) : TStr();
}

int TMultiMediaMidi::InDeviceId(const TStr& name) const
{
    for (int id = 0; id < InDeviceCount(); ++id)
        if (InDeviceName(id).Std() == name.Std())
            return id;
    return -1;
}

int TMultiMediaMidi::OutDeviceId(const TStr& name) const
{
    for (int id = 0; id < OutDeviceCount(); ++id)
        if (OutDeviceName(id).Std() == name.Std())
            return id;
    return -1;
}

int TMultiMediaMidi::InstallInput(int id)
{
    // An input that is already open answers 2 and is not entered a second time.
    return std::count(mOpenInputs.begin(), mOpenInputs.end(), id) ? 2 : OpenInput(id);
}

int TMultiMediaMidi::OpenInput(int id)
{
    if (id < 0 || id >= InDeviceCount())
        return kNoDevice;
    if (!Connect(mInputs[size_t(id)]))
        return kFailed;
    mOpenInputs.push_back(id);
    return kOpened;
}

bool TMultiMediaMidi::Connect(const TDevice& input)
{
    if (input.IsSequencer())
        return mpSeq->ConnectInput(input.seqClient, input.seqPort);
    // JACK devices are listed only when the input port exists, so the client and the port are set
    // here. EEXIST counts as success: the connection may already be there, for instance restored
    // while attaching.
    const int result = jack_connect(mpJack->Handle(), input.jackPort.c_str(), jack_port_name(mpInPort));
    return result == 0 || result == EEXIST;
}

int TMultiMediaMidi::Disconnect(const TDevice& input)
{
    if (input.IsSequencer())
        return mpSeq->DisconnectInput(input.seqClient, input.seqPort) ? 0 : kFailed;
    if (mpJack->IsDead())
        return kFailed;
    return jack_disconnect(mpJack->Handle(), input.jackPort.c_str(), jack_port_name(mpInPort));
}

int TMultiMediaMidi::CloseInput(int id)
{
    // The input leaves the open list even when disconnecting fails; the caller gets that result,
    // or -1 for an id that was not open.
    auto open = std::find(mOpenInputs.begin(), mOpenInputs.end(), id);
    if (open == mOpenInputs.end())
        return -1;
    const int result = Disconnect(mInputs[size_t(id)]);
    mOpenInputs.erase(open);
    // The held bits do not tell which input set them, so closing one input lets go of what all of
    // them hold.
    MarkHeldLost();
    if (mStarted) {
        // While the MIDI thread runs, it does the releasing, and the request is set before the
        // wake so that it is seen on that round. When stopped, this thread does it.
        mReleaseAsked.store(true);
        Wake();
    } else {
        ReleaseLost();
    }
    return result;
}

int TMultiMediaMidi::InstallOutput(int id)
{
    for (const TOpenOutput& output : mOpenOutputs)
        if (output.id == id)
            return 2;
    return OpenOutput(id);
}

int TMultiMediaMidi::OpenOutput(int id)
{
    if (id < 0 || id >= OutDeviceCount())
        return kNoDevice;
    // The limit is the number of slots that PublishOutputs fills; an output beyond it would never
    // be sent to.
    if (OpenOutCount() >= kMaxOutputs)
        return kFailed;
    // A sequencer output keeps this null, which is how CloseOutput later tells the two kinds
    // apart. Each JACK output gets a port of its own.
    jack_port_t* port = nullptr;
    if (const TDevice& device = mOutputs[size_t(id)]; !device.IsSequencer()) {
        // The number moves on with every attempt, also a failed one, and goes back to 1 only in
        // DetachFromJack.
        const std::string name = "midi_out_" + std::to_string(mNextPortNumber++);
        port = mpJack->RegisterPort(TJackClient::kMidiSlot, name, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
        if (!port)
            return kFailed;
        if (jack_connect(mpJack->Handle(), jack_port_name(port), device.jackPort.c_str()) != 0) {
            mpJack->UnregisterPort(port);
            return kFailed;
        }
        mpJack->RestoreConnections(port);
    }
    mOpenOutputs.push_back({id, port});
    PublishOutputs();
    return kOpened;
}

// The open outputs by open order, for JACK's thread and the MIDI thread.
void TMultiMediaMidi::PublishOutputs()
{
    // Slot k describes the output opened as number k + 1, with either a JACK port or a packed
    // sequencer address, never both. With a JACK output opened first and sequencer port 128:0
    // second, slot 0 holds the port and 0, slot 1 holds null and 32769, and the count is 1. Slots
    // past the open list are cleared.
    int sequencerOutputs = 0;
    for (int k = 0; k < kMaxOutputs; ++k) {
        const TOpenOutput* open = k < OpenOutCount() ? &mOpenOutputs[size_t(k)] : nullptr;
        const TDevice* device = open ? &mOutputs[size_t(open->id)] : nullptr;
        const bool sequencer = device && device->IsSequencer();
        mOutPorts[k].store(open ? open->port : nullptr);
        mSeqOutputs[k].store(sequencer ? PackSeqPort(device->seqClient, device->seqPort) : 0);
        sequencerOutputs += sequencer;
    }
    mSeqOutputCount.store(sequencerOutputs);
    Wake();   // the MIDI thread now looks at the sequencer's queue, or stops looking
}

int TMultiMediaMidi::CloseOutput(int id)
{
    auto open = std::find_if(mOpenOutputs.begin(), mOpenOutputs.end(), [id](const TOpenOutput& o) { return o.id == id; });
    if (open == mOpenOutputs.end())
        return -1;
    // The port is copied out because erasing the entry invalidates the iterator. Outputs opened
    // later move down by one: after number 2 closes, the former number 3 is addressed as 2.
    jack_port_t* port = open->port;
    if (!port) {
        mOpenOutputs.erase(open);
        PublishOutputs();
        return 0;
    }
    // JACK's thread must not write the port while it goes.
    mpJack->Detach(TJackClient::kMidiSlot);
    mOpenOutputs.erase(open);
    PublishOutputs();
    // Its name goes to the next output opened, which is another device's.
    TJackClient::ForgetConnections(jack_port_short_name(port));
    const int result = mpJack->UnregisterPort(port);
    // Detaching took the whole MIDI part off, input included, so it has to be attached again
    // whatever the result of unregistering.
    mpJack->Attach(TJackClient::kMidiSlot, this);
    return result;
}

// ---------------------------------------------------------------- sending

void TMultiMediaMidi::Queue(int output, const uint8_t* bytes, int length)
{
    // Three bytes are read whatever the length, so callers must pass an array of at least three.
    // Each queue gets the message only when something empties it: Process needs the input port,
    // and without sequencer outputs the MIDI thread may sleep without limit.
    TShortMessage m{uint8_t(output), uint8_t(length), {bytes[0], bytes[1], bytes[2]}};
    if (mpInPort)
        mpSend->Push(m);
    if (mSeqOutputCount.load() > 0)
        mpSeqSend->Push(m);
}

void TMultiMediaMidi::SendShort(int output, uint32_t message)
{
    // The status byte is the lowest one: 0x643C90 becomes 90 3C 64, a note-on for key 60 with
    // velocity 100.
    const uint8_t bytes[3] = {uint8_t(message), uint8_t(message >> 8), uint8_t(message >> 16)};
    const int length = MidiEventLength(bytes[0]);
    // Output 0 addresses every open output and 1 up to the open count a single one, hence the
    // inclusive upper bound.
    if (length < 1 || BlocksOutput(message) || output < 0 || output > OpenOutCount())
        return;
    Queue(output, bytes, length);
}

void TMultiMediaMidi::SendOutput(jack_nframes_t frames)
{
    // Every open port's buffer is cleared in every period, also when nothing is queued, because
    // JACK does not empty output buffers and old events could be sent again.
    void* buffers[kMaxOutputs] = {};
    for (int k = 0; k < kMaxOutputs; ++k)
        if (jack_port_t* port = mOutPorts[k].load(std::memory_order_acquire)) {
            buffers[k] = jack_port_get_buffer(port, frames);
            jack_midi_clear_buffer(buffers[k]);
        }
    TShortMessage m;
    // The queue is emptied even when no JACK output is open, so messages meant for sequencer
    // outputs do not pile up here. All events are written at frame 0, which keeps them in queue
    // order.
    while (mpSend->Pop(m))
        for (int k = 0; k < kMaxOutputs; ++k)
            if (buffers[k] && (m.output == 0 || m.output == k + 1))
                jack_midi_event_write(buffers[k], 0, m.bytes, m.length);
}

// ---------------------------------------------------------------- receiving

void TMultiMediaMidi::Process(jack_nframes_t frames)
{
    // Input comes first, so that a message PassToAudio passes through to the outputs leaves in the
    // same period.
    ReceiveInput(frames);
    SendOutput(frames);
}

// JACK's thread: short messages to the queue, SysEx to the SysEx queue.
void TMultiMediaMidi::ReceiveInput(jack_nframes_t frames)
{
    if (!mpInPort)
        return;
    void* buffer = jack_port_get_buffer(mpInPort, frames);
    const uint32_t count = jack_midi_get_event_count(buffer);
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0)
            continue;
        if (event.buffer[0] == 0xF0 || event.size > 3) {
            StoreSysEx(event.buffer, int(event.size));
            continue;
        }
        // At most three bytes get here, so the copy fits; a shorter message leaves zeros behind
        // it. C0 05 is stored as C0 05 00 with length 2.
        TShortMessage m{0, uint8_t(event.size), {0, 0, 0}};
        std::copy(event.buffer, event.buffer + event.size, m.bytes);
        // With the audio driver on this client the event keeps its frame. Otherwise it waits for
        // the MIDI thread, which looks at the queue every kQueuePollMs at the latest.
        if (mpJack->HasPart(TJackClient::kAudioSlot))
            PassToAudio(m, event.time);
        else
            mInput.Push(m);
    }
}

// JACK's thread, while the audio driver runs on the same client: the
// message is delivered at its frame in this period's block.
void TMultiMediaMidi::PassToAudio(const TShortMessage& m, jack_nframes_t frame)
{
    if (!(m.bytes[0] & 0x80))
        return;
    if (GetThru())
        mpSend->Push(m);
    const uint8_t status = m.bytes[0];
    // This path bypasses DeliverShort, so the held state is recorded here as well.
    NoteHeld(m);
    // The kind is the status without its top bit: 0x93 gives kind 1 on channel 3.
    mpJack->AddTimedMidi({frame, {uint8_t((status >> 4) & 7), uint8_t(status & 0x0F), m.bytes[1], m.bytes[2]}});
    mReceived.fetch_add(1, std::memory_order_release);
}

void TMultiMediaMidi::NoteHeld(const TShortMessage& m)
{
    const int kind = (m.bytes[0] >> 4) & 7;
    if (m.length < 3 || !(m.bytes[0] & 0x80) || (kind != kMidiNoteOff && kind != kMidiNoteOn && kind != kMidiControlChange))
        return;
    const int channel = m.bytes[0] & 0x0F, data1 = m.bytes[1] & 0x7F, data2 = m.bytes[2] & 0x7F;
    // What the filters keep from the instruments holds nothing there.
    if (!PassesFilter(kind, channel, data1, data2))
        return;
    // Each channel has bits 0 to 127 for keys and 128 to 255 for controllers. Controller 64 at
    // value 127 sets bit 192, which is bit 0 of word 6. The words are atomic because the thread
    // that receives and the one that closes an input both change them.
    std::atomic<uint32_t>* words = mHeld[channel];
    const auto hold = [words](int bit, bool down) {
        const uint32_t mask = 1u << (bit % 32);
        if (down)
            words[bit / 32].fetch_or(mask, std::memory_order_relaxed);
        else
            words[bit / 32].fetch_and(~mask, std::memory_order_relaxed);
    };
    // A note-on with velocity 0 is a release in MIDI. Controllers 120 (all sound off) and 123 (all
    // notes off) clear the key words but leave the controllers held; any other controller counts
    // as held from value 64 up.
    if (kind != kMidiControlChange)
        hold(data1, kind == kMidiNoteOn && data2 > 0);
    else if (data1 == 120 || data1 == 123)
        for (int w = 0; w < kKeyWords; ++w)
            words[w].store(0, std::memory_order_relaxed);
    else
        hold(128 + data1, data2 > 63);
}

void TMultiMediaMidi::MarkHeldLost()
{
    // The exchange takes and clears a word in one step, so a key pressed meanwhile is either
    // collected now or stays held, never lost between the two. Or-ing keeps bits marked earlier
    // and not yet released.
    for (int channel = 0; channel < 16; ++channel)
        for (int w = 0; w < kHeldWords; ++w)
            mLost[channel][w].fetch_or(mHeld[channel][w].exchange(0, std::memory_order_relaxed), std::memory_order_relaxed);
}

void TMultiMediaMidi::ReleaseLost()
{
    TEnsemble* ensemble = Ensemble();
    for (int channel = 0; channel < 16; ++channel) {
        bool keys = false;
        for (int w = 0; w < kHeldWords; ++w) {
            // The bits are taken even when there is no ensemble to tell, so they are not released
            // later.
            uint32_t held = mLost[channel][w].exchange(0, std::memory_order_relaxed);
            if (w < kKeyWords) {
                keys = keys || held != 0;
                continue;
            }
            // Each controller is posted by number, the lowest set bit first, and held & (held - 1)
            // removes that bit. Bit 0 of word 6 gives (6 - 4) * 32 + 0 = 64. Keys are not posted
            // one by one: a single -1 stands for all of the channel's keys.
            for (; held && ensemble; held &= held - 1)
                ensemble->PostInputLost(channel, (w - kKeyWords) * 32 + std::countr_zero(held));
        }
        if (keys && ensemble)
            ensemble->PostInputLost(channel, -1);
    }
}

void TMultiMediaMidi::Wake()
{
    // The eventfd adds up its writes, so several wakes before the next read make one round. A
    // write that fails on a full counter does no harm, as the descriptor is readable then anyway.
    const uint64_t one = 1;
    if (mWakeFd >= 0)
        (void)!write(mWakeFd, &one, sizeof one);
}

void TMultiMediaMidi::RunMidiThread()
{
    pollfd fds[1 + kMaxSeqDescriptors] = {{mWakeFd, POLLIN, 0}};
    // The clamp keeps a negative or too large answer from running outside the array; slot 0 is the
    // wake descriptor.
    const int count = 1 + (mpSeq ? std::clamp(mpSeq->PollDescriptors(fds + 1, kMaxSeqDescriptors), 0, kMaxSeqDescriptors) : 0);
    std::vector<uint8_t> event(kSeqEventBytes);
    bool serverGone = false;
    uint32_t sourcesGone = mpInPort ? mpJack->MidiSourcesGone() : 0;
    while (!mStopThread.load()) {
        // The thread polls on a timer only while a queue may be filled without a wake. Otherwise
        // it sleeps until Wake or a sequencer event.
        const int timeout = mpInPort || mSeqOutputCount.load() > 0 ? kQueuePollMs : -1;
        if (poll(fds, nfds_t(count), timeout) < 0 && errno != EINTR)
            break;
        // Reading resets the counter; left unread, it would make every following poll return at
        // once.
        uint64_t wakes = 0;
        (void)!read(mWakeFd, &wakes, sizeof wakes);
        // Read before the queue is emptied: what a source sent before its
        // connection went is delivered, and counted as held, first.
        const uint32_t sourcesGoneNow = mpInPort ? mpJack->MidiSourcesGone() : 0;
        TShortMessage m;
        while (mInput.Pop(m))
            DeliverShort(m);
        DeliverSysEx(ReceivedSysEx());
        if (mpSeq) {
            ReceiveSequencer(event);
            SendToSequencer();
        }
        // What the JACK input held is let go once its server is gone, so a
        // held note does not sound on while the program waits for it.
        const bool lost = !serverGone && mpInPort && mpJack->IsDead();
        // Once set, this stays set, so the loss of the server releases the held notes one time and
        // not on every round.
        serverGone = serverGone || lost;
        // JACK hands the input's sources over mixed in one buffer, with no
        // word on whose an event is: a source that goes takes what the whole
        // input holds, or its notes would sound on.
        const bool sourceGone = std::exchange(sourcesGone, sourcesGoneNow) != sourcesGoneNow;
        if (lost || sourceGone)
            MarkHeldLost();
        // CloseInput has already marked the bits for its own request. The exchange stands first so
        // that the request is consumed even when a loss coincides with it.
        if (mReleaseAsked.exchange(false) || lost || sourceGone)
            ReleaseLost();
    }
}

// The MIDI thread: every event waiting. SysEx goes through a queue of its
// own, which joins the pieces the sequencer splits a long message into.
void TMultiMediaMidi::ReceiveSequencer(std::vector<uint8_t>& event)
{
    // A negative length means nothing more is waiting, while 0 is an event without MIDI bytes and
    // is skipped.
    for (int length; (length = mpSeq->Receive(event.data(), int(event.size()))) >= 0;) {
        const uint8_t first = event[0];
        if (length == 0)
            continue;
        // A first byte below 0x80 is data without a status, taken as the continuation of a split
        // SysEx.
        if (first == 0xF0 || first < 0x80) {
            mpSeqSysEx->Store(event.data(), length);
        } else if (length <= 3) {
            TShortMessage m{0, uint8_t(length), {0, 0, 0}};
            std::copy(event.begin(), event.begin() + length, m.bytes);
            DeliverShort(m);
        }
    }
    DeliverSysEx(*mpSeqSysEx);
}

// The MIDI thread: what is queued for the sequencer outputs.
void TMultiMediaMidi::SendToSequencer()
{
    TShortMessage m;
    while (mpSeqSend->Pop(m))
        for (int k = 0; k < kMaxOutputs; ++k) {
            // An empty slot holds 0 and turns into -1 here, which the test below skips.
            const int packed = mSeqOutputs[k].load() - 1;
            if (packed >= 0 && (m.output == 0 || m.output == k + 1))
                mpSeq->Send(packed / 256, packed % 256, m.bytes, m.length);
        }
}

void TMultiMediaMidi::DeliverShort(const TShortMessage& m)
{
    const uint8_t status = m.bytes[0];
    // A message that does not begin with a status byte is not delivered, but is still counted as
    // received.
    if (status & 0x80) {
        NoteHeld(m);
        // Output 0 sends it on to all open outputs. On the MIDI thread's rounds SendToSequencer
        // runs after this, so sequencer outputs get it in the same round.
        if (GetThru())
            Queue(0, m.bytes, m.length);
        if (TEnsemble* ensemble = Ensemble())
            ensemble->PostMidi((status >> 4) & 7, status & 0x0F, m.bytes[1], m.bytes[2]);
    }
    mReceived.fetch_add(1, std::memory_order_release);
}

// The ensemble takes the bytes after 0xF0.
void TMultiMediaMidi::DeliverSysEx(TMidiSysExQueue& queue)
{
    std::vector<uint8_t> bytes;
    // Peek answers 0 when no message is left. A message of a lone 0xF0 is read out, so the queue
    // moves on, but is not handed over.
    while (const int length = queue.Peek()) {
        bytes.resize(size_t(length));
        queue.Read(bytes.data(), length);
        if (TEnsemble* ensemble = Ensemble(); ensemble && length > 1)
            ensemble->ReceiveSysEx(bytes.data() + 1, length - 1);
        mReceived.fetch_add(1, std::memory_order_release);
    }
}

IMidiInOut* CreateSystemMidiInOut(TEnsemble& ensemble)
{
    // When the driver object cannot be made, the caller gets the one without MIDI in its place.
    if (IMidiInOut* midi = NewObject<TMultiMediaMidi>(&ensemble))
        return midi;
    return NewNoMidi(&ensemble);
}

} // namespace qv
