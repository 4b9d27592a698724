#include "base/settings.h"

#include "base/message.h"
#include "base/settingsfile.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

namespace qv {

namespace {

// A text value, its NUL included, that reads back: the registry read buffer.
constexpr size_t kMaxTextBytes = 256;

// The open store; null while closed or when there is nowhere to keep settings.
std::unique_ptr<TSettingsFile> gStore;
// A failed write was shown; the next failures are not, until a write succeeds.
bool gFailureShown = false;
// The lock a run holds, shared, on its settings while it lives; -1 for none.
int gRunLock = -1;

std::string AbsoluteEnv(const char* name)
{
    const char* value = std::getenv(name);
    return (value && value[0] == '/') ? value : "";
}

std::string HomeFolder()
{
    std::string home = AbsoluteEnv("HOME");
    if (!home.empty())
        return home;
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return "";
}

std::string ConfigFolder()
{
    std::string config = AbsoluteEnv("XDG_CONFIG_HOME");
    if (!config.empty())
        return config;
    std::string home = HomeFolder();
    return home.empty() ? "" : home + "/.config";
}

bool UsableAsFileName(const std::string& title)
{
    return !title.empty() && title != "." && title != ".." && title.find('/') == std::string::npos;
}

// Tells the user once that changes are not being saved, and again only
// after a write that succeeded.
void ReportSave(bool saved)
{
    if (saved || gFailureShown) {
        gFailureShown = !saved;
        return;
    }
    gFailureShown = true;
    TMessage message{MakeStr("The settings could not be saved to $1: $2.\n\nChanged settings stay in effect "
                             "and are saved with the next change that can be written.")};
    message.SetArg(1, MakeStr(gStore->Path().c_str()));
    message.SetArg(2, MakeStr(std::strerror(gStore->SaveError())));
    ShowMessageOk(message);
}

void WriteValue(const TStr& name, TSettingValue value)
{
    if (gStore)
        ReportSave(gStore->Write(name.Std(), std::move(value)));
}

void LockSettingsForThisRun(const std::string& settingsPath)
{
    const std::string lockPath = settingsPath + ".lock";
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(lockPath).parent_path(), ignored);
    gRunLock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (gRunLock >= 0 && ::flock(gRunLock, LOCK_SH) != 0) {
        ::close(gRunLock);
        gRunLock = -1;
    }
}

} // namespace

TStr SettingsFilePath(const TStr& title)
{
    std::string config = ConfigFolder();
    if (config.empty() || !UsableAsFileName(title.Std()))
        return TStr();
    return MakeStr((config + "/Orvant/" + title.Std() + ".conf").c_str());
}

void RegistryOpen(const TStr& title)
{
    RegistryClose();
    TStr path = SettingsFilePath(title);
    if (path.IsEmpty())
        return;
    gStore = std::make_unique<TSettingsFile>(path.Std());
    if (gStore->LoadResult() == TSettingsFile::TLoadResult::Damaged) {
        TMessage message{TStr(kSettingsDamagedMessageId)};
        message.SetArg(1, path);
        message.SetArg(2, MakeStr(gStore->BackupPath().c_str()));
        ShowMessageOk(message);
    }
}

// A last try for changes the file could not take while the program ran.
void RegistryClose()
{
    if (gStore)
        gStore->SaveAgain();
    gStore.reset();
    gFailureShown = false;
    if (gRunLock >= 0)
        ::close(gRunLock);
    gRunLock = -1;
}

void HoldSettingsForThisRun()
{
    if (gStore && gRunLock < 0)
        LockSettingsForThisRun(gStore->Path().string());
}

// Another run holds its shared lock exactly when this one cannot make its
// own exclusive; the lock is shared again at once.
bool AnotherRunSharesTheSettings()
{
    if (gRunLock < 0)
        return false;
    if (::flock(gRunLock, LOCK_EX | LOCK_NB) != 0)
        return true;
    ::flock(gRunLock, LOCK_SH);
    return false;
}

int RegistryReadInt(const TStr& name, int defaultValue)
{
    auto value = gStore ? gStore->Find(name.Std()) : std::nullopt;
    auto number = value ? value->AsInt() : std::nullopt;
    return number.value_or(defaultValue);
}

TStr RegistryReadStr(const TStr& name, const TStr& defaultValue)
{
    auto value = gStore ? gStore->Find(name.Std()) : std::nullopt;
    auto text = value ? value->AsText(kMaxTextBytes) : std::nullopt;
    return text ? MakeStr(text->c_str()) : defaultValue;
}

TStr RegistryReadStrId(int nameId, const TStr& defaultValue) { return RegistryReadStr(TStr(nameId), defaultValue); }

bool RegistryReadBinary(const TStr& name, std::string& bytes)
{
    auto value = gStore ? gStore->Find(name.Std()) : std::nullopt;
    if (!value)
        return false;
    bytes = value->Bytes();
    return true;
}

void RegistryWriteInt(const TStr& name, int value) { WriteValue(name, TSettingValue::Dword(uint32_t(value))); }

void RegistryWriteStr(const TStr& name, const TStr& value) { WriteValue(name, TSettingValue::String(value.Std())); }

void RegistryWriteStrId(int nameId, const TStr& value) { RegistryWriteStr(TStr(nameId), value); }

void RegistryWriteBinary(const TStr& name, const std::string& bytes) { WriteValue(name, TSettingValue::Binary(bytes)); }

void RegistryDelete(const TStr& name)
{
    if (gStore && gStore->Find(name.Std()))
        ReportSave(gStore->Delete(name.Std()));
}

} // namespace qv
