#pragma once
// The engine library's engine: one ensemble of the program's engine, run by a driver the host
// clocks (THostAudio). Made by the create entry and deleted by the destroy entry, on the host's
// user-interface thread (the thread of its windows while they exist); the library holds at most
// one, each plug-in instance loading a copy of the library of its own. The ensemble starts empty; its state, as the plug-in's chunk, is the
// ensemble file's bytes; the MIDI the ensemble sends goes to the host. Its windows (IEngineWindow)
// are made when the editor opens and go when it closes.
//
// Threads. A host may call from any of its threads, two at once. The ensemble has one owner at a
// time: the thread that holds mOwner (taken in the order asked for, so a call waits behind one
// call of each other thread at most), which every call that reads or changes it takes (states,
// idle work, the rate, suspend and resume, the editor's open and close), and which the windows'
// thread takes for each piece of their work that touches it; the audio thread never takes it, and
// parameters reach it through the ensemble's MIDI queue. While the windows exist, what a call from
// another thread changes runs on their thread (their objects may change only there): the call
// queues it as owner and waits for it without, at most kWindowsPatience. Work not started by then
// is withdrawn and the call is refused having changed nothing; work that started is waited for.
// A rate change needs no windows' thread: its caller applies it to the engine as owner, and the
// windows hear of it on their thread. A rate change or a suspend that needs processing stopped
// while a block sticks past the owner's wait (model/ensemble/owner.h) returns then, and is owed:
// the next rate, suspend or idle call makes it, once (a resume cancels a suspend never
// made, and the newest rate replaces an owed one). A resume needs none either when no engine block has run and
// nothing was edited since the ensemble was opened from its state: it is as new, and simply starts.
// Else it is opened again from its state on the windows' thread; one that thread does not take in
// time is owed: the ensemble stays stopped, silent and deaf as while suspended, rather than play
// on what the resume was to end, until their next idle call (or their going) opens it again and
// starts it.
//
// The state a host asks for is written afresh when the windows' thread answers in time and the
// write goes through, else it is the state as of the last settled edit: the one kept after each
// state set or written, and after edits reported to the ensemble have settled (a pass of its idle
// work without a new one). A write fails behind a block stuck in the host's process call (it needs
// the stored values the blocks hold, ensfile.h), on whatever thread the host asks, so the state is
// never empty while the engine exists; a write while no block comes (a host that keeps the
// instance resumed and calls no process) waits for none. Parameter changes that find the queue full wait aside
// in the order they came, and later ones after them, and go to the queue at the next blocks as it
// has room: every change of a switch (a pedal down, up and down again) arrives, in order. Beyond
// kKeptInOrder waiting, a change is kept as the newest of its controller, queued after them.
//
// No host call waits on the user or without a bound, and a message it raises is told in the
// windows' status line, never in a box. A state that cannot be read is refused, and the ensemble
// plays on as it was: one that fails before its modules (not an ensemble, of a newer version, cut
// short there) on the caller's thread at once, without the windows' thread and without stopping
// processing; one that fails further on where it is read, which reads it aside while the blocks
// run on, so that it costs no silence either. Processing stops only while a state that was read
// whole replaces the ensemble.
#include "plugin/editor/enginehost.h"
#include "plugin/editor/enginewindow.h"
#include "plugin/engine/hostaudio.h"
#include "plugin/engine/turnlock.h"
#include "model/ensemble/midiqueue.h"
#include "model/ensemble/scheduler.h"

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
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
    void ProcessAudio(const TProcessRecord& record)
    {
        QueueKeptParameters();
        mDriver->ProcessHostBlock(record);
    }
    void ProcessMidi(const TMidiBlock& block) { mDriver->TakeHostMidi(block); }
    // The ensemble's MIDI of the block just processed, or null; valid until ClearHostEvents.
    const TEventList* HostEvents() const { return mDriver->HostEvents(); }
    void ClearHostEvents() { mDriver->ClearHostEvents(); }
    // Any thread, several at once: controller number x 256 + value, on MIDI channel 1.
    void SetParameter(int value);

    // The host's other threads, any of them, two at once.
    // The ensemble as file bytes, valid until the next call: written afresh (on its windows' thread
    // while they exist), or the last settled state when that thread does not answer in time.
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
    static constexpr int kControllers = 128;
    static constexpr uint32_t kKeptInOrder = 4096;

    // Audio thread: the parameter changes kept aside go to the ensemble's queue while it has room,
    // those kept in order first.
    void QueueKeptParameters();
    // Audio thread: false while some wait still.
    bool QueueKeptInOrder();
    void QueueNewestKept();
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
    // Owner: what the host asked for behind a block stuck past the owner's wait (a rate, a
    // suspend's stop), made now unless the block still sticks.
    void SettleOwedHostChanges();
    // Owner, processing stopped.
    void FollowHostRate(int rate);
    // Owner: no engine block has run and nothing was edited since the ensemble was opened.
    bool AsNew() const;
    // Owner, on the windows' thread or once they went: the resumes owed start the ensemble again, opened
    // again from its state unless the host suspended it meanwhile.
    void SettleOwedResumes();
    // Runs change as the ensemble's owner, here or on the windows' thread, its messages told
    // without a box; false, change withdrawn, when the windows' thread did not start it within
    // kWindowsPatience.
    [[nodiscard]] bool OnWindowsThread(const std::function<void()>& change);
    // Work for the windows' thread, run there as the ensemble's owner: their events may run in
    // another instance's idle call too, which does not own this ensemble.
    std::function<void()> Owning(std::function<void()> work);
    // Owner: the state becomes the one a host gets when the windows' thread is busy.
    void KeepSettled(std::string bytes);
    std::string Settled();
    // Owner, on the windows' thread while they exist: the state is kept once reported edits
    // settled.
    void KeepStateOnceSettled();

    // First: the SIMD state and the kernel library come before anything that builds an engine.
    std::unique_ptr<TKernelLibraryFile> mKernels;
    TPumpedScheduler mScheduler;
    TEngineHost mHost;
    std::unique_ptr<TEnsemble> mEnsemble;
    TEnsemblePort* mPort = nullptr;
    THostAudio* mDriver = nullptr;
    // Whoever holds it owns the ensemble and mWindow (recursive: the windows' events run under an
    // idle call that holds it, and may call back; in turn: a host thread calling in a loop does not
    // keep another's call waiting).
    TTurnLock mOwner;
    bool mSuspended = false;
    // The suspend's stop is held (a block stuck past the owner's wait can hold it back).
    bool mSuspendStopHeld = false;
    // A host rate a block stuck past the owner's wait held back, 0 for none.
    int mRateOwed = 0;
    // Resumes whose stop is still held, waiting for the windows' thread.
    int mResumesOwed = 0;
    // The engine blocks run before, and the edit count after, the ensemble was last opened.
    uint64_t mBlocksWhenOpened = 0;
    uint64_t mEditsWhenOpened = 0;
    // The bytes the last GetState answered.
    std::string mState;
    // The last settled state, read by GetState while the windows' thread is busy.
    std::mutex mSettledLock;
    std::string mSettled;
    uint64_t mEditsKept = 0;
    uint64_t mEditsLastPass = 0;
    // Parameter changes that found the queue full, in the order they came, and how many of them are
    // not queued yet: while any is, later changes join them. The one the audio thread took out last
    // waits in mCarried until the queue has room for it.
    TMpscQueue<TMidiMessage, kKeptInOrder> mKeptInOrder;
    std::atomic<uint32_t> mWaitingInOrder{0};
    TMidiMessage mCarried{};
    bool mCarrying = false;
    // Per controller, the newest value (+1; 0: none) of a change that found both full.
    std::array<std::atomic<int>, kControllers> mKeptParameters{};
    std::atomic<bool> mParametersKept{false};
    std::unique_ptr<IEngineWindow> mWindow;
};

} // namespace plugin
} // namespace qv
