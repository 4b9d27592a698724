// Faults of the disk at the moment a save makes a file durable, made in the
// test's own process while the object lives: fsync(2) of a file (or folder)
// whose path the test picks fails with the error it names, as a disk with an
// I/O error or without room answers it, or the process ends right there, as
// a kill or a power cut between two steps of a save ends it. The program's
// saves sync every file before its rename and the folder after it, so a path
// names each step.
#pragma once

#include <functional>
#include <string>

namespace qv {

class TSyncFault {
public:
    // The status a process ended by a fault exits with.
    static constexpr int kEndedStatus = 97;

    // Every sync of a path `hits` answers true for fails with `error`, or
    // with error 0 ends the process.
    TSyncFault(std::function<bool(const std::string& path)> hits, int error);
    ~TSyncFault();
    TSyncFault(const TSyncFault&) = delete;
    TSyncFault& operator=(const TSyncFault&) = delete;

    // Whether the sync of the path fails (or ends the process); the error.
    bool Hits(const std::string& path) const { return mHits(path); }
    int Error() const { return mError; }

private:
    std::function<bool(const std::string& path)> mHits;
    int mError;
};

// A test for the part files a save of `leaf` writes into before its rename
// (base/file.h): ".<leaf>.<12 hex digits>.qv-part".
std::function<bool(const std::string& path)> PartFileOf(const std::string& leaf);

} // namespace qv
