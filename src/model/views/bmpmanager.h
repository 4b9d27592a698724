// Pictures that users put on panels (bitmap controls, XY pads, the panel
// backgrounds of macros and instruments), shared by file name.
//
// A picture is kept once per file name however many modules and view
// parameters show it: each TSharedBmp counts its users and goes with the
// last one. Module records carry a picture as a picture record: its file
// name, its width and height and, when both are non-zero, the pixels
// (0xAARRGGBB, rows from the top). Within one written file a picture's
// pixels are stored once, with its first record; later records name it, and
// reading finds it by that name. Pixels a file brings for a picture someone
// already shows are held aside until the whole file is accepted, so that a
// refused file changes no picture. Every file starts afresh
// (TBmpManager::BeginFileWrite), so each file carries the pixels it needs
// even when the picture has been written before. A record that names a
// picture no one holds yet loads it from its TGA file. Drawing is the panels'
// business; this side only keeps the pixels. UI thread only.
#pragma once

#include "base/str.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qv {

class TInOut;

// A 32-bit picture: width x height pixels 0xAARRGGBB, row after row from the top.
struct TPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
};

class TSharedBmp {
public:
    TSharedBmp(TPicture* image, TStr fileName);
    ~TSharedBmp();
    TSharedBmp(const TSharedBmp&) = delete;
    TSharedBmp& operator=(const TSharedBmp&) = delete;

    void AddUser(const void* user) { mUsers.push_back(user); }
    // Removes one entry of the user; the last one deletes the shared bitmap.
    void RemoveUser(const void* user);
    int UserCount() const { return int(mUsers.size()); }
    const TStr& GetFileName() const { return mFileName; }
    TPicture* Image() const { return mpImage; }
    bool IsWritten() const { return mWritten; }
    void ClearWritten() { mWritten = false; }
    // The picture record: pixels the first time in a file, else the name alone.
    void Write(TInOut& stream);
    // Pixels a file being read brings, shown once the file is accepted.
    void HoldReadAside(std::unique_ptr<TPicture> pixels) { mpReadAside = std::move(pixels); }
    void CommitReadAside();
    void DropReadAside() { mpReadAside.reset(); }

    static TSharedBmp* FindByName(const TStr& name);
    static TSharedBmp* FindByImage(const TPicture* image);
    static void DestroyAll();

private:
    TPicture* mpImage;
    TStr mFileName;
    bool mWritten = false;
    std::unique_ptr<TPicture> mpReadAside;
    std::vector<const void*> mUsers;
};

class TBmpManager {
public:
    // Deletes every shared picture (at the end of the program).
    static void Shutdown() { TSharedBmp::DestroyAll(); }
    // The shared picture of that name for the user, read from its TGA file
    // when no one holds it yet; null for an empty name or a file that cannot
    // be read.
    static TPicture* LoadBitmap(const TStr& fileName, const void* user);
    // A new picture read from a TGA file; null (quietly) when the file cannot
    // be opened, null after a message when it is no TGA image we read.
    static TPicture* ReadTGAFile(const TStr& fileName);
    // Reads a picture record; null for a record of no picture. Refuses the
    // file (20003) when the record's size is negative or its pixels are not
    // all in the file. New pixels for a picture that already exists wait for
    // CommitReadAside.
    static TPicture* ReadBitmap(TInOut& stream, const void* user);
    // The file being read was accepted: its pixels replace the pictures'.
    static void CommitReadAside();
    // The file being read was refused: its pixels go.
    static void DropReadAside();
    static void WriteBitmap(TInOut& stream, const TPicture* image);
    static void ReleaseBitmap(const TPicture* image, const void* user);
    static TStr GetFileName(const TPicture* image);
    // A new file is written: its first record of each picture carries the pixels.
    static void BeginFileWrite();
};

// A user's hold on a shared picture, released when it goes.
class TPictureRef {
public:
    explicit TPictureRef(const void* user) : mpUser(user) {}
    ~TPictureRef() { Reset(nullptr); }
    TPictureRef(const TPictureRef&) = delete;
    TPictureRef& operator=(const TPictureRef&) = delete;

    TPicture* Get() const { return mpImage; }
    // Takes over a hold the user already has (from ReadBitmap or LoadBitmap).
    void Reset(TPicture* image);
    void Read(TInOut& stream) { Reset(TBmpManager::ReadBitmap(stream, mpUser)); }
    void Write(TInOut& stream) const { TBmpManager::WriteBitmap(stream, mpImage); }

private:
    const void* mpUser;
    TPicture* mpImage = nullptr;
};

} // namespace qv
