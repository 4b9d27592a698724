/*
 * Keeps a list of shared pictures, which each TSharedBmp joins when built and leaves when
 * destroyed, and searches it by file name for reading and by picture address for writing and
 * release. Callers hold a plain TPicture pointer as their handle, so new pixels are moved into the
 * existing object instead of replacing it. Reading a file means ReadBitmap for each record, then
 * CommitReadAside or DropReadAside once for the whole. BeginFileWrite must come before the records
 * of a new file, or a picture written earlier would go out without pixels.
 */
#include "model/views/bmpmanager.h"

#include "base/file.h"
#include "base/filename.h"
#include "base/message.h"
#include "base/stream.h"
#include "base/tga.h"
#include "model/catalogue/recordio.h"

#include <algorithm>
#include <memory>
#include <new>

namespace qv {

namespace {

constexpr int kMsgNotEnoughMemory = 20001;
constexpr const char* kMsgNoTga =
    "Error reading TGA file!\nFile format must be uncompressed 32-bit\n(24-bit colour + alpha channel).";

// A TGA reader's view of an open file.
class TFileTgaSource : public TTgaSource {
public:
    explicit TFileTgaSource(IFile& file) : mFile(file) {}
    int Read(void* data, int n) override { return mFile.ReadBytes(data, n); }
    int64_t Remaining() override { return mFile.Remaining(); }

private:
    IFile& mFile;
};

// Every shared picture, in creation order.
std::vector<TSharedBmp*>& SharedList()
{
    static std::vector<TSharedBmp*> list;
    return list;
}

// The pixels of a record (the caller made sure they are in the file); null
// when memory is short, after the message, with the pixels passed over so
// that the stream stays in step.
std::unique_ptr<TPicture> ReadPixels(TInOut& stream, int32_t width, int32_t height)
{
    // Multiplied in 64 bits: 50000 × 50000 is 2500000000, too large for an int32_t.
    const int64_t count = int64_t(width) * height;
    std::unique_ptr<TPicture> image;
    try {
        image = std::make_unique<TPicture>(TPicture{width, height, std::vector<uint32_t>(size_t(count))});
    } catch (const std::bad_alloc&) {
        ShowMessageId(kMsgNotEnoughMemory);
        for (int64_t i = 0; i < count; ++i)
            ReadFileInt(stream);
        return nullptr;
    }
    stream.ReadInt32Array(reinterpret_cast<int32_t*>(image->pixels.data()), int(count));
    return image;
}

} // namespace

// Takes ownership of image, which the destructor deletes.
TSharedBmp::TSharedBmp(TPicture* image, TStr fileName) : mpImage(image), mFileName(std::move(fileName))
{
    SharedList().push_back(this);
}

TSharedBmp::~TSharedBmp()
{
    std::erase(SharedList(), this);
    delete mpImage;
}

// A user that was added twice must be removed twice. The object may be gone on return, so callers
// must not touch it afterwards.
void TSharedBmp::RemoveUser(const void* user)
{
    auto it = std::find(mUsers.begin(), mUsers.end(), user);
    if (it != mUsers.end())
        mUsers.erase(it);
    if (mUsers.empty())
        delete this;
}

// The first record of a file is name, width, height, pixels; a later one is name, 0, 0. ReadBitmap
// passes the zeros on to LoadBitmap, which finds the picture that the first record created.
void TSharedBmp::Write(TInOut& stream)
{
    stream.WriteString(mFileName);
    if (mWritten) {
        stream.WriteInt32(0).WriteInt32(0);
        return;
    }
    stream.WriteInt32(mpImage->width).WriteInt32(mpImage->height);
    if (mpImage->width != 0 && mpImage->height != 0)
        stream.WriteInt32Array(reinterpret_cast<const int32_t*>(mpImage->pixels.data()),
                               int(mpImage->pixels.size()));
    mWritten = true;
}

void TSharedBmp::CommitReadAside()
{
    // Moves into the existing TPicture, so its address stays valid for every view and for
    // FindByImage; a pointer into the old pixels does not.
    if (mpReadAside)
        *mpImage = std::move(*mpReadAside);
    mpReadAside.reset();
}

TSharedBmp* TSharedBmp::FindByName(const TStr& name)
{
    // Pictures without a name are never matched with each other.
    if (name.IsEmpty())
        return nullptr;
    for (TSharedBmp* bmp : SharedList())
        if (bmp->mFileName == name)
            return bmp;
    return nullptr;
}

TSharedBmp* TSharedBmp::FindByImage(const TPicture* image)
{
    if (!image)
        return nullptr;
    for (TSharedBmp* bmp : SharedList())
        if (bmp->mpImage == image)
            return bmp;
    return nullptr;
}

void TSharedBmp::DestroyAll()
{
    // Each delete takes the picture out of the list through the destructor, which ends the loop
    // and rules out iterating over the list here. User entries are not considered.
    while (!SharedList().empty())
        delete SharedList().back();
}

TPicture* TBmpManager::LoadBitmap(const TStr& fileName, const void* user)
{
    if (fileName.IsEmpty())
        return nullptr;
    TSharedBmp* shared = TSharedBmp::FindByName(fileName);
    if (!shared) {
        std::unique_ptr<TPicture> image(ReadTGAFile(fileName));
        if (!image)
            return nullptr;
        shared = new TSharedBmp(image.get(), fileName);
        // Released only after the constructor has returned; if that throws, no destructor runs and
        // the image is still freed here.
        image.release();
    }
    shared->AddUser(user);
    return shared->Image();
}

TPicture* TBmpManager::ReadTGAFile(const TStr& fileName)
{
    EPtr<IFile> file(NewFile());
    EPtr<IFileName> name(NewFileName());
    if (!file || !name)
        return nullptr;
    name->SetPath(fileName);
    auto image = std::make_unique<TPicture>();
    bool read = false;
    try {
        file->OpenRead(name.Get(), 0);
        TFileTgaSource source(*file);
        // ReadTga asks for the buffer once it knows the size, and the pixels are written straight
        // into the picture.
        read = ReadTga(source, [&image](int32_t width, int32_t height) {
            image->pixels.assign(size_t(int64_t(width) * height), 0u);
            image->width = width;
            image->height = height;
            return image->pixels.data();
        });
    } catch (const TError&) {
        return nullptr; // a picture that cannot be opened is left out quietly
    } catch (const std::bad_alloc&) {
        ShowMessageId(kMsgNotEnoughMemory);
        return nullptr;
    }
    if (!read) {
        ShowMessageOk(TMessage(MakeStr(kMsgNoTga)));
        return nullptr;
    }
    return image.release();
}

TPicture* TBmpManager::ReadBitmap(TInOut& stream, const void* user)
{
    TStr name = ReadFileString(stream);
    int32_t width = ReadFileInt(stream);
    int32_t height = ReadFileInt(stream);
    if (width == 0 || height == 0)
        return LoadBitmap(name, user);
    // Tested before the product, since two negative sizes would give a positive count: -2 × -3 =
    // 6.
    if (width < 0 || height < 0)
        RefuseFile();
    if (int64_t(width) * height > stream.Remaining() / 4)
        RefuseFile(); // more pixels than the file holds
    // The pixels are read even when the picture is already known, because the next record starts
    // behind them.
    std::unique_ptr<TPicture> pixels = ReadPixels(stream, width, height);
    TSharedBmp* shared = TSharedBmp::FindByName(name);
    if (!shared) {
        // Short of memory, the new picture is 0 × 0 but keeps its name and its user.
        if (!pixels)
            pixels = std::make_unique<TPicture>();
        shared = new TSharedBmp(pixels.get(), name);
        pixels.release();
    } else if (pixels) {
        // The present users, and this one, see the old pixels until CommitReadAside. A second
        // record with pixels for the same name replaces those held.
        shared->HoldReadAside(std::move(pixels));
    }
    shared->AddUser(user);
    return shared->Image();
}

void TBmpManager::CommitReadAside()
{
    for (TSharedBmp* bmp : SharedList())
        bmp->CommitReadAside();
}

void TBmpManager::DropReadAside()
{
    for (TSharedBmp* bmp : SharedList())
        bmp->DropReadAside();
}

void TBmpManager::WriteBitmap(TInOut& stream, const TPicture* image)
{
    if (TSharedBmp* shared = TSharedBmp::FindByImage(image)) {
        shared->Write(stream);
        return;
    }
    // An empty name with zero sizes is what ReadBitmap turns back into null.
    stream.WriteString(TStr());
    stream.WriteInt32(0).WriteInt32(0);
}

void TBmpManager::ReleaseBitmap(const TPicture* image, const void* user)
{
    if (TSharedBmp* shared = TSharedBmp::FindByImage(image))
        shared->RemoveUser(user);
}

TStr TBmpManager::GetFileName(const TPicture* image)
{
    TSharedBmp* shared = TSharedBmp::FindByImage(image);
    return shared ? shared->GetFileName() : TStr();
}

void TBmpManager::BeginFileWrite()
{
    for (TSharedBmp* bmp : SharedList())
        bmp->ClearWritten();
}

void TPictureRef::Reset(TPicture* image)
{
    // Read obtains the new hold before this releases the old one, so reading the same picture
    // again takes its users from 1 to 2 and back to 1, and it is not deleted in between.
    if (mpImage)
        TBmpManager::ReleaseBitmap(mpImage, mpUser);
    mpImage = image;
}

} // namespace qv
