// What the fuzz targets share: a message sink that shows nothing, one
// scratch file per kind of input that each input is written to before the
// reader under test opens it by name, and the patching of an intact input by
// the fuzzer's bytes, for readers whose valid inputs a fuzzer rarely finds.
#pragma once

#include "base/filename.h"
#include "base/message.h"
#include "sound/modulesounds.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace qv::fuzz {

class TSilentSink : public IMessageSink {
public:
    TButton Show(const TStr&, const TStr&, int) override { return TButton::Ok; }
};

// Messages go nowhere from the first call on.
inline void SilenceMessages()
{
    static TSilentSink sink;
    static const bool installed = (SetMessageSink(&sink), true);
    (void)installed;
}

// For the targets that read modules: messages silenced, and the sound layer
// installed so that the sounds modules hold are read too.
inline void PrepareModuleReading()
{
    SilenceMessages();
    static const bool installed = (InstallSoundLayer(), true);
    (void)installed;
}

// The bytes patched by the input: records of a 3-byte offset (taken modulo
// the size), a length byte and that many bytes, copied over what lies there
// and cut at the end. The empty input leaves the bytes as they are.
inline std::vector<uint8_t> Patched(std::vector<uint8_t> bytes, const uint8_t* data, size_t size)
{
    if (bytes.empty())
        return bytes;
    for (size_t at = 0; at + 4 <= size;) {
        const size_t offset = (data[at] | (data[at + 1] << 8) | (size_t(data[at + 2]) << 16)) % bytes.size();
        const size_t length = std::min<size_t>({data[at + 3], size - at - 4, bytes.size() - offset});
        std::copy(data + at + 4, data + at + 4 + length, bytes.begin() + ptrdiff_t(offset));
        at += 4 + length;
    }
    return bytes;
}

// A file in TMPDIR whose name ends in the extension (".wav", ".map" ...),
// removed at exit.
class TInputFile {
public:
    explicit TInputFile(const char* extension)
    {
        const char* tmp = std::getenv("TMPDIR");
        const std::string ending = extension;
        mPath = std::string(tmp && *tmp ? tmp : "/tmp") + "/qv-fuzz-XXXXXX" + ending;
        mFd = ::mkstemps(mPath.data(), int(ending.size()));
        if (mFd < 0)
            std::abort();
    }
    ~TInputFile()
    {
        ::close(mFd);
        ::unlink(mPath.c_str());
    }
    TInputFile(const TInputFile&) = delete;
    TInputFile& operator=(const TInputFile&) = delete;

    // The file holding exactly these bytes, by name.
    EPtr<IFileName> Holding(const uint8_t* data, size_t size)
    {
        if (::ftruncate(mFd, 0) != 0 || ::pwrite(mFd, data, size, 0) != ssize_t(size))
            std::abort();
        EPtr<IFileName> name(NewFileName());
        name->SetPath(MakeStr(mPath.c_str()));
        return name;
    }

private:
    std::string mPath;
    int mFd = -1;
};

} // namespace qv::fuzz
