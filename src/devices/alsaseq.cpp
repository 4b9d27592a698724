/*
 * Carries MIDI between raw bytes and the ALSA sequencer. TAlsaSequencer owns one client with an
 * input and an output port; Receive takes an event and turns it into bytes through SeqEventToMidi,
 * and Send goes the other way through MidiToSeqEvent. Both converters are free functions without
 * state and share the table of one-byte system messages. OpenSystemSequencer builds the whole, and
 * gives null when the machine has no sequencer or the ports cannot be made.
 */
#include "devices/alsaseq.h"

#include "base/message.h"
#include "devices/midifile.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace qv {
namespace {

constexpr int kCannotOpenId = 20070;

struct TKindEvent {
    uint8_t status;   // high nibble for channel messages, the byte for system ones
    snd_seq_event_type_t type;
};

// Read in both directions, by type when receiving and by status when sending. It holds only
// messages without data bytes; song position, which has two, is handled apart.
constexpr TKindEvent kSystem[] = {
    {0xF8, SND_SEQ_EVENT_CLOCK}, {0xFA, SND_SEQ_EVENT_START}, {0xFB, SND_SEQ_EVENT_CONTINUE},
    {0xFC, SND_SEQ_EVENT_STOP},  {0xFE, SND_SEQ_EVENT_SENSING}, {0xFF, SND_SEQ_EVENT_RESET},
    {0xF6, SND_SEQ_EVENT_TUNE_REQUEST},
};

// All or nothing: a message that does not fit writes no byte and answers 0, so the caller never
// sees half of one.
int Put(uint8_t* bytes, int capacity, std::initializer_list<uint8_t> message)
{
    if (int(message.size()) > capacity)
        return 0;
    std::copy(message.begin(), message.end(), bytes);
    return int(message.size());
}

// Keeps the top bit clear, as a data byte with it set would read as a status byte: 200 (0xC8)
// becomes 72 (0x48).
uint8_t Low7(int value) { return uint8_t(value & 0x7F); }

// Capabilities say what other clients may do with a port. Each pair joins the direct access with
// the right to subscribe.
constexpr unsigned kReadCaps = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
constexpr unsigned kWriteCaps = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
constexpr unsigned kMidiTypes = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION;

class TAlsaSequencer : public ISequencer {
public:
    explicit TAlsaSequencer(snd_seq_t* seq) : mpSeq(seq)
    {
        snd_seq_set_client_name(mpSeq, "Quorvel");
        mSelf = snd_seq_client_id(mpSeq);
        const unsigned type = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION;
        // The input port carries the write capabilities because others write into it; the output
        // port is read by others.
        mInPort = snd_seq_create_simple_port(mpSeq, "MIDI In", kWriteCaps, type);
        mOutPort = snd_seq_create_simple_port(mpSeq, "MIDI Out", kReadCaps, type);
    }
    ~TAlsaSequencer() override { snd_seq_close(mpSeq); }
    // Creating a port answers a negative code on failure, so this must be asked before the
    // sequencer is used.
    bool HasPorts() const { return mInPort >= 0 && mOutPort >= 0; }

