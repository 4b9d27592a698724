// Arithmetic modules: adders, inverters, multipliers, reciprocals and dividers
// for audio (a kernel per sample) and for events (a handler that sends its
// result on at once), and the event-only Event-Merger, Order, Sin/Cos, Square
// Root and Modulo. Each event module keeps its inputs' last values in slots of
// its own so that a handler can combine the arriving value with the others; the
// event multipliers' input slots hold 1.0 until an event reaches them (whoever
// fills a multiplier's block sets them with TMem::FillSlots). The event
// handlers serve mono and poly blocks alike (TEventVoice).
// Kernels run on the audio thread, handlers on the thread that delivers the
// event (MIDI, audio or UI): no allocation, no locks.
#pragma once

#include "engine/kernels.h"

#include <span>

namespace qv {

std::span<const TKernelEntry> ArithmeticKernels();
std::span<const THandlerEntry> ArithmeticHandlers();

} // namespace qv
