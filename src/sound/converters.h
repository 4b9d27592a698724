// Block converters between 16-bit integer samples, 32-bit float samples and
// raw 32-bit words, each as mono, interleaved stereo or planar stereo (two
// arrays, left first). A conversion code selects one:
//   code = 18 x group + 3 x a + b, layouts 0 mono, 1 interleaved, 2 planar;
//   group 1 (18..26) int16 -> float, a = destination, b = source layout;
//   group 3 (54..62) float -> int16, a = source, b = destination layout;
//   group 4 (72..80) int16 -> int16 and group 5 (90..98) 32-bit words,
//   a = destination, b = source layout (91 and 92 average float channels).
// Mono into stereo feeds both channels; stereo into mono takes the mean of
// each frame. Integers become floats times 1/32767 and floats integers
// times 32767, truncated and kept to their low 16 bits (no clamping).
#pragma once

namespace qv {

// A container is the address of one array pointer (mono, interleaved) or of
// two (planar: left, then right). Indices and count are in frames.
using TSampleConverter = void (*)(void* const* source, int sourceIndex, void* const* destination,
                                  int destinationIndex, int count);

// Stores the converter of the code into the slot; other codes leave it alone.
void SelectSampleConverter(TSampleConverter& slot, int code);

} // namespace qv
