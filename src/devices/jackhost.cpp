// The host layer on JACK (asiohost.h).
#include "devices/asiohost.h"

#include "devices/jackclient.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace qv {
namespace {

constexpr const char* kDriverName = "JACK";
constexpr int kChannels = 16;

// One object plays three roles: the host the program drives, the audio part whose Process JACK
// calls each period, and the listener told of server changes. Calls go LoadDriver, CreateBuffers,
// Start, and back through Stop, DisposeBuffers, UnloadDriver; each step relies on what the one
// before it left in mpClient, mPorts and mpRecords.
class TJackAsioHost final : public IAsioHost, private IJackPart, private IJackListener {
public:
    ~TJackAsioHost() override { UnloadDriver(); }

    int ListDrivers(std::vector<std::string>& names) override
    {
        names.clear();
        if (TJackClient::ServerRunning())
            names.emplace_back(kDriverName);
        // The result is 1 even without a running server; the empty list alone tells the caller
        // that there is nothing to load.
        return 1;
    }

    // The name is ignored, as there is one driver. `infos` must have room for 2 * kChannels = 32
    // entries, since all of them are written.
    int LoadDriver(const std::string&, TAsioChannelInfo* infos, TASIODriverInfo& info) override
    {
        UnloadDriver();
        mpClient = TJackClient::Acquire();
        if (!mpClient)
            return kAsioNotPresent;
        const int frames = int(jack_get_buffer_size(mpClient->Handle()));
        info = TASIODriverInfo();
        // The server dictates the period, so the three sizes are equal, and CreateBuffers refuses
        // any other.
        info.minimumSize = info.maximumSize = info.preferredSize = frames;
        info.inputChannels = info.outputChannels = kChannels;
        info.sampleRate = int(jack_get_sample_rate(mpClient->Handle()));
        info.clockCount = 1;
        info.clockIsInternal[0] = 1;
        std::snprintf(info.clockNames[0], sizeof info.clockNames[0], "JACK server");
        // Indexed by isInput: [0] holds the playback ports, [1] the capture ports.
        const std::vector<std::string> physical[2] = {PhysicalPorts(false), PhysicalPorts(true)};
        // Inputs fill entries 0 to 15 and outputs 16 to 31. Entry 18 is output channel 2: it takes
        // the name of the third playback port, or "out_3" when the server has fewer.
        for (int c = 0; c < 2 * kChannels; ++c) {
            TAsioChannelInfo& channel = infos[c];
            channel = TAsioChannelInfo();
            channel.isInput = c < kChannels;
            channel.channel = c % kChannels;
            channel.sampleType = 3;   // 32-bit float in the processor's order
            const std::vector<std::string>& ports = physical[channel.isInput];
            if (size_t(channel.channel) < ports.size())
                std::snprintf(channel.name, sizeof channel.name, "%s", ports[size_t(channel.channel)].c_str());
            else
                std::snprintf(channel.name, sizeof channel.name, "%s_%d", channel.isInput ? "in" : "out",
                              channel.channel + 1);
        }
        mpClient->SetListener(this);
        return kAsioLoaded;
    }

    void UnloadDriver() override
    {
        if (!mpClient)
            return;
        // The part is detached before its ports go, because Process walks mPorts and mpRecords.
        // The client is released last, since the steps before it still call it.
        Stop();
        DisposeBuffers();
        mpClient->SetListener(nullptr);
        TJackClient::Release(mpClient);
        mpClient = nullptr;
    }

    // One JACK port per record, named after the channel.
    int CreateBuffers(TAsioBufferInfo* records, int count, int frames, IAsioCallbacks* callbacks,
                      TASIODriverInfo&) override
    {
        if (!mpClient || mpClient->IsDead())
            return kAsioHardwareMissing;
        // Process hands out JACK's own port buffers, so the caller's frame count has to be the
        // server's period exactly.
        if (count > kMaxPorts || frames != int(jack_get_buffer_size(mpClient->Handle())))
            return -1;
        // A repeated call replaces the earlier set of ports instead of adding to it.
        DisposeBuffers();
        for (int r = 0; r < count; ++r) {
            const bool input = records[r].isInput != 0;
            const std::string name = (input ? "in_" : "out_") + std::to_string(records[r].channel + 1);
            jack_port_t* port = mpClient->RegisterPort(TJackClient::kAudioSlot, name, JACK_DEFAULT_AUDIO_TYPE,
                                                       input ? JackPortIsInput : JackPortIsOutput);
            if (!port) {
                // mPortCount has counted just the ports registered so far, so a failure halfway
                // takes back exactly those.
                DisposeBuffers();
                return -1;
            }
            mPorts[mPortCount++] = port;
        }
        ConnectPorts(records);
        // Only the pointer is kept, and Process writes buffer addresses through it: the caller's
        // array must stay alive and in place until DisposeBuffers.
        mpRecords = records;
        mpCallbacks = callbacks;
        mStreamFrames.store(frames);
        return 0;
    }

    void DisposeBuffers() override
    {
        // With a dead client the ports are not unregistered, but the count and the records are
        // still cleared below.
        if (mpClient && !mpClient->IsDead())
            for (int p = 0; p < mPortCount; ++p)
                mpClient->UnregisterPort(mPorts[p]);
        mPortCount = 0;
        mpRecords = nullptr;
    }

