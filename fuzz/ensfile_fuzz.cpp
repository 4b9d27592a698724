// libFuzzer target of the ensemble-file reader: any bytes, read as an
// ensemble file, must be read or refused without a crash, a leak or
// undefined behaviour. Each input goes through the record reader alone, then
// through opening the file over an open ensemble, which reads it aside and
// takes it whole or refuses it. The sound layer is installed, so the sample
// maps, tapes and delay buffers an ensemble holds are read too.
#include "fuzzinput.h"

#include "base/memorystream.h"
#include "model/ensemblefixture.h"
#include "model/files/ensfile.h"
#include "model/modeltree.h"
#include "model/modules/smodul.h"
#include "model/modules/table.h"

#include <vector>

namespace {

void ReadOnce(const uint8_t* data, size_t size)
{
    using namespace qv;
    TMemoryStream stream(std::vector<unsigned char>(data, data + size));
    TFakeEnsemble ens;
    try {
        ReadFileSignature(stream, kEnsembleFileKind);
        TModuleFileReader reader(stream, 0);
        TEnsembleRecord record;
        reader.ReadEnsemble(record, *ens.top);
        reader.ReadTree(*ens.top);
    } catch (const TError&) {
    }
}

void OpenOnce(const uint8_t* data, size_t size)
{
    using namespace qv;
    static fuzz::TInputFile input(".ens");
    EPtr<IFileName> name = input.Holding(data, size);
    {
        TEnsembleFixture fixture;
        // Something to keep or replace.
        fixture.ensemble->GetTopModule()->InsertModule(types::kInstrument, 1, false);
        LoadEnsembleFile(*fixture.ensemble, *name);
    }
    ReleaseAllTables(); // tables outlive their modules, as at the end of the program
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qv::fuzz::PrepareModuleReading();
    ReadOnce(data, size);
    OpenOnce(data, size);
    return 0;
}
