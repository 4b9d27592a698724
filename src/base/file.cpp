#include "base/file.h"

#include "base/filemessages.h"
#include "base/filename.h"
#include "base/message.h"
#include "base/shortagemessage.h"
#include "base/tempfolder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace qv {
namespace {

constexpr size_t kBufferSize = 64 * 1024;

// The message of a write the system refused with the error: a disk without
// room (or a quota used up) says so, anything else that the write failed.
int WriteFailure(int error) { return error == ENOSPC || error == EDQUOT ? kMsgNoSpace : kMsgCannotWrite; }

constexpr int kMaxLinkHops = 40; // as many as the system follows itself
// Room for the dot and the unique suffix in a name of at most 255 bytes.
constexpr size_t kMaxLeafInPartName = 200;
constexpr size_t kPartDigits = 12;
// Ends every part file's name, so that the sweep knows the program's own
// from a user's file that merely looks alike.
constexpr std::string_view kPartMarker = ".qv-part";
constexpr size_t kPartSuffix = 1 + kPartDigits + kPartMarker.size(); // a dot, the digits, the marker

// In the private temporary folder a file is created afresh and exclusively,
// and no open follows a symbolic link planted under its name. `size` takes
// the file's size at the open.
int OpenDescriptor(const TStr& path, int flags, int64_t& size)
{
    const bool inTemp = IsInPrivateTempFolder(path);
    if (inTemp) {
        flags |= O_NOFOLLOW;
        if (flags & O_TRUNC) {
            ::unlink(path.CStr());
            flags = (flags & ~O_TRUNC) | O_EXCL;
        }
    }
    return OpenRegularFile(path.CStr(), flags, inTemp ? 0600 : 0666, &size);
}

// The file a path names once its symbolic links are followed; the path
// itself when it is no link. Empty for a loop or a link too long to follow.
std::string FollowLinks(std::string path)
{
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        char target[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
        if (n < 0)
            return path;
        if (size_t(n) == sizeof target)
            return {};
        const std::string_view link(target, size_t(n));
        const size_t slash = path.rfind('/');
        path = link.front() == '/' || slash == std::string::npos ? std::string(link)
                                                                 : path.substr(0, slash + 1) + std::string(link);
    }
    return {};
}

// The folder part of a path, with its slash; empty for a bare name.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Whether a name is of the form CreateBeside gives a part file: a dot, the
// target's leaf, a dot, twelve lowercase hex digits and the marker.
bool IsPartName(std::string_view name)
{
    if (name.size() < kPartSuffix + 2 || !name.ends_with(kPartMarker) || name.front() != '.')
        return false;
    const size_t leaf = name.size() - kPartSuffix - 1;
    const std::string_view digits = name.substr(leaf + 2, kPartDigits);
    return leaf <= kMaxLeafInPartName && name[leaf + 1] == '.'
           && std::all_of(digits.begin(), digits.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Takes the lock a part file keeps while its writer lives. False when a
// sweep got it first: the file is going, or gone. A file system without
// locks takes none, and nothing is swept there either.
bool LockPart(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return errno != EWOULDBLOCK;
    struct stat status;
    return ::fstat(fd, &status) == 0 && status.st_nlink > 0;
}

// Removes a part file that no writer holds: its save never finished. Only a
// regular file still under the name it was locked by goes.
void RemoveIfAbandoned(const std::string& path)
{
    const int fd = OpenRegularFile(path.c_str(), O_RDONLY | O_NOFOLLOW);
    if (fd < 0)
        return;
    struct stat held, named;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0
        && held.st_ino == named.st_ino && held.st_dev == named.st_dev)
        ::unlink(path.c_str());
    ::close(fd); // the lock goes with it
}

// A save killed part-way leaves its part file; the next save into the folder
// removes it.
void RemoveAbandonedParts(const std::string& folder)
{
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir))
        if (IsPartName(entry->d_name))
            RemoveIfAbandoned(folder + entry->d_name);
    ::closedir(dir);
}

