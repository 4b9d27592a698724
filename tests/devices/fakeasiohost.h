// A scripted host layer for the low-latency driver: it lists and loads what
// the script says and keeps the buffers it hands out.
#pragma once

#include "devices/asioconvert.h"
#include "devices/asiohost.h"

#include <string>
#include <vector>

namespace qv::test {

// A host layer that lists and loads what the test says, and keeps the
// buffers it hands out.
struct TFakeScript {
    std::vector<std::string> listed{"Fake"};
    int loadResult = kAsioLoaded;
    int inputs = 8, outputs = 8, preferred = 64;
    // Clocks after the internal clock 0 whose rate the user enters.
    int externalClocks = 0;
    int32_t inputType = kAsioInt16, outputType = kAsioInt24;
    int refusedStarts = 0; // starts the server refuses before it accepts one
};

struct TFakeAsioHost : IAsioHost {
    static inline TFakeScript script;
    static inline TFakeAsioHost* last = nullptr;

    TFakeAsioHost() { last = this; }
    ~TFakeAsioHost() override { last = nullptr; }

    int ListDrivers(std::vector<std::string>& names) override
    {
        ++listings;
        names = script.listed;
        return 1;
    }
    int LoadDriver(const std::string& name, TAsioChannelInfo* infos, TASIODriverInfo& info) override
    {
        loaded = name;
        if (script.loadResult <= 0)
            return script.loadResult;
        isLoaded = true;
        info = TASIODriverInfo();
        info.minimumSize = 16;
        info.maximumSize = 2048;
        info.preferredSize = script.preferred;
        info.inputChannels = script.inputs;
        info.outputChannels = script.outputs;
        info.sampleRate = 44100;
        info.clockCount = 1 + script.externalClocks;
        info.clockIsInternal[0] = 1;
        for (int c = 0; c < script.inputs + script.outputs; ++c) {
            infos[c] = TAsioChannelInfo();
            infos[c].isInput = c < script.inputs;
            infos[c].sampleType = c < script.inputs ? script.inputType : script.outputType;
        }
        return script.loadResult;
    }
    void UnloadDriver() override { isLoaded = false; }
    // As on JACK: without a loaded driver (a client) there is nothing to make buffers on.
    int CreateBuffers(TAsioBufferInfo* records, int count, int frames, IAsioCallbacks* cb, TASIODriverInfo&) override
    {
        if (!isLoaded)
            return kAsioHardwareMissing;
        made.assign(records, records + count);
        memory.assign(size_t(count) * 2, std::vector<uint8_t>(size_t(frames) * 8, 0xAB));
        for (int r = 0; r < count; ++r)
            for (int half = 0; half < 2; ++half)
                records[r].buffers[half] = memory[size_t(2 * r + half)].data();
        callbacks = cb;
        size = frames;
        return 0;
    }
    void DisposeBuffers() override { callbacks = nullptr; }
    int Start() override
    {
        if (script.refusedStarts == 0)
            return 0;
        --script.refusedStarts;
        return -1;
    }
    void Stop() override {}
    void OutputReady() override {}
    int SelectClock(TASIODriverInfo& info, int index) override
    {
        info.sampleRate = index == 0 ? 44100 : 0;
        return index == 0 ? 0 : kAsioNoClockRate;
    }
    void ShowControlPanel() override {}
    const TTimedMidi* PeriodMidi(int& count) override
    {
        count = int(periodMidi.size());
        return periodMidi.data();
    }

    uint8_t* Buffer(int record, int half) { return memory[size_t(2 * record + half)].data(); }

    int listings = 0;
    std::string loaded;
    bool isLoaded = false;
    std::vector<TAsioBufferInfo> made;
    std::vector<std::vector<uint8_t>> memory;
    IAsioCallbacks* callbacks = nullptr;
    int size = 0;
    // What the server received for every period from now on.
    std::vector<TTimedMidi> periodMidi;
};

} // namespace qv::test