    std::vector<TSeqPort> Ports() override
    {
        std::vector<TSeqPort> ports;
        snd_seq_client_info_t* client = nullptr;
        snd_seq_port_info_t* port = nullptr;
        snd_seq_client_info_alloca(&client);
        snd_seq_port_info_alloca(&port);
        // -1 stands before the first client, and the port query below is reset the same way for
        // each client.
        snd_seq_client_info_set_client(client, -1);
        while (snd_seq_query_next_client(mpSeq, client) >= 0) {
            const int id = snd_seq_client_info_get_client(client);
            if (id == SND_SEQ_CLIENT_SYSTEM || id == mSelf)
                continue;
            snd_seq_port_info_set_client(port, id);
            snd_seq_port_info_set_port(port, -1);
            while (snd_seq_query_next_port(mpSeq, port) >= 0) {
                const unsigned caps = snd_seq_port_info_get_capability(port);
                // One matching type bit is enough, but a port that asks not to be exported is left
                // out.
                if (!(snd_seq_port_info_get_type(port) & kMidiTypes) || (caps & SND_SEQ_PORT_CAP_NO_EXPORT))
                    continue;
                // Both bits of a pair are required: a port that can be read but not subscribed to
                // does not count as an input.
                ports.push_back({id, snd_seq_port_info_get_port(port),
                                 std::string(snd_seq_client_info_get_name(client)) + ":" + snd_seq_port_info_get_name(port),
                                 (caps & kReadCaps) == kReadCaps, (caps & kWriteCaps) == kWriteCaps});
            }
        }
        return ports;
    }
    bool ConnectInput(int client, int port) override
    {
        const int result = snd_seq_connect_from(mpSeq, mInPort, client, port);
        return result == 0 || result == -EBUSY;   // connected already
    }
    bool DisconnectInput(int client, int port) override { return snd_seq_disconnect_from(mpSeq, mInPort, client, port) == 0; }
    int PollDescriptors(pollfd* fds, int capacity) override
    {
        // The clamp keeps a negative capacity from turning into a huge unsigned count.
        return snd_seq_poll_descriptors(mpSeq, fds, unsigned(std::max(0, capacity)), POLLIN);
    }
    int Receive(uint8_t* bytes, int capacity) override
    {
        // Answers -1 when no event is waiting or the read failed, and 0 for an event that was
        // taken but has no MIDI form or does not fit. A caller that drains the queue must
        // therefore go on after a 0.
        snd_seq_event_t* event = nullptr;
        for (;;) {
            const int result = snd_seq_event_input(mpSeq, &event);
            if (result == -ENOSPC)   // the kernel's queue overran: what follows is still good
                continue;
            if (result < 0 || !event)
                return -1;
            return SeqEventToMidi(*event, bytes, capacity);
        }
    }
    void Send(int client, int port, const uint8_t* bytes, int length) override
    {
        snd_seq_event_t event;
        if (!MidiToSeqEvent(bytes, length, event))
            return;
        // Addressed straight to one port and sent without queue or output buffer, so no
        // subscription and no later flush is needed. A SysEx event only points at the caller's
        // bytes, which therefore have to last until the call below returns.
        snd_seq_ev_set_source(&event, mOutPort);
        snd_seq_ev_set_dest(&event, client, port);
        snd_seq_ev_set_direct(&event);
        snd_seq_event_output_direct(mpSeq, &event);
    }

private:
    snd_seq_t* mpSeq;
    int mSelf = -1;
    int mInPort = -1;
    int mOutPort = -1;
};

} // namespace

int SeqEventToMidi(const snd_seq_event_t& e, uint8_t* bytes, int capacity)
{
    // The event data is a union, so this channel means something only for the note events; the
    // control events read theirs below.
    const uint8_t ch = e.data.note.channel & 0x0F;
    switch (e.type) {
    case SND_SEQ_EVENT_NOTEON: return Put(bytes, capacity, {uint8_t(0x90 | ch), Low7(e.data.note.note), Low7(e.data.note.velocity)});
    case SND_SEQ_EVENT_NOTEOFF: return Put(bytes, capacity, {uint8_t(0x80 | ch), Low7(e.data.note.note), Low7(e.data.note.velocity)});
    case SND_SEQ_EVENT_KEYPRESS: return Put(bytes, capacity, {uint8_t(0xA0 | ch), Low7(e.data.note.note), Low7(e.data.note.velocity)});
    default: break;
    }
    const uint8_t cc = e.data.control.channel & 0x0F;
    const int value = e.data.control.value;
    switch (e.type) {
    case SND_SEQ_EVENT_CONTROLLER: return Put(bytes, capacity, {uint8_t(0xB0 | cc), Low7(int(e.data.control.param)), Low7(value)});
    case SND_SEQ_EVENT_PGMCHANGE: return Put(bytes, capacity, {uint8_t(0xC0 | cc), Low7(value)});
    case SND_SEQ_EVENT_CHANPRESS: return Put(bytes, capacity, {uint8_t(0xD0 | cc), Low7(value)});
    case SND_SEQ_EVENT_PITCHBEND: {
        // ALSA centres the bend on 0, MIDI on 8192: a value of 0 becomes 8192 and goes out as 0
        // then 64, low seven bits first.
        const int bend = std::clamp(value + 8192, 0, 16383);
        return Put(bytes, capacity, {uint8_t(0xE0 | cc), Low7(bend), Low7(bend >> 7)});
    }
    case SND_SEQ_EVENT_SONGPOS: {
        // Fourteen bits in two bytes: position 300 goes out as 44 and 2, since 2 * 128 + 44 = 300.
        const int position = std::clamp(value, 0, 16383);
        return Put(bytes, capacity, {0xF2, Low7(position), Low7(position >> 7)});
    }
    case SND_SEQ_EVENT_SYSEX: {
        const int length = int(e.data.ext.len);
        // A SysEx longer than the room is dropped whole rather than cut.
        if (length <= 0 || length > capacity || !e.data.ext.ptr)
            return 0;
        std::memcpy(bytes, e.data.ext.ptr, size_t(length));
        return length;
    }
    default: break;
    }
    for (const TKindEvent& k : kSystem)
        if (k.type == e.type)
            return Put(bytes, capacity, {k.status});
    return 0;
}

