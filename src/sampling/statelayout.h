// Where the sample modules keep their state in the engine block.
//
// The state of a sample module is a record of 32-bit words: floats, integers
// and, in some words, pointers (the module's own block, its sample map, the
// attached entry, the owning module). The engine block stores
// value slots of 32 bits, so every pointer word here takes two slots, its low
// half first, and starts at an even slot, which makes it one aligned 8-byte
// word in a mono block. Words keep their order; a spare slot is left before a
// pointer that would otherwise start at an odd slot, as the engine block
// itself is laid out (model/modules/mem.h). A poly block keeps every slot as its own
// 16-byte aligned run over the padded voice count, so a pointer's halves for
// voice v are element v of two neighbouring runs: copying a block's state
// voice by voice (a change of voice count) keeps every pointer whole.
//
// TLayout below turns a record's list of pointer words into slot numbers, and
// the static_asserts hold the numbers that the catalogue's output pins, the
// kernels and the kernel library rely on:
//
//   record word          Sampler, Sampler FM   Lookup          Select 16
//   0  lengthOut / Stp   0                     0               0 (1 Bar, 2 Out)
//   8  own block (ptr)   8-9                   8-9             8-9
//   9  voice number      10                    10              10
//   10 sample voice      12 .. 42              12 .. 21 (head) -
//   16 outL              22                    22 (L)          -
//   17 outR              23                    23 (R)          -
//   22 index, 23 frac    -                     28, 29          -
//   37 pending trigger   43                    -               -
//
//   Sampler Loop: as the Sampler to word 36 (L 22, R 23), pending gate 43,
//   selection key 47, 48 slots.
//
//   Resynth and Pitch Former: the map voice at 12 (L 22, R 23), pending
//   gate 2, grain A 44, grain B 76 (31 slots and a loop flag each), level
//   108 ... informed flag 114; 115 slots.
//
//   Beat Loop: as the Resynth to slot 114 (align flag), then the slice grid
//   and the clock in 115 to 122; 123 slots.
//
// Channel data is not kept in the state: a sound that is loaded again swaps
// in new frames and frees the old ones at a block boundary, so the kernels
// look the sound's published frames up afresh at every tick, once for all the
// voices that read it (liveframes.h). The words that would hold it (Sampler
// 37, Lookup 20 and 21) stay 32-bit; the
// Sampler's word 37 keeps a trigger that arrived off the audio thread.
//
// The sample voice (words 10 to 36) is a record of its own, placed at slot 12:
//   map 0-1, entry 2-3, length 4, samplesPerMs 5, rate 6, module 8-9, outL 10,
//   outR 11, offsetL 12, offsetR 13, pitch 14, backward 15, frac 16, pos 17,
//   signedFactor 18, factor 19, pitchHz 20, increment 21, direction 22,
//   loopOn 23, alternating 24, oscMode 25, loopStart 26, loopEnd 27, gate 28,
//   loopInRelease 29, oscRate 30.
#pragma once

#include <array>
#include <initializer_list>

