#include "devices/noaudio.h"

#include "base/message.h"
#include "base/notified.h"

#include <cmath>

namespace qv {
namespace {

constexpr int kNoAudioPortMessageId = 20171;

} // namespace

TNoAudio::TNoAudio(IAudioHost* host, IRunnerClock& clock) : TAudioInOut(host, kAudioNone, clock)
{
    AllocateBuffers(kPortFrames, 2, 2, 2, 2);
    UpdateLatency();
    ShowMessageId(kNoAudioPortMessageId);
}

void TNoAudio::UpdateLatency() { SetBlockFrames(int(std::lround(kPortFrames * GetEnsemble()->RateFactor().Get()))); }

INoAudio* NewNoAudio(IAudioHost* host) { return NewObject<TNoAudio>(host); }

INoAudio* QueryINoAudio(IBase* object) { return Query<INoAudio>(object); }

} // namespace qv
