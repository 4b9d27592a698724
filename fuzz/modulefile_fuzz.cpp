// libFuzzer target of the instrument and macro files: any bytes, read as an
// instrument file (first byte even) or a macro file (odd), must be read or
// refused without a crash, a leak or undefined behaviour: through the record
// reader alone, then inserted into an open ensemble, which reads the module
// aside and takes it whole or refuses it. The sound layer is installed, so
// the sounds its modules hold are read too.
#include "fuzzinput.h"

#include "base/memorystream.h"
#include "model/ensemblefixture.h"
#include "model/files/ensfile.h"
#include "model/modeltree.h"
#include "model/modules/smodul.h"
#include "model/modules/table.h"

#include <vector>

namespace {

void ReadOnce(bool instrument, const uint8_t* data, size_t size)
{
    using namespace qv;
    TMemoryStream stream(std::vector<unsigned char>(data, data + size));
    TFakeEnsemble ens;
    try {
        ReadFileSignature(stream, instrument ? "instrument" : "macro");
        TModuleFileReader reader(stream, 1);
        TSModul* child = new TSModul(&ens, ens.top);
        ens.top->mpChildren[ens.top->mNumChildren++] = child;
        reader.ReadTree(*child);
    } catch (const TError&) {
    }
}

void InsertOnce(bool instrument, const uint8_t* data, size_t size)
{
    using namespace qv;
    static fuzz::TInputFile instrumentFile(".ism");
    static fuzz::TInputFile macroFile(".mdl");
    EPtr<IFileName> name = (instrument ? instrumentFile : macroFile).Holding(data, size);
    {
        TEnsembleFixture fixture;
        TSModul* top = fixture.ensemble->GetTopModule();
        top->InsertModule(types::kInstrument, 1, false); // something beside it
        top->InsertModuleFromFile(*name, 1, false);
    }
    ReleaseAllTables(); // tables outlive their modules, as at the end of the program
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qv::fuzz::PrepareModuleReading();
    if (size == 0)
        return 0;
    const bool instrument = (data[0] & 1) == 0;
    ReadOnce(instrument, data + 1, size - 1);
    InsertOnce(instrument, data + 1, size - 1);
    return 0;
}
