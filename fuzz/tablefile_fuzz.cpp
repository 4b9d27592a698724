// libFuzzer target of the table files: any bytes, read as a binary table file
// (first byte even) or as a text table (odd), must be read or refused without
// a crash, a leak or undefined behaviour, and a table that was read must
// answer for every cell.
#include "fuzzinput.h"

#include "base/memorystream.h"
#include "model/modules/table.h"

#include <vector>

namespace {

void ReadOnce(bool binary, const uint8_t* data, size_t size)
{
    using namespace qv;
    static fuzz::TInputFile text(".txt");
    TRealArray* table = NewObject<TRealArray>();
    if (!table)
        return;
    try {
        if (binary) {
            TMemoryStream stream(std::vector<unsigned char>(data, data + size));
            table->Read(stream);
        } else {
            table->ReadTextTable(*text.Holding(data, size));
        }
        const TTableCells& cells = table->Cells();
        volatile float sum = 0.0f;
        for (int64_t i = 0; i < cells.Count(); ++i)
            sum = sum + cells.values[size_t(i)];
    } catch (const TError&) {
    }
    delete table;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qv::fuzz::SilenceMessages();
    if (size > 0)
        ReadOnce((data[0] & 1) == 0, data + 1, size - 1);
    qv::ReleaseAllTables();
    return 0;
}
