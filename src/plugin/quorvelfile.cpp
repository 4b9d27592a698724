/*
 * Opens, locks, moves and transfers through one descriptor, where -1 means closed. The three ways
 * to open share one routine and differ only in flags and lock. System call failures go to Fail,
 * which does not return, so the code after a check can rely on success.
 */
#include "plugin/quorvelfile.h"

#include "base/filemessages.h"
#include "base/message.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qv::plugin {

TQuorvelFile::TQuorvelFile() : mName(NewFileName()) {}

TQuorvelFile::~TQuorvelFile()
{
    // Not Close(), which can raise an abort; a destructor must not let one out.
    if (mFd >= 0)
        ::close(mFd);
}

TStr TQuorvelFile::GetPath() { return mName ? mName->GetPath() : TStr(); }

void TQuorvelFile::Fail(int messageId) { RaiseErrorWith(messageId, GetPath()); }

int TQuorvelFile::Open(IFileName* name, int flags, int lock)
{
    Close();
    // A null name reopens the file already named; the object's own name is not assigned to itself.
    if (mName && name && name != mName.Get())
        mName->Assign(*name);
    const TStr path = GetPath();
    const int fd = path.IsEmpty() ? -1 : OpenRegularFile(path.CStr(), flags, 0666);
    if (fd < 0)
        Fail(kMsgCannotOpen);
    // LOCK_NB fails at once instead of waiting for the other holder. The descriptor is not yet in
    // mFd, so it must be closed here or it would leak.
    if (::flock(fd, lock | LOCK_NB) != 0) {
        ::close(fd);
        Fail(kMsgCannotOpen);
    }
    mFd = fd;
    return 1;
}

int TQuorvelFile::OpenRead(IFileName* name, int) { return Open(name, O_RDONLY, LOCK_SH); }

int TQuorvelFile::Create(IFileName* name, int) { return Open(name, O_WRONLY | O_CREAT | O_TRUNC, LOCK_EX); }

int TQuorvelFile::OpenReadWrite(IFileName* name) { return Open(name, O_RDWR | O_CREAT, LOCK_EX); }

void TQuorvelFile::Close()
{
    if (mFd < 0)
        return;
    const int fd = mFd;
    // Cleared before closing, so that after a failure the destructor cannot close the same number
    // again.
    mFd = -1;
    // The descriptor is released whatever close answers; only a failure is told.
    if (::close(fd) != 0 && errno != EINTR)
        Fail(kMsgCannotClose);
}

int64_t TQuorvelFile::Tell()
{
    const off_t position = mFd < 0 ? -1 : ::lseek(mFd, 0, SEEK_CUR);
    if (position < 0)
        Fail(kMsgCannotAccess);
    return position;
}

void TQuorvelFile::Seek(int64_t position)
{
    if (mFd < 0 || position < 0 || ::lseek(mFd, off_t(position), SEEK_SET) < 0)
        Fail(kMsgCannotAccess);
}

int TQuorvelFile::SeekTo(int64_t position)
{
    Seek(position);
    return 1;
}

int64_t TQuorvelFile::Remaining()
{
    // Measures by seeking to the end and back: at 100 of 250 bytes the answer is 150, and past the
    // end it is 0.
    const int64_t here = Tell();
    const off_t end = ::lseek(mFd, 0, SEEK_END);
    if (end < 0 || ::lseek(mFd, off_t(here), SEEK_SET) < 0)
        Fail(kMsgCannotAccess);
    return end > here ? end - here : 0;
}

void TQuorvelFile::WriteBytes(const void* data, int n)
{
    const char* bytes = static_cast<const char*>(data);
    while (n > 0) {
        // A write may take only part: if 4 of 10 bytes go, the loop continues with the other 6.
        const ssize_t written = mFd < 0 ? -1 : ::write(mFd, bytes, size_t(n));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            Fail(kMsgCannotWrite);
        bytes += written;
        n -= int(written);
    }
}

int TQuorvelFile::ReadBytes(void* data, int n)
{
    char* bytes = static_cast<char*>(data);
    int total = 0;
    while (total < n) {
        const ssize_t got = mFd < 0 ? -1 : ::read(mFd, bytes + total, size_t(n - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            Fail(kMsgCannotRead);
        // End of file is no error: asking for 10 bytes with 7 left answers 7.
        if (got == 0)
            break;
        total += int(got);
    }
    return total;
}

} // namespace qv::plugin
