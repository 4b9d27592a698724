// Settings writes that leave an unchanged value alone: the settings file is
// rewritten and synced on every write, and starting and stopping OSC would
// otherwise rewrite it several times for nothing.
#pragma once

#include "base/settings.h"

#include <string>

namespace qv {

inline void StoreInt(const TStr& name, int value)
{
    if (RegistryReadInt(name, value ^ 1) != value)
        RegistryWriteInt(name, value);
}

inline void StoreStr(const TStr& name, const TStr& value)
{
    if (RegistryReadStr(name, TStr()) != value || value.IsEmpty())
        RegistryWriteStr(name, value);
}

inline void Forget(const TStr& name)
{
    std::string bytes;
    if (RegistryReadBinary(name, bytes))
        RegistryDelete(name);
}

} // namespace qv
