// A sample of a sampler disc as the import uses it: its header record, the
// name of the sound file it becomes (the sample's name, type "wav"), and the
// samples read from the disc. A stereo pair (TAkaiStereoSample) is two
// samples whose names end in "-L" and "-R"; it becomes one two-channel file
// named by their first 10 characters.
//
// Converting fills the shared sound of that name once (LoadData, on behalf
// of the map entry being made), writes it once (SaveToFile) and hands it back
// (ReleaseBuffer); a sample that several zones or programs of a bank play is
// read and written once. UI thread.
#pragma once

#include "base/filename.h"
#include "sound/akaireader.h"
#include "sound/audiobuf.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace qv {

class IAudioFileBuf;
class IAudioFileMapEntry;

// "Cannot write $1 !" for a file whose name and every numbered name beside
// it are taken.
inline constexpr int kMsgNamesTaken = 20096;

// The sound files the conversion records of a folder list, each with the
// fingerprint its record holds for it (AkaiFileFingerprint): their names
// belong to those conversions also while the files are gone, so that a map
// whose sound the user deleted never plays another sound under its name.
class TAkaiRecordedSounds {
public:
    void Add(const std::string& path, const std::string& fingerprint) { mSounds.emplace(path, fingerprint); }
    bool Lists(const std::string& path) const { return mSounds.count(path) != 0; }
    // Whether the records list the path, each with this fingerprint.
    bool ListsOnlyAs(const std::string& path, const std::string& fingerprint) const;

private:
    std::multimap<std::string, std::string> mSounds;
};

class TAkaiSample : public virtual TBase {
public:
    TAkaiSample();
    ~TAkaiSample() override;
    TAkaiSample(const TAkaiSample&) = delete;
    TAkaiSample& operator=(const TAkaiSample&) = delete;

    // Keeps the record and names the sound file; 0.
    int Init(const AkaiSampleInfo& info);

    const AkaiSampleInfo& GetInfo() const { return mInfo[0]; }
    IFileName& GetAudioFileName() const { return *mAudioFileName; }
    int GetChannels() const { return mChannels; }
    const TStr& GetName() const { return mName; }

    // The sound's samples read from the disc: floats, one array per channel,
    // at the sample's rate; null when no half can be read.
    virtual IAudioBuf* ReadSamples() const;
    // Half 0 (1: a stereo pair's right) as the disc holds it, read once and
    // kept until ForgetWords, so that a conversion that fingerprints the
    // sample and then writes it reads the disc once; the reader's code.
    int Words(int half, const std::vector<int16_t>*& words) const;
    void ForgetWords();

    // Points the sound's file name into the folder: at the file this sample
    // wrote there while it still holds what was written, else at the
    // sample's own name, to be read and written anew (a sample converted
    // into two folders has a file in each).
    void PlaceIn(const TStr& folder);
    // Takes the shared sound of the file name for the entry and fills it from
    // the disc with the sample's loop; 0, or 1 when the sound cannot be made
    // or the sample read. Nothing happens once the sample was loaded or saved.
    int LoadData(IAudioFileMapEntry* entry);
    // Writes the sound to the file, once per sample; raises the save's own
    // failure, and then a later call tries again. A file of that name that
    // holds another sound is kept, and so is a name the folder's records list
    // for a sound that is gone: the sound goes to "NAME 2" (or the next free
    // name; or an earlier one that holds its very bytes, or that the records
    // list for those bytes alone) and the target is renamed so; with the
    // first 1000 names taken the save fails. Answers whether the save made a
    // file that was not there before.
    bool SaveToFile(IFileName& target, const TAkaiRecordedSounds& recorded);
    // Gives the sound back when this entry took it; an unsaved sound is
    // loaded anew by the next LoadData.
    void ReleaseBuffer(IAudioFileMapEntry* entry);

protected:
    void SetRecords(const AkaiSampleInfo& first, const AkaiSampleInfo* second, TStr name, int channels);
    // One half's words as a 16-bit mono buffer; null when they cannot be read.
    IAudioBuf* ReadHalf(int half) const;
    // The frames of a sound of the channels and length, cleared.
    IAudioBuf* NewSamples(int channels, int length) const;

    AkaiSampleInfo mInfo[2];

private:
    struct THalfWords {
        bool read = false;
        int result = kAkaiOk;
        std::vector<int16_t> words;
    };
    void SetLoop(IAudioFileBuf& sound) const;
    bool SaveUnderOwnName(IFileName& target, const TAkaiRecordedSounds& recorded);

    TStr mName;
    int mChannels = 1;
    EPtr<IFileName> mAudioFileName;
    // Whether the sound is written where the file name points.
    bool mSaved = false;
    // Where it was written last.
    std::string mSavedFolder;
    TStr mSavedName;
    std::string mSavedFingerprint;
    bool mLoaded = false;
    // The sound while the entry that took it holds it.
    IAudioFileBuf* mSound = nullptr;
    IAudioFileMapEntry* mEntry = nullptr;
    mutable std::array<THalfWords, 2> mWords;
};

class TAkaiStereoSample : public TAkaiSample {
public:
    // The half asked for first, then its partner; 1 when either name marks
    // no side.
    int Init(const AkaiSampleInfo& first, const AkaiSampleInfo& second);
    const AkaiSampleInfo& GetPartnerInfo() const { return mInfo[1]; }

    // Channel c holds half c; the shorter half ends in silence, a half that
    // cannot be read is silent.
    IAudioBuf* ReadSamples() const override;
};

// What tells one file's bytes from another's: its size and a hash of its
// bytes, "" for anything but a regular file that can be read (a link, a pipe,
// a device). Given the fingerprint of another file, a file of a different
// size answers "" without being read. One rule for every file a conversion
// calls its own: a sound, a map.
std::string AkaiFileFingerprint(const std::string& path, const std::string& like = {});
// The fingerprint a file of these bytes has.
std::string AkaiBytesFingerprint(const std::string& bytes);

// Whether anything at all, a dangling link included, lies under the path.
bool AkaiNameTaken(const std::string& path);

// The rate a sample plays at: its header's, or its nominal rate when the
// header gives none.
int AkaiPlaybackRate(const AkaiSampleInfo& info);

} // namespace qv
