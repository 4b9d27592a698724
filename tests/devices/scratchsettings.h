// Settings in a scratch folder of their own while the object lives.
#pragma once

#include "base/scratchfolder.h"
#include "base/settings.h"

#include <stdlib.h>
#include <string>

namespace qv::test {

// Redirects XDG_CONFIG_HOME before opening the registry and closes the registry before restoring
// the variable, so it opens and closes under the scratch path.
struct TScratchSettings {
    TScratchSettings()
    {
        if (const char* old = getenv("XDG_CONFIG_HOME"))
            oldConfig = old;
        setenv("XDG_CONFIG_HOME", folder.path.c_str(), 1);
        RegistryOpen(MakeStr("Quorvel Test"));
    }
    ~TScratchSettings()
    {
        RegistryClose();
        // Empty means there was nothing to restore: a variable that was unset, or set to "", ends
        // up unset.
        oldConfig.empty() ? unsetenv("XDG_CONFIG_HOME") : setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
    }
    TScratchSettings(const TScratchSettings&) = delete;
    TScratchSettings& operator=(const TScratchSettings&) = delete;

    static std::string Read(int nameId) { return RegistryReadStrId(nameId, MakeStr("-")).Std(); }
    static void Write(int nameId, const char* value) { RegistryWriteStrId(nameId, MakeStr(value)); }

    // Members outlive the destructor's body, so the folder object still exists while the registry
    // closes.
    TScratchFolder folder;
    std::string oldConfig;
};

} // namespace qv::test
