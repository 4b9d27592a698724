// TFile, the one medium of the binary stream: a file opened by name on a POSIX
// descriptor, read through a buffer (the file readers fetch a few bytes at a
// time) and written through one, with an absolute byte position of its own.
// Writes can also be queued for the process-wide writer thread
// (filewritequeue.h): the recording path hands its blocks over that way and
// polls IsWritePending before it reuses a buffer. A queued write that fails is
// kept as the file's error: WriteBytesLater answers non-zero from then on,
// QueuedWriteError tells the errno, and Close raises "Error while writing".
//
// Failures raise an abort that names the file: "Cannot open $1 !", "Cannot
// close $1 !", "Sorry ! Error while accessing $1 !", "Error while reading $1 !",
// "Error while writing $1 !". A failed open leaves the file closed; Close
// releases the descriptor whatever the system answered, and the destructor
// never raises. A TFile is used by one thread at a time.
//
// Saving replaces a file whole: CreateReplacement writes into a fresh file
// beside the target (made exclusively under a unique name, never through a
// link, with the target's permissions), and CommitReplacement renames it over
// the target once every byte is on disk. A target that is a symbolic link is
// saved into the file the link names, and the link stays. Every message names
// the target; a replacement that is closed or dropped without its commit
// goes, and the target stays as it was.
#pragma once

#include "base/filewritequeue.h"
#include "base/object.h"
#include "base/stream.h"

#include <functional>
#include <string>
#include <vector>

namespace qv {

class IFileName;

class IFile : public TInOut, public virtual IBase {
public:
    // The file's own name object (owned by the file).
    virtual IFileName* GetName() = 0;
    // Opens for reading and writing, creating the file when it is missing.
    virtual int OpenReadWrite(IFileName* name) = 0;
    virtual void Close() = 0;
    virtual TStr GetPath() = 0;
    virtual int64_t Tell() = 0;
    virtual void Seek(int64_t position) = 0;
    virtual int SeekTo(int64_t position) = 0;
    // Reads are never queued: always 0.
    virtual int IsReadPending() = 0;
    virtual int CancelIo() = 0;
    // The errno of the first queued write of this file that failed; 0 when none.
    virtual int QueuedWriteError() = 0;
    // Blocks until at most `count` queued writes of this file are left. Not
    // on the audio thread.
    virtual void AwaitQueuedWrites(int count) = 0;
};

class TFile : public virtual TBase, public IFile {
public:
    TFile();
    ~TFile() override;

    IFileName* GetName() override { return mName.Get(); }
    int OpenRead(IFileName* name, int flag) override;
    int Create(IFileName* name, int flag) override;
    int OpenReadWrite(IFileName* name) override;
    void Close() override;
    TStr GetPath() override;
    int IsOpen() override { return mFd >= 0; }
    int64_t Tell() override;
    void Seek(int64_t position) override;
    int SeekTo(int64_t position) override;
    int64_t Remaining() override;

    void WriteBytes(const void* data, int n) override;
    // Audio thread allowed once the writer runs (its first call starts it) and
    // nothing is left in the file's own write buffer: no lock, no allocation.
    int WriteBytesLater(const void* data, int n) override;
    // Audio thread allowed: one atomic load.
    int IsWritePending() override;
    int ReadBytes(void* data, int n) override;
    // Reads are never queued: this reads at once, waiting for the disk.
    int ReadBytesLater(void* data, int n) override { return ReadBytes(data, n); }
    int IsReadPending() override { return 0; }
    int CancelIo() override { return 1; }
    int QueuedWriteError() override;
    void AwaitQueuedWrites(int count) override { mQueued.WaitUntilAtMost(count); }

    // Opens a fresh file that is to replace `target` (see above).
    int CreateReplacement(IFileName* target);
    // Writes what is left, syncs and closes the replacement and renames it
    // over its target; raises "Error while writing $1 !" when any of that
    // fails, and then the target is unchanged.
    void CommitReplacement();

protected:
    TStr MediumName() override { return GetPath(); }

private:
    enum class TOpenMode { Read, Create, ReadWrite };
    int Open(IFileName* name, TOpenMode mode);
    // Closes without raising, whatever fails on the way; answers the id of
    // the message that describes the first failure, 0 when none. Durable:
    // the bytes are synced to the disk before the close.
    int Release(bool durable = false);
    void DiscardReplacement();
    // Takes an open descriptor as this file's, under the given name.
    void Adopt(int fd, IFileName* name);
    void CheckOpen();
    void FlushWrites();
    int FillReadBuffer();
    [[noreturn]] void Fail(int messageId) { Fail(messageId, GetPath()); }
    [[noreturn]] static void Fail(int messageId, const TStr& path);

    int mFd = -1;
    EPtr<IFileName> mName;
    int64_t mPosition = 0;
    // Bytes read ahead: the file's bytes from mReadStart on.
    std::vector<char> mReadBuffer;
    int64_t mReadStart = 0;
    // Bytes written but not yet handed to the system: from mWriteStart on.
    std::vector<char> mWriteBuffer;
    int64_t mWriteStart = 0;
    TQueuedWrites mQueued;
    // While a replacement is open: the fresh file, and the file it replaces
    // (the target with its links followed).
    std::string mReplacementPath;
    std::string mReplacedPath;
};

IFile* NewFile();
IFile* QueryIFile(IBase* object);

// open(2) with close-on-exec, resumed after interruptions; -1 with errno set.
int OpenUninterrupted(const char* path, int flags, unsigned mode = 0);

// Saves a whole file through a replacement (above): `write` fills it, and it
// takes the target's place only once every byte is written. A save that fails
// part-way raises as usual and leaves the copy already on disk untouched, so
// callers mark anything saved only after this returns. UI thread.
void SaveFileReplacing(IFileName& target, const std::function<void(IFile&)>& write);

} // namespace qv
