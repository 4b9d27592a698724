// The host layer of the low-latency driver: ten operations that load one
// driver, give it buffers and stream, and the records they exchange.
//
// The driver (asio.h) only ever talks to an IAsioHost. The one the program
// uses sits on JACK: the driver list is the JACK server (one entry while a
// server answers), loading opens the program's JACK client, every buffer
// record is a JACK port of ours, start and stop attach the driver to the
// client's process callback and detach it, and the process callback is the
// buffer switch (half 0 each period, with both halves pointing at the
// period's port buffer). A new period size asks the driver for a reset; a
// new rate is passed on; a server that goes away asks for a reset too, whose
// reload then fails.
//
// Connections. The driver's physical channels are the server's physical
// ports, in the server's order (the channel infos carry their names): when
// the ports are made, the port of driver channel n is connected to the n-th
// physical playback port (inputs: from the n-th capture port), unless
// "JACKAutoConnect" is 0 or a port of its name was connected in this run,
// in which case it is connected as that port was (jackclient.h keeps the
// run's connections). JACK hands out 32-bit floats only, so every channel
// has that sample type; the driver converts every other type the settings
// may name as well (asioconvert.h).
#pragma once

#include "model/ensemble/midiqueue.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv {

// What the host fills when a driver loads (sizes in frames).
struct TASIODriverInfo {
    static constexpr int kMaxClocks = 32;
    int32_t minimumSize = 0;
    int32_t maximumSize = 0;
    int32_t preferredSize = 0;
    int32_t granularity = 0;
    int32_t inputChannels = 0;
    int32_t outputChannels = 0;
    int32_t sampleRate = 1;
    int32_t clockCount = 0;
    int32_t currentClock = 0;
    // Per clock: 0 marks a clock whose rate the user enters (external).
    int16_t clockIsInternal[kMaxClocks] = {};
    char clockNames[kMaxClocks][80] = {};
};

struct TAsioChannelInfo {
    int32_t channel = 0;
    int32_t isInput = 0;
    int32_t isActive = 0;
    int32_t group = 0;
    int32_t sampleType = 0;
    char name[32] = {};
};

// One buffer the driver asks for; the host fills both halves' pointers.
struct TAsioBufferInfo {
    int32_t isInput = 0;
    int32_t channel = 0;
    void* buffers[2] = {};
};

// Message selectors the driver answers.
enum TAsioSelector : int {
    kAsioSelectorSupported = 1,
    kAsioEngineVersion = 2,
    kAsioResetRequest = 3,
    kAsioBufferSizeChange = 4,
    kAsioResyncRequest = 5,
    kAsioLatenciesChanged = 6,
};

// The driver's side of the stream. The host calls it on its own threads.
class IAsioCallbacks {
public:
    virtual ~IAsioCallbacks() = default;
    // The audio thread, once per period: never allocates, locks or waits.
    virtual void BufferSwitch(int half) = 0;
    virtual void SampleRateChanged(double rate) = 0;
    virtual long Message(int selector, int value) = 0;
};

// Results of the host operations.
enum TAsioResult : int {
    kAsioLoadedWithOutputReady = 2,
    kAsioLoaded = 1,
    kAsioInUse = -5,
    kAsioNotPresent = -6,
    kAsioNoClockRate = -995,
    kAsioHardwareMissing = -1000,
};

class IAsioHost {
public:
    static constexpr int kMaxDrivers = 32;
    static constexpr int kMaxChannelInfos = 128;

    virtual ~IAsioHost() = default;
    // 1 when the list was read; at most kMaxDrivers names.
    virtual int ListDrivers(std::vector<std::string>& names) = 0;
    // kAsioLoadedWithOutputReady or kAsioLoaded, else 0 or below; fills the
    // channel infos (inputs first, then outputs) and the driver info.
    virtual int LoadDriver(const std::string& name, TAsioChannelInfo* infos, TASIODriverInfo& info) = 0;
    virtual void UnloadDriver() = 0;
    // 0 when made; the records' pointers are valid from then on.
    virtual int CreateBuffers(TAsioBufferInfo* records, int count, int frames, IAsioCallbacks* callbacks,
                              TASIODriverInfo& info) = 0;
    virtual void DisposeBuffers() = 0;
    virtual int Start() = 0;
    // Returns once no buffer switch runs.
    virtual void Stop() = 0;
    virtual void OutputReady() = 0;
    // kAsioNoClockRate when the clock gives no rate; the info's rate is the
    // selected clock's afterwards (0 when it has none).
    virtual int SelectClock(TASIODriverInfo& info, int index) = 0;
    virtual void ShowControlPanel() = 0;
    // Whether ShowControlPanel shows anything (JACK has no such window).
    virtual bool HasControlPanel() const { return false; }
    // UI thread, every tick of the driver's timer: the host tends what it
    // keeps of its server (the connections of its ports) and reports what
    // its library complained of.
    virtual void Service() {}
    // The audio thread, in a buffer switch: the MIDI the host received for
    // this period, by frame (none when it has no MIDI of its own).
    virtual const TTimedMidi* PeriodMidi(int& count)
    {
        count = 0;
        return nullptr;
    }
};

// The host layer on the machine's JACK server.
std::unique_ptr<IAsioHost> NewJackAsioHost();

} // namespace qv
