// The MIDI driver: the machine's MIDI ports as the program's MIDI devices.
//
// The input and output devices are the MIDI ports of the other clients of
// the JACK server, named "JACK: client:port", and those of the ALSA
// sequencer, named "ALSA: client:port". The server's physical MIDI sources
// are connected to the program's one JACK MIDI input as it is made (unless
// "JACKAutoConnect" is 0); opening a JACK input connects it to that input; opening a JACK output registers a JACK
// MIDI output of ours for it and connects that. Sequencer ports are
// subscribed to the program's sequencer input, and sent to straight from
// its sequencer output. The open sets are restored
// from the settings ("Midi" + n, "MidiOut" + n) at the start and written
// back when the driver goes; a port that is missing then is skipped
// silently.
//
// Threads. JACK's process thread only moves bytes: what arrives goes into a
// wait-free queue of short messages (SysEx into the base's SysEx queue)
// (while the audio driver runs on the same client, short messages go to it
// instead, to be delivered at their frames); what is sent waits in a
// wait-free queue of its own that any sending thread may fill, and goes out
// in the next period. Neither JACK's thread nor a sender makes a system call
// to wake the MIDI thread: while the JACK input or a sequencer output is
// there, the MIDI thread looks at the queues every few milliseconds. It
// waits on the sequencer's descriptors and on a wake for stopping and for
// changes of the open outputs; it reads the sequencer's events itself (SysEx
// arrives there in pieces, which it joins) and sends what is queued for
// sequencer outputs. It echoes input to the open
// outputs when thru is on and posts it to the ensemble's queue, which the
// audio thread empties at its next block start: it never calls into the
// ensemble's instruments. Stopping the thread is a request, a wake and a
// join. A thread that cannot start (no memory for it) leaves the driver
// stopped, with its stored inputs unopened, and the user told once.
//
// Held input. The threads that deliver input note which keys it holds down
// and which controllers it left above 63, per channel. When the input goes
// (the JACK server went, a device is closed, the driver stops for a port
// switch, a connection to the JACK input goes because its source
// disconnected or its client left) the key-ups can no longer come: the
// ensemble is told to release what they held, as an all-notes-off does,
// behind the input's last messages. JACK mixes every source of the input
// into one buffer and says nothing of whose an event is, so a source that
// goes releases what the whole JACK input held, other sources' notes too:
// better a note cut short than one that sounds on.
#pragma once

#include "base/str.h"
#include "devices/alsaseq.h"
#include "devices/jackclient.h"
#include "devices/midifile.h"
#include "devices/midiinout.h"
#include "model/ensemble/midiqueue.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qv {

class TMultiMediaMidi : public TMidiInOut, private IJackPart {
public:
    static constexpr int kMaxOutputs = 16;
    // Results of OpenInput and OpenOutput.
    static constexpr int kOpened = 0, kFailed = 1, kNoDevice = 255;

    // The sequencer may be null (none on this machine).
    explicit TMultiMediaMidi(TEnsemble* ensemble, std::unique_ptr<ISequencer> sequencer = OpenSystemSequencer());
    ~TMultiMediaMidi() override;

    int GetKind() override { return kMidiDeviceSystem; }
    void Start() override;
    void Stop() override;
    // Any thread: 0 every open output, n the n-th open output.
    void SendShort(int output, uint32_t message) override;
    // On the JACK server that answers now (one came back): the device lists,
    // the MIDI input and the open sets as stored are made anew. UI thread,
    // with processing stopped.
    void Reattach();
    // Whether the MIDI input is a port of a JACK client whose server answers.
    bool IsOnJack() const { return mpInPort && !mpJack->IsDead(); }

