// The settings store: the one way the program reads and writes its
// persistent settings. The application opens it with its title ("Quorvel
// 3.0") at start-up before anything reads a setting, and closes it last at
// shut-down. Each subsystem reads its values with a default when it starts and
// writes them when they change.
//
// The values of one title live in one text file,
// $XDG_CONFIG_HOME (default ~/.config)/Orvant/<title>.conf, read once when the
// store opens and rewritten atomically on every change (settingsfile.h gives
// the format). Values are integers (4 bytes), texts (their length + 1 bytes)
// or binary. Reads answer their default when a value is missing. A write the
// file cannot take (a full disk, a read-only folder) is shown once, with the
// file and the reason, and not again until a write succeeds; the values stay
// in effect and the next write that succeeds, or the close, saves them all.
// Without a home folder the program runs on defaults and saves nothing. A damaged file gives the values of its sound
// lines (an unreadable one none) and one message, and is copied aside to
// "<file>.bak" before a written setting first replaces it.
//
// Opening, closing and writing happen on the UI thread; reads may come from
// any thread while the store is open.
#pragma once

#include "base/str.h"

#include <string>

namespace qv {

// String-table ids of the value names (RegistryReadStrId, RegistryWriteStrId,
// or TStr(id) for the others).
enum TSettingNameId : int {
    kSettingInstrDir = 20104,
    kSettingMacroDir = 20105,
    kSettingEnsWorkDir = 20106,
    kSettingInstrWorkDir = 20107,
    kSettingMacroWorkDir = 20108,
    kSettingAudioWorkDir = 20109,
    kSettingTmpDir = 20110,
    kSettingLastEnsPath = 20111,
    kSettingEditorPath = 20112,
    kSettingFile = 20115, // followed by an index: the recent files
    kSettingMidi = 20119, // followed by an index: the open MIDI inputs
    kSettingMidiOut = 20120, // followed by an index: the open MIDI outputs
    kSettingMidiThrough = 20121,
    kSettingMidiFilter = 20122,
    kSettingAudioPort = 20124,
    kSettingAudioRunning = 20125,
    kSettingMmeInPort = 20128,
    kSettingMmeOutPort = 20129,
    kSettingMmeInDelay = 20130,
    kSettingMmeOutDelay = 20131,
    kSettingMainWindowPlacement = 20134,
    kSettingBgStruct = 20152,
    kSettingCreateBackups = 20153,
    kSettingReloadLastEns = 20154,
    kSettingUndoEnabled = 20155,
    kSettingUndoMax = 20156,
    kSettingUndoNo = 20157,
    kSettingMaxUsage = 20158,
    kSettingMidiInputChannels = 20162,
    kSettingShowHints = 20177,
    kSettingDllDir = 20183,
};

// The message shown when the settings file cannot be read.
constexpr int kSettingsDamagedMessageId = 20190;

// The file that holds the settings of the program with this title; empty when
// there is no home folder or the title cannot be a file name.
TStr SettingsFilePath(const TStr& title);

// Opens the settings of the title, closing any store that is still open.
void RegistryOpen(const TStr& title);
void RegistryClose();
// The program holds the open settings for its whole run (a shared lock on
// "<settings file>.lock", let go by RegistryClose), so that another run can
// tell it lives: the marks a run leaves in the settings while it lives
// (audio running, its newest undo snapshot) are then that run's, not the
// traces of one that ended abnormally.
void HoldSettingsForThisRun();
bool AnotherRunSharesTheSettings();

// The value, or the default when it is missing or does not fit: any 4-byte
// value reads as an integer; any value of up to 256 bytes as text (so a text
// of up to 255 characters).
int RegistryReadInt(const TStr& name, int defaultValue);
TStr RegistryReadStr(const TStr& name, const TStr& defaultValue);
TStr RegistryReadStrId(int nameId, const TStr& defaultValue);
// A value's bytes, whatever its kind; false (bytes untouched) when missing.
bool RegistryReadBinary(const TStr& name, std::string& bytes);

void RegistryWriteInt(const TStr& name, int value);
void RegistryWriteStr(const TStr& name, const TStr& value);
void RegistryWriteStrId(int nameId, const TStr& value);
void RegistryWriteBinary(const TStr& name, const std::string& bytes);
void RegistryDelete(const TStr& name);

} // namespace qv
