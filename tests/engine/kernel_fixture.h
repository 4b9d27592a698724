#pragma once
// A block of engine memory for kernel tests, with its own input signals.
#include <array>
#include <cstring>
#include <vector>

#include "engine/kernels.h"
#include "model/smodul.h"
#include "model/mem.h"

namespace qv::test {

class TBlock {
 public:
  TBlock(int inputs, int values, int voices, float rateFactor = 0.0f, int eventOuts = 0)
      : mInputs(size_t(inputs)) {
    module.mFlags &= ~ModFlag::Inactive;
    mem = TMem::Alloc();
    mem->Init(&module, inputs, values, eventOuts, voices);
    mem->AllocateVoiceData();
    mem->mRateFactor = rateFactor;
    for (int i = 0; i < inputs; ++i) mem->mppInputs[i] = mInputs[size_t(i)].data();
  }
  ~TBlock() {
    mem->FreeAll();
    TMem::Free(mem);
  }
  TBlock(const TBlock&) = delete;
  TBlock& operator=(const TBlock&) = delete;

  void SetInput(int input, float v) { mInputs[size_t(input)].fill(v); }
  void SetInput(int input, int voice, float v) { mInputs[size_t(input)][size_t(voice)] = v; }
  float& Slot(int slot, int voice = 0) { return mem->Value(slot, voice); }
  int SlotInt(int slot, int voice = 0) {
    int i;
    std::memcpy(&i, &Slot(slot, voice), sizeof i);
    return i;
  }
  void Event(int id, float v, int voice = 0) { FamilyMonoEventFkt(id)(mem, voice, v); }

  void SetType(int number) { module.mNumber = number; }

  TSModul module{nullptr, nullptr};
  TMem* mem;

 private:
  struct alignas(16) TSignal : std::array<float, kNullSignalFloats> {
    TSignal() { fill(0.0f); }
  };
  std::vector<TSignal> mInputs;
};

// Runs a module type's mono kernel `samples` times and collects value slot `slot`.
inline std::vector<float> Render(TBlock& b, int type, int slot, int samples) {
  TAudioFkt k = FamilyAudioFkt(type, b.mem->IsPoly());
  std::vector<float> out;
  for (int i = 0; i < samples; ++i) {
    k(b.mem);
    out.push_back(b.Slot(slot));
  }
  return out;
}

}  // namespace qv::test
