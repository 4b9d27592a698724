// An ensemble on the engine port whose MIDI driver comes from a factory,
// playing Gate into its left output; the test runs its blocks. The
// factories are put back when it goes.
#pragma once

#include "base/channelbuffer.h"
#include "devices/ensembleport.h"
#include "devices/multimediamidi.h"
#include "engine/sources.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemblefixture.h"

#include "noaudioport.h"
#include "synth.h"

#include <memory>

namespace qv::test {

struct TMidiEnsemble {
    explicit TMidiEnsemble(IMidiInOut* (*midiFactory)(TEnsemble&))
    {
        InstallSourceRoutines();
        // The driver without audio, whatever server runs: the test runs the blocks.
        SetAudioPortFactory(NewNoAudioPort);
        SetMidiInOutFactory(midiFactory);
        ensemble = std::make_unique<TEnsemble>(&host, scheduler);
        midi = dynamic_cast<TMultiMediaMidi*>(ensemble->GetMidiInOut());
        port = dynamic_cast<TEnsemblePort*>(ensemble->GetAudioDriver());
        port->RebuildLists(BuildGateToOutput(*ensemble));
    }
    ~TMidiEnsemble()
    {
        ensemble.reset();
        SetMidiInOutFactory(nullptr);
        SetAudioPortFactory(nullptr);
        SetInstrEngine(nullptr);
    }
    TMidiEnsemble(const TMidiEnsemble&) = delete;
    TMidiEnsemble& operator=(const TMidiEnsemble&) = delete;

    bool GateOpen() const { return port->Runner()->PortOutput().Channel(0)[0] > 0.5f; }
    // Runs blocks until the Gate is open, at most two.
    bool GateOpensWithinTwoBlocks()
    {
        for (int block = 0; block < 2 && !GateOpen(); ++block)
            port->Runner()->ProcessBlock();
        return GateOpen();
    }

    TPumpedScheduler scheduler;
    TRecordingHost host;
    std::unique_ptr<TEnsemble> ensemble;
    TMultiMediaMidi* midi = nullptr;
    TEnsemblePort* port = nullptr;
};

} // namespace qv::test
