#pragma once
// The engine library's engine: one ensemble of the program's engine, run by a driver the host
// clocks (THostAudio). Made by the create entry and deleted by the destroy entry, on the host's
// user-interface thread (the thread of its windows while they exist); the library holds at most
// one, each plug-in instance loading a copy of the library of its own. The ensemble starts empty; its state, as the plug-in's chunk, is the
// ensemble file's bytes; the MIDI the ensemble sends goes to the host. Its windows (IEngineWindow)
// are made when the editor opens and go when it closes.
//
// No host call waits on the user or without a bound: what a call changes in the ensemble runs on
// the windows' thread while they exist (for at most kWindowsPatience, else the call is refused),
// and a message it raises is told in the windows' status line, never in a box. A state that cannot
// be read is refused, and the ensemble plays on as it was: one that fails before its modules (not
// an ensemble, of a newer version, cut short there) on the caller's thread at once, without the
// windows' thread and without stopping processing; one that fails further on where it is read,
// which reads it aside while the blocks run on, so that it costs no silence either. Processing
// stops only while a state that was read whole replaces the ensemble.
#include "plugin/editor/enginehost.h"
#include "plugin/editor/enginewindow.h"
#include "plugin/engine/hostaudio.h"
#include "model/ensemble/scheduler.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace qv {

class TEnsemble;
class TEnsemblePort;
class TKernelLibraryFile;

namespace plugin {

class TEngine {
public:
    // Throws when the ensemble cannot be made.
    TEngine();
    ~TEngine();
    TEngine(const TEngine&) = delete;
    TEngine& operator=(const TEngine&) = delete;

    // Audio thread.
    void ProcessAudio(const TProcessRecord& record) { mDriver->ProcessHostBlock(record); }
    void ProcessMidi(const TMidiBlock& block) { mDriver->TakeHostMidi(block); }
    // The ensemble's MIDI of the block just processed, or null; valid until ClearHostEvents.
    const TEventList* HostEvents() const { return mDriver->HostEvents(); }
    void ClearHostEvents() { mDriver->ClearHostEvents(); }
    // Any thread, several at once: controller number x 256 + value, on MIDI channel 1.
    void SetParameter(int value);

    // UI thread.
    // The ensemble as file bytes, valid until the next call; written on its windows' thread while
    // they exist.
    bool GetState(TStateRecord& state);
    // Opens the ensemble in the bytes, on its windows' thread while they exist; a refused file
    // leaves the open one playing as it was (refused on this thread when its head is).
    bool SetState(const TStateRecord& state);
    void SetSampleRate(int rate);
    void Suspend();
    // After a Suspend: the ensemble starts again as its state has it, voices off and every module's
    // signal state as new, so that the same events after a resume play the same samples whatever
    // played before.
    void Resume();
    // Runs the ensemble's timers and idle work (once the windows exist, their timer does, on their
    // thread), and the windows' events.
    void Idle();
    // False when no window can be shown here.
    bool OpenWindow(TWindowRecord& window);
    void CloseWindow();
    // Any thread: true when the engine may be deleted on it: it has no windows, or they live here.
    bool DeletableHere() const { return !mWindow || mWindow->OnItsThread(); }

    // The longest a host's call waits for the windows' thread to make its change.
    static constexpr std::chrono::seconds kWindowsPatience{3};

private:
    // The engine's own file for state bytes on their way in or out, on the windows' thread.
    TStr StateFilePath() const;
    std::string WrittenState();
    void RunIdleWork();
    // Any thread: false, after telling why in the windows' status line, when the bytes are refused
    // before their modules; builds nothing and leaves the ensemble alone.
    bool HeadReadable(const std::string& bytes);
    bool OpenState(const std::string& bytes);
    // The ensemble opened again from its own state.
    void ReopenState();
    // Runs change here or on the windows' thread, its messages told without a box; false when the
    // windows' thread did not make it within kWindowsPatience.
    bool OnWindowsThread(const std::function<void()>& change);

    // First: the SIMD state and the kernel library come before anything that builds an engine.
    std::unique_ptr<TKernelLibraryFile> mKernels;
    TPumpedScheduler mScheduler;
    TEngineHost mHost;
    std::unique_ptr<TEnsemble> mEnsemble;
    TEnsemblePort* mPort = nullptr;
    THostAudio* mDriver = nullptr;
    bool mSuspended = false;
    std::string mState;
    std::unique_ptr<IEngineWindow> mWindow;
};

} // namespace plugin
} // namespace qv
