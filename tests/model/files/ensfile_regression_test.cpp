// Ensemble files that once overflowed the reader, kept as they were found:
// each is refused with the stream's read failure or read, never a crash (the
// sanitizer build checks for undefined behaviour on the way).
#include "base/memorystream.h"
#include "base/message.h"
#include "model/files/ensfile.h"
#include "model/modeltree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace qv;

namespace {

std::vector<unsigned char> DataFile(const std::string& name)
{
    const char* folder = std::getenv("QV_TEST_DATA");
    std::ifstream in(std::string(folder ? folder : ".") + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EnsembleFileRegressions, AHugePictureSizeIsRefused)
{
    const std::vector<unsigned char> bytes = DataFile("picture-size-overflow.ens");
    ASSERT_FALSE(bytes.empty());
    TMemoryStream stream(bytes);
    TFakeEnsemble ens;
    EXPECT_THROW(
        {
            ReadFileSignature(stream, kEnsembleFileKind);
            TModuleFileReader reader(stream, 0);
            TEnsembleRecord record;
            reader.ReadEnsemble(record, *ens.top);
            reader.ReadTree(*ens.top);
        },
        TError);
}

} // namespace