    // The client is active already: attaching the part starts the stream.
    int Start() override
    {
        // mpRecords is null until CreateBuffers has succeeded, so starting without buffers fails
        // here.
        if (!mpClient || mpClient->IsDead() || !mpRecords)
            return -1;
        if (!jack_is_realtime(mpClient->Handle()))
            std::fprintf(stderr, "Quorvel: the JACK server runs without real-time priority; audio may drop out.\n");
        mpClient->Attach(TJackClient::kAudioSlot, this);
        return 0;
    }

    // The ports stay: the client fills them with silence while no part is
    // attached.
    void Stop() override
    {
        if (mpClient)
            mpClient->Detach(TJackClient::kAudioSlot);
    }

    void OutputReady() override {}

    int SelectClock(TASIODriverInfo& info, int index) override
    {
        // Clock 0, the server, is the only one. Any other index, or no loaded driver, leaves a
        // sample rate of 0 along with the error.
        if (index != 0 || !mpClient) {
            info.sampleRate = 0;
            return kAsioNoClockRate;
        }
        info.sampleRate = int(jack_get_sample_rate(mpClient->Handle()));
        info.currentClock = 0;
        return 0;
    }

    void ShowControlPanel() override {}

    void Service() override { TJackClient::Service(); }

    // Valid only while a driver is loaded, as it reads straight from the client.
    const TTimedMidi* PeriodMidi(int& count) override
    {
        count = mpClient->TimedMidiCount();
        return mpClient->TimedMidi();
    }

private:
    static constexpr int kMaxPorts = 4 * kChannels;

    // The server's physical audio ports that play (or capture), in its order.
    std::vector<std::string> PhysicalPorts(bool capture) const
    {
        // JACK names directions from the port's side: a capture port gives data to clients and so
        // counts as an output, a playback port as an input.
        return mpClient->OtherPorts(JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | (capture ? JackPortIsOutput : JackPortIsInput));
    }

    // Each new port as its name was connected in this run; a port never
    // connected yet to the physical port of its driver channel.
    void ConnectPorts(const TAsioBufferInfo* records)
    {
        const std::vector<std::string> physical[2] = {PhysicalPorts(false), PhysicalPorts(true)};
        const bool automatic = AutoConnectsPorts();
        for (int p = 0; p < mPortCount; ++p) {
            // Restored connections end the work for this port, so the automatic ones are not laid
            // over them.
            if (mpClient->RestoreConnections(mPorts[p]))
                continue;
            const bool input = records[p].isInput != 0;
            const std::string own = jack_port_name(mPorts[p]);
            const std::vector<std::string>& ports = physical[input];
            if (automatic && size_t(records[p].channel) < ports.size()) {
                const std::string& peer = ports[size_t(records[p].channel)];
                // jack_connect takes the source first. Input channel 3 connects the fourth capture
                // port to "in_4"; an output connects its own port to the playback port.
                jack_connect(mpClient->Handle(), input ? peer.c_str() : own.c_str(), input ? own.c_str() : peer.c_str());
            }
        }
    }

    // JACK's process thread: both halves are the period's port buffer.
    void Process(jack_nframes_t frames) override
    {
        for (int p = 0; p < mPortCount; ++p) {
            // JACK may move a port's buffer from one period to the next, so the address is fetched
            // anew each time. With both halves equal, the index passed to BufferSwitch can stay 0.
            void* buffer = jack_port_get_buffer(mPorts[p], frames);
            mpRecords[p].buffers[0] = mpRecords[p].buffers[1] = buffer;
        }
        mpCallbacks->BufferSwitch(0);
    }

    // JACK's notification thread. The size callback also comes once at
    // activation with the size in use: only a change asks for a reset.
    void PeriodChanged(jack_nframes_t frames) override
    {
        // With buffers made for 256 frames, a callback with 256 does nothing, and one with 512
        // asks for a reset if the audio part is attached. The new size is stored either way, so a
        // second 512 asks for nothing.
        if (mpRecords && mpCallbacks && mpClient->HasPart(TJackClient::kAudioSlot) &&
            int(frames) != mStreamFrames.load())
            mpCallbacks->Message(kAsioResetRequest, 0);
        mStreamFrames.store(int(frames));
    }
    void RateChanged(jack_nframes_t rate) override
    {
        if (mpCallbacks)
            mpCallbacks->SampleRateChanged(double(rate));
    }
    void ServerGone() override
    {
        if (mpCallbacks)
            mpCallbacks->Message(kAsioResetRequest, 0);
    }

    TJackClient* mpClient = nullptr;
    jack_port_t* mPorts[kMaxPorts] = {};
    int mPortCount = 0;
    TAsioBufferInfo* mpRecords = nullptr;
    IAsioCallbacks* mpCallbacks = nullptr;
    // Atomic because CreateBuffers and JACK's notification thread both write it.
    std::atomic<int> mStreamFrames{0};
};

} // namespace

std::unique_ptr<IAsioHost> NewJackAsioHost() { return std::make_unique<TJackAsioHost>(); }

} // namespace qv
