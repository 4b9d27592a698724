#include "plugin/engine/engine.h"

#include "base/filename.h"
#include "base/message.h"
#include "base/object.h"
#include "base/shortagemessage.h"
#include "base/tempfolder.h"
#include "devices/ensembleport.h"
#include "devices/kernellibrary.h"
#include "engine/sources.h"
#include "model/ensemble/audioport.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemble/midiinout.h"
#include "model/ensemble/owner.h"
#include "model/files/ensfile.h"
#include "model/modules/smodul.h"
#include "sampling/selection.h"
#include "sound/modulesounds.h"

#include <atomic>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <utility>

namespace qv::plugin {
namespace {

constexpr int kControlChangeKind = 3; // status 0xB0

IAudioInOut* MakeHostAudio(int, IAudioHost* host) { return NewObject<THostAudio>(host); }

IAudioPort* MakeHostPort(int, TEnsemble& ensemble) { return NewObject<TEnsemblePort>(ensemble, kAudioNone, MakeHostAudio); }

// The JACK client library, which the engine's drivers pull in, and the window side's libraries
// allocate in their constructors and free none of it when they are unloaded with the last engine
// library that holds them: kept resident, they are set up once per process instead of leaking with
// every instance a host deletes (and the window side's application object outlives its maker).
void KeepLibrariesResident()
{
    for (const char* library : {"libjack.so.0", "libQt6Widgets.so.6", "libQt6Gui.so.6", "libQt6Core.so.6"})
        if (void* handle = ::dlopen(library, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
            ::dlclose(handle);
}

// The ensemble's MIDI device: what the ensemble sends goes to the host with the driver's blocks.
// Nothing arrives here: the host's MIDI comes with its blocks.
class THostMidi : public TBase, public IMidiInOut {
public:
    void Start() override {}
    void Stop() override {}
    void SendShort(int, uint32_t message) override
    {
        if (THostAudio* driver = mDriver.load(std::memory_order_acquire))
            driver->SendToHost(message);
    }
    bool PassesFilter(int, int, int, int) override { return true; }
    // Until then what the ensemble sends is dropped.
    void Attach(THostAudio* driver) { mDriver.store(driver, std::memory_order_release); }

private:
    std::atomic<THostAudio*> mDriver{nullptr};
};

IMidiInOut* MakeHostMidi(TEnsemble&) { return NewObject<THostMidi>(); }

// The kernel library of this engine library's slot: kestrix<N>.kernels beside QvExtFx<N>.engine (empty
// when the loader cannot say where this library is). Each slot loads a copy of its own, as it loads
// an engine library of its own: the kernel library keeps the tables and null signal of the engine
// that handed them over, and one engine's may be unloaded while another plays.
TStr SlotKernelLibraryPath()
{
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&SlotKernelLibraryPath), &info) || !info.dli_fname)
        return TStr();
    char resolved[PATH_MAX];
    if (!::realpath(info.dli_fname, resolved))
        return TStr();
    const std::string path = resolved;
    const size_t slash = path.rfind('/'), dot = path.rfind('.');
    const bool numbered = dot != std::string::npos && dot > slash + 1 && std::isdigit(path[dot - 1]);
    const std::string slot = numbered ? path.substr(dot - 1, 1) : std::string();
    return MakeStr((path.substr(0, slash) + "/kestrix" + slot + ".kernels").c_str());
}

// A file name for the ensemble file at path.
EPtr<IFileName> EnsembleFileName(const TStr& path)
{
    EPtr<IFileName> name{NewFileName()};
    if (!name)
        throw std::bad_alloc();
    name->SetPath(path);
    return name;
}

void WriteStateFile(const TStr& path, const std::string& bytes)
{
    std::remove(path.CStr());
    std::ofstream(path.CStr(), std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Where the messages of a host's call go while it runs: the windows' status line, or nowhere while
// there are none; whatever they ask is declined, as nobody is there to answer.
class THostCallMessages final : public IMessageSink {
public:
    explicit THostCallMessages(IEngineWindow* window) : mWindow(window), mPrevious(SetMessageSink(this)) {}
    ~THostCallMessages() override { SetMessageSink(mPrevious); }
    THostCallMessages(const THostCallMessages&) = delete;
    THostCallMessages& operator=(const THostCallMessages&) = delete;

    TButton Show(const TStr& text, const TStr&, int kind) override
    {
        if (mWindow)
            mWindow->Tell(text);
        return DeclinedAnswer(kind);
    }

private:
    IEngineWindow* mWindow;
    IMessageSink* mPrevious;
};

} // namespace

TEngine::TEngine() : mKernels(StartKernelLibraryFile(SlotKernelLibraryPath()))
{
    KeepLibrariesResident();
    InstallSourceRoutines();
    InstallSoundLayer();
    sampling::InstallSampleModules();
    SetAudioPortFactory(MakeHostPort);
    SetMidiInOutFactory(MakeHostMidi);
    mEnsemble = std::make_unique<TEnsemble>(&mHost, mScheduler);
    mPort = dynamic_cast<TEnsemblePort*>(mEnsemble->GetAudioDriver());
    mDriver = mPort ? dynamic_cast<THostAudio*>(mPort->Driver()) : nullptr;
    if (!mDriver)
        throw std::runtime_error("no engine driver");
    if (auto* midi = dynamic_cast<THostMidi*>(mEnsemble->GetMidiInOut()))
        midi->Attach(mDriver);
    mEditsWhenOpened = mEnsemble->Undo().EditCount();
    // Written before the port opens: while it is closed no block may run, so the writer copies the
    // stored values here at once instead of waiting for a host block that may be far off.
    KeepSettled(WrittenState());
    mPort->OpenPort();
}

TEngine::~TEngine()
{
    // The windows show the ensemble's modules.
    mWindow.reset();
    mPort->ClosePort();
    mEnsemble.reset();
    SetAudioPortFactory(nullptr);
    SetMidiInOutFactory(nullptr);
    // What the model shares process-wide would outlive the library that is unloaded next.
    TSModul::ReleaseShared();
}

void TEngine::SetParameter(int value)
{
    const TMidiMessage change{uint8_t(kControlChangeKind), 0, uint8_t((value >> 8) & 0x7F), uint8_t(value & 0x7F)};
    // A controller with a change kept as its newest keeps its later ones there, or an older one would
    // follow them.
    std::atomic<int>& newest = mKeptParameters[change.data1];
    if (newest.load(std::memory_order_acquire) == 0) {
        if (mWaitingInOrder.load(std::memory_order_acquire) == 0
            && mEnsemble->PostMidi(change.kind, change.channel, change.data1, change.data2))
            return;
        mWaitingInOrder.fetch_add(1, std::memory_order_acq_rel);
        if (mKeptInOrder.Push(change))
            return;
        mWaitingInOrder.fetch_sub(1, std::memory_order_acq_rel);
    }
    newest.store(change.data2 + 1, std::memory_order_release);
    mParametersKept.store(true, std::memory_order_release);
}

void TEngine::QueueKeptParameters()
{
    if (QueueKeptInOrder())
        QueueNewestKept();
}

bool TEngine::QueueKeptInOrder()
{
    for (;;) {
        if (!mCarrying && !(mCarrying = mKeptInOrder.Pop(mCarried)))
            return true;
        if (!mEnsemble->PostMidi(mCarried.kind, mCarried.channel, mCarried.data1, mCarried.data2))
            return false;
        mCarrying = false;
        mWaitingInOrder.fetch_sub(1, std::memory_order_acq_rel);
    }
}

void TEngine::QueueNewestKept()
{
    if (!mParametersKept.exchange(false, std::memory_order_acq_rel))
        return;
    for (int controller = 0; controller < kControllers; ++controller) {
        std::atomic<int>& kept = mKeptParameters[size_t(controller)];
        int value = kept.load(std::memory_order_acquire);
        if (value == 0)
            continue;
        // Let go of it only once it is queued: until then a host's newer change comes here too,
        // never into the queue ahead of it. One that came meanwhile stays for the next block.
        if (!mEnsemble->PostMidi(kControlChangeKind, 0, controller, value - 1) ||
            !kept.compare_exchange_strong(value, 0, std::memory_order_acq_rel))
            mParametersKept.store(true, std::memory_order_release);
    }
}

TStr TEngine::StateFilePath() const
{
    // The temporary folder is shared by every process of the user, and an engine's address repeats
    // between processes (without address randomisation, or under a sanitizer's allocator): the
    // process id keeps two hosts' engines from writing and removing each other's state.
    return PrivateTempFolder()
        + FormatStr("/engine-state-%ld-%p.ens", static_cast<long>(::getpid()), static_cast<const void*>(this));
}

bool TEngine::GetState(TStateRecord& state)
{
    const std::lock_guard owner(mOwner);
    std::string written;
    bool fresh = false;
    // A write that fails answers the settled state: behind a block stuck past the owner's wait the
    // stored values cannot be copied, and the host asks for the state to save it, not to hear why.
    try {
        fresh = OnWindowsThread([this, &written] {
            written = WrittenState();
            if (!written.empty())
                KeepSettled(written);
        });
    } catch (...) {
        fresh = false;
    }
    if (!fresh || written.empty())
        written = Settled();
    // A host that copies the last answer on another thread meanwhile keeps reading the same bytes.
    if (written != mState)
        mState = std::move(written);
    state.data = mState.data();
    state.byteCount = int32_t(mState.size());
    return !mState.empty();
}

void TEngine::KeepSettled(std::string bytes)
{
    mEditsKept = mEnsemble->Undo().EditCount();
    const std::lock_guard settled(mSettledLock);
    mSettled = std::move(bytes);
}

std::string TEngine::Settled()
{
    const std::lock_guard settled(mSettledLock);
    return mSettled;
}

void TEngine::KeepStateOnceSettled()
{
    const uint64_t edits = mEnsemble->Undo().EditCount();
    const bool settled = edits == mEditsLastPass;
    mEditsLastPass = edits;
    if (!settled || edits == mEditsKept)
        return;
    try {
        if (std::string state = WrittenState(); !state.empty())
            KeepSettled(std::move(state));
    } catch (...) {
    }
}

std::string TEngine::WrittenState()
{
    const TStr path = StateFilePath();
    std::remove(path.CStr());
    WriteEnsembleFile(*mEnsemble, *EnsembleFileName(path), false);
    std::ifstream file(path.CStr(), std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(file), {});
    std::remove(path.CStr());
    return bytes;
}

bool TEngine::SetState(const TStateRecord& state)
{
    if (!state.data || state.byteCount <= 0)
        return false;
    const std::string bytes(static_cast<const char*>(state.data), size_t(state.byteCount));
    const std::lock_guard owner(mOwner);
    // Refused here and now when it fails before its modules, as every state of another kind or cut
    // short there does: the call then waits for no thread, and processing never stops for it.
    if (!HeadReadable(bytes))
        return false;
    bool opened = false;
    const bool ran = OnWindowsThread([this, &bytes, &opened] {
        opened = OpenState(bytes);
        if (opened)
            KeepSettled(bytes);
    });
    return ran && opened;
}

bool TEngine::HeadReadable(const std::string& bytes)
{
    // Each call a file of its own: calls from several threads check heads at once.
    static std::atomic<unsigned> checks{0};
    const TStr path = StateFilePath() + FormatStr(".%u", checks.fetch_add(1) + 1);
    WriteStateFile(path, bytes);
    bool readable = true;
    try {
        CheckEnsembleFileHead(*EnsembleFileName(path));
    } catch (...) {
        readable = false;
        if (mWindow)
            mWindow->Tell(CaughtErrorText());
    }
    std::remove(path.CStr());
    return readable;
}

bool TEngine::OpenState(const std::string& bytes)
{
    const TStr path = StateFilePath();
    WriteStateFile(path, bytes);
    // What the status line said of an earlier state is past once another is read.
    if (mWindow)
        mWindow->Tell(TStr());
    const EPtr<IFileName> name = EnsembleFileName(path);
    const uint64_t blocksBefore = mDriver->EngineBlocksRun();
    TEnsembleRecord record;
    // A refused file's message goes where the call's messages go (OnWindowsThread).
    TSModul* top = ReadEnsembleOrTell(*mEnsemble, *name, record, [] { ShowCaughtError(); });
    // A tree whose engine lists memory did not suffice for is refused, the ensemble played on as it was.
    const bool opened = top && ReplaceEnsemble(*mEnsemble, top, record, *name);
    if (opened) {
        TakeReplacedApart(*mEnsemble);
        // The layout the windows open in, and the one a state written without them keeps.
        ApplyWindowLayoutText(*mEnsemble, record.windowLayout);
        mBlocksWhenOpened = blocksBefore;
        mEditsWhenOpened = mEnsemble->Undo().EditCount();
    }
    std::remove(path.CStr());
    if (opened && mWindow)
        mWindow->EnsembleReplaced();
    return opened;
}

void TEngine::SetSampleRate(int rate)
{
    if (rate <= 0)
        return;
    const std::lock_guard owner(mOwner);
    mRateOwed = rate;
    SettleOwedHostChanges();
}

void TEngine::SettleOwedHostChanges()
{
    mDriver->SettleOwedRate();
    if (mRateOwed > 0 && mEnsemble->Owner().RunStopped([this] { FollowHostRate(mRateOwed); }) == TStopAnswer::kRan)
        mRateOwed = 0;
    if (mSuspended && !mSuspendStopHeld &&
        mEnsemble->Owner().RunStopped([this] { mPort->StopProcessing(); }) == TStopAnswer::kRan)
        mSuspendStopHeld = true;
}

void TEngine::FollowHostRate(int rate)
{
    // The ensemble and its driver follow here, whatever the windows' thread does, so that the
    // next block plays at the host's rate; the windows, which show the rate, hear of it on their
    // own thread.
    TSharedReal& portRate = mEnsemble->PortSampleRate();
    const auto engineSide = [this](const TNotified* subscriber) {
        return subscriber == mEnsemble.get() || subscriber == mDriver;
    };
    portRate.SetUntold(float(rate));
    portRate.NotifyChosen(engineSide);
    if (mWindow)
        mWindow->Post(Owning([&portRate, engineSide] {
            portRate.NotifyChosen([&](const TNotified* subscriber) { return !engineSide(subscriber); });
        }));
}

void TEngine::Suspend()
{
    const std::lock_guard owner(mOwner);
    mSuspended = true;
    SettleOwedHostChanges();
}

void TEngine::Resume()
{
    const std::lock_guard owner(mOwner);
    if (!mSuspended)
        return;
    // Before the wait, which lets go of the owner: a suspend meanwhile stops processing again.
    mSuspended = false;
    // A suspend whose stop a stuck block held back never stopped anything: nothing to start again.
    if (!std::exchange(mSuspendStopHeld, false))
        return;
    if (AsNew() || OnWindowsThread([this] { ReopenState(); })) {
        mPort->StartProcessing();
        return;
    }
    // The suspend's stop stays held until the windows' thread reopens the ensemble.
    ++mResumesOwed;
    mWindow->Post(Owning([this] { SettleOwedResumes(); }));
}

bool TEngine::AsNew() const
{
    return mDriver->EngineBlocksRun() == mBlocksWhenOpened && mEnsemble->Undo().EditCount() == mEditsWhenOpened;
}

void TEngine::SettleOwedResumes()
{
    if (mResumesOwed == 0)
        return;
    if (!mSuspended)
        ReopenState();
    for (; mResumesOwed > 0; --mResumesOwed)
        mPort->StartProcessing();
}

// The ensemble's windows show its modules, which may change only on the windows' own thread.
// The caller owns the ensemble (holds mOwner); it lets go while it waits for that thread.
bool TEngine::OnWindowsThread(const std::function<void()>& change)
{
    // A host's call is a user edit: one that runs short is dropped with one message.
    const auto quietly = [this, change] {
        const THostCallMessages messages(mWindow.get());
        RunUserEdit(change);
    };
    for (;;) {
        if (!mWindow || mWindow->OnItsThread()) {
            quietly();
            return true;
        }
        std::unique_lock<TTurnLock> released(mOwner, std::adopt_lock);
        const IEngineWindow::TErrandEnd end
            = mWindow->RunOnItsThread(Owning(quietly), kWindowsPatience, [&released] { released.unlock(); });
        released.lock();
        (void)released.release();
        // Windows that went before the change started leave it to this thread.
        if (end != IEngineWindow::TErrandEnd::kWindowsGone)
            return end == IEngineWindow::TErrandEnd::kDone;
    }
}

std::function<void()> TEngine::Owning(std::function<void()> work)
{
    return [this, work = std::move(work)] {
        const std::lock_guard owner(mOwner);
        work();
    };
}

void TEngine::ReopenState()
{
    // A state that cannot be written or read again leaves the ensemble playing as it was.
    try {
        const std::string state = WrittenState();
        if (!state.empty())
            OpenState(state);
    } catch (...) {
    }
}

void TEngine::Idle()
{
    const std::lock_guard owner(mOwner);
    SettleOwedHostChanges();
    if (mWindow && mWindow->Idle())
        return;
    RunIdleWork();
}

void TEngine::RunIdleWork()
{
    mScheduler.Tick();
    mScheduler.RunIdle();
    KeepStateOnceSettled();
}

bool TEngine::OpenWindow(TWindowRecord& window)
{
    const std::lock_guard owner(mOwner);
    if (!mWindow)
        mWindow = NewEngineWindow(*mEnsemble, mHost, Owning([this] { RunIdleWork(); }));
    return mWindow && mWindow->Open(window);
}

void TEngine::CloseWindow()
{
    const std::lock_guard owner(mOwner);
    if (!mWindow)
        return;
    // Closed on their own thread, the windows go: a state set while the editor is closed then
    // needs no thread that may have stopped idling.
    if (mWindow->OnItsThread()) {
        mWindow.reset();
        // The work posted to them went with them.
        SettleOwedResumes();
    } else
        mWindow->Close();
}

} // namespace qv::plugin
