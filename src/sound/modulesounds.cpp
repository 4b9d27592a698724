/*
 * Carries out the model's sound requests on the objects hanging from each TSModul: a sample map, a
 * delay buffer or a record buffer. The layer keeps no state of its own, so one instance serves all
 * modules. Map reading and loading go through Map, which first creates what is missing, while tape
 * loading and saving go through Tape, which raises when the module has no tape. Queries look
 * without creating and answer null or false instead. Two further calls move plain float frames
 * between memory and sound files, independent of a module.
 */
#include "sound/modulesounds.h"

#include "base/filename.h"
#include "base/message.h"
#include "model/modules/soundlayer.h"
#include "model/modules/mem.h"
#include "model/modules/smodul.h"
#include "model/modules/units.h"
#include "sound/audiofile.h"
#include "sound/audiofilemap.h"
#include "sound/delaybuffer.h"
#include "sound/recordbuffer.h"
#include "sound/soundresolve.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace qv {

namespace {

// Sample maps of kind 1 analyse every sound they take.
bool IsAnalysingMapType(const TSModul& m) { return m.IsAnyOf({types::kResynth, types::kPitchFormer, types::kBeatLoop}); }
bool IsMapType(const TSModul& m) { return m.IsInGroup(types::kSampleMapTypes); }
bool IsDelayType(const TSModul& m) { return m.IsInGroup(types::kDelayLineTypes); }

constexpr float kDefaultDelayMs = 1000.0f;
constexpr int kTableBlockFrames = 1024;
constexpr int kNewTapeMs = 20000;

class TSoundLayer : public ISoundLayer {
public:
    // Each object is made only where it is missing, so repeated calls keep existing ones with
    // their contents. Map relies on this, calling it before every access.
    void CreateSoundObjects(TSModul& m) override
    {
        if (IsMapType(m) && !m.GetSampleMap()) {
            IAudioFileMap* map = NewAudioFileMap(&m, IsAnalysingMapType(m) ? 1 : 0);
            // The module owns the map through this pointer; SetSampleMap then makes it the one
            // GetSampleMap answers, which is what the rest of the layer asks for.
            m.mpOwnedSampleMap.Reset(map);
            m.SetSampleMap(map);
        }
        if (IsDelayType(m) && !m.mpDelayBuffer) {
            // The range is tested before the cast because converting an out-of-range float to int
            // is undefined. 250.7 gives 250, while -1, 1e7 and NaN, which fails both comparisons,
            // give 0.
            const float ms = m.mpMem ? m.mpMem->mMax : kDefaultDelayMs;
            m.mpDelayBuffer.Reset(NewDelayBuffer(&m, 1, ms >= 0.0f && ms < 1e7f ? int(ms) : 0));
        }
        if (m.IsTapedeck() && !m.mpRecordBuffer)
            m.mpRecordBuffer.Reset(NewRecordBuffer(&m, m.IsType(types::kTapedeck1) ? 1 : 2, kNewTapeMs));
    }
    void ReadModuleMap(TSModul& m, TInOut& stream) override { Map(m).ReadFromStream(stream); }
    void ReadLegacySample(TSModul& m, TInOut& stream) override { Map(m).ReadLegacySample(stream); }
    void WriteModuleMap(TSModul& m, TInOut& stream) override
    {
        // Without a live map, the records held in the module itself are written instead, so saving
        // does not need the map to have been created.
        if (IAudioFileMap* map = m.GetSampleMap())
            map->WriteToStream(stream, m.IsBackupSound() ? 1 : 0);
        else
            m.mSounds.map.Write(stream);
    }
    void BeginFileWrite() override { ResetWrittenSounds(); }
    void ResolveMissingSounds(int messages, IFileName& file) override
    {
        ResolveMissingSoundFiles(messages, file.GetFolder());
    }

