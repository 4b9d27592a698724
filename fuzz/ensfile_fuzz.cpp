// libFuzzer target of the module-file reader: any bytes, read as an ensemble
// file (first byte even) or as an instrument or macro file (odd), must be
// read or refused without a crash, a leak or undefined behaviour. Each input
// goes through the record reader alone, then through the paths that open a
// file: an ensemble opened over an open one, or an instrument or macro
// inserted into it, is read aside and taken whole or refused.
#include "base/memorystream.h"
#include "base/message.h"
#include "base/filename.h"
#include "model/ensemblefixture.h"
#include "model/ensfile.h"
#include "model/modeltree.h"
#include "model/smodul.h"
#include "model/table.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class TSilentSink : public qv::IMessageSink {
public:
    qv::TButton Show(const qv::TStr&, const qv::TStr&, int) override { return qv::TButton::Ok; }
};

void ReadOnce(bool ensemble, const uint8_t* data, size_t size)
{
    using namespace qv;
    TMemoryStream stream(std::vector<unsigned char>(data, data + size));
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

// The one file every input is written to before it is opened.
class TInputFile {
public:
    TInputFile()
    {
        const char* tmp = std::getenv("TMPDIR");
        mPath = std::string(tmp && *tmp ? tmp : "/tmp") + "/qv-fuzz-XXXXXX.ens";
        mFd = ::mkstemps(mPath.data(), 4);
        if (mFd < 0)
            std::abort();
    }
    ~TInputFile()
    {
        ::close(mFd);
        ::unlink(mPath.c_str());
    }

    qv::EPtr<qv::IFileName> Holding(const uint8_t* data, size_t size)
    {
        if (::ftruncate(mFd, 0) != 0 || ::pwrite(mFd, data, size, 0) != ssize_t(size))
            std::abort();
        qv::EPtr<qv::IFileName> name(qv::NewFileName());
        name->SetPath(qv::MakeStr(mPath.c_str()));
        return name;
    }

private:
    std::string mPath;
    int mFd = -1;
};

void OpenOnce(bool ensemble, const uint8_t* data, size_t size)
{
    using namespace qv;
    static TInputFile input;
    EPtr<IFileName> name = input.Holding(data, size);
    {
        TEnsembleFixture fixture;
        TSModul* top = fixture.ensemble->GetTopModule();
        top->InsertModule(kCategoryInstrument, 0, 1, false); // something to keep or replace
        if (ensemble)
            LoadEnsembleFile(*fixture.ensemble, *name);
        else
            top->InsertModuleFromFile(*name, 1, false);
    }
    ReleaseAllTables(); // tables outlive their modules, as at the end of the program
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TSilentSink sink;
    static bool installed = (qv::SetMessageSink(&sink), true);
    (void)installed;
    if (size == 0)
        return 0;
    const bool ensemble = (data[0] & 1) == 0;
    ReadOnce(ensemble, data + 1, size - 1);
    OpenOnce(ensemble, data + 1, size - 1);
    return 0;
}
