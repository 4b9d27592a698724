#include "plugin/engine/engine.h"

#include "base/filename.h"
#include "base/message.h"
#include "base/object.h"
#include "base/tempfolder.h"
#include "devices/ensembleport.h"
#include "devices/kernellibrary.h"
#include "engine/sources.h"
#include "model/ensemble/audioport.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemble/midiinout.h"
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
#include <stdexcept>
#include <unistd.h>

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
    mEnsemble->PostMidi(kControlChangeKind, 0, (value >> 8) & 0x7F, value & 0x7F);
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
    const TStr path = StateFilePath();
    std::remove(path.CStr());
    WriteEnsembleFile(*mEnsemble, *EnsembleFileName(path), false);
    std::ifstream file(path.CStr(), std::ios::binary);
    mState.assign(std::istreambuf_iterator<char>(file), {});
    std::remove(path.CStr());
    state.data = mState.data();
    state.byteCount = int32_t(mState.size());
    return !mState.empty();
}

bool TEngine::SetState(const TStateRecord& state)
{
    bool opened = false;
    OnWindowsThread([&] { opened = OpenState(state); });
    return opened;
}

bool TEngine::OpenState(const TStateRecord& state)
{
    if (!state.data || state.byteCount <= 0)
        return false;
    const TStr path = StateFilePath();
    std::remove(path.CStr());
    std::ofstream(path.CStr(), std::ios::binary).write(static_cast<const char*>(state.data), state.byteCount);
    const bool opened = LoadEnsembleFile(*mEnsemble, *EnsembleFileName(path));
    std::remove(path.CStr());
    if (opened && mWindow)
        mWindow->EnsembleReplaced();
    return opened;
}

void TEngine::SetSampleRate(int rate)
{
    if (rate <= 0)
        return;
    mPort->StopProcessing();
    mEnsemble->PortSampleRate().Set(float(rate), nullptr);
    mPort->StartProcessing();
}

void TEngine::Suspend()
{
    if (!mSuspended)
        mPort->StopProcessing();
    mSuspended = true;
}

void TEngine::Resume()
{
    if (!mSuspended)
        return;
    mSuspended = false;
    OnWindowsThread([this] { ReopenState(); });
    mPort->StartProcessing();
}

// The ensemble's windows show its modules, which may change only on the windows' own thread; a
// thread that does not come for a second leaves the ensemble as it was.
void TEngine::OnWindowsThread(const std::function<void()>& change)
{
    if (!mWindow || mWindow->OnItsThread())
        change();
    else
        mWindow->RunOnItsThread(change, std::chrono::seconds(1));
}

void TEngine::ReopenState()
{
    // A state that cannot be written or read again leaves the ensemble playing as it was.
    try {
        TStateRecord state{};
        if (GetState(state))
            OpenState(state);
    } catch (...) {
    }
}

void TEngine::Idle()
{
    if (mWindow && mWindow->Idle())
        return;
    RunIdleWork();
}

void TEngine::RunIdleWork()
{
    mScheduler.Tick();
    mScheduler.RunIdle();
}

bool TEngine::OpenWindow(TWindowRecord& window)
{
    if (!mWindow)
        mWindow = NewEngineWindow(*mEnsemble, mHost, [this] { RunIdleWork(); });
    return mWindow && mWindow->Open(window);
}

void TEngine::CloseWindow()
{
    if (mWindow)
        mWindow->Close();
}

} // namespace qv::plugin
