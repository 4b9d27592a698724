// The program's one client of a JACK server, shared by everything that
// talks to JACK (the MIDI devices now, the audio driver too).
//
// The client is opened on first use (never starting a server) and stays
// until the last user releases it. Its process callback runs the parts that
// are attached to it, each a function with a context: a part is attached or
// detached by swapping one atomic slot, so the JACK thread never sees a half
// change, and Detach returns only once the callback has left the part. The
// MIDI devices use the "midi" slot and the audio driver the "audio" slot.
#pragma once

#include "base/str.h"

#include <jack/jack.h>

#include <atomic>
#include <string>
#include <vector>

namespace qv {

class IJackPart {
public:
    virtual ~IJackPart() = default;
    // JACK's thread, once per period: never allocates, locks or waits.
    virtual void Process(jack_nframes_t frames) = 0;
};

class TJackClient {
public:
    enum TSlot : int { kMidiSlot = 0, kAudioSlot = 1, kSlots = 2 };

    // The shared client, opened when none is; null when no server answers.
    // UI thread.
    static TJackClient* Acquire();
    // Closes the client after its last user. UI thread.
    static void Release(TJackClient* client);

    jack_client_t* Handle() const { return mpClient; }
    // UI thread: the part runs from the next period on.
    void Attach(TSlot slot, IJackPart* part);
    // UI thread: returns once the callback no longer runs the slot's part.
    void Detach(TSlot slot);
    // The ports of other clients with these flags and type, by full name.
    std::vector<std::string> OtherPorts(const char* type, unsigned long flags) const;
    std::string Name() const;

private:
    explicit TJackClient(jack_client_t* client);
    ~TJackClient();
    static int OnProcess(jack_nframes_t frames, void* self);

    jack_client_t* mpClient;
    std::atomic<IJackPart*> mParts[kSlots] = {};
    std::atomic<int> mRunning[kSlots] = {};
    int mUsers = 0;
};

} // namespace qv
