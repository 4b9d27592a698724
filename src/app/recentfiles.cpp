/*
 * Keeps the list in a vector, newest first, and mirrors it into the bound menu. A change takes the
 * items out of the menu, edits the vector and puts the items back, so command numbers and vector
 * positions stay in step. The settings are read once on construction; later changes stay in memory
 * until the destructor writes them. With no menu bound, the list works the same and the menu steps
 * return at once.
 */
#include "app/recentfiles.h"

#include "base/settings.h"
#include "base/stringtable.h"
#include "frame/menu.h"
#include "frame/mainframe.h"

namespace qv {

namespace {

TStr ValueName(int n) { return MakeStr(FindResString(kSettingFile)) + FormatStr("%d", n); }

} // namespace

TStr ShortenMenuPath(const TStr& path)
{
    const std::string& text = path.Std();
    // The root's own "/" is no folder boundary worth keeping apart.
    size_t first = text.find('/', text.starts_with('/') ? 1 : 0);
    size_t last = text.rfind('/');
    if (first == std::string::npos || first == last)
        return path;
    // "/home/ann/sets/Kit.ens" has first = 5 and last = 14, which gives "/home" + "/..." +
    // "/Kit.ens".
    return MakeStr((text.substr(0, first) + "/..." + text.substr(last)).c_str());
}

TRecentFiles::TRecentFiles()
{
    for (int n = 1; n <= kRecentFiles; ++n) {
        TStr path = RegistryReadStr(ValueName(n), TStr());
        if (path.IsEmpty())
            break;
        EPtr<IFileName> entry(NewFileName());
        entry->SetPath(path);
        mEntries.push_back(std::move(entry));
    }
}

TRecentFiles::~TRecentFiles() { Write(); }

void TRecentFiles::Write() const
{
    // Deletes all eight values first, because the constructor reads up to the first empty one:
    // after shrinking to three entries, an old File4 would otherwise come back.
    for (int n = 1; n <= kRecentFiles; ++n)
        RegistryDelete(ValueName(n));
    for (int i = 0; i < Count(); ++i)
        RegistryWriteStr(ValueName(i + 1), mEntries[size_t(i)]->GetPath());
}

void TRecentFiles::SetMenu(IMenu* menu)
{
    mpMenu = menu;
    InsertItems();
}

int TRecentFiles::Find(IFileName& file) const
{
    for (int i = 0; i < Count(); ++i)
        if (mEntries[size_t(i)]->IsEqual(file))
            return i;
    return -1;
}

void TRecentFiles::AddFile(IFileName& file)
{
    DeleteItems();
    int found = Find(file);
    if (found >= 0)
        mEntries.erase(mEntries.begin() + found);
    else if (Count() == kRecentFiles)
        mEntries.pop_back();
    EPtr<IFileName> entry(NewFileName());
    entry->CopyFrom(file);
    mEntries.insert(mEntries.begin(), std::move(entry));
    InsertItems();
}

void TRecentFiles::RemoveFile(IFileName& file)
{
    DeleteItems();
    int found = Find(file);
    if (found >= 0)
        mEntries.erase(mEntries.begin() + found);
    InsertItems();
}

IFileName* TRecentFiles::GetFile(int index) const
{
    return index >= 0 && index < Count() ? mEntries[size_t(index)].Get() : nullptr;
}

void TRecentFiles::DeleteItems()
{
    if (!mpMenu)
        return;
    for (int id = kCmdRecentSeparator; id < kCmdFirstRecentFile + kRecentFiles; ++id)
        mpMenu->DeleteItem(id, 1);
}

void TRecentFiles::InsertItems()
{
    if (!mpMenu)
        return;
    // Each insertion goes directly before Exit, so ascending order keeps the newest on top and the
    // separator, added last, lands below the files.
    for (int i = 0; i < Count(); ++i)
        mpMenu->InsertItem(kCmdExit, kCmdFirstRecentFile + i, ShortenMenuPath(mEntries[size_t(i)]->GetPath()), 1);
    if (Count() > 0)
        mpMenu->InsertSeparator(kCmdExit, kCmdRecentSeparator, 1);
}

} // namespace qv
