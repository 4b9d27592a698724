// A panel control or source module with its own engine block and capture targets on its event
// outputs (what each output sent is in TEventBench::sLog).
#pragma once

#include "engine/sources.h"
#include "eventtest.h"
#include "model/modules/mem.h"
#include "model/modules/smodul.h"

#include <vector>

namespace qv::test {

class TControl {
public:
  explicit TControl(TModuleType type, int outputs = 2, int voices = 1, int values = 4) : mXY(type == types::kXY) {
    module.SetCategory(type.category);
    module.mNumber = type.number;
    module.mFlags &= ~ModFlag::Inactive;
    mem = mXY ? &TMemXY::AllocXY()->mBase : TMem::Alloc();
    mem->Init(&module, 0, values, outputs, voices);
    if (mXY) TMemXY::FromMem(mem)->InitXY();
    mem->AllocateVoiceData();
    module.mpMem = mem;
    for (int out = 0; out < outputs; ++out) targets.push_back(bench.Capture(mem, out, voices));
    TEventBench::sLog.clear();
    InstallSourceRoutines();
  }
  ~TControl() {
    module.mpMem = nullptr;
    if (mXY)
      TMemXY::FromMem(mem)->FreeAllXY();
    else
      mem->FreeAll();
    TMem::Free(mem);
  }
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  // The values output `out` sent, in order.
  std::vector<float> Sent(int out = 0) const {
    std::vector<float> r;
    for (const TReceived& e : TEventBench::sLog)
      if (e.target == targets[size_t(out)]) r.push_back(e.value);
    return r;
  }
  // The voices output `out` reached, in order.
  std::vector<int> Voices(int out = 0) const {
    std::vector<int> r;
    for (const TReceived& e : TEventBench::sLog)
      if (e.target == targets[size_t(out)]) r.push_back(e.voice);
    return r;
  }
  TMemXY& XY() { return *TMemXY::FromMem(mem); }

  TSModul module{nullptr, nullptr};
  TMem* mem;
  TEventBench bench;
  std::vector<TMem*> targets;

private:
  bool mXY;
};

}  // namespace qv::test