    void LoadTape(TSModul& m, IFileName& name) override { Tape(m).LoadAudioBuffer(name); }
    int TapeLengthMs(const TSModul& m) override { return Tape(m).GetLengthMs(); }
    // A null name saves under the tape's own name, and does nothing if it has none. A given name
    // becomes the tape's name once the file is written. A streaming or empty tape writes nothing
    // either way.
    void SaveTape(TSModul& m, IFileName* name) override
    {
        if (name)
            Tape(m).SaveAudioBuffer(*name);
        else
            Tape(m).Save();
    }
    void LoadMap(TSModul& m, IFileName& name) override { Map(m).Load(name); }
    IFileName* SoundFileName(TSModul& m) override
    {
        if (IRecordBuffer* tape = TapeOf(m))
            return tape->HasFileName() ? tape->GetFileName() : nullptr;
        IAudioFileMap* map = m.GetSampleMap();
        return map ? map->GetDisplayName() : nullptr;
    }
    void ReloadAudio(TSModul& m) override
    {
        if (IRecordBuffer* tape = TapeOf(m))
            tape->Reload();
        else if (IAudioFileMap* map = m.GetSampleMap())
            map->ReloadSounds();
    }
    // A tape's file is looked up on disk at each call, so the answer can change between calls. For
    // a map, having entries is enough; their files are not checked here.
    bool CanReloadAudio(const TSModul& m) override
    {
        if (IRecordBuffer* tape = TapeOf(m))
            return !tape->IsStreaming() && tape->HasFileName() && tape->GetFileName()->Exists();
        const IAudioFileMap* map = m.GetSampleMap();
        return map && map->HasEntries();
    }
    // These are the conditions under which the tape's Save really writes a file.
    bool CanOverwriteTape(const TSModul& m) override
    {
        IRecordBuffer* tape = TapeOf(m);
        return tape && !tape->IsStreaming() && tape->HasFileName() && tape->HasContent();
    }

    // Mixes the channels to one by averaging: 0.5 and -0.1 become 0.2. Errors end here as false,
    // by which time frames may already be overwritten; rate is set last.
    bool ReadSoundFrames(IFileName& name, std::vector<float>& frames, float& rate) override
    {
        try {
            EPtr<IAudioFile> file(OpenAudioFile(name, kTableBlockFrames, 0));
            const int channels = file->GetChannels();
            EPtr<IAudioBuf> audio(NewAudioBuf(1, 0, 32, channels, file->GetRate(), file->GetFrameCount(), 0));
            if (!audio)
                RaiseError(kMsgMemoryLow);
            file->Load(*audio);
            frames.assign(size_t(audio->GetLength()), 0.0f);
            for (int i = 0; i < audio->GetLength(); ++i) {
                float sum = 0.0f;
                for (int c = 0; c < channels; ++c)
                    sum += audio->GetValue(i, c);
                frames[size_t(i)] = sum / float(channels);
            }
            rate = float(file->GetRate());
            return true;
        } catch (...) {
            ShowCaughtError();
            return false;
        }
    }
    bool WriteSoundFrames(IFileName& name, const float* frames, int count, float rate) override
    {
        try {
            // No file is written that its own reader refuses.
            if (!(rate >= TParamUnitsParams::kMinSamplesPerSec && rate <= TParamUnitsParams::kMaxSamplesPerSec))
                RaiseErrorWith(kMsgFormatUnsupported, name.GetPath());
            if (count <= 0)
                RaiseErrorWith(kMsgNoData, name.GetPath());
            EPtr<IAudioBuf> audio(NewAudioBuf(1, 0, 32, 1, int(rate), count, 0));
            if (!audio)
                RaiseError(kMsgMemoryLow);
            for (int i = 0; i < count; ++i)
                StoreSoundValue(*audio, i, frames[i], 0);
            // Floats, which both WAV and AIFF hold: every cell comes back as
            // it was, an event table's 0 .. 127 as well as an audio table's
            // finest steps.
            TAudioFileSpec spec;
            spec.isFloat = 1;
            spec.bits = 32;
            spec.channels = 1;
            spec.rate = int(rate);
            spec.frameCount = count;
            spec.loopEnd = std::max(count - 1, 0);
            // The file is created only after the checks and the filled buffer, so a call refused
            // earlier leaves a file of that name untouched.
            EPtr<IAudioFile> file(CreateAudioFile(name, spec, kCreateSave));
            file->Save(*audio, count);
            // Closing inside the try lets an error raised while finishing the file still answer
            // false.
            file->Close();
            return true;
        } catch (...) {
            ShowCaughtError();
            return false;
        }
    }
    // Fills in as much as is available. The result borrows the buffer's pointer, so it may be used
    // only while that buffer lives.
    TShownSound ShownSound(const TSModul& m) override
    {
        TShownSound shown;
        if (m.IsTapedeck()) {
            IRecordBuffer* tape = TapeOf(m);
            IAudioBuf* buffer = tape ? tape->GetAudioBuf() : nullptr;
            if (!buffer) {
                shown.name = MakeStr("No buffer!");
                return shown;
            }
            shown.name = tape->HasFileName() ? tape->GetFileName()->GetName(1) : TStr();
            shown.rate = float(buffer->GetRate());
            // While streaming, the buffer is just a short work block, not the recording, so only
            // name and rate are given.
            if (tape->HasContent() && !tape->IsStreaming())
                Show(shown, buffer);
            return shown;
        }
        IAudioFileMap* map = m.GetSampleMap();
        const IAudioFileMapEntry* entry = ShownEntry(m, map);
        IAudioFileBuf* sound = entry ? entry->GetSound() : nullptr;
        // A map file's name goes in front: map A with sound B shows "A - B", and the prefix stays
        // even when no sound is found.
        if (map && map->GetDisplayName() && map->GetDisplayName()->GetType() == kMapFileType)
            shown.name = map->GetDisplayName()->GetName(1) + MakeStr(" - ");
        if (!sound)
            return shown;
        if (IFileName* file = sound->GetFileName())
            shown.name = shown.name + file->GetName(1);
        if (IAudioBuf* buffer = sound->GetAudioBuf())
            Show(shown, buffer);
        return shown;
    }

private:
    static constexpr int kMapFileType = 7;