namespace qv::sampling {

// The slots of a record of `Words` words whose pointer words are listed.
template <int Words> struct TLayout {
    std::array<int, Words> slot{};
    int slots = 0;

    constexpr TLayout(std::initializer_list<int> pointerWords)
    {
        int next = 0;
        for (int w = 0; w < Words; ++w) {
            bool pointer = false;
            for (int p : pointerWords)
                pointer = pointer || p == w;
            if (pointer && next % 2 != 0)
                ++next;
            slot[size_t(w)] = next;
            next += pointer ? 2 : 1;
        }
        slots = next;
    }
    constexpr int operator[](int word) const { return slot[size_t(word)]; }
};

// ---- the head every sample module's state starts with
struct THeadSlot {
    static constexpr int lengthOut = 0;  // the value last sent on "Lng" (event output 0)
    static constexpr int ownMem = 8;     // the module's own block, whose fan-outs the sends use
    static constexpr int voiceNumber = 10;  // the voice sent with every event: 0 mono, v poly
};

// ---- the sample voice (a record of 27 words, placed at an even slot)
inline constexpr TLayout<27> kVoiceRecord{0, 1, 5};

struct TVoiceSlot {
    static constexpr int map = kVoiceRecord[0];
    static constexpr int entry = kVoiceRecord[1];
    static constexpr int length = kVoiceRecord[2];
    static constexpr int samplesPerMs = kVoiceRecord[3];
    static constexpr int rate = kVoiceRecord[4];
    static constexpr int module = kVoiceRecord[5];
    static constexpr int outL = kVoiceRecord[6];
    static constexpr int outR = kVoiceRecord[7];
    static constexpr int offsetL = kVoiceRecord[8];
    static constexpr int offsetR = kVoiceRecord[9];
    static constexpr int pitch = kVoiceRecord[10];
    static constexpr int backward = kVoiceRecord[11];
    static constexpr int frac = kVoiceRecord[12];
    static constexpr int pos = kVoiceRecord[13];
    static constexpr int signedFactor = kVoiceRecord[14];
    static constexpr int factor = kVoiceRecord[15];
    static constexpr int pitchHz = kVoiceRecord[16];
    static constexpr int increment = kVoiceRecord[17];
    static constexpr int direction = kVoiceRecord[18];
    static constexpr int loopOn = kVoiceRecord[19];
    static constexpr int alternating = kVoiceRecord[20];
    static constexpr int oscMode = kVoiceRecord[21];
    static constexpr int loopStart = kVoiceRecord[22];
    static constexpr int loopEnd = kVoiceRecord[23];
    static constexpr int gate = kVoiceRecord[24];
    static constexpr int loopInRelease = kVoiceRecord[25];
    static constexpr int oscRate = kVoiceRecord[26];
    static constexpr int slots = kVoiceRecord.slots;
};

// ---- Sampler and Sampler FM (38 words)
inline constexpr TLayout<38> kSamplerRecord{8, 10, 11, 15};

struct TSamplerSlot {
    static constexpr int lengthOut = kSamplerRecord[0];
    static constexpr int ownMem = kSamplerRecord[8];
    static constexpr int voiceNumber = kSamplerRecord[9];
    static constexpr int voice = kSamplerRecord[10];
    static constexpr int out = voice + TVoiceSlot::outL;
    // A trigger that arrived off the audio thread, for the kernel to apply.
    static constexpr int pendingTrigger = kSamplerRecord[37];
    static constexpr int slots = kSamplerRecord.slots;
};

// ---- Sampler Loop (42 words)
inline constexpr TLayout<42> kSamplerLoopRecord{8, 10, 11, 15};

struct TSamplerLoopSlot {
    static constexpr int lengthOut = kSamplerLoopRecord[0];
    static constexpr int ownMem = kSamplerLoopRecord[8];
    static constexpr int voiceNumber = kSamplerLoopRecord[9];
    static constexpr int voice = kSamplerLoopRecord[10];
    static constexpr int left = voice + TVoiceSlot::outL;
    static constexpr int right = voice + TVoiceSlot::outR;
    // A gate that arrived off the audio thread, for the kernel to apply.
    static constexpr int pendingGate = kSamplerLoopRecord[37];
    // The key (a whole number) that selected the attached sample.
    static constexpr int lastKey = kSamplerLoopRecord[41];
    static constexpr int slots = kSamplerLoopRecord.slots;
};

// ---- a grain: a sample voice record (grain form) and a loop flag after it
//
// In a grain the words after the direction hold the reader fields. Its two
// channel words (19 and 20) are not kept: a grain reads the frames its sound
// publishes at startOffset + pos at every tick (liveframes.h), so the record
// keeps the player voice's slots.
struct TGrainSlot : TVoiceSlot {
    static constexpr int gainL = kVoiceRecord[21];
    static constexpr int gainR = kVoiceRecord[22];
    static constexpr int accumulator = kVoiceRecord[23];  // pos + frac
    static constexpr int startOffset = kVoiceRecord[24];  // the grain's first frame in the sound
    static constexpr int endCount = kVoiceRecord[25];     // frames from startOffset to the sound's end
    static constexpr int key = kVoiceRecord[26];          // the key that selects the grain's entry
    // 1: a grain that passes the end of its sound goes on at its beginning.
    static constexpr int loopFlag = kVoiceRecord.slots;
    static constexpr int slots = loopFlag + 1;
};

// ---- Resynth and Pitch Former (100 words): a map voice and two grains
inline constexpr TLayout<100> kResynthRecord{8, 10, 11, 15, 37, 38, 42, 65, 66, 70};

struct TResynthSlot {
    static constexpr int lengthOut = kResynthRecord[0];
    static constexpr int position = kResynthRecord[1];  // the value last sent on "Pos" (event output 1)
    // A gate that arrived off the audio thread, for the kernel to apply.
    static constexpr int pendingGate = kResynthRecord[2];
    static constexpr int ownMem = kResynthRecord[8];
    static constexpr int voiceNumber = kResynthRecord[9];
    static constexpr int voice = kResynthRecord[10];  // the map voice: the entry and the traversal
    static constexpr int left = voice + TVoiceSlot::outL;
    static constexpr int right = voice + TVoiceSlot::outR;
    static constexpr int grainA = kResynthRecord[37];  // the newest grain
    static constexpr int grainB = kResynthRecord[65];  // the previous one, fading out
    static constexpr int level = kResynthRecord[93];   // the entry's gain as a factor
    static constexpr int fade = kResynthRecord[94];    // crossfade position; above 1 grain A sounds alone
    static constexpr int fadeStep = kResynthRecord[95];
    static constexpr int periodCounter = kResynthRecord[96];  // int: ticks to the next chunk; < 0 none
    static constexpr int periodCarry = kResynthRecord[97];
    static constexpr int key = kResynthRecord[98];       // the selection value of the last look-up
    static constexpr int informed = kResynthRecord[99];  // int: grains snap to the analysis marks
    static constexpr int slots = kResynthRecord.slots;
};

// ---- Beat Loop (108 words): the Resynth's record to word 99, then the
// slice grid and the clock. Words 0 to 3 are the values last sent on "Len",
// "L16", "P16" and "Ct16"; words 4 and 5 are free in the record and keep
// what the module adds to it.
inline constexpr TLayout<108> kBeatLoopRecord{8, 10, 11, 15, 37, 38, 42, 65, 66, 70};

struct TBeatLoopSlot {
    static constexpr int lengthOut = kBeatLoopRecord[0];
    static constexpr int sixteenthsOut = kBeatLoopRecord[1];
    static constexpr int positionOut = kBeatLoopRecord[2];
    static constexpr int countOut = kBeatLoopRecord[3];
    // int: 1 while "C" has no wire, so that the system clock drives the voice.
    static constexpr int systemClock = kBeatLoopRecord[4];
    // A slice start a clock event off the audio thread left for the kernel:
    // 1 the reset slice, 2 an advance (PostPending's word).
    static constexpr int pendingSlice = kBeatLoopRecord[5];
    static constexpr int ownMem = kBeatLoopRecord[8];
    static constexpr int voiceNumber = kBeatLoopRecord[9];
    static constexpr int voice = kBeatLoopRecord[10];  // the map voice: the entry and the pitch's speed
    static constexpr int left = voice + TVoiceSlot::outL;
    static constexpr int right = voice + TVoiceSlot::outR;
    static constexpr int grainA = kBeatLoopRecord[37];  // the current slice
    static constexpr int grainB = kBeatLoopRecord[65];  // the previous one, fading out
    static constexpr int level = kBeatLoopRecord[93];
    static constexpr int fadeStep = kBeatLoopRecord[95];
    static constexpr int key = kBeatLoopRecord[98];
    static constexpr int align = kBeatLoopRecord[99];  // int: slices start in phase with the analysis
    static constexpr int framesPerSixteenth = kBeatLoopRecord[100];
    static constexpr int sixteenths = kBeatLoopRecord[101];   // int
    static constexpr int position = kBeatLoopRecord[102];     // int: the slice's sixteenth
    static constexpr int tickPeriod = kBeatLoopRecord[103];   // int: kernel ticks between the last two clocks
    static constexpr int tickCounter = kBeatLoopRecord[104];  // int: clocks since the reset; 0 resets
    static constexpr int fade = kBeatLoopRecord[105];         // from grain B (0) to grain A (1)
    static constexpr int fadeEnd = kBeatLoopRecord[106];
    static constexpr int tickSamples = kBeatLoopRecord[107];  // int: kernel ticks since the last clock
    static constexpr int slots = kBeatLoopRecord.slots;
};

// ---- Lookup (24 words; the sample voice's head only)
inline constexpr TLayout<24> kLookupRecord{8, 10, 11, 15};

struct TLookupSlot {
    static constexpr int lengthOut = kLookupRecord[0];
    static constexpr int ownMem = kLookupRecord[8];
    static constexpr int voiceNumber = kLookupRecord[9];
    static constexpr int voice = kLookupRecord[10];
    static constexpr int left = kLookupRecord[16];
    static constexpr int right = kLookupRecord[17];
    static constexpr int index = kLookupRecord[22];
    static constexpr int frac = kLookupRecord[23];
    static constexpr int slots = kLookupRecord.slots;
};

// ---- Select 16 (10 words)
inline constexpr TLayout<10> kSelect16Record{8};

struct TSelect16Slot {
    static constexpr int step = kSelect16Record[0];
    static constexpr int bar = kSelect16Record[1];
    static constexpr int out = kSelect16Record[2];
    static constexpr int ownMem = kSelect16Record[8];
    static constexpr int voiceNumber = kSelect16Record[9];
    static constexpr int slots = kSelect16Record.slots;
};

// ---- the delay line of the Static, Mod. and Diffuser Delay (8 and 9 words)
// The lines themselves are never kept (delayline.h): positions are indices
// into the voice's line, and the slots of the line's start and end hold the
// Diffuser's one-sample line for a voice without a buffer.
struct TDelaySlot {
    static constexpr int buffer = 0;        // the module's delay buffer (pointer)
    static constexpr int memory = 2;        // Diffuser without a line: its one delayed sample
    static constexpr int samplesPerMs = 3;  // the block's rate constant at binding
    static constexpr int out = 4;           // "Out"
    static constexpr int read = 5;          // read index
    static constexpr int write = 6;         // write index
    static constexpr int delayMs = 7;       // the last "Dly" event
    static constexpr int diffusion = 8;     // Diffuser: g in [-1, 1]
};

// ---- the Grain Delay (51 words): "Dly" in slot 0, L and R in slots 19 and 20
// Positions count the samples written since binding in 64 bits (two slots,
// low half first); the ring's mask follows from the voice's line at every
// tick (delayline.h).
struct TGrainHeadSlot {
    static constexpr int index = 0;  // read position (64-bit)
    static constexpr int frac = 2;
    static constexpr int step = 3;   // the pitch ratio, negative after a turn
    static constexpr int gainL = 4;
    static constexpr int gainR = 5;
    static constexpr int slots = 6;
};

struct TGrainDelaySlot {
    static constexpr int delayOut = 0;    // "Dly": the delay at the last grain start
    static constexpr int buffer = 2;      // the module's delay buffer (pointer)
    static constexpr int writeCount = 4;  // samples written (64-bit)
    static constexpr int phase = 6;       // grain clock, 0 at a grain start
    static constexpr int phaseStep = 7;
    static constexpr int phaseEnd = 11;   // 1 / smoothness: the next grain starts here
    static constexpr int samplesPerMs = 12;
    static constexpr int left = 19;
    static constexpr int right = 20;
    static constexpr int current = 21;    // the head of the grain that started last
    static constexpr int previous = current + TGrainHeadSlot::slots;
    static constexpr int slots = previous + TGrainHeadSlot::slots;
};

static_assert(TGrainDelaySlot::phaseStep < THeadSlot::ownMem && TGrainDelaySlot::phaseEnd > THeadSlot::voiceNumber);
static_assert(TGrainDelaySlot::slots <= 51);

// ---- the Scope (12 words). Positions are indices into the capture line;
// -1 stands for no frozen end and for an idle capture.
struct TScopeSlot {
    static constexpr int buffer = 0;        // the module's delay buffer (pointer)
    static constexpr int samplesPerMs = 3;
    static constexpr int traceEnd = 4;      // TP + TS samples, within the line
    static constexpr int frozenEnd = 5;     // what the display may read lies before it
    static constexpr int write = 6;         // next sample to capture
    static constexpr int tpSamples = 8;
    static constexpr int tsSamples = 9;
    static constexpr int yOffset = 10;      // YP
    static constexpr int yFactor = 11;      // 1 / YS, 0 for YS 0
};

// ---- Tapedeck 1 and 2: event outputs Rec, Play, Wrap, Pause and Lng in
// slots 0 to 4, Out (L) and R in 11 and 12, Time in 39, then the block of 96
// frames per channel that goes to and from the tape or its file. Positions
// count engine-rate frames in memory and the file's frames on disk.
struct TTapedeckSlot {
    static constexpr int out = 11;
    static constexpr int tape = 14;        // the module's record buffer (pointer)
    static constexpr int blockIndex = 16;  // next frame of the block; beyond it a transfer is due
    static constexpr int position = 17;    // tape frame of the next transfer
    static constexpr int recorded = 18;    // frames recorded on the tape
    static constexpr int mode = 19;        // 1 memory, 0 disk
    static constexpr int deckState = 20;   // 2 stopped, 3 recording, 4 playing
    static constexpr int pause = 21;
    static constexpr int posMs = 22;       // the last Pos value
    static constexpr int recShown = 23;
    static constexpr int playShown = 24;
    static constexpr int pauseShown = 25;
    static constexpr int lastLength = 26;  // the last Lng sent (ms)
    static constexpr int lengthDue = 27;
    static constexpr int loop = 28;
    static constexpr int disk = 30;        // the deck's disk side while the tape streams (pointer)
    static constexpr int wrapDelay = 32;   // ticks from a wrap found in a block to the wrap heard
    static constexpr int wrapPending = 33;
    static constexpr int wrapCount = 34;
    static constexpr int fileEnded = 35;   // the last block read from the file ran out
    static constexpr int held = 36;        // the number of the tape change that holds the deck; 0 free
    static constexpr int startAsked = 37;  // Rec (3) or Play (4) asked while held, or 0
    static constexpr int finishDue = 38;   // a recording on disk ends at the next tick that may touch the stream
    static constexpr int time = 39;        // "Time" (ms)
    static constexpr int block = 40;       // channel c's frame k at block + 96 c + k
    static constexpr int slots = block + 2 * 96;
};

static_assert(TTapedeckSlot::out > THeadSlot::voiceNumber && TTapedeckSlot::slots == 232);

static_assert(TVoiceSlot::map == 0 && TVoiceSlot::entry == 2 && TVoiceSlot::length == 4);
static_assert(TVoiceSlot::rate == 6 && TVoiceSlot::module == 8 && TVoiceSlot::outL == 10);
static_assert(TVoiceSlot::pos == 17 && TVoiceSlot::direction == 22 && TVoiceSlot::oscRate == 30);
static_assert(TVoiceSlot::slots == 31);

static_assert(TSamplerSlot::ownMem == THeadSlot::ownMem && TSamplerSlot::voiceNumber == THeadSlot::voiceNumber);
static_assert(TLookupSlot::ownMem == THeadSlot::ownMem && TLookupSlot::voiceNumber == THeadSlot::voiceNumber);
static_assert(TSelect16Slot::ownMem == THeadSlot::ownMem && TSelect16Slot::voiceNumber == THeadSlot::voiceNumber);
static_assert(TSamplerSlot::voice == 12 && TSamplerSlot::voice % 2 == 0, "the voice's pointers stay aligned");
static_assert(TSamplerSlot::out == 22 && kSamplerRecord[17] == 23);
static_assert(kSamplerRecord[36] == TSamplerSlot::voice + TVoiceSlot::oscRate);
static_assert(TSamplerSlot::pendingTrigger == 43 && TSamplerSlot::slots == 44);

static_assert(TSamplerLoopSlot::ownMem == THeadSlot::ownMem && TSamplerLoopSlot::voiceNumber == THeadSlot::voiceNumber);
static_assert(TSamplerLoopSlot::voice == TSamplerSlot::voice, "the pitch handler serves both");
static_assert(TSamplerLoopSlot::left == 22 && TSamplerLoopSlot::right == 23);
static_assert(TSamplerLoopSlot::pendingGate == 43 && TSamplerLoopSlot::lastKey == 47 && TSamplerLoopSlot::slots == 48);

static_assert(TResynthSlot::ownMem == THeadSlot::ownMem && TResynthSlot::voiceNumber == THeadSlot::voiceNumber);
static_assert(TResynthSlot::voice == 12 && TResynthSlot::left == 22 && TResynthSlot::right == 23);
static_assert(TResynthSlot::grainA == 44 && kResynthRecord[64] == TResynthSlot::grainA + TGrainSlot::loopFlag);
static_assert(TResynthSlot::grainB == 76 && kResynthRecord[92] == TResynthSlot::grainB + TGrainSlot::loopFlag);
static_assert(TResynthSlot::level == 108 && TResynthSlot::informed == 114 && TResynthSlot::slots == 115);

static_assert(TBeatLoopSlot::ownMem == TResynthSlot::ownMem && TBeatLoopSlot::voice == TResynthSlot::voice);
static_assert(TBeatLoopSlot::grainA == TResynthSlot::grainA && TBeatLoopSlot::grainB == TResynthSlot::grainB);
static_assert(TBeatLoopSlot::level == TResynthSlot::level && TBeatLoopSlot::key == TResynthSlot::key &&
              TBeatLoopSlot::align == TResynthSlot::informed, "the Resynth's entry binding serves both");
static_assert(TBeatLoopSlot::fadeStep == TResynthSlot::fadeStep && TBeatLoopSlot::left == 22);
static_assert(TBeatLoopSlot::tickSamples == 122 && TBeatLoopSlot::slots == 123);

static_assert(TLookupSlot::voice == 12 && kLookupRecord[15] == TLookupSlot::voice + TVoiceSlot::module);
static_assert(kLookupRecord[12] == TLookupSlot::voice + TVoiceSlot::length);
static_assert(kLookupRecord[13] == TLookupSlot::voice + TVoiceSlot::samplesPerMs);
static_assert(TLookupSlot::left == 22 && TLookupSlot::right == 23);
static_assert(TLookupSlot::index == 28 && TLookupSlot::frac == 29 && TLookupSlot::slots == 30);

static_assert(TSelect16Slot::slots == 11);

} // namespace qv::sampling
