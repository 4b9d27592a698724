// libFuzzer target of the snapshot-file reader: any input, loaded as the
// snapshots of an instrument, must be taken whole or refused without a
// crash, a leak or undefined behaviour. The instrument (the ensemble's own)
// holds a fader, an XY pad, a switch, a knob, a parameter and, inside a
// macro, a button. An input whose first byte is even is the file itself; an
// odd one patches the file the instrument writes (fuzz::Patched), since a
// fuzzer rarely finds 128 snapshots and a matching control on its own. The
// empty input loads the intact file: the target needs no seeds.
#include "fuzzinput.h"

#include "model/ensemblefixture.h"
#include "model/ensemble/snapfile.h"
#include "model/modules/instr.h"
#include "model/modules/smodul.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace {

using namespace qv;

TInstr& Instrument(TEnsemble& ensemble) { return *ensemble.GetTopModule()->mpInstr->EngineInstr(); }

void InsertControls(TEnsemble& ensemble)
{
    TSModul* top = ensemble.GetTopModule();
    for (TModuleType type : {types::kFader, types::kXY, types::kAudioSwitch2, types::kController, types::kParameter})
        top->InsertModule(type, 1, false);
    top->InsertModule(types::kMacro, 1, false)->InsertModule(types::kButton, 1, false);
    Instrument(ensemble).SetSnapshotStored(3, true, MakeStr("stored"));
}

// The file an instrument like the one under test writes. A file of its own:
// the writer replaces the file it writes, which an input file's open
// descriptor would no longer reach.
std::vector<uint8_t> IntactFile()
{
    static fuzz::TInputFile scratch(".ssf");
    TEnsembleFixture fixture;
    InsertControls(*fixture.ensemble);
    EPtr<IFileName> name = scratch.Holding(nullptr, 0);
    WriteSnapshotFile(*fixture.ensemble, Instrument(*fixture.ensemble), *name);
    std::ifstream file(name->GetPath().CStr(), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::SilenceMessages();
    static fuzz::TInputFile input(".ssf");
    static const std::vector<uint8_t> intact = IntactFile();
    const bool raw = size > 0 && (data[0] & 1) == 0;
    const std::vector<uint8_t> bytes =
        raw ? std::vector<uint8_t>(data + 1, data + size) : fuzz::Patched(intact, data + (size > 0), size - (size > 0));
    TEnsembleFixture fixture;
    InsertControls(*fixture.ensemble);
    LoadSnapshotFile(*fixture.ensemble, Instrument(*fixture.ensemble), *input.Holding(bytes.data(), bytes.size()));
    return 0;
}