// Creates a fresh file beside `path` under a name nobody can guess ahead,
// exclusively, so that nothing planted there (a link above all) is opened,
// and locks it (see LockPart). Answers the descriptor and the name, or -1.
int CreateBeside(const std::string& path, mode_t mode, std::string& made)
{
    const std::string folder = FolderOf(path);
    const std::string leaf = path.substr(folder.size(), kMaxLeafInPartName);
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint64_t bits = 0;
        if (::getrandom(&bits, sizeof bits, 0) != ssize_t(sizeof bits))
            bits = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()); // O_EXCL still guards
        char digits[24];
        std::snprintf(digits, sizeof digits, ".%012llx", static_cast<unsigned long long>(bits & 0xFFFFFFFFFFFFull));
        made = folder + "." + leaf + digits + std::string(kPartMarker);
        const int fd = OpenUninterrupted(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
        if (fd < 0 && errno != EEXIST)
            return -1;
        if (fd >= 0 && LockPart(fd))
            return fd;
        if (fd >= 0)
            ::close(fd);
    }
    return -1;
}

} // namespace

int OpenUninterrupted(const char* path, int flags, unsigned mode)
{
    int fd;
    do
        fd = ::open(path, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int OpenRegularFile(const char* path, int flags, unsigned mode, int64_t* size)
{
    // Without O_NONBLOCK the open itself would wait on a pipe for a writer
    // (or a reader), and on some devices for a carrier.
    const int fd = OpenUninterrupted(path, flags | O_NONBLOCK, mode);
    if (fd < 0)
        return -1;
    struct stat status;
    const int error = ::fstat(fd, &status) != 0 ? errno
                      : S_ISREG(status.st_mode) ? 0
                      : S_ISDIR(status.st_mode) ? EISDIR
                                                 : EINVAL;
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    if (!(flags & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (size)
        *size = int64_t(status.st_size);
    return fd;
}

IFile* NewFile() { return NewObject<TFile>(); }

IFile* QueryIFile(IBase* object) { return Query<IFile>(object); }

void SaveFileReplacing(IFileName& target, const std::function<void(IFile&)>& write)
{
    TFile file;
    file.CreateReplacement(&target);
    write(file);
    file.CommitReplacement();
}

int TReplacementFile::Create(const TStr& target, unsigned newMode)
{
    Discard();
    // In the private folder nothing is ever followed: a link there is replaced.
    const bool inTemp = IsInPrivateTempFolder(target);
    const std::string replaced = target.IsEmpty() ? std::string() : inTemp ? target.Std() : FollowLinks(target.Std());
    if (replaced.empty()) {
        errno = target.IsEmpty() ? ENOENT : ELOOP;
        return -1;
    }
    struct stat existing;
    const bool keepMode = !inTemp && ::stat(replaced.c_str(), &existing) == 0;
    RemoveAbandonedParts(FolderOf(replaced));
    std::string part;
    const int fd = CreateBeside(replaced, inTemp ? 0600 : mode_t(newMode), part);
    if (fd < 0)
        return -1;
    // The lock lives as long as this object, after its writer closed the file.
    const int hold = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (hold < 0 || (keepMode && ::fchmod(fd, existing.st_mode & 07777) != 0)) {
        const int error = errno;
        ::close(fd);
        if (hold >= 0)
            ::close(hold);
        ::unlink(part.c_str());
        errno = error;
        return -1;
    }
    mPart = std::move(part);
    mReplaced = replaced;
    mHold = hold;
    return fd;
}

namespace {

// Makes a rename in the folder durable: until the folder itself is synced a
// power cut may bring back the old name. Filesystems that cannot sync a
// folder (EINVAL) have nothing more to do. Answers 0 or the errno.
int SyncFolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int fd = OpenUninterrupted(folder.c_str(), O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0)
        return errno;
    const int error = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    ::close(fd);
    return error;
}

} // namespace

int TReplacementFile::Commit()
{
    int error = ::rename(mPart.c_str(), mReplaced.c_str()) == 0 ? 0 : errno;
    if (error == 0) {
        mPart.clear(); // it is the target now
        error = SyncFolderOf(mReplaced);
    }
    Discard();
    return error;
}

void TReplacementFile::Discard()
{
    if (!mPart.empty())
        ::unlink(mPart.c_str());
    if (mHold >= 0)
        ::close(mHold);
    mHold = -1;
    mPart.clear();
    mReplaced.clear();
}

// The name only words the messages about the file: a file reads and writes
// without it, so memory that does not suffice for it goes untold.
TFile::TFile()
{
    RunUserEdit([&] { mName.Reset(NewFileName()); }, TShortageTold::Never);
}

TFile::~TFile() { Release(); }

// The id is recorded too: a caller that tells failures apart by LastErrorId
// must not see the id of some earlier failure.
void TFile::Fail(int messageId, const TStr& path) { RaiseErrorWith(messageId, path); }

TStr TFile::GetPath() { return mName ? mName->GetPath() : TStr(); }

int TFile::OpenRead(IFileName* name, int) { return Open(name, TOpenMode::Read); }
int TFile::Create(IFileName* name, int) { return Open(name, TOpenMode::Create); }
int TFile::OpenReadWrite(IFileName* name) { return Open(name, TOpenMode::ReadWrite); }

int TFile::Open(IFileName* name, TOpenMode mode)
{
    Close();
    const TStr path = name ? name->GetPath() : TStr();
    int flags = 0;
    switch (mode) {
    case TOpenMode::Read: flags = O_RDONLY; break;
    case TOpenMode::Create: flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case TOpenMode::ReadWrite: flags = O_RDWR | O_CREAT; break;
    }
    int64_t size = 0;
    const int fd = path.IsEmpty() ? -1 : OpenDescriptor(path, flags, size);
    if (fd < 0)
        Fail(kMsgCannotOpen, path);
    Adopt(fd, name, size);
    return 1;
}

int TFile::CreateReplacement(IFileName* target)
{
    Close();
    const TStr path = target ? target->GetPath() : TStr();
    const int fd = mReplacement.Create(path, 0666);
    if (fd < 0)
        Fail(kMsgCannotOpen, path);
    Adopt(fd, target, 0);
    return 1;
}

void TFile::CommitReplacement()
{
    int failure = Release(true);
    if (failure == 0 && !mReplacement.IsOpen())
        failure = kMsgCannotWrite;
    if (const int error = failure == 0 ? mReplacement.Commit() : 0)
        failure = WriteFailure(error);
    mReplacement.Discard();
    if (failure)
        Fail(failure);
}

void TFile::Adopt(int fd, IFileName* name, int64_t size)
{
    mFd = fd;
    mSize = size;
    if (mName && name != mName.Get())
        mName->Assign(*name);
    mPosition = 0;
    mReadBuffer.clear();
    mWriteBuffer.clear();
    mQueued.error.store(0);
    mQueued.written.store(0);
    mQueuedErrorTaken = false;
}

int TFile::Release(bool durable)
{
    if (mFd < 0)
        return 0;
    mQueued.WaitUntilDone();
    int failure = mQueued.error.load() != 0 && !mQueuedErrorTaken ? WriteFailure(mQueued.error.load()) : 0;
    if (!mWriteBuffer.empty())
        if (const int error = WriteFully(mFd, mWriteBuffer.data(), int64_t(mWriteBuffer.size()), mWriteStart))
            failure = WriteFailure(error);
    mWriteBuffer.clear();
    mReadBuffer.clear();
    if (durable && failure == 0 && ::fsync(mFd) != 0)
        failure = WriteFailure(errno);
    // The descriptor is gone after close() whatever it answers; retrying could
    // close a descriptor that another thread has opened since.
    if (::close(mFd) != 0 && errno != EINTR && failure == 0)
        failure = kMsgCannotClose;
    mFd = -1;
    return failure;
}

void TFile::Close()
{
    const int failure = Release();
    mReplacement.Discard();
    if (failure)
        Fail(failure);
}

void TFile::CheckOpen()
{
    if (mFd < 0)
        Fail(kMsgCannotAccess);
}

int64_t TFile::Tell()
{
    CheckOpen();
    return mPosition;
}

void TFile::Seek(int64_t position)
{
    if (mFd < 0 || position < 0)
        RaiseError(kMsgCannotAccess);
    FlushWrites();
    mPosition = position;
}

int TFile::SeekTo(int64_t position)
{
    Seek(position);
    return 0;
}

int64_t TFile::Remaining()
{
    if (mFd < 0)
        return 0;
    return std::max<int64_t>(0, mSize - mPosition);
}

void TFile::Advance(int n)
{
    mPosition += n;
    mSize = std::max(mSize, mPosition);
}

void TFile::FlushWrites()
{
    if (mWriteBuffer.empty())
        return;
    const int error = WriteFully(mFd, mWriteBuffer.data(), int64_t(mWriteBuffer.size()), mWriteStart);
    mWriteBuffer.clear();
    if (error)
        Fail(WriteFailure(error));
}

void TFile::WriteBytes(const void* data, int n)
{
    if (mFd < 0 || n <= 0)
        return;
    mReadBuffer.clear();
    const bool follows = mWriteStart + int64_t(mWriteBuffer.size()) == mPosition;
    if (!follows || mWriteBuffer.size() + size_t(n) > kBufferSize)
        FlushWrites();
    if (size_t(n) >= kBufferSize) {
        if (const int error = WriteFully(mFd, data, n, mPosition))
            Fail(WriteFailure(error));
    } else {
        if (mWriteBuffer.empty())
            mWriteStart = mPosition;
        const auto* bytes = static_cast<const char*>(data);
        mWriteBuffer.insert(mWriteBuffer.end(), bytes, bytes + n);
    }
    Advance(n);
}

int TFile::FillReadBuffer()
{
    mReadBuffer.resize(kBufferSize);
    ssize_t got;
    do
        got = ::pread(mFd, mReadBuffer.data(), kBufferSize, mPosition);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        mReadBuffer.clear();
        Fail(kMsgCannotRead);
    }
    mReadBuffer.resize(size_t(got));
    mReadStart = mPosition;
    return int(got);
}

int TFile::ReadBytes(void* data, int n)
{
    if (mFd < 0 || n <= 0)
        return 0;
    FlushWrites();
    auto* out = static_cast<char*>(data);
    int done = 0;
    while (done < n) {
        const int64_t offset = mPosition - mReadStart;
        if (offset >= 0 && offset < int64_t(mReadBuffer.size())) {
            const int take = int(std::min<int64_t>(n - done, int64_t(mReadBuffer.size()) - offset));
            std::memcpy(out + done, mReadBuffer.data() + offset, size_t(take));
            done += take;
            mPosition += take;
        } else if (FillReadBuffer() == 0) {
            break;
        }
    }
    return done;
}

int TFile::WriteBytesLater(const void* data, int n)
{
    if (mFd < 0 || mQueued.error.load() != 0)
        return 1;
    FlushWrites();
    mReadBuffer.clear();
    try {
        QueueFileWrite({mFd, data, n, mPosition, &mQueued});
    } catch (const std::system_error& error) {
        RaiseError(error.code().value());
    }
    Advance(n);
    return 0;
}

int TFile::IsWritePending() { return mQueued.pending.load(std::memory_order_acquire) > 0; }

int TFile::TakeQueuedWriteError()
{
    mQueued.WaitUntilDone();
    mQueuedErrorTaken = true;
    return mQueued.error.load();
}

} // namespace qv