    // ---- the device lists and the open sets (UI thread) ----
    int InDeviceCount() const { return int(mInputs.size()); }
    TStr InDeviceName(int index) const;
    int OpenInCount() const { return int(mOpenInputs.size()); }
    TStr OpenInName(int index) const;
    int InstallInput(int id);
    int OpenInput(int id);
    int CloseInput(int id);
    int OutDeviceCount() const { return int(mOutputs.size()); }
    TStr OutDeviceName(int index) const;
    int OpenOutCount() const { return int(mOpenOutputs.size()); }
    TStr OpenOutName(int index) const;
    int InstallOutput(int id);
    int OpenOutput(int id);
    int CloseOutput(int id);
    // -1 when no device has the name.
    int InDeviceId(const TStr& name) const;
    int OutDeviceId(const TStr& name) const;
    // Messages the MIDI thread has taken from the devices. Any thread.
    uint32_t ReceivedCount() const { return mReceived.load(std::memory_order_acquire); }

private:
    struct TShortMessage {
        uint8_t output;   // 0: every open output
        uint8_t length;
        uint8_t bytes[3];
    };
    // Many senders, JACK's thread reads: each slot carries its turn.
    class TSendQueue;
    struct TDevice {
        TStr name;              // as listed
        std::string jackPort;   // a JACK port's full name; empty for a sequencer port
        int seqClient = -1;
        int seqPort = -1;
        bool IsSequencer() const { return jackPort.empty(); }
    };
    struct TOpenOutput {
        int id;
        jack_port_t* port;   // null for a sequencer port
    };

    void Process(jack_nframes_t frames) override;
    void ReceiveInput(jack_nframes_t frames);
    void SendOutput(jack_nframes_t frames);
    void ListDevices();
    void AttachToJack();
    void DetachFromJack();
    void RunMidiThread();
    void ReceiveSequencer(std::vector<uint8_t>& event);
    void SendToSequencer();
    bool Connect(const TDevice& input);
    int Disconnect(const TDevice& input);
    void PublishOutputs();
    void PassToAudio(const TShortMessage& m, jack_nframes_t frame);
    void DeliverShort(const TShortMessage& m);
    // The thread that delivers the message.
    void NoteHeld(const TShortMessage& m);
    // Any thread: what the input holds now is to be released; what it holds
    // from now on is not.
    void MarkHeldLost();
    // The thread that posts to the ensemble (the MIDI thread while it runs).
    void ReleaseLost();
    void DeliverSysEx(TMidiSysExQueue& queue);
    void Wake();
    void RestoreOpenSets();
    void StoreOpenSets();
    void Queue(int output, const uint8_t* bytes, int length);

    TJackClient* mpJack = nullptr;
    jack_port_t* mpInPort = nullptr;
    std::unique_ptr<ISequencer> mpSeq;
    std::vector<TDevice> mInputs, mOutputs;
    std::vector<int> mOpenInputs;
    std::vector<TOpenOutput> mOpenOutputs;
    // The output ports JACK's thread writes, by open order (null: none).
    std::atomic<jack_port_t*> mOutPorts[kMaxOutputs] = {};
    // The sequencer ports the MIDI thread sends to, by open order: client *
    // 256 + port + 1 (0: none).
    std::atomic<int> mSeqOutputs[kMaxOutputs] = {};
    std::atomic<int> mSeqOutputCount{0};
    int mNextPortNumber = 1;

    TSpscQueue<TShortMessage, 1024> mInput;   // JACK's thread -> MIDI thread
    std::unique_ptr<TSendQueue> mpSend;       // any thread -> JACK's thread
    std::unique_ptr<TSendQueue> mpSeqSend;    // any thread -> the MIDI thread
    std::unique_ptr<TMidiSysExQueue> mpSeqSysEx;   // the MIDI thread's own
    std::atomic<uint32_t> mReceived{0};
    // Per channel: keys held (bits 0 to 127), controllers above 63 (128 to 255).
    static constexpr int kKeyWords = 4, kHeldWords = 8;
    std::atomic<uint32_t> mHeld[16][kHeldWords] = {};
    // Held when the input went, not yet released; the same layout.
    std::atomic<uint32_t> mLost[16][kHeldWords] = {};
    std::atomic<bool> mReleaseAsked{false};
    int mWakeFd = -1;
    std::atomic<bool> mStopThread{false};
    std::thread mThread;
    bool mStarted = false;
};

} // namespace qv
