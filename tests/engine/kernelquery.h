#pragma once
// The kernel choice's question for a block of a module type, as the tests ask it.
#include "engine/audioloop.h"
#include "model/catalogue/moduletypes.h"

namespace qv::test {

inline TKernelQuery QueryOf(TModuleType type, const TMem* mem) {
  return {.category = type.category, .type = type.number, .mem = mem};
}

}  // namespace qv::test
