// A port whose driver clocks the engine but runs no block of its own:
// processing runs, so the UI thread posts its changes to the audio thread,
// and they wait until the test runs a block, as they wait on a sound card
// for the next block start. A wait of the UI thread for the audio thread
// runs a block only while the stepped clock's onWait says so.
#pragma once

#include "runnertest.h"

#include "devices/ensembleport.h"
#include "devices/runner/enginerunner.h"
#include "model/ensemble/ensemble.h"

namespace qv::test {

inline TFakeClock& SteppedClock()
{
    static TFakeClock clock;
    return clock;
}

inline IAudioPort* NewSteppedPort(int kind, TEnsemble& ensemble)
{
    return new TEnsemblePort(ensemble, kind, [](int, IAudioHost* host) -> IAudioInOut* {
        auto* driver = new TTestDriver(host, SteppedClock());
        driver->Subscribe(host->RateFactor(), &TAudioInOut::CallUpdateSampleRate, TStr(), false);
        return driver;
    });
}

// Plays the ensemble on a stepped port from here on; true once blocks may run.
inline bool PlayOnSteppedPort(TEnsemble& ensemble)
{
    SetAudioPortFactory(NewSteppedPort);
    ensemble.SelectAudioPort(kAudioNone);
    return ensemble.GetAudioDriver()->BlocksMayRun();
}

// Runs one block of the ensemble's stepped port on this thread, as the
// driver's thread would: what the UI thread posted goes in at its start.
inline void RunSteppedBlock(TEnsemble& ensemble)
{
    dynamic_cast<TEnsemblePort&>(*ensemble.GetAudioDriver()).Runner()->ProcessBlock();
}

} // namespace qv::test
