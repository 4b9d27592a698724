// A fresh folder for one test, removed with everything in it afterwards, and
// file names made from paths.
#pragma once

#include "base/filename.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdlib.h>
#include <string>

namespace qv {

// Creates a uniquely named directory under the system's temporary folder and removes it when the
// object ends, so tests do not meet each other's files. It cannot be copied, since two owners
// would remove the same folder. Put and Get move whole files as raw bytes.
class TScratchFolder {
public:
    TScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qvtest-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TScratchFolder()
    {
        // With an error code the removal reports failure instead of throwing, and an exception
        // leaving a destructor would end the test program.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

    std::string operator/(const std::string& leaf) const { return path + "/" + leaf; }

    static void Put(const std::string& file, const std::string& bytes)
    {
        std::ofstream(file, std::ios::binary) << bytes;
    }
    static std::string Get(const std::string& file)
    {
        // A file that cannot be opened reads as an empty string.
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string path;
};

inline EPtr<IFileName> NameOf(const std::string& path)
{
    EPtr<IFileName> name(NewFileName());
    name->SetPath(MakeStr(path.c_str()));
    return name;
}

} // namespace qv
