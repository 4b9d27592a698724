// An ensemble on the driver without audio whose blocks the test runs itself,
// one device block at a time, with the port closed.
#pragma once

#include "base/channelbuffer.h"
#include "devices/ensembleport.h"
#include "devices/noaudio.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemblefixture.h"
#include "model/modules/smodul.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qv::test {

struct TEnsembleOnNoAudio {
    TEnsembleOnNoAudio()
    {
        SetAudioPortFactory(NewEnsemblePort);
        ensemble = std::make_unique<TEnsemble>(&host, scheduler);
        port = dynamic_cast<TEnsemblePort*>(ensemble->GetAudioDriver());
    }
    ~TEnsembleOnNoAudio()
    {
        ensemble.reset();
        SetAudioPortFactory(nullptr);
    }
    // Both output channels of the next n blocks.
    std::vector<std::vector<float>> RenderChannels(int blocks)
    {
        std::vector<std::vector<float>> channels(2);
        for (int b = 0; b < blocks; ++b) {
            port->Runner()->ProcessBlock();
            const TChannelBuffer& out = port->Runner()->PortOutput();
            for (int c = 0; c < 2; ++c)
                channels[size_t(c)].insert(channels[size_t(c)].end(), out.Channel(c),
                                           out.Channel(c) + TNoAudio::kPortFrames);
        }
        return channels;
    }
    // The left output channel of the next n blocks.
    std::vector<float> Render(int blocks) { return RenderChannels(blocks)[0]; }

    TPumpedScheduler scheduler;
    TRecordingHost host;
    std::unique_ptr<TEnsemble> ensemble;
    TEnsemblePort* port = nullptr;
};

} // namespace qv::test
