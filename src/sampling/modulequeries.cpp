#include "sampling/modulequeries.h"

#include "sampling/binding.h"
#include "sampling/soundaccess.h"
#include "sampling/tapedeck.h"

#include "engine/controls.h"
#include "model/catalogue/catalogue.h"
#include "model/modules/smodul.h"
#include "sound/audiofilemap.h"

#include <algorithm>

namespace qv::sampling {
namespace {

constexpr float kNoLoop = -1000000.0f;
// The Grain Cloud's inputs its markers follow: direction, position and grain length (ms).
constexpr int kCloudDirection = 1, kCloudPos = 5, kCloudLength = 9;

bool IsGrainCloud(const TSModul& module) { return module.IsType(types::kGrainCloud); }

// The frames per ms of the sound the Grain Cloud's map plays now; 0 without one.
float CloudFramesPerMs(const TSModul& module)
{
    const IAudioFileMap* map = module.GetSampleMap();
    const IAudioFileMapEntry* entry = map ? map->GetCurrentEntry() : nullptr;
    return entry && entry->GetFrames() ? FactsOf(entry).samplesPerMs : 0.0f;
}

// The Grain Cloud's grain position in frames: its Pos input of the voice.
float CloudPosition(const TSModul& module, int voice)
{
    const float framesPerMs = CloudFramesPerMs(module);
    return framesPerMs > 0.0f ? framesPerMs * module.GetTableValue(voice, kCloudPos) : -1.0f;
}

float PlayPosition(const TSModul& module, int voice)
{
    if (module.IsTapedeck())
        return TapedeckState::GetPlayPosition(module);
    if (IsGrainCloud(module))
        return CloudPosition(module, voice);
    return GetPlayFrame(module, voice);
}

// The Grain Cloud marks where a grain from its position ends, in the
// direction it plays; it has no loop end.
void LoopRange(const TSModul& module, int voice, float& start, float& end)
{
    if (!IsGrainCloud(module)) {
        GetLoopRange(module, voice, start, end);
        return;
    }
    start = end = kNoLoop;
    const float position = CloudPosition(module, voice);
    if (position < 0.0f)
        return;
    const float grain = CloudFramesPerMs(module) * std::max(module.GetTableValue(voice, kCloudLength), 0.0f);
    start = module.GetTableValue(voice, kCloudDirection) < 0.0f ? position - grain : position + grain;
}

} // namespace

void InstallModuleQueries()
{
    TSampleStateQueries queries;
    queries.playPosition = PlayPosition;
    queries.loopRange = LoopRange;
    queries.tapePosition = TapedeckState::GetPosition;
    queries.startTape = TapedeckState::Attach;
    queries.stopTape = TapedeckState::Stop;
    queries.setRangeMax = SetRangeMax;
    SetSampleStateQueries(queries);
}

} // namespace qv::sampling
