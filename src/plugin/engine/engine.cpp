#include "plugin/engine/engine.h"

#include "base/filename.h"
#include "base/message.h"
#include "base/object.h"
#include "base/tempfolder.h"
#include "devices/ensembleport.h"
#include "engine/sources.h"
#include "model/audioport.h"
#include "model/ensemble.h"
#include "model/ensfile.h"
#include "sampling/selection.h"
#include "sound/modulesounds.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qv::plugin {
namespace {

constexpr int kControlChangeKind = 3; // status 0xB0

IAudioInOut* MakeHostAudio(int, IAudioHost* host) { return NewObject<THostAudio>(host); }

IAudioPort* MakeHostPort(int, TEnsemble& ensemble) { return NewObject<TEnsemblePort>(ensemble, kAudioNone, MakeHostAudio); }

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

TEngine::TEngine()
{
    InstallSourceRoutines();
    InstallSoundLayer();
    sampling::InstallSampleModules();
    SetAudioPortFactory(MakeHostPort);
    mEnsemble = std::make_unique<TEnsemble>(nullptr, mScheduler);
    mPort = dynamic_cast<TEnsemblePort*>(mEnsemble->GetAudioDriver());
    mDriver = mPort ? dynamic_cast<THostAudio*>(mPort->Runner()) : nullptr;
    if (!mDriver)
        throw std::runtime_error("no engine driver");
    mPort->OpenPort();
}

TEngine::~TEngine()
{
    mPort->ClosePort();
    mEnsemble.reset();
    SetAudioPortFactory(nullptr);
}

void TEngine::SetParameter(int value)
{
    mEnsemble->PostMidi(kControlChangeKind, 0, (value >> 8) & 0x7F, value & 0x7F);
}

TStr TEngine::StateFilePath() const
{
    return PrivateTempFolder() + FormatStr("/engine-state-%p.ens", static_cast<const void*>(this));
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
    if (!state.data || state.byteCount <= 0)
        return false;
    const TStr path = StateFilePath();
    std::remove(path.CStr());
    std::ofstream(path.CStr(), std::ios::binary).write(static_cast<const char*>(state.data), state.byteCount);
    const bool opened = LoadEnsembleFile(*mEnsemble, *EnsembleFileName(path));
    std::remove(path.CStr());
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
    if (mSuspended)
        mPort->StartProcessing();
    mSuspended = false;
}

void TEngine::Idle()
{
    mScheduler.Tick();
    mScheduler.RunIdle();
}

} // namespace qv::plugin
