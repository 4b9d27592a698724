// Writes the ensemble the test in a real host plays into the file named on the command line: a
// sawtooth under an envelope, played by Note Pitch and Gate, saved at an engine rate of 44100.
#include "base/filename.h"
#include "base/object.h"
#include "devices/noaudioensemble.h"
#include "devices/synth.h"
#include "engine/sources.h"
#include "model/files/ensfile.h"

#include <cstdio>

int main(int argc, char** argv)
{
    using namespace qv;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <ensemble file>\n", argv[0]);
        return 2;
    }
    InstallSourceRoutines();
    test::TEnsembleOnNoAudio made;
    test::BuildSynth(*made.ensemble);
    made.ensemble->SetSampleRate(44100.0f);
    EPtr<IFileName> name{NewFileName()};
    name->SetPath(MakeStr(argv[1]));
    WriteEnsembleFile(*made.ensemble, *name, false);
    return 0;
}
