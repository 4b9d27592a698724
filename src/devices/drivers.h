// The audio drivers the program offers, one row each, and the choice of one.
//
// Everything that names, offers, makes or configures an audio driver reads
// this list: the settings (the name stored under "AudioPort"), start-up
// (which driver a user has), the ensemble's port, the Audio Port menu, the
// status line and the Audio Settings and Audio Routing commands. A driver is
// its class and its row. Its dialogs draw, so the window side installs them
// into its row at start-up (SetDriverDialogs); a driver without them has no
// settings or routing dialog. UI thread throughout.
#pragma once

#include "devices/audioinout.h"

#include <span>

namespace qv {

struct TAudioDriverRow {
    int kind;                    // TAudioKind
    // The name the settings store (null: the driver's choice is not stored).
    const char* settingsName;
    // The name users know it by, in notices and the status line.
    const char* shownName;
    // Its item of the Audio Port menu.
    int menuCommand;
    // Whether a device or server answers now (null: always).
    bool (*answers)();
    // A new driver for the host, or null after a message.
    IAudioInOut* (*make)(IAudioHost* host);
    // The engine channels it routes at most.
    int maxChannels;
    // Told when it cannot be set up.
    const char* unavailableText;
    // Set when a driver stored in the settings is made at start even while
    // nothing answers, and attaches once its device appears: told so then.
    const char* waitingNotice;
};

// The rows in the order start-up tries them when the settings name none.
std::span<const TAudioDriverRow> AudioDrivers();
// Null for kinds without a driver class.
const TAudioDriverRow* FindAudioDriver(int kind);

// The dialogs of a driver, installed by the window side (each may be null).
struct TDriverDialogs {
    // `flag`: 1 when asked for from an Audio Out module.
    void (*settings)(IAudioInOut& driver, int flag) = nullptr;
    void (*routing)(IAudioInOut& driver) = nullptr;
};
void SetDriverDialogs(int kind, const TDriverDialogs& dialogs);
bool HasSettingsDialog(IAudioInOut* driver);
void ShowSettingsDialog(IAudioInOut& driver, int flag);
bool HasRoutingDialog(IAudioInOut* driver);
void ShowRoutingDialog(IAudioInOut& driver);

// The driver named in the settings (kind 0) or of the kind, falling back to
// the wave driver and then to no audio with the messages of each step; null
// for kinds without a driver class.
IAudioInOut* CreateAudioDriver(int kind, IAudioHost* host);
// The driver without audio, whatever the kind, listening to the host's rate.
IAudioInOut* CreateNoAudioDriver(int kind, IAudioHost* host);
bool IsAudioPortKindAvailable(int kind);
int MaxAudioChannelCount();
// The settings name of a kind ("" for kinds whose choice is not stored).
const char* AudioKindName(int kind);

} // namespace qv
