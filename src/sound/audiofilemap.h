// Sample maps: the sounds one sample-playing module plays, each with its zone
// on the keyboard and its playback settings.
//
// A map holds at most 128 entries, kept sorted by their left split. From them
// it derives a lookup of 128 keys: a key sounds the entry with the highest
// split not above it, keys below the lowest split sound the lowest entry, and
// of two entries with the same split the later one wins. Every velocity of a
// key finds the same entry, so the table has one cell per key. Splits are
// clamped to 0 .. 127 wherever they come from, so the table is never written
// outside.
//
// Threads. Maps and entries change on the UI thread only. The sample modules
// read on the audio thread: Lookup, the entry getters marked so, and the
// entry's sound frames (audiofilebuf.h). A change of the entries builds a new
// lookup aside and swaps it in at an audio block boundary; an entry that
// leaves the map is deleted (releasing its sound) only after its owner has
// rebound its voices and the audio thread has passed another block boundary,
// so no kernel meets a freed entry or sound. Every change ends with
// MarkChanged, which rebinds the owner's voices.
#pragma once

#include "base/list.h"
#include "base/progress.h"
#include "sound/audiofilebuf.h"

#include <array>
#include <atomic>
#include <memory>

namespace qv {

class TSModul;
class IAudioFileMap;

constexpr int kMaxMapEntries = 128;
constexpr int kMsgMapFull = 20176;

class IAudioFileMapEntry : public virtual IProgressWorker {
public:
    virtual IAudioFileMap* GetMap() const = 0;
    // Takes the shared sound of the file (loading it when new); a load failure
    // passes on with the entry unchanged, its sound registered.
    virtual void SetSound(IFileName& name) = 0;
    // Makes the sound (already registered with this entry) the entry's own,
    // releasing the previous one.
    virtual void AttachSound(IAudioFileBuf* sound) = 0;
    // Audio thread allowed.
    virtual IAudioFileBuf* GetSound() const = 0;
    // The sound's published frames; null without a sound. Audio thread allowed.
    virtual const TSoundFrames* GetFrames() const = 0;
    virtual void Changed() = 0;
    virtual int GetLeftSplit() const = 0;
    // Clamped to 0 .. 127; notifies nobody.
    virtual void SetLeftSplit(int key) = 0;
    // Drags the zone to the key (IAudioFileMap::MoveEntryToKey), then Changed.
    virtual void MoveToKey(int key) = 0;
    // The getters below are audio thread allowed: single 32-bit words.
    virtual int GetRootKey() const = 0;
    virtual void SetRootKey(int key) = 0;
    virtual int GetTune() const = 0;
    virtual void SetTune(int semitones) = 0;
    virtual int GetDetune() const = 0;
    virtual void SetDetune(int cents) = 0;
    // In dB, held to -48 .. 18 whether set or read from a file.
    virtual int GetGain() const = 0;
    virtual void SetGain(int gain) = 0;
    virtual float GetPan() const = 0;
    virtual void SetPan(float pan) = 0;
    virtual int GetStart() const = 0;
    virtual void SetStart(int frame) = 0;
    virtual int GetEnd() const = 0;
    virtual void SetEnd(int frame) = 0;
    virtual int GetLoopBackward() const = 0;
    virtual void SetLoopBackward(int on) = 0;
    virtual int GetLoopOn() const = 0;
    virtual void SetLoopOn(int on) = 0;
    virtual int GetLoopInRelease() const = 0;
    virtual void SetLoopInRelease(int on) = 0;
    virtual int GetLoopAlternate() const = 0;
    virtual void SetLoopAlternate(int on) = 0;
    virtual int GetLoopStart() const = 0;
    virtual void SetLoopStart(int frame) = 0;
    // The frame after the loop.
    virtual int GetLoopEnd() const = 0;
    virtual void SetLoopEnd(int frame) = 0;
    virtual int GetUseAnalysis() const = 0;
    virtual void SetUseAnalysis(int on) = 0;
    virtual int GetTempo() const = 0;
    virtual void SetTempo(int bpm) = 0;
    // Frames of the sound per engine sample and hertz: a voice at f Hz moves
    // f x pitch factor frames per sample.
    virtual float GetPitchFactor() const = 0;
    // Sixteenths the sound lasts at the entry's tempo (beat loops).
    virtual int GetLoopSixteenths() const = 0;
    // Computes the pitch factor again (after a change of the engine rate).
    virtual void UpdatePitch() = 0;
    virtual void ReadFromStream(TInOut& stream, int version) = 0;
    virtual void WriteToStream(TInOut& stream, int withData) = 0;
};

class IAudioFileMap : public virtual IProgressWorker {
public:
    // "empty", the map file, the one sound's file or "untitled Map".
    virtual IFileName* GetDisplayName() = 0;
    virtual int GetAnalyseOnLoad() const = 0;
    // Drags the entry's zone to the key: onto another zone swaps the two,
    // dragging on lets the other return to its own split.
    virtual void MoveEntryToKey(IAudioFileMapEntry* entry, int key) = 0;
    virtual void SetSavePromptShown(int shown) = 0;
    virtual int IsSavePromptShown() const = 0;
    virtual int IsSdiiNoticeShown() const = 0;
    virtual void SetSdiiNoticeShown(int shown) = 0;
    virtual void ResetNotices() = 0;
    virtual TSModul* GetOwner() const = 0;
    // Stable sort by left split, then a new lookup.
    virtual void Sort() = 0;
    // Appends without sorting, rebuilding or checking the count.
    virtual void AddEntry(IAudioFileMapEntry* entry) = 0;
    virtual void ReloadSounds() = 0;
    virtual int HasEntries() const = 0;
    // 0 with no stereo set, else whether some sound has two channels.
    virtual int IsStereo() const = 0;
    // A map file replaces the entries; a sound file is added.
    virtual void Load(IFileName& name) = 0;
    // Writes the map file and takes its name; the file replaces the one of
    // that name only once whole (base/file.h), and a save that fails keeps
    // the old file and the map's name.
    virtual void Save(IFileName& name, int withData) = 0;
    virtual int GetOption1() const = 0;
    virtual void SetOption1(int value) = 0;
    virtual int GetNoStereo() const = 0;
    virtual void SetNoStereo(int on) = 0;
    virtual int GetEntryCount() const = 0;
    virtual int IndexOf(const IAudioFileMapEntry* entry) const = 0;
    virtual IAudioFileMapEntry* EntryAt(int position) const = 0;
    // The entry of the key (truncated, made non-negative, limited to 127)
    // and velocity (the same), which becomes the current entry; null when
    // the map is empty. Audio thread allowed.
    virtual IAudioFileMapEntry* Lookup(float key, int velocity) = 0;
    // Audio thread allowed.
    virtual IAudioFileMapEntry* GetCurrentEntry() const = 0;
    // Adds a sound file as a new entry at its root key; a sound that fails
    // to load stays as an entry after message 20080. 20176 for a 129th entry.
    virtual void AddSample(IFileName& name) = 0;
    virtual void RemoveEntry(IAudioFileMapEntry* entry) = 0;
    virtual void RemoveAll() = 0;
    virtual void UpdateEntries() = 0;
    virtual void ReadFromStream(TInOut& stream) = 0;
    virtual void WriteToStream(TInOut& stream, int withData) = 0;
    // The single-sample record of older module records.
    virtual void ReadLegacySample(TInOut& stream) = 0;
    // Rebinds the owner's voices and sets the changed flag.
    virtual void MarkChanged() = 0;
    virtual int IsChanged() const = 0;
    virtual void ClearChanged() = 0;
    // The file name last loaded or saved (its name is empty when none).
    virtual IFileName* GetMapFileName() = 0;
};

// A map for the owner (none for the Akai import and table modules); null
// when it cannot be made.
IAudioFileMap* NewAudioFileMap(TSModul* owner, int analyseOnLoad);
// An entry with the defaults, not yet in the map; null when it cannot be made.
IAudioFileMapEntry* NewAudioFileMapEntry(IAudioFileMap* map);

// The engine rate of the owner's ensemble (maps, delay and record buffers);
// 44100 without one.
float EngineRateOf(const TSModul* owner);

} // namespace qv
