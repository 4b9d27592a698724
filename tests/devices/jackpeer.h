// A JACK client of a test's own: a MIDI output that plays the notes it is
// given at their frames, and two audio inputs that keep everything they
// receive, indexed by the client's own frame count.
#pragma once

#include "jackserver.h"
#include "waitfor.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace qv::test {

class TPeer {
public:
    static constexpr int kRate = 44100;
    // The server's clock runs from the peer's start whatever the test does: on
    // a busy machine a test's slow steps (a server starting, a driver
    // restarting) take tens of seconds of it before the frames it reads.
    static constexpr size_t kCapacity = 120 * kRate;

    TPeer() : mCapture{std::vector<float>(kCapacity), std::vector<float>(kCapacity)}
    {
        mClient = OpenTestClient("peer");
        if (!mClient)
            return;
        mMidiOut = jack_port_register(mClient, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        for (int c = 0; c < 2; ++c)
            mIn[c] = jack_port_register(mClient, c == 0 ? "in_1" : "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(mClient, &TPeer::Process, this);
        jack_on_shutdown(mClient, [](void* self) { static_cast<TPeer*>(self)->mServerGone.store(true); }, this);
        jack_activate(mClient);
    }
    // The library frees a client whose server went away itself, at the next
    // client that opens in this process: closing it again would touch what
    // it freed.
    ~TPeer()
    {
        if (mClient && !mServerGone.load())
            jack_client_close(mClient);
    }
    bool IsOpen() const { return mClient != nullptr; }
    jack_client_t* Handle() const { return mClient; }
    bool ConnectFrom(const char* program, int channel)
    {
        return jack_connect(mClient, program, jack_port_name(mIn[channel])) == 0;
    }

    // A message in the next period, at this frame within it; answers the
    // frame count at which the period starts.
    size_t Play(uint8_t status, uint8_t note, uint8_t velocity, uint32_t at)
    {
        mMessage = {at, {status, note, velocity}};
        mPlayedAt.store(SIZE_MAX);
        mPlay.store(true);
        WaitFor([&] { return mPlayedAt.load() != SIZE_MAX; });
        return mPlayedAt.load();
    }
    size_t Frames() const { return mFrames.load(); }
    // The server shut this client out (or ended): its frames no longer advance.
    bool ShutOut() const { return mServerGone.load(); }
    // False too for frames past the capture, which would read as silence.
    bool WaitForFrames(size_t frames)
    {
        return frames <= kCapacity && WaitFor([&] { return Frames() >= frames; }, std::chrono::seconds(8));
    }
    const std::vector<float>& Capture(int channel) const { return mCapture[channel]; }
    // The first frame within `frames` from `from` on whose sample is at or
    // above the level (of either sign with `eitherSign`); SIZE_MAX for none.
    // Waited for in frames the server runs, not in time, which a loaded
    // machine stretches: it gives up only once the frames stop coming for
    // seconds.
    size_t WaitForLevel(int channel, size_t from, size_t frames, float level, bool eitherSign = true)
    {
        const size_t end = std::min(from + frames, kCapacity);
        size_t looked = from;
        while (true) {
            const size_t seen = std::min(Frames(), end);
            for (; looked < seen; ++looked) {
                const float sample = mCapture[channel][looked];
                if ((eitherSign ? std::fabs(sample) : sample) >= level)
                    return looked;
            }
            if (seen >= end || !WaitForFrames(seen + 1))
                return SIZE_MAX;
        }
    }
    bool WaitForSound(int channel, size_t from, size_t frames, float level)
    {
        return WaitForLevel(channel, from, frames, level) != SIZE_MAX;
    }
    // The first frame from `from` on at or above the level (SIZE_MAX: none).
    size_t FirstAtLeast(int channel, size_t from, float level) const
    {
        for (size_t i = from; i < std::min(Frames(), kCapacity); ++i)
            if (mCapture[channel][i] >= level)
                return i;
        return SIZE_MAX;
    }

private:
    struct TMessage {
        uint32_t frame;
        uint8_t bytes[3];
    };

    static int Process(jack_nframes_t frames, void* self)
    {
        auto* peer = static_cast<TPeer*>(self);
        const size_t start = peer->mFrames.load();
        void* midi = jack_port_get_buffer(peer->mMidiOut, frames);
        jack_midi_clear_buffer(midi);
        if (peer->mPlay.exchange(false)) {
            jack_midi_event_write(midi, std::min(peer->mMessage.frame, frames - 1), peer->mMessage.bytes, 3);
            peer->mPlayedAt.store(start);
        }
        for (int c = 0; c < 2; ++c) {
            const float* in = static_cast<const float*>(jack_port_get_buffer(peer->mIn[c], frames));
            for (jack_nframes_t i = 0; i < frames && start + i < kCapacity; ++i)
                peer->mCapture[c][start + i] = in[i];
        }
        peer->mFrames.store(start + frames);
        return 0;
    }

    jack_client_t* mClient = nullptr;
    jack_port_t* mMidiOut = nullptr;
    jack_port_t* mIn[2] = {};
    TMessage mMessage = {};
    std::atomic<bool> mPlay{false};
    std::atomic<size_t> mPlayedAt{0};
    std::atomic<size_t> mFrames{0};
    std::atomic<bool> mServerGone{false};
    std::vector<float> mCapture[2];
};

// The full names of the ports a port is connected to.
inline std::vector<std::string> PeersOf(jack_client_t* client, const char* port)
{
    std::vector<std::string> names;
    const jack_port_t* own = jack_port_by_name(client, port);
    if (const char** peers = own ? jack_port_get_all_connections(client, own) : nullptr) {
        for (const char** p = peers; *p; ++p)
            names.emplace_back(*p);
        jack_free(peers);
    }
    return names;
}

inline bool IsConnected(jack_client_t* client, const char* port, const char* peer)
{
    const std::vector<std::string> peers = PeersOf(client, port);
    return std::find(peers.begin(), peers.end(), peer) != peers.end();
}

} // namespace qv::test
