/*
 * Walks a folder tree depth first, one entry for each call of Next. Each open folder is a level on
 * a stack, read whole and then gone through twice: first for sub folders, which are entered at
 * once, then for names of the wanted type. Next answers 0 at the end of each level, not just of
 * the search, so the caller must count folders to know when the root is done, as WalkDirectoryTree
 * does.
 */
#include "base/dirsearch.h"

#include "base/message.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace qv {

TFileSearch::TFileSearch(IFileName& root) : mType(root.GetType())
{
    mFolder = root.GetFolder().Std();
    if (mFolder.empty())
        mFolder = ".";
    // mFolder ends in a slash from here on: names are appended to it directly, and Next relies on
    // it to cut the last folder off.
    if (mFolder.back() != '/')
        mFolder += '/';
}

IFileSearch* NewFileSearch(IFileName& root) { return NewObject<TFileSearch>(root); }

void TFileSearch::OpenLevel()
{
    TLevel level;
    struct stat status;
    if (::stat(mFolder.c_str(), &status) == 0) {
        level.device = status.st_dev;
        level.inode = status.st_ino;
    }
    if (DIR* dir = ::opendir(mFolder.c_str())) {
        while (const dirent* item = ::readdir(dir)) {
            const std::string name = item->d_name;
            if (name == "." || name == "..")
                continue;
            // stat follows links, so a link to a folder counts as a folder; a dangling link fails
            // here and is kept as a plain entry.
            const bool known = ::stat((mFolder + name).c_str(), &status) == 0;
            level.entries.push_back({name, known && S_ISDIR(status.st_mode), known ? status.st_dev : 0,
                                     known ? status.st_ino : 0});
        }
        ::closedir(dir);
    }
    // readdir promises no order; sorting makes the walk repeatable.
    std::sort(level.entries.begin(), level.entries.end(),
              [](const TEntry& a, const TEntry& b) { return a.name < b.name; });
    // Pushed even when the folder could not be opened: the empty level still gives the 0 that
    // matches its folder's 1.
    mLevels.push_back(std::move(level));
}

bool TFileSearch::IsOnTheWayDown(const TEntry& entry) const
{
    // A link in /a/b that leads back to /a has the device and inode of an open level; entering it
    // would go round in circles.
    return std::any_of(mLevels.begin(), mLevels.end(), [&](const TLevel& level) {
        return level.device == entry.device && level.inode == entry.inode;
    });
}

const TFileSearch::TEntry* TFileSearch::NextSubFolder(TLevel& level) const
{
    while (level.next < level.entries.size()) {
        const TEntry& entry = level.entries[level.next++];
        if (entry.isFolder && mLevels.size() < kMaxLevels && !IsOnTheWayDown(entry))
            return &entry;
    }
    return nullptr;
}

// The mask "*.<extension>": the part after the last dot names the type, in
// any case and spelling ("Y.WAV", "Pad.aiff"); a type without extension
// matches names without a dot.
bool TFileSearch::Matches(const std::string& name) const
{
    // "take.1.wav" is judged by "wav" alone.
    const size_t dot = name.rfind('.');
    if (!*FileTypeExtension(mType))
        return dot == std::string::npos;
    return dot != std::string::npos && IsExtensionOf(mType, MakeStr(name.c_str() + dot + 1));
}

const TFileSearch::TEntry* TFileSearch::NextFile(TLevel& level) const
{
    while (level.next < level.entries.size()) {
        const TEntry& entry = level.entries[level.next++];
        if (Matches(entry.name))
            return &entry;
    }
    return nullptr;
}

int TFileSearch::Next(IFileName& name, int& isFolder)
{
    const std::string folder = mFolder;
    if (mNewLevel) {
        OpenLevel();
        mNewLevel = false;
    }
    // Taken after OpenLevel, whose push_back may move the levels. After the root's 0 the stack is
    // empty, so Next must not be called again.
    TLevel& level = mLevels.back();
    const TEntry* found = nullptr;
    if (level.folderPass) {
        found = NextSubFolder(level);
        if (!found) {
            level.folderPass = false;
            // The second pass goes over the same entries from the start.
            level.next = 0;
        }
    }
    if (!found && !level.folderPass)
        found = NextFile(level);

    isFolder = 0;
    if (!found) {
        mLevels.pop_back();
        // Back to the parent: for "/a/b/" the search starts at the "b", finds the slash before it
        // and leaves "/a/".
        mFolder.resize(mFolder.rfind('/', mFolder.size() - 2) + 1);
        return 0;
    }
    name.SetNameWithExtension(MakeStr(found->name.c_str()));
    if (level.folderPass) {
        isFolder = 1;
        name.SetFolder(TStr());
        mFolder += found->name + '/';
        // The level is opened by the next call, so found stays valid until this one returns.
        mNewLevel = true;
    } else {
        name.SetFolder(MakeStr(folder.c_str()));
    }
    return 1;
}

void WalkDirectoryTree(IFileName& root, std::vector<TFileEntry>& entries, bool withSubFolders)
{
    EPtr<IFileSearch> search(NewFileSearch(root));
    if (!search)
        return;
    EPtr<IFileName> found(NewFileName());
    if (!found)
        return;
    // A folder adds one and the end of its level takes one off, so a 0 at depth 0 is the root's
    // end. Without withSubFolders the sub folders are still walked, but their files are dropped.
    int depth = 0;
    for (;;) {
        int isFolder = 0;
        if (search->Next(*found, isFolder)) {
            if (isFolder) {
                ++depth;
            } else if (depth == 0 || withSubFolders) {
                TFileEntry entry;
                entry.Set(*found);
                entries.push_back(entry);
            }
        } else if (depth-- == 0) {
            return;
        }
    }
}

} // namespace qv
