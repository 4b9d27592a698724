// The recently opened ensembles: up to eight full paths, newest first, kept
// in the settings values File1..File8 and shown in the File menu before
// "E&xit" (commands 1021 and on, then a separator 1020). An entry is equal to
// a file by folder and name (ignoring case) and type. The list is written
// back when the object goes. UI thread only.
#pragma once

#include "base/filename.h"
#include "base/object.h"

#include <vector>

namespace qv {

class IMenu;

inline constexpr int kRecentFiles = 8;
inline constexpr int kCmdRecentSeparator = 1020;
inline constexpr int kCmdFirstRecentFile = 1021;

// A long path as the menu shows it: the first folder below the root, "...",
// then the file's name ("/home/.../Kit.ens"); a path with no more than one
// folder shows unchanged.
TStr ShortenMenuPath(const TStr& path);

class TRecentFiles {
public:
    TRecentFiles();
    ~TRecentFiles();
    TRecentFiles(const TRecentFiles&) = delete;
    TRecentFiles& operator=(const TRecentFiles&) = delete;

    // Binds the menu (not owned; null for none) and shows the entries in it.
    void SetMenu(IMenu* menu);
    // Moves or puts the file at the top; the oldest falls off a full list.
    void AddFile(IFileName& file);
    void RemoveFile(IFileName& file);
    // Null when there is no entry with that index.
    IFileName* GetFile(int index) const;
    int Count() const { return int(mEntries.size()); }

private:
    void DeleteItems();
    void InsertItems();
    int Find(IFileName& file) const;
    void Write() const;

    std::vector<EPtr<IFileName>> mEntries;
    IMenu* mpMenu = nullptr;
};

} // namespace qv
