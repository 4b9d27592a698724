// A PCM system of named devices whose queues the test sets, and a tick timer
// that ticks only when the test says so.
#pragma once

#include "devices/pcm.h"
#include "devices/ticktimer.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace qv::test {

class TFakePcm : public IPcmSystem {
public:
    std::vector<std::string> Devices(TPcmDirection direction) override
    {
        return direction == TPcmDirection::Playback ? outputs : inputs;
    }
    TPcmStreamPtr Open(const std::string& name, TPcmDirection direction) override
    {
        if (failing.count(name) || (halfDuplex && open > 0))
            return nullptr;
        auto stream = std::make_unique<TStream>(*this, direction);
        ++open;   // only once the stream is there to count it down
        return stream;
    }

    std::vector<std::string> outputs{"card"}, inputs{"card"};
    std::set<std::string> failing;   // devices that do not open
    bool halfDuplex = false;         // no second stream while one is open
    int open = 0;
    int capacity = 1 << 20;
    int queued = 0;                  // frames the playback stream has to play
    int recorded = 0;                // frames the capture stream has ready
    int16_t recordedValue = 16384;
    std::vector<int> writes;         // frames of each write
    std::vector<int16_t> samples;    // everything written

private:
    class TStream : public IPcmStream {
    public:
        TStream(TFakePcm& pcm, TPcmDirection direction) : mPcm(pcm), mPlayback(direction == TPcmDirection::Playback) {}
        ~TStream() override { --mPcm.open; }
        int Capacity() const override { return mPcm.capacity; }
        int Queued() override { return mPlayback ? mPcm.queued : mPcm.recorded; }
        int Write(const int16_t* frames, int count) override
        {
            mPcm.writes.push_back(count);
            mPcm.samples.insert(mPcm.samples.end(), frames, frames + 2 * count);
            mPcm.queued += count;
            return count;
        }
        int Read(int16_t* frames, int count) override
        {
            const int n = std::min(count, mPcm.recorded);
            std::fill_n(frames, 2 * n, mPcm.recordedValue);
            mPcm.recorded -= n;
            return n;
        }
        bool Start() override { return true; }

    private:
        TFakePcm& mPcm;
        bool mPlayback;
    };
};

// Installs a PCM system for the lifetime of the object.
struct TPcmScope {
    explicit TPcmScope(IPcmSystem& system) : previous(SetPcmSystem(&system)) {}
    ~TPcmScope() { SetPcmSystem(previous); }
    TPcmScope(const TPcmScope&) = delete;
    TPcmScope& operator=(const TPcmScope&) = delete;
    IPcmSystem* previous;
};

class TFakeTimer : public ITickTimer {
public:
    bool Start(ITickTarget& t, int periodMs) override
    {
        target = &t;
        period = periodMs;
        return true;
    }
    void Stop() override { target = nullptr; }
    void Tick(int times = 1)
    {
        for (int i = 0; i < times && target; ++i)
            target->Tick();
    }

    ITickTarget* target = nullptr;
    int period = 0;
};

} // namespace qv::test
