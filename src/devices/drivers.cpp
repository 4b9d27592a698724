// The driver list and the choice of a driver from the settings.
#include "devices/drivers.h"

#include "base/message.h"
#include "base/notice.h"
#include "base/notified.h"
#include "base/settings.h"
#include "devices/asio.h"
#include "devices/asiohost.h"
#include "devices/multimedia.h"
#include "devices/noaudio.h"

#include <algorithm>
#include <iterator>

namespace qv {
namespace {

constexpr int kRestartQuestionId = 20048;

bool JackAnswers() { return EnumerateASIODrivers(*NewJackAsioHost()); }
IAudioInOut* MakeJack(IAudioHost* host) { return dynamic_cast<IAudioInOut*>(NewASIO(host)); }
IAudioInOut* MakeAlsa(IAudioHost* host) { return dynamic_cast<IAudioInOut*>(NewMultiMedia(host)); }
IAudioInOut* MakeNoAudio(IAudioHost* host) { return NewNoAudio(host); }

constexpr TAudioDriverRow kDrivers[] = {
    {.kind = kAudioASIO,
     .settingsName = "ASIO",
     .shownName = "JACK",
     .menuCommand = 1214,
     .answers = JackAnswers,
     .make = MakeJack,
     .maxChannels = TASIO::kChannels,
     .unavailableText = "No JACK server is running. The low-latency audio port is not available!",
     .waitingNotice = "No JACK server is running. Quorvel waits for one and plays when it starts."},
    {.kind = kAudioMultiMedia,
     .settingsName = "MultiMedia",
     .shownName = "ALSA",
     .menuCommand = 1212,
     .answers = MultiMediaOutputAvailable,
     .make = MakeAlsa,
     .maxChannels = 2,
     .unavailableText = "Error setting up the ALSA audio port!",
     .waitingNotice = nullptr},
    {.kind = kAudioNone,
     .settingsName = nullptr,
     .shownName = "no audio",
     .menuCommand = 1219,
     .answers = nullptr,
     .make = MakeNoAudio,
     .maxChannels = 2,
     .unavailableText = nullptr,
     .waitingNotice = nullptr},
};

TDriverDialogs gDriverDialogs[std::size(kDrivers)];

// kNoStoredKind for an empty or unknown name; kDeclined when the user would
// not open the port again after a session that ended while it played.
constexpr int kNoStoredKind = -1;
constexpr int kDeclined = -2;
// The stored name that asks for no audio.
constexpr const char* kNoAudioName = "None";
// Told of a stored name that no driver has.
constexpr const char* kUnknownStoredText = "Cannot open last used Audioport!";

const TAudioDriverRow* RowOfName(const TStr& name)
{
    for (const TAudioDriverRow& row : kDrivers)
        if (row.settingsName && name.Std() == row.settingsName)
            return &row;
    return nullptr;
}

const TDriverDialogs* DialogsOf(IAudioInOut* driver)
{
    if (!driver)
        return nullptr;
    const TAudioDriverRow* row = FindAudioDriver(driver->GetKind());
    return row ? &gDriverDialogs[row - kDrivers] : nullptr;
}

bool CurrentDriverIs(int kind)
{
    IAudioInOut* current = GetCurrentAudioInOut();
    return current && current->GetKind() == kind;
}

// The kind the settings ask for at start: a stored driver's, kAudioNone
// (stored "None"), kNoStoredKind or kDeclined.
int KindFromSettings(TStr& name)
{
    name = RegistryReadStrId(kSettingAudioPort, TStr());
    // While another run lives, its own mark says its audio runs.
    if (RegistryReadStrId(kSettingAudioRunning, TStr()).Std() == "Yes" && !AnotherRunSharesTheSettings()) {
        if (ShowMessageIdBox(kRestartQuestionId, kBoxYesNo) == kAnswerNo) {
            RegistryWriteStrId(kSettingMmeInPort, MakeStr("None"));
            RegistryWriteStrId(kSettingMmeOutPort, MakeStr("None"));
            return kDeclined;
        }
    } else {
        RegistryWriteStrId(kSettingAudioRunning, MakeStr("Yes"));
    }
    if (name.Std() == kNoAudioName)
        return kAudioNone;
    const TAudioDriverRow* row = RowOfName(name);
    return row ? row->kind : kNoStoredKind;
}

// The first driver in the list whose device answers (no audio at the end
// always does).
const TAudioDriverRow& FirstAvailable()
{
    for (const TAudioDriverRow& row : kDrivers)
        if (IsAudioPortKindAvailable(row.kind))
            return row;
    return *FindAudioDriver(kAudioNone);
}

// A new driver updates its rates with every change of the ensemble's rate
// factor.
IAudioInOut* FollowingTheRate(IAudioInOut* made, IAudioHost* host)
{
    auto* driver = dynamic_cast<TAudioInOut*>(made);
    if (driver)
        driver->Subscribe(host->RateFactor(), &TAudioInOut::CallUpdateSampleRate, TStr(), false);
    return driver;
}

IAudioInOut* NewDriver(const TAudioDriverRow& row, IAudioHost* host) { return FollowingTheRate(row.make(host), host); }

// The driver at start, said in one notice when it is not the one stored.
// A stored driver that waits for its device is made while none answers.
IAudioInOut* CreateStartDriver(IAudioHost* host)
{
    TStr stored;
    const int kind = KindFromSettings(stored);
    if (kind == kAudioNone)
        return CreateNoAudioDriver(kind, host);
    const TAudioDriverRow* row = FindAudioDriver(kind);
    if (row && row->waitingNotice) {
        if (!IsAudioPortKindAvailable(kind))
            ShowNotice(MakeStr(row->waitingNotice));
        return NewDriver(*row, host);
    }
    if (row && IsAudioPortKindAvailable(kind))
        return NewDriver(*row, host);
    const TAudioDriverRow& chosen = kind == kDeclined ? *FindAudioDriver(kAudioNone) : FirstAvailable();
    TStr notice;
    if (row)
        notice = MakeStr(row->unavailableText) + MakeStr(" ");
    else if (kind == kNoStoredKind && !stored.IsEmpty())
        notice = MakeStr(kUnknownStoredText) + MakeStr(" ");
    if (chosen.kind == kAudioNone)
        notice.Append(MakeStr(kind == kDeclined ? "Quorvel runs without audio."
                                                 : "No JACK server and no ALSA device answered: Quorvel runs without audio."));
    else if (!notice.IsEmpty())
        notice.Append(MakeStr("Quorvel plays through ") + MakeStr(chosen.shownName) + MakeStr("."));
    if (!notice.IsEmpty())
        ShowNotice(notice);
    return chosen.kind == kAudioNone ? CreateNoAudioDriver(chosen.kind, host) : NewDriver(chosen, host);
}

} // namespace

std::span<const TAudioDriverRow> AudioDrivers() { return kDrivers; }

const TAudioDriverRow* FindAudioDriver(int kind)
{
    for (const TAudioDriverRow& row : kDrivers)
        if (row.kind == kind)
            return &row;
    return nullptr;
}

const char* AudioKindName(int kind)
{
    const TAudioDriverRow* row = FindAudioDriver(kind);
    return row && row->settingsName ? row->settingsName : "";
}

bool IsAudioPortKindAvailable(int kind)
{
    const TAudioDriverRow* row = FindAudioDriver(kind);
    if (!row)
        return false;
    return !row->answers || CurrentDriverIs(kind) || row->answers();
}

// Only the drivers that would route more than those always there are asked.
int MaxAudioChannelCount()
{
    int most = 0;
    for (const TAudioDriverRow& row : kDrivers)
        if (!row.answers)
            most = std::max(most, row.maxChannels);
    for (const TAudioDriverRow& row : kDrivers)
        if (row.maxChannels > most && IsAudioPortKindAvailable(row.kind))
            most = row.maxChannels;
    return most;
}

// Kind 0, at start: the driver named in the settings (one that waits for
// its device even while none answers); without a usable stored one, the
// first in the list that answers, a device that is missing told once as a
// notice, never in a box. Another kind, the user's choice: that driver, or
// null after one message when it cannot be set up.
IAudioInOut* CreateAudioDriver(int kind, IAudioHost* host)
{
    if (kind == kAudioNone)
        return CreateStartDriver(host);
    const TAudioDriverRow* row = FindAudioDriver(kind);
    if (!row)
        return nullptr;
    if (!IsAudioPortKindAvailable(kind)) {
        ShowMessage(TMessage(MakeStr(row->unavailableText)), kBoxOk);
        return nullptr;
    }
    return NewDriver(*row, host);
}

IAudioInOut* CreateNoAudioDriver(int, IAudioHost* host)
{
    IAudioInOut* driver = NewDriver(*FindAudioDriver(kAudioNone), host);
    host->PortSampleRate().Set(44100.0f, nullptr);
    return driver;
}

// ---- the dialogs ----

void SetDriverDialogs(int kind, const TDriverDialogs& dialogs)
{
    if (const TAudioDriverRow* row = FindAudioDriver(kind))
        gDriverDialogs[row - kDrivers] = dialogs;
}

bool HasSettingsDialog(IAudioInOut* driver)
{
    const TDriverDialogs* dialogs = DialogsOf(driver);
    return dialogs && dialogs->settings;
}

void ShowSettingsDialog(IAudioInOut& driver, int flag)
{
    if (HasSettingsDialog(&driver))
        DialogsOf(&driver)->settings(driver, flag);
}

bool HasRoutingDialog(IAudioInOut* driver)
{
    const TDriverDialogs* dialogs = DialogsOf(driver);
    return dialogs && dialogs->routing;
}

void ShowRoutingDialog(IAudioInOut& driver)
{
    if (HasRoutingDialog(&driver))
        DialogsOf(&driver)->routing(driver);
}

} // namespace qv
