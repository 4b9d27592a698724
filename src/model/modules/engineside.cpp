/*
 * Counts live audio-thread marks per thread, so that rebuild passes can be refused there, and
 * finds a module's engine side through its ensemble.
 */
#include "model/modules/engineside.h"

#include "base/message.h"
#include "base/str.h"
#include "model/modules/modulehost.h"
#include "model/modules/smodul.h"

namespace qv {

namespace {

// A count, not a flag, so marks can nest: ending the inner of two leaves 1, still the audio
// thread.
thread_local int tAudioThreadMarks = 0;

} // namespace

IEngineSide* EngineSideOf(const TSModul* module)
{
    return module && module->mpEnsemble ? module->mpEnsemble->GetEngineSide() : nullptr;
}

// Needs a non-null module, unlike EngineSideOf.
bool IsSoloedAudioOut(const TSModul* module) { return module->IsType(types::kAudioOut) && module->IsSolo(); }

TAudioThreadMark::TAudioThreadMark() { ++tAudioThreadMarks; }

TAudioThreadMark::~TAudioThreadMark() { --tAudioThreadMarks; }

bool IsAudioThread() { return tAudioThreadMarks > 0; }

bool RefusedOnAudioThread(const char* pass)
{
    if (!IsAudioThread())
        return false;
    ReportAssertion(MakeStr("!IsAudioThread()"), MakeStr(pass), MakeStr(__FILE__), __LINE__);
    return true;
}

} // namespace qv
