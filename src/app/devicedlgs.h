// The settings dialogs of the audio and MIDI drivers: the sound card's ports
// and delays, the MIDI ports with their channel and filter switches, and the
// low-latency driver's settings, external clock rate and channel routes.
// Each is modal and changes the driver as the user goes (the MIDI switches
// on OK). UI thread.
#pragma once

namespace qv {

class IASIO;
class IMidiInOut;
class IMultiMedia;
class TASIO;

// Installs the dialogs that the drivers open.
void InstallDeviceDialogs();

void RunSoundcardDialog(IMultiMedia& driver, bool focusOutput);
void RunASIOSettingsDialog(IASIO& driver);
void RunASIORoutingDialog(TASIO& driver);
// The rate entered, 0 when the text starts with no number.
float AskASIOClockRate(IASIO& driver);

// The MIDI device object has a settings dialog when it drives the machine's
// MIDI ports.
bool HasMidiSettingsDialog(IMidiInOut* device);
void RunMidiSettingsDialog(IMidiInOut* device);

} // namespace qv
