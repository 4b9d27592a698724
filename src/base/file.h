// TFile, the one medium of the binary stream: a file opened by name on a POSIX
// descriptor, read through a buffer (the file readers fetch a few bytes at a
// time) and written through one, with an absolute byte position and a size of
// its own (what others write to the file after the open is not seen).
// Writes can also be queued for the process-wide writer thread
// (filewritequeue.h): the recording path hands its blocks over that way and
// polls IsWritePending before it reuses a buffer. A queued write that fails is
// kept as the file's error: WriteBytesLater answers non-zero from then on,
// and Close raises "Error while writing" unless the owner took the error
// over (TakeQueuedWriteError) to report it in its own words. The file counts
// the bytes its queued writes put on disk, so that a writer whose disk
// filled up knows how much of its data is there.
//
// Only regular files open: a named pipe, a socket or a device is refused at
// once, as a missing file is, rather than waited on.
//
// Failures raise an abort that names the file: "Cannot open $1 !", "Cannot
// close $1 !", "Sorry ! Error while accessing $1 !", "Error while reading $1 !",
// "Error while writing $1 !", or "Not enough space to write file $1 !" for a
// write the disk had no room for (or the user's quota). A failed open leaves
// the file closed; Close releases the descriptor whatever the system
// answered, and the destructor never raises. A TFile is used by one thread at
// a time.
//
// Saving replaces a file whole: CreateReplacement writes into a fresh file
// beside the target (made exclusively under a unique name, never through a
// link, with the target's permissions), and CommitReplacement renames it over
// the target once every byte is on disk. A target that is a symbolic link is
// saved into the file the link names, and the link stays. Every message names
// the target; a replacement that is closed or dropped without its commit
// goes, and the target stays as it was. TReplacementFile is the same on a
// bare descriptor, for writers that report failures in their own way.
// A fresh file is locked (flock) while its save lives; a save killed on the
// way leaves it unlocked, and the next save into the folder removes every
// such part file (a dot, the target's name, a dot, twelve hex digits and
// the marker ".qv-part", which no user's file carries by chance) that no
// running writer holds.
#pragma once

#include "base/filewritequeue.h"
#include "base/object.h"
#include "base/stream.h"

#include <functional>
#include <string>
#include <vector>

namespace qv {

class IFileName;

// A fresh file beside a target that takes the target's place once complete,
// at the level of a descriptor (see above). Whatever is not committed goes
// with the object. UI thread.
class TReplacementFile {
public:
    TReplacementFile() = default;
    ~TReplacementFile() { Discard(); }
    TReplacementFile(const TReplacementFile&) = delete;
    TReplacementFile& operator=(const TReplacementFile&) = delete;

    // The new file's descriptor, or -1 with errno set. It has the target's
    // permissions, or `newMode` (less the umask) when there is no target yet.
    int Create(const TStr& target, unsigned newMode);
    // Renames the file, which its writer has synced and closed, over the
    // target and syncs the target's folder, so that the new name survives a
    // power cut: 0, or the errno of the failure (the file is then gone, or,
    // when only the folder's sync failed, in place but perhaps not durable).
    int Commit();
    void Discard();
    bool IsOpen() const { return !mPart.empty(); }

private:
    std::string mPart;     // the fresh file
    std::string mReplaced; // the target with its links followed
    int mHold = -1;        // holds the fresh file's lock until it is renamed or gone
};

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
    // The same once every queued write is done, and the caller now reports
    // it: Close no longer raises for it.
    virtual int TakeQueuedWriteError() = 0;
    // Bytes the queued writes put into the file, a failed one's part included.
    virtual int64_t QueuedBytesWritten() = 0;
    // Opens a fresh file that is to replace `target` (see above).
    virtual int CreateReplacement(IFileName* target) = 0;
    // Writes what is left, syncs and closes the replacement and renames it
    // over its target; raises "Error while writing $1 !" (or "Not enough
    // space ...") when any of that fails, and then the target is unchanged,
    // unless only the sync of its folder failed after the rename.
    virtual void CommitReplacement() = 0;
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
    int QueuedWriteError() override { return mQueued.error.load(); }
    int TakeQueuedWriteError() override;
    int64_t QueuedBytesWritten() override { return mQueued.written.load(); }
    void AwaitQueuedWrites(int count) override { mQueued.WaitUntilAtMost(count); }
    int CreateReplacement(IFileName* target) override;
    void CommitReplacement() override;

protected:
    TStr MediumName() override { return GetPath(); }

private:
    enum class TOpenMode { Read, Create, ReadWrite };
    int Open(IFileName* name, TOpenMode mode);
    // Closes without raising, whatever fails on the way; answers the id of
    // the message that describes the first failure, 0 when none. Durable:
    // the bytes are synced to the disk before the close.
    int Release(bool durable = false);
    // Takes an open descriptor of a file of `size` bytes as this file's,
    // under the given name.
    void Adopt(int fd, IFileName* name, int64_t size);
    // Moves the position on by n bytes just written, the size along with it.
    void Advance(int n);
    void CheckOpen();
    void FlushWrites();
    int FillReadBuffer();
    [[noreturn]] void Fail(int messageId) { Fail(messageId, GetPath()); }
    [[noreturn]] static void Fail(int messageId, const TStr& path);

    int mFd = -1;
    EPtr<IFileName> mName;
    int64_t mPosition = 0;
    // The file's size as this file made it: known at the open and followed by
    // every write, so that readers that check each size they take against
    // Remaining cost no system call.
    int64_t mSize = 0;
    // Bytes read ahead: the file's bytes from mReadStart on.
    std::vector<char> mReadBuffer;
    int64_t mReadStart = 0;
    // Bytes written but not yet handed to the system: from mWriteStart on.
    std::vector<char> mWriteBuffer;
    int64_t mWriteStart = 0;
    TQueuedWrites mQueued;
    bool mQueuedErrorTaken = false; // its owner reports the failed queued write
    TReplacementFile mReplacement;
};

IFile* NewFile();
IFile* QueryIFile(IBase* object);

// open(2) with close-on-exec, resumed after interruptions; -1 with errno set.
int OpenUninterrupted(const char* path, int flags, unsigned mode = 0);
// The same for a file that must be a regular one: a pipe, socket, device or
// folder is refused (EINVAL, EISDIR) without waiting on it. `size` takes the
// file's size at the open.
int OpenRegularFile(const char* path, int flags, unsigned mode = 0, int64_t* size = nullptr);

// Saves a whole file through a replacement (above): `write` fills it, and it
// takes the target's place only once every byte is written. A save that fails
// part-way raises as usual and leaves the copy already on disk untouched, so
// callers mark anything saved only after this returns. UI thread.
void SaveFileReplacing(IFileName& target, const std::function<void(IFile&)>& write);

} // namespace qv
