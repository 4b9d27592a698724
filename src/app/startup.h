// What the program installs before its first ensemble exists: the engine's
// source routines, the editors' windows and views (and the main menu's
// Insert tree), the model's factories for the audio port (the driver the
// settings name: JACK or ALSA, else the driver without audio, each fallback
// told to the user), the MIDI devices and the MIDI file player; before all
// these the SIMD state and, on a machine with SSE, the SIMD kernel library
// from the folder the setting "DllDir" names, else beside the program; a
// library that is not there is asked for, and the user may locate it or go
// on with the program's own kernels. UI thread, once, after the settings are
// open.
#pragma once

#include <memory>

namespace qv {

class TKernelLibraryFile;

// The model's window side: the editors' windows and views (and the main menu's Insert tree), the
// panels' host, the property pages and the recorder's settings dialog. Part of the program's
// start-up; the plug-in's editor installs it around an engine that began without windows.
class TWindowSide {
public:
    TWindowSide();
    ~TWindowSide();
    TWindowSide(const TWindowSide&) = delete;
    TWindowSide& operator=(const TWindowSide&) = delete;
};

class TStartup {
public:
    TStartup();
    ~TStartup();
    TStartup(const TStartup&) = delete;
    TStartup& operator=(const TStartup&) = delete;

    bool HasKernelLibrary() const { return mpKernels != nullptr; }

private:
    // First: the SIMD state and the kernel library come before anything that builds an engine.
    std::unique_ptr<TKernelLibraryFile> mpKernels;
    TWindowSide mWindowSide;
};

// The system the current audio driver plays through: "JACK", "ALSA" or "no audio".
const char* CurrentDriverName();

} // namespace qv
