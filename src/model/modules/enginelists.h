// The engine lists as those who fill and read them see them.
//
// The runner of the engine (the audio driver's, in the device layer) keeps the
// lists of modules it computes, the control rate they tick at, the song clock
// and the load it measures, and implements these calls. The rebuild passes of
// the module tree fill the lists, and the ensemble and the tool box read them.
// The audio port the ensemble holds hands the runner out as these calls
// (IAudioPort::Lists); the ensemble, the tree's engine side, passes them on to
// it and answers them itself while it has no port.
#pragma once

#include "model/modules/mem.h"

namespace qv {

class TSModul;

// Control ticks per second where neither the driver nor the ensemble sets a rate.
inline constexpr int kDefaultControlRate = 400;

class IEngineLists {
public:
    // UI thread, the rebuild passes: lists the module by its kind (Audio In,
    // Audio Out or computed) and binds the sound data it needs.
    virtual void InsertModule(TSModul* module) = 0;
    // UI thread: drops a block from every list; forGood when it leaves for
    // good (a deleted module, the old side of an exchange), which asks for a
    // rebuild.
    virtual void RemoveModule(TMem* block, bool forGood) = 0;
    // UI thread: lists the module's kernel and its tick routines, once.
    virtual void AddModule(TSModul* module) = 0;
    // UI thread: the per-type refresh of a module whose voice data was made again.
    virtual void RefreshModuleState(TSModul* module) = 0;
    // UI thread: installs a new kernel for a module already in the lists.
    virtual void SetModuleFunctions(TSModul* module, TAudioFkt kernel) = 0;
    // UI thread: marks device output channel `channel` (from 1) used.
    virtual void EnableOutputChannel(int channel) = 0;
    // UI thread: the signal the Song Position source's mono audio output stands
    // for (the song position with its fraction, which kernels read on the
    // thread that owns the engine).
    virtual const float* SongPositionSignal() = 0;
    // UI thread: the computed modules' blocks in list order.
    virtual int GetModuleCount() = 0;
    // UI thread: the block at `i` of the list.
    virtual const TMem* GetModuleRecord(int i) = 0;
    // UI thread: the processor usage of the module at `i`, in percent.
    virtual float GetModuleCpuUsage(int i) = 0;
    // UI thread: control ticks per second; 0 or less gives kDefaultControlRate.
    virtual int GetControlRate() = 0;
    virtual void SetControlRate(int hz) = 0;
    // Any thread: the song position in whole clocks (-1 before the first).
    virtual float GetSongPosition() = 0;
    // Any thread: whether the transport runs.
    virtual bool IsTransportRunning() = 0;
    // Any thread: the processor load in percent.
    virtual float GetCpuUsage() = 0;
    // Any thread: whether the load is measured module by module.
    virtual bool IsModuleCpuMeasuring() = 0;

protected:
    ~IEngineLists() = default;
};

} // namespace qv
