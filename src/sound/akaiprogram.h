// TAkaiProgram, a program of a sampler disc, and its key groups
// (TAkaiKeyGroup): a key range with up to four zones, each naming the
// sample it plays. A key group resolves its zones' samples through the bank:
// a left half whose partner another zone names becomes one stereo sample for
// both zones; every other zone plays its mono sample.
//
// A program converts into a sample map: one entry per zone (one per stereo
// pair) that plays the zone's sample, written as a WAV file into the folder,
// from the key group's low key on, tuned by the zone, the key group and the
// sample's rate; the map is saved as a map file named after the program.
// BuildMap raises when a sound cannot be written. A key group or a sample
// that cannot be read is left out of the map and named in LeftOut(), with
// why in the program's own words (the reader's failure lines go to its
// console only).
//
// Beside the map file lies a source record ("<map file>.source"): which
// program of which disc the map holds, the fingerprints (size and hash of
// the bytes) of the map file and of every sound file it plays, and what it
// left out. A map file is taken again instead of converting only when its
// record names this program of this disc, nothing left out, and the map and
// every sound still hold the bytes converted; a record of this program whose
// map went, or whose sounds changed or went, is converted anew under its own
// name. A map the user changed since (its record is this program's, its
// bytes are not), a map name of another disc or program, or one whose record
// is missing, edited, or not a regular file of a record's size (a link, a
// pipe), keeps its files, and the program converts into the first free
// "<name> 2", "<name> 3"...; a changed map, and one kept for want of a
// record, is named in PassedOver(), so that the user is told, once, why the
// conversion wrote beside it. The sound names the folder's records list stay
// those conversions' while the files are gone (TAkaiRecordedSounds).
//
// The record is written before the map, naming the map about to be written
// and the earlier conversion's map it replaces, so that a conversion ended
// between the two leaves nothing the next one takes for the user's; a
// conversion that fails leaves the old map and record, or none where there
// were none, and removes the sounds it wrote. The disc is known by what it
// holds: the volume's name and size, the program's position, its key groups
// and the samples they play, headers and words; the words read for this are
// kept for the conversion that follows, so the disc is read once, and dropped
// after.
// UI thread.
#pragma once

#include "base/progress.h"
#include "base/filename.h"
#include "sound/akaireader.h"
#include "sound/akaisample.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class IAudioFileMap;
class IAudioFileMapEntry;
class TAkaiBank;
class TAkaiProgram;
class TSModul;
class TSampleFilter;

// The sound files of one conversion into a folder: the names the folder's
// records hold, and the files the conversion made, which go again when it
// fails.
struct TAkaiSoundFiles {
    TAkaiRecordedSounds recorded;
    std::vector<std::string> created;
};

class TAkaiKeyGroup : public TProgressWorker {
public:
    TAkaiKeyGroup(TAkaiProgram& program, const AkaiKeyGroupInfo& info) : mProgram(program), mInfo(info) {}

    // Resolves the zones' samples: 0, or 2 when a zone's sample is missing.
    int Init();
    const AkaiKeyGroupInfo& GetInfo() const { return mInfo; }
    // The zone's mono (stereo) sample; null outside zones 0..3 or when it has
    // none.
    TAkaiSample* GetSample(int zone) const;
    TAkaiStereoSample* GetStereoSample(int zone) const;
    // The zone's sample Init could not find; empty when none was missing.
    const std::string& MissingSample() const { return mMissingSample; }

    // Adds an entry for every zone the filter passes whose sample can be
    // read and written into the folder; a sample that cannot be read is
    // named in leftOut. Raises the failure of a sound that cannot be written.
    void AddToMap(IAudioFileMap& map, const TStr& folder, const TSampleFilter& filter, std::vector<TStr>& leftOut,
                  TAkaiSoundFiles& sounds);

private:
    // The sample zone i plays in a map: a stereo pair once, from its left
    // zone; null for none.
    TAkaiSample* MapSample(int zone) const;
    // Sets the entry from the zone; raises when the sound file cannot be taken.
    void SetEntryParameters(IAudioFileMapEntry& entry, IFileName& file, const AkaiSampleInfo& sample,
                            const AkaiZoneInfo& zone) const;

    TAkaiProgram& mProgram;
    AkaiKeyGroupInfo mInfo;
    std::array<TAkaiSample*, kAkaiZones> mSamples {};
    std::array<TAkaiStereoSample*, kAkaiZones> mStereoSamples {};
    std::string mMissingSample;
};

class TAkaiProgram : public TProgressWorker {
public:
    TAkaiProgram(TAkaiBank& bank, const AkaiProgramInfo& info);
    ~TAkaiProgram() override;

    // Finds the program's index in its bank; an entry point's code.
    int Init();
    TAkaiBank& GetBank() const { return mBank; }
    const AkaiProgramInfo& GetInfo() const { return mInfo; }
    int GetIndex() const { return mIndex; }
    int GetKeyGroupCount() const { return int(mKeyGroups.size()); }
    // Null outside the key groups, or when the key group cannot be read or
    // misses a sample.
    TAkaiKeyGroup* GetKeyGroup(int index);

    // A map (for the owner, may be null) of every key group's zones, their
    // sounds written into the folder; null when no map can be made.
    IAudioFileMap* BuildMap(const TStr& folder, const TSampleFilter& filter, TSModul* owner, TAkaiSoundFiles& sounds);
    // Writes the map file "<name>.map" into the folder unless a whole one of
    // this program is there (see above): 0 with the file's path in `folder`,
    // or 1 with "Could not create map file", the map's path and why in it
    // (no space, an error of the disk, every name taken). The map and its
    // sounds are saved whole or not at all (a sound the disk does not take
    // fails the conversion), so a map file is there only once everything it
    // names is.
    int ConvertToMap(const TStr& name, TStr& folder, const TSampleFilter& filter);
    // The parts the last BuildMap left out, each "key group 3: <why>" or
    // "sample NAME: <why>", once each; empty when the map is whole.
    const std::vector<TStr>& LeftOut() const { return mLeftOut; }
    // The maps the last conversion kept because the user changed them or no
    // record tells whose they are, each "<map>: kept; converted into <new
    // map>"; empty when it wrote under its own name or took its earlier map.
    const std::vector<TStr>& PassedOver() const { return mPassedOver; }

private:
    // The source record's first lines: which program of which disc this is.
    // Keeps the sample words it reads until ForgetSampleWords.
    std::string SourceText();
    int LoadKeyGroup(std::unique_ptr<TAkaiKeyGroup>& group, int index);
    void SaveMapAndRecord(IFileName& file, const std::string& source, IAudioFileMap& map);
    void ForgetSampleWords();

    TAkaiBank& mBank;
    AkaiProgramInfo mInfo;
    int mIndex = -1;
    std::vector<std::unique_ptr<TAkaiKeyGroup>> mKeyGroups;
    // Why each key group that could not be loaded was not, in the program's words.
    std::vector<std::string> mKeyGroupFailures;
    std::vector<TStr> mLeftOut;
    std::vector<TStr> mPassedOver;
};

} // namespace qv
