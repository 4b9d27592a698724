#pragma once
// TQuorvelFile: the plug-in's plain file, every call a system call on one descriptor, with no
// buffer and no write queue, so that what a call wrote is in the file when it returns and a host
// that reads the same file next sees it. Reading lets others read too; writing takes the file for
// itself (an advisory lock: a second writer fails to open it).
//
// Failures raise an abort that names the file: "Cannot open $1 !", "Cannot close $1 !", "Sorry !
// Error while accessing $1 !" for tell and seek, "Error while reading $1 !", "Error while writing
// $1 !". One thread at a time.
#include "base/file.h"
#include "base/filename.h"

namespace qv::plugin {

class TQuorvelFile : public virtual TBase, public IFile {
public:
    TQuorvelFile();
    ~TQuorvelFile() override;

    IFileName* GetName() override { return mName.Get(); }
    // An existing file, to read; others may read it too.
    int OpenRead(IFileName* name, int flag) override;
    // Created or emptied, to write; nobody else may write it meanwhile.
    int Create(IFileName* name, int flag) override;
    // Opened or created, to read and write; nobody else may write it meanwhile.
    int OpenReadWrite(IFileName* name) override;
    void Close() override;
    TStr GetPath() override;
    int IsOpen() override { return mFd >= 0; }
    int64_t Tell() override;
    void Seek(int64_t position) override;
    int SeekTo(int64_t position) override;
    int64_t Remaining() override;

    void WriteBytes(const void* data, int n) override;
    // Nothing is queued here: answers 1 (not queued) and writes nothing.
    int WriteBytesLater(const void*, int) override { return 1; }
    int IsWritePending() override { return 0; }
    int ReadBytes(void* data, int n) override;
    int ReadBytesLater(void* data, int n) override { return ReadBytes(data, n); }
    int IsReadPending() override { return 0; }
    int CancelIo() override { return 1; }
    int QueuedWriteError() override { return 0; }
    int TakeQueuedWriteError() override { return 0; }
    int64_t QueuedBytesWritten() override { return 0; }
    void AwaitQueuedWrites(int) override {}
    // The plain file writes in place: a replacement is the target itself, created anew.
    int CreateReplacement(IFileName* target) override { return Create(target, 0); }
    void CommitReplacement() override { Close(); }

protected:
    TStr MediumName() override { return GetPath(); }

private:
    int Open(IFileName* name, int flags, int lock);
    [[noreturn]] void Fail(int messageId);

    int mFd = -1;
    EPtr<IFileName> mName;
};

} // namespace qv::plugin
