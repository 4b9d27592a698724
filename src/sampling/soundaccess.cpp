/*
 * Answers questions about a sample entry, its sound and its module by forwarding to their getters
 * and replacing a null entry, sound or map with neutral values. Whatever depends on audio data
 * goes through one null-tolerant fetch of the entry's current frames, from which length, rate and
 * analysis are taken. Loop windows and aligned positions are also clamped to the sound's length
 * before they are returned. Nothing is cached here, so each call asks the entry again.
 */
#include "sampling/soundaccess.h"

#include "sampling/samplevoice.h"

#include "model/modules/mem.h"
#include "model/modules/smodul.h"
#include "sound/audiofilemap.h"

#include <algorithm>

namespace qv::sampling {

namespace {

// A null entry and an entry without frames both give null, so callers need only one test.
const TSoundFrames* LiveFramesOf(const IAudioFileMapEntry* entry) { return entry ? entry->GetFrames() : nullptr; }

} // namespace

TSoundFacts FactsOf(const IAudioFileMapEntry* entry)
{
    const TSoundFrames* frames = LiveFramesOf(entry);
    if (!frames)
        return {};
    return {frames->length, float(frames->rate * 0.001)};
}

int32_t IsBackward(const IAudioFileMapEntry* entry) { return entry ? entry->GetLoopBackward() : 0; }

float RateFactorOf(const IAudioFileMapEntry* entry) { return entry ? entry->GetPitchFactor() : 0.0f; }

TLoopSettings LoopSettingsOf(const IAudioFileMapEntry* entry)
{
    // The defaults are not all zero: without an entry, inRelease is 1.
    if (!entry)
        return {};
    return {entry->GetLoopOn(), entry->GetLoopAlternate(), entry->GetLoopInRelease()};
}

TLoopWindow SoundLoopOf(const IAudioFileMapEntry* entry)
{
    const TSoundFrames* frames = LiveFramesOf(entry);
    const IAudioFileBuf* sound = entry ? entry->GetSound() : nullptr;
    if (!frames || !sound)
        return {};
    return LoopInside(sound->GetLoopStart(), sound->GetLoopLength(), frames->length);
}

TLoopWindow LoopInside(int64_t start, int64_t length, int32_t soundLength)
{
    // The length is limited first because the last possible start depends on it. With start 900,
    // length 300 and a sound of 1000 frames, lastStart is 700 and the window becomes 700 to 1000;
    // with length 0 the start may go up to 999. Both results lie within 0 and soundLength, so the
    // narrowing to 32 bits loses nothing.
    const int64_t loopLength = std::clamp(length, int64_t(0), int64_t(std::max(soundLength, 0)));
    // An empty loop holds its start, which must lie on a frame of the sound.
    const int64_t lastStart = std::max(soundLength - std::max(loopLength, int64_t(1)), int64_t(0));
    const int64_t loopStart = std::clamp(start, int64_t(0), lastStart);
    return {int32_t(loopStart), int32_t(loopLength)};
}

float LengthMsOf(const IAudioFileMapEntry* entry)
{
    const TSoundFrames* frames = LiveFramesOf(entry);
    if (!frames || frames->rate <= 0)
        return 0.0f;
    // The product is formed in double, since length * 1000 would overflow 32 bits beyond about 2.1
    // million frames. 22050 frames at 44100 Hz give 500 ms.
    return float(double(frames->length) * 1000.0 / frames->rate);
}

TEntryVoicing VoicingOf(const IAudioFileMapEntry* entry)
{
    if (!entry)
        return {};
    const TSoundFrames* frames = LiveFramesOf(entry);
    // Values fill the struct by position, so their order must match its fields. An entry without
    // frames keeps its pan, key and detune and gets only a rate of 0.
    return {entry->GetPan(), entry->GetRootKey(), entry->GetDetune(), frames ? frames->rate : 0};
}

int32_t GainDbOf(const IAudioFileMapEntry* entry) { return entry ? entry->GetGain() : 0; }

int32_t IsInformed(const IAudioFileMapEntry* entry) { return entry ? entry->GetUseAnalysis() : 0; }

namespace {

const IAudioAnalysis* AnalysisOf(const IAudioFileMapEntry* entry)
{
    const TSoundFrames* frames = LiveFramesOf(entry);
    return frames ? frames->analysis : nullptr;
}

} // namespace

int32_t SnapToMark(const IAudioFileMapEntry* entry, int32_t frame)
{
    // The analysis moves the by-value parameter in place, so the caller's own variable stays as it
    // was.
    if (const IAudioAnalysis* analysis = AnalysisOf(entry))
        analysis->FindBlock(frame);
    return frame;
}

void SnapSpan(const IAudioFileMapEntry* entry, int32_t& start, float& length)
{
    if (const IAudioAnalysis* analysis = AnalysisOf(entry))
        analysis->SnapSpan(start, length);
}

int32_t AlignToMarks(const IAudioFileMapEntry* entry, int32_t previous, int32_t frame)
{
    const TSoundFrames* frames = LiveFramesOf(entry);
    const IAudioAnalysis* analysis = frames ? frames->analysis : nullptr;
    const int block = analysis ? analysis->GetBlockSize() : 0;
    const int marks = analysis ? analysis->GetEntryCount() : 0;
    // Guards the division by block and the clamp below, which needs at least one mark.
    if (block <= 0 || marks <= 0)
        return frame;
    const int32_t* mark = analysis->GetMarks();
    auto markOf = [&](int32_t f) { return int64_t(mark[std::clamp(f / block, 0, marks - 1)]); };
    // With blocks of 100 frames, previous 250 (mark 230) and frame 570 (mark 540), the offset of
    // 20 carries over and gives 560. Frames outside the marked blocks use the first or last mark,
    // and 64 bits keep the sum from overflowing before it is clamped.
    const int64_t aligned = int64_t(previous) - markOf(previous) + markOf(frame);
    return int32_t(std::clamp(aligned, int64_t(0), int64_t(std::max(frames->length - 1, 0))));
}

int32_t SixteenthsOf(const IAudioFileMapEntry* entry) { return entry ? std::max(entry->GetLoopSixteenths(), 1) : 1; }

const IAudioFileMapEntry* FindEntry(IAudioFileMap* map, float key, int32_t velocity)
{
    return map ? map->Lookup(float(trunc_i32(key)), velocity) : nullptr;
}

IAudioFileMap* MapOf(const TSModul& module) { return module.GetSampleMap(); }

bool HoldsStereo(const IAudioFileMap* map) { return !map || map->IsStereo(); }

int32_t IsOscillatorMode(const TSModul& module) { return module.IsOscillatorMode() ? 1 : 0; }

void NoteCurrentSample(TSModul* module, const IAudioFileMapEntry* entry)
{
    if (module)
        module->SetCurrentSample(entry);
}

} // namespace qv::sampling
