#include "model/ensemble/audioport.h"

namespace qv {

namespace {

TAudioPortFactory gFactory = nullptr;

} // namespace

void SetAudioPortFactory(TAudioPortFactory factory)
{
    gFactory = factory;
}

IAudioPort* CreateAudioPort(int kind, TEnsemble& ensemble)
{
    return gFactory ? gFactory(kind, ensemble) : nullptr;
}

} // namespace qv
