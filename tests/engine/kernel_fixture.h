#pragma once
// A block of engine memory for kernel tests, with its own input signals.
#include <array>
#include <cstring>
#include <ostream>
#include <vector>

#include "engine/kernels.h"
#include "engine/polyevent.h"
#include "eventtest.h"
#include "kernelquery.h"
#include "model/modules/smodul.h"
#include "model/modules/mem.h"

namespace qv {

// A module type in a test's failure message.
inline std::ostream& operator<<(std::ostream& os, TModuleType type) {
  return os << "(" << type.category << ", " << type.number << ")";
}

}  // namespace qv

namespace qv::test {

// The rate factor the oscillators and pulses get at 44.1 kHz.
inline constexpr float kRate44k = 2.0f / 44100.0f;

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
    module.mpMem = nullptr;  // a test may have given the module its block: it goes first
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

  void SetType(TModuleType type) {
    module.mCategory = type.category;
    module.mNumber = type.number;
  }

  TSModul module{nullptr, nullptr};
  TMem* mem;

 private:
  struct alignas(16) TSignal : std::array<float, kNullSignalFloats> {
    TSignal() { fill(0.0f); }
  };
  std::vector<TSignal> mInputs;
};

// Runs a module type's mono kernel `samples` times and collects value slot `slot`.
inline std::vector<float> Render(TBlock& b, TModuleType type, int slot, int samples) {
  TAudioFkt k = FamilyAudioFkt(type, b.mem->IsPoly());
  std::vector<float> out;
  for (int i = 0; i < samples; ++i) {
    k(b.mem);
    out.push_back(b.Slot(slot));
  }
  return out;
}

// An event a kernel sent: the sample (counted from 0), the output and the value.
struct TSentEvent {
  int sample;
  int out;
  float value;
  bool operator==(const TSentEvent&) const = default;
};
using TSentEvents = std::vector<TSentEvent>;

// A block of a module type whose kernel sends events, with a capture target on each event output.
struct TSendingBlock : TBlock {
  TSendingBlock(TModuleType type, int inputs, int values, int outputs, float rate, int voices = 1)
      : TBlock(inputs, values, voices, rate, outputs), kernel(FamilyAudioFkt(type, voices > 1)) {
    SetType(type);
    TEventBench::sLog.clear();
    for (int out = 0; out < outputs; ++out) targets.push_back(bench.Capture(mem, out, voices));
  }
  // Runs the kernel `samples` times; what it sent, in order (every voice of a target counts).
  TSentEvents Run(int samples) {
    TSentEvents sent;
    for (int t = 0; t < samples; ++t) {
      TEventBench::sLog.clear();
      kernel(mem);
      for (const TReceived& r : TEventBench::sLog)
        for (size_t out = 0; out < targets.size(); ++out)
          if (r.target == targets[out]) sent.push_back({t, int(out), r.value});
    }
    return sent;
  }
  void Event(int id, float x, int voice = 0) { GetEventFkt(mem->mNumVoices, id)(mem, voice, x); }

  TAudioFkt kernel;
  TEventBench bench;
  std::vector<TMem*> targets;
};

}  // namespace qv::test
