// Directory search: a depth-first walk over a folder tree that yields, one
// call at a time, every sub-folder and every file with the extension of a
// given file type. At each folder the sub-folders come first, each walked
// completely before the next, then the folder's own matching entries; within a
// folder entries come in byte order of their names, so a walk is repeatable.
// Links to folders are followed, but a folder that is already on the way down
// from the root is skipped, so a link cycle cannot loop, and the walk goes at
// most 100 levels deep. A folder that cannot be listed counts as empty.
// UI thread.
#pragma once

#include "base/filename.h"
#include "base/object.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace qv {

class IFileSearch : public virtual IBase {
public:
    // One step: 1 with name set to the next entry (isFolder 1 for a
    // sub-folder, whose name has no folder; 0 for a file, with its folder);
    // 0 at the end of the current folder, which the walk then leaves (name
    // untouched). Calling again after the root has ended is outside the contract.
    virtual int Next(IFileName& name, int& isFolder) = 0;
};

class TFileSearch : public virtual TBase, public virtual IFileSearch {
public:
    // Walks root's folder for files of root's type.
    explicit TFileSearch(IFileName& root);
    int Next(IFileName& name, int& isFolder) override;

    static constexpr size_t kMaxLevels = 100;

private:
    struct TEntry {
        std::string name;
        bool isFolder;
        dev_t device;
        ino_t inode;
    };
    struct TLevel {
        std::vector<TEntry> entries;
        size_t next = 0;
        bool folderPass = true;
        dev_t device = 0;
        ino_t inode = 0;
    };

    void OpenLevel();
    const TEntry* NextSubFolder(TLevel& level) const;
    const TEntry* NextFile(TLevel& level) const;
    bool IsOnTheWayDown(const TEntry& entry) const;
    bool Matches(const std::string& name) const;

    std::vector<TLevel> mLevels;
    std::string mFolder; // the current folder, ending in "/"
    int mType; // the files searched for, by their extension
    bool mNewLevel = true;
};

IFileSearch* NewFileSearch(IFileName& root);

// Runs a whole walk and appends an entry for every file found: in the root
// folder and, with withSubFolders, in every folder below it.
void WalkDirectoryTree(IFileName& root, std::vector<TFileEntry>& entries, bool withSubFolders = true);

} // namespace qv
