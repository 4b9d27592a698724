// Clocked and event-firing kernels: the trigger envelopes, the frequency divider, sample and hold,
// the timer's counter and the converters from audio to events. The converters and H - Env send
// from the sample loop, so they go voice by voice over the voices that exist (a spare lane never
// sends), calling the connected handlers directly.
// Kernels run on the audio thread: no allocation, no locks.
#include "engine/convertersteps.h"
#include "engine/timeprocessors.h"
#include "engine/triggerenvelopesteps.h"
#include "kestrix/kestrix.h"
#include "model/modules/smodul.h"

namespace qv::kestrix {

// As the engine's senders do, a value that is no number goes as 0.
void TSendingVoiceLane::Send(int out, float sent) const {
  const float value = FiniteOrZero(sent);
  *Slot(out) = value;
  if (!mem->mpNumTargets || out >= mem->mNumEventOuts) return;
  for (int i = 0; i < mem->mpNumTargets[out]; ++i) {
    TMem* target = mem->mppTargetMems[out][i];
    if (target->mpMod && !target->mpMod->IsInactive()) mem->mppTargetFkts[out][i](target, voice, value);
  }
}

namespace {

template <class K> using TSending = TVoiceByVoice<K, TSendingVoiceLane>;

constexpr TRow kClockedRows[] = {
    Row<TSending<triggerenv::THoldEnvelope>>(types::kHEnv),
    Row<triggerenv::THoldReleaseEnvelope>(types::kHrEnv),
    Row<triggerenv::TDecayEnvelope>(types::kDEnv),
    Row<triggerenv::TAttackDecayEnvelope>(types::kAdEnv),
    Row<TFreqDivider>(types::kDivider),
    Row<TSampleHold>(types::kSampleHold),
    Row<TTimer>(types::kTimer),
    Row<TSending<converter::TAToETrig>>(types::kAToETrig),
    Row<TSending<converter::TAToEPerm>>(types::kAToEPerm),
    Row<TSending<converter::TAToGate>>(types::kAToGate),
};

}  // namespace

std::span<const TRow> ClockedRows() { return kClockedRows; }

}  // namespace qv::kestrix