// Converts exactly one complete message that starts with its status byte; running status is
// refused. On false the event is not fit to send.
bool MidiToSeqEvent(const uint8_t* bytes, int length, snd_seq_event_t& e)
{
    snd_seq_ev_clear(&e);
    if (length < 1 || !(bytes[0] & 0x80))
        return false;
    const uint8_t status = bytes[0];
    if (status == 0xF0) {
        // Only a SysEx that ends in 0xF7 is taken; a lone 0xF0 fails here too, being its own last
        // byte.
        if (bytes[length - 1] != 0xF7)
            return false;
        snd_seq_ev_set_sysex(&e, unsigned(length), const_cast<uint8_t*>(bytes));
        return true;
    }
    // Too short a message is refused, while bytes beyond the needed length are ignored.
    const int needed = MidiEventLength(status);
    if (needed < 1 || length < needed)
        return false;
    for (int i = 1; i < needed; ++i)
        if (bytes[i] & 0x80)
            return false;
    const int ch = status & 0x0F;
    switch (status & 0xF0) {
    case 0x80: snd_seq_ev_set_noteoff(&e, ch, bytes[1], bytes[2]); return true;
    case 0x90: snd_seq_ev_set_noteon(&e, ch, bytes[1], bytes[2]); return true;
    case 0xA0: snd_seq_ev_set_keypress(&e, ch, bytes[1], bytes[2]); return true;
    case 0xB0: snd_seq_ev_set_controller(&e, ch, bytes[1], bytes[2]); return true;
    case 0xC0: snd_seq_ev_set_pgmchange(&e, ch, bytes[1]); return true;
    case 0xD0: snd_seq_ev_set_chanpress(&e, ch, bytes[1]); return true;
    // Undoes the split made when receiving: 0 and 64 give 8192, less 8192 is the centre, 0.
    case 0xE0: snd_seq_ev_set_pitchbend(&e, ch, (bytes[1] | bytes[2] << 7) - 8192); return true;
    default: break;
    }
    if (status == 0xF2) {
        e.type = SND_SEQ_EVENT_SONGPOS;
        e.data.control.value = bytes[1] | bytes[2] << 7;
        return true;
    }
    for (const TKindEvent& k : kSystem)
        if (k.status == status) {
            e.type = k.type;
            return true;
        }
    return false;
}

std::unique_ptr<ISequencer> OpenSystemSequencer()
{
    // Without the device file it gives up quietly, before OpenAlsaSequencer could show its
    // message.
    if (access("/dev/snd/seq", F_OK) != 0)
        return nullptr;
    snd_seq_t* seq = OpenAlsaSequencer();
    if (!seq)
        return nullptr;
    auto sequencer = std::make_unique<TAlsaSequencer>(seq);
    // The sequencer already owns the handle, so returning here closes it.
    if (!sequencer->HasPorts())
        return nullptr;
    return sequencer;
}

// The caller owns the handle and must close it. Non-blocking mode is what lets Receive return when
// the queue is empty.
snd_seq_t* OpenAlsaSequencer()
{
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) == 0)
        return seq;
    TMessage message{TStr(kCannotOpenId)};
    message.SetArg(1, MakeStr("the ALSA sequencer (/dev/snd/seq)"));
    ShowMessage(message, kBoxOk);
    return nullptr;
}

} // namespace qv
