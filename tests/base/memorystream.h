// An in-memory medium for stream tests: writes append to a byte vector, reads
// take bytes from the front.
#pragma once

#include "base/stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace qv {

// Writes grow one byte vector at its end while reads move a separate position through it, so a
// test can write and then read back without rewinding. Reading erases nothing, which leaves
// everything written in the public vector for inspection. The deferred variants do their work at
// once, so no write is ever pending.
class TMemoryStream : public TInOut {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<unsigned char> bytes) : bytes(std::move(bytes)) {}

    void WriteBytes(const void* data, int n) override
    {
        const auto* p = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), p, p + n);
    }
    int WriteBytesLater(const void* data, int n) override
    {
        WriteBytes(data, n);
        return 0;
    }
    int IsWritePending() override { return 0; }
    int ReadBytes(void* data, int n) override
    {
        // A read near the end is cut short: with 5 bytes held and 3 already read, asking for 4
        // gives 2, and the next read gives 0.
        const int got = std::min<int>(n, int(bytes.size() - readPos));
        if (got > 0)
            std::memcpy(data, bytes.data() + readPos, size_t(got));
        readPos += size_t(got);
        return got;
    }
    int ReadBytesLater(void* data, int n) override { return ReadBytes(data, n); }
    int IsOpen() override { return 1; }
    int OpenRead(IFileName*, int) override { return 1; }
    int Create(IFileName*, int) override { return 1; }
    int64_t Remaining() override { return int64_t(bytes.size() - readPos); }

    std::vector<unsigned char> bytes;
    size_t readPos = 0;

protected:
    TStr MediumName() override { return MakeStr("memory"); }
};

} // namespace qv
