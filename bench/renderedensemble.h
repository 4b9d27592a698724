// An ensemble built in code and rendered by a benchmark block by block
// through the block routine of the driver without audio, whatever server or
// device answers on the machine.
#pragma once

#include "../tests/devices/noaudioport.h"
#include "../tests/model/ensemblefixture.h"

#include "base/message.h"
#include "devices/ensembleport.h"
#include "engine/sources.h"

namespace qv {

// While it lives: messages go nowhere (the driver without audio says it has
// no port) and ensembles open the driver without audio, not the first one
// that answers (a JACK server would leave the benchmark's blocks unrun).
class TQuietNoAudio {
public:
    TQuietNoAudio() : mPrevious(SetMessageSink(&mQuiet))
    {
        InstallSourceRoutines();
        SetAudioPortFactory(test::NewNoAudioPort);
    }
    ~TQuietNoAudio()
    {
        SetAudioPortFactory(nullptr);
        SetMessageSink(mPrevious);
    }
    TQuietNoAudio(const TQuietNoAudio&) = delete;
    TQuietNoAudio& operator=(const TQuietNoAudio&) = delete;

private:
    class TQuiet : public IMessageSink {
    public:
        TButton Show(const TStr&, const TStr&, int) override { return TButton::Ok; }
    };
    TQuiet mQuiet;
    IMessageSink* mPrevious;
};

class TRenderedEnsemble {
    TQuietNoAudio mSetup;   // first: the ensemble opens its driver under it
    TPumpedScheduler mScheduler;
    TRecordingHost mHost;

public:
    TEnsemble ensemble{&mHost, mScheduler};

    TEngineRunner* Runner() { return dynamic_cast<TEnsemblePort&>(*ensemble.GetAudioDriver()).Runner(); }
    // Every voice of every module in the runner's list, once the lists are built.
    double ModuleVoices()
    {
        double count = 0;
        for (int i = 0; i < Runner()->GetModuleCount(); ++i)
            count += Runner()->GetModuleRecord(i)->mNumVoices;
        return count;
    }
};

} // namespace qv
