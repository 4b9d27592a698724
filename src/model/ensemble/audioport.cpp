/*
 * Keeps one factory pointer for the whole process, through which ports are made; a later
 * registration replaces it.
 */
#include "model/ensemble/audioport.h"

namespace qv {

namespace {

TAudioPortFactory gAudioPortFactory = nullptr;

} // namespace

void SetAudioPortFactory(TAudioPortFactory factory)
{
    gAudioPortFactory = factory;
}

IAudioPort* CreateAudioPort(int kind, TEnsemble& ensemble)
{
    return gAudioPortFactory ? gAudioPortFactory(kind, ensemble) : nullptr;
}

} // namespace qv
