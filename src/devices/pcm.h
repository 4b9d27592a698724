// The sound-card layer under the wave driver: PCM devices that play and
// record 44100 Hz, 16-bit, interleaved stereo.
//
// A PCM system lists the devices of each direction by their display names
// and opens one as a stream. A stream never waits: a write takes what fits,
// a read takes what has been recorded, and the queue is read from the device
// itself (frames written and not yet played, or recorded and not yet read).
// When the device ran dry or over (an xrun), the stream recovers at once and
// reports it, so that the driver can prime it again. The ALSA system
// (alsapcm.h) is the one the program uses; tests install systems of their own
// with SetPcmSystem.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv {

inline constexpr int kPcmRate = 44100;
inline constexpr int kPcmChannels = 2;

enum class TPcmDirection { Playback, Capture };

// Answered by Queued, Write and Read when the device had run dry (playback)
// or over (capture); the stream is empty and ready again.
inline constexpr int kPcmXrun = -1;

class IPcmStream {
public:
    virtual ~IPcmStream() = default;
    // Frames the device holds at most. Fixed while open.
    virtual int Capacity() const = 0;
    // Playback: frames written and not yet played; capture: frames recorded
    // and not yet read; or kPcmXrun. Audio thread.
    virtual int Queued() = 0;
    // Frames taken (playback) or given (capture), at most count, or kPcmXrun.
    // Never waits. Audio thread.
    virtual int Write(const int16_t* frames, int count) = 0;
    virtual int Read(int16_t* frames, int count) = 0;
    // Starts recording; a playback stream starts with its first write. UI thread.
    virtual bool Start() = 0;
};

// Closing a stream is deleting it.
using TPcmStreamPtr = std::unique_ptr<IPcmStream>;

class IPcmSystem {
public:
    virtual ~IPcmSystem() = default;
    // The devices of the direction that take the format, by display name. UI thread.
    virtual std::vector<std::string> Devices(TPcmDirection direction) = 0;
    // The named device opened in the format, or null when it cannot be. UI thread.
    virtual TPcmStreamPtr Open(const std::string& name, TPcmDirection direction) = 0;
};

// The system the wave driver uses: the one installed, else the ALSA system
// of the machine.
IPcmSystem& CurrentPcmSystem();
// Installs a system (null: the machine's again) and answers the one it
// replaces. UI thread, with no driver using it.
IPcmSystem* SetPcmSystem(IPcmSystem* system);

} // namespace qv
