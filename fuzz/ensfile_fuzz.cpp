// libFuzzer target of the module-file reader: any bytes, read as an ensemble
// file (first byte even) or as an instrument or macro file (odd), must be
// read or refused without a crash, a leak or undefined behaviour.
#include "base/memorystream.h"
#include "base/message.h"
#include "model/ensfile.h"
#include "model/modeltree.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

class TSilentSink : public qv::IMessageSink {
public:
    qv::TButton Show(const qv::TStr&, const qv::TStr&, int) override { return qv::TButton::Ok; }
};

void ReadOnce(const uint8_t* data, size_t size)
{
    using namespace qv;
    const bool ensemble = (data[0] & 1) == 0;
    TMemoryStream stream(std::vector<unsigned char>(data + 1, data + size));
    TFakeEnsemble ens;
    try {
        ReadFileSignature(stream);
        TModuleFileReader reader(stream, ensemble ? 0 : 1);
        if (ensemble) {
            TEnsembleRecord record;
            reader.ReadEnsemble(record, *ens.top);
            reader.ReadTree(*ens.top);
        } else {
            TSModul* child = new TSModul(&ens, ens.top);
            ens.top->mpChildren[ens.top->mNumChildren++] = child;
            reader.ReadTree(*child);
        }
    } catch (const TError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TSilentSink sink;
    static bool installed = (qv::SetMessageSink(&sink), true);
    (void)installed;
    if (size > 0)
        ReadOnce(data, size);
    return 0;
}
