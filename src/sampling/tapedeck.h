// The entry points of Tapedeck 1 and 2 that the module model calls when the
// deck's tape changes, when the tape stops the deck, and when the tape's view
// asks where the deck is. UI thread.
#pragma once

namespace qv {
class TSModul;
}

namespace qv::sampling {

// Frames the deck moves to or from its tape at a time.
inline constexpr int kTapeBlockFrames = 96;

struct TapedeckState {
    // Binds the deck to the module's block and tape and stops it: memory
    // mode plays what the tape holds; a tape that streams gets the deck's
    // disk side (made once, kept with the module), which opens the tape's
    // file anew for playback. While processing runs the owner of the engine
    // writes the block at a block start (the engine rebinds a block that
    // plays on in place); else it is written here.
    static void Init(TSModul& module);
    // Binds the deck again after its tape switched between memory and disk:
    // the mode is read from the tape anew.
    static void Attach(TSModul& module);
    // Ends a recording (keeping what was recorded) and stops, on the thread
    // that owns the engine; on disk the file is finished and closed before it
    // returns, and opens again for playback.
    static void Stop(TSModul& module);
    // The frame being recorded (at the engine's rate), or -1 while not recording.
    static float GetPosition(const TSModul& module);
    // The tape position in engine-rate frames, whatever the deck does; -1
    // without state.
    static float GetPlayPosition(const TSModul& module);
    // What the tape holds, in ms at the engine's rate; -1 without state.
    static float GetLengthMs(const TSModul& module);
    // Makes the tape ask the deck around every change of its frames or file:
    // the owner of the engine holds the deck (it stops, and no block touches
    // the tape while the tape changes), and binds it again afterwards, when
    // it starts what Rec or Play asked meanwhile; the deck's stream closes
    // before a rename.
    static void InstallTapeHooks();
};

} // namespace qv::sampling