    // The entry a voice took last, else the one the map looked up last, else
    // (nothing played yet) its first: a map just loaded shows its sound.
    static const IAudioFileMapEntry* ShownEntry(const TSModul& m, const IAudioFileMap* map)
    {
        if (!map)
            return nullptr;
        if (const IAudioFileMapEntry* entry = m.GetCurrentSample())
            return entry;
        if (const IAudioFileMapEntry* entry = map->GetCurrentEntry())
            return entry;
        return map->GetEntryCount() > 0 ? map->EntryAt(0) : nullptr;
    }

    static void Show(TShownSound& shown, IAudioBuf* buffer)
    {
        // The lambda casts this untyped pointer back to IAudioBuf, so exactly that pointer type
        // must be stored here.
        shown.source = buffer;
        shown.frames = buffer->GetLength();
        shown.channels = buffer->GetChannels();
        shown.rate = float(buffer->GetRate());
        shown.sample = [](const void* source, int frame, int channel) {
            return static_cast<const IAudioBuf*>(source)->GetValue(frame, channel);
        };
    }
    static IRecordBuffer* TapeOf(const TSModul& m) { return Query<IRecordBuffer>(m.mpRecordBuffer.Get()); }
    // For calls that cannot work without a tape; those that can use TapeOf and test for null.
    static IRecordBuffer& Tape(const TSModul& m)
    {
        IRecordBuffer* tape = TapeOf(m);
        if (!tape)
            RaiseError(kMsgMemoryLow);
        return *tape;
    }
    // Only the sample map types get a map created, so another type without one raises here.
    IAudioFileMap& Map(TSModul& m)
    {
        CreateSoundObjects(m);
        IAudioFileMap* map = m.GetSampleMap();
        if (!map)
            RaiseError(kMsgMemoryLow);
        return *map;
    }
};

} // namespace

void InstallSoundLayer()
{
    // A function static lives until the process ends, so the installed pointer stays valid, and a
    // second call installs the same object.
    static TSoundLayer layer;
    SetSoundLayer(&layer);
}

IDelayBuffer* DelayBufferOf(const TSModul& module) { return Query<IDelayBuffer>(module.mpDelayBuffer.Get()); }

} // namespace qv
