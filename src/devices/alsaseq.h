// The ALSA sequencer side of the MIDI devices: the translation between
// sequencer events and MIDI bytes, both ways, and opening the sequencer.
// Machines without /dev/snd/seq (containers) cannot open it; that is
// reported once and leaves the program without sequencer ports.
#pragma once

#include <alsa/asoundlib.h>

#include <cstdint>

namespace qv {

// The MIDI bytes of an event (SysEx: its bytes as they are); 0 for an event
// without a MIDI form or one that does not fit the capacity.
int SeqEventToMidi(const snd_seq_event_t& event, uint8_t* bytes, int capacity);
// The event of one complete MIDI message; false for a message that is not
// one (a data byte first, a short message cut off). A SysEx event points
// at the bytes, which must outlive it.
bool MidiToSeqEvent(const uint8_t* bytes, int length, snd_seq_event_t& event);
// The sequencer opened for input and output, or null after the message
// "Cannot open $1 !". UI thread.
snd_seq_t* OpenAlsaSequencer();

} // namespace qv
