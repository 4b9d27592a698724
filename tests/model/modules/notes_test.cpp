/*
 * Plays notes, pedals and voice changes into an instrument and checks which voice each note gets
 * and which note routines are called. Each routine call is recorded in gRoutineCalls, which the
 * tests clear to look at one step alone. A voice holding note n reports n, a released one -n -
 * 300, and a reset one -300. The voices form a ring that starts at the hint voice, from which the
 * next note is served, and it must stay whole through every steal and release. While
 * host.audioStopped is false, a voice change resets the ring only at the next note.
 */
#include "instrfixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace qv {
namespace {

// Values for SetVoiceAssign. With 0, the default of Played, the oldest voice is stolen.
constexpr int kNewest = 2;
constexpr int kNearest = 4;
constexpr int kReassign = 1;

class Notes : public InstrTest {
protected:
    // An instrument whose note lists hold a Gate and a Sel. Gate.
    TInstr& Played(int voices, int assign = 0)
    {
        TInstr& instr = Bare(voices);
        instr.SetVoiceAssign(assign);
        // The same block sits in both lists, so only the value of a recorded call tells a note-on,
        // with its velocity, from a note-off, with 0.
        instr.AddNoteOnSource(kInPlace, &gate, types::kGate.number);
        instr.AddNoteOffSource(kInPlace, &gate, types::kGate.number);
        return instr;
    }
    // Returns copies in call order, so back() is the latest call and the result outlives a clear
    // of gRoutineCalls.
    std::vector<TRoutineCall> CallsOf(int source) const
    {
        std::vector<TRoutineCall> calls;
        for (const TRoutineCall& c : gRoutineCalls)
            if (c.source == source)
                calls.push_back(c);
        return calls;
    }
    // The ring visits every voice in use exactly once.
    static void ExpectRingWhole(const TInstr& instr, int voices)
    {
        // Both checks are needed. If four voices were linked only as 0, 1, 0, the walk would still
        // end at its start, but the counts would be 2, 2, 0, 0.
        std::vector<int> seen(voices, 0);
        int v = instr.GetHintVoice();
        for (int i = 0; i < voices; ++i, v = instr.GetVoiceNext(v))
            ++seen[v];
        EXPECT_EQ(v, instr.GetHintVoice());
        EXPECT_EQ(std::vector<int>(voices, 1), seen);
    }

    TMem gate{};
};

TEST_F(Notes, SetVoicesClampsVoicesAndUnison)
{
    // An argument of -1 keeps the current value. Voices are limited to 1 to 64, unison to the
    // voice count and the minimum to the unison: 4 voices with unison 8 give 4, and unison 3 with
    // minimum 5 gives 3.
    struct TCase {
        int voices, unison, minUnison;
        int wantVoices, wantUnison, wantMin;
    } cases[] = {
        {0, -1, -1, 1, 1, 1},   {100, -1, -1, 64, 1, 1}, {4, 8, -1, 4, 4, 1},
        {8, 3, 5, 8, 3, 3},     {8, 0, 0, 8, 1, 1},      {-1, 6, 2, 8, 6, 2},
    };
    // One instrument runs through all rows, so their order matters: the last row passes -1 for the
    // voices and expects the 8 left by the row before.
    TInstr& instr = Bare(4);
    for (const TCase& c : cases) {
        instr.SetVoices(c.voices, c.unison, c.minUnison);
        EXPECT_EQ(c.wantVoices, instr.GetVoices()) << c.voices;
        EXPECT_EQ(c.wantUnison, instr.GetUnison()) << c.voices << " " << c.unison;
        EXPECT_EQ(c.wantMin, instr.GetMinUnison()) << c.voices << " " << c.minUnison;
    }
    // The last row left unison 6, which two voices cannot hold.
    instr.SetVoices(2, -1, -1);
    EXPECT_EQ(2, instr.GetUnison()) << "fewer voices cut the unison as well";
}

TEST_F(Notes, OldestStealsTheOldestVoice)
{
    TInstr& instr = Played(4);
    for (int note : {60, 62, 64, 65})
        instr.NoteOn(0, note, 100);
    // Looked up before the steal, since afterwards no voice holds 60 any more.
    const int voiceOf60 = VoiceOf(instr, 60);
    instr.NoteOn(0, 67, 100);
    EXPECT_EQ(voiceOf60, VoiceOf(instr, 67));
    EXPECT_EQ(-1, VoiceOf(instr, 60));
    EXPECT_TRUE(CallsOf(types::kGate.number).back() ==
                (TRoutineCall{types::kGate.number, &gate, 67, 100, voiceOf60, 0}));
    EXPECT_EQ(VoiceOf(instr, 62), instr.GetHintVoice()) << "the next oldest is stolen next";
    ExpectRingWhole(instr, 4);
}

// Play 60 and 62, release 60, play 64: Oldest takes a voice never used
// (freed voices join the end of the free part), Newest takes 60's voice.
TEST_F(Notes, AfterAReleaseThePolicyChoosesTheVoice)
{
    for (int assign : {0, kNewest}) {
        TInstr& instr = Played(4, assign);
        instr.NoteOn(0, 60, 100);
        instr.NoteOn(0, 62, 100);
        const int voiceOf60 = VoiceOf(instr, 60);
        instr.NoteOff(0, 60, 0);
        EXPECT_EQ(-60 - 300, instr.GetVoiceNote(voiceOf60));
        instr.NoteOn(0, 64, 100);
        // 60 and 62 took voices 0 and 1, so the first voice never used is 2.
        EXPECT_EQ(assign == kNewest ? voiceOf60 : 2, VoiceOf(instr, 64)) << assign;
        ExpectRingWhole(instr, 4);
    }
}

TEST_F(Notes, NearestTakesTheClosestReleasedVoice)
{
    TInstr& instr = Played(4, kNearest);
    instr.NoteOn(0, 60, 100);
    instr.NoteOn(0, 72, 100);
    const int voiceOf72 = VoiceOf(instr, 72);
    instr.NoteOff(0, 60, 0);
    instr.NoteOff(0, 72, 0);
    // 70 is 2 away from the released 72 but 10 away from the released 60.
    instr.NoteOn(0, 70, 100);
    EXPECT_EQ(voiceOf72, VoiceOf(instr, 70));
    ExpectRingWhole(instr, 4);
}

TEST_F(Notes, NearestLeavesASoundingVoiceWhileAnyIsFree)
{
    TInstr& instr = Played(2, kNearest);
    instr.NoteOn(0, 70, 100);
    instr.NoteOn(0, 20, 100);
    const int sounding = VoiceOf(instr, 70);
    instr.NoteOff(0, 20, 0);
    // The sounding 70 would be the closest match, at distance 0, but a released voice is available
    // and has to be preferred.
    instr.NoteOn(0, 70, 100);
    EXPECT_EQ(sounding, VoiceOf(instr, 70)) << "the sounding 70 keeps its voice";
    // Both voices hold 70 by now, so the missing -320 is what shows where the second note went.
    EXPECT_EQ(-1, VoiceOf(instr, -20 - 300)) << "the released voice was taken";
}

TEST_F(Notes, ReassignRetriggersTheVoiceOfTheSameNote)
{
    TInstr& instr = Played(4, kReassign);
    instr.NoteOn(0, 60, 100);
    instr.NoteOn(0, 62, 100);
    const int voiceOf60 = VoiceOf(instr, 60);
    instr.NoteOff(0, 60, 0);
    instr.NoteOn(0, 64, 100);
    // One voice has never been used and is still free, so only the match with the released 60
    // leads back to its old voice.
    instr.NoteOn(0, 60, 90);
    EXPECT_EQ(voiceOf60, VoiceOf(instr, 60));
    ExpectRingWhole(instr, 4);
}

// Retriggering a voice that still sounds leaves the oldest voice where it was, so the next steal
// takes it.
TEST_F(Notes, ReassigningASoundingVoiceKeepsItTheOldest)
{
    TInstr& instr = Played(2, kReassign);
    for (int note : {60, 62, 60})
        instr.NoteOn(0, note, 100);
    const int voiceOf60 = VoiceOf(instr, 60);
    // Both voices are sounding, so 64 can only be played by stealing.
    instr.NoteOn(0, 64, 100);
    EXPECT_EQ(voiceOf60, VoiceOf(instr, 64));
    EXPECT_EQ(-1, VoiceOf(instr, 60));
    EXPECT_NE(-1, VoiceOf(instr, 62));
    ExpectRingWhole(instr, 2);
}

TEST_F(Notes, UnisonCopiesTakeRanksAndStopAtTheMinimumWhenStealing)
{
    TInstr& instr = Played(4);
    // Up to three voices per note, but one is enough when voices have to be stolen.
    instr.SetVoices(-1, 3, 1);
    instr.NoteOn(0, 60, 100);
    std::vector<int> ranks;
    for (const TRoutineCall& c : CallsOf(types::kGate.number))
        ranks.push_back(c.rank);
    // The order of the calls counts here, not just the set of ranks.
    EXPECT_EQ((std::vector<int>{0, 2, 1}), ranks);

    TInstr& busy = Played(4);
    for (int note : {60, 62, 64, 65})
        busy.NoteOn(0, note, 100);
    const int oldest = VoiceOf(busy, 60);
    // The unison goes up only after four single-voice notes have filled the instrument. With the
    // voice count unchanged, those notes go on sounding.
    busy.SetVoices(-1, 3, 1);
    gRoutineCalls.clear();
    // Three copies would cost three sounding notes; the minimum of 1 limits the steal to the
    // oldest.
    busy.NoteOn(0, 67, 100);
    ASSERT_EQ(1u, CallsOf(types::kGate.number).size()) << "one copy only";
    EXPECT_EQ(oldest, VoiceOf(busy, 67));
    for (int note : {62, 64, 65})
        EXPECT_NE(-1, VoiceOf(busy, note));
}

TEST_F(Notes, SustainHoldsReleasedVoicesUntilThePedalGoesUp)
{
    TInstr& instr = Played(4);
    instr.NoteOn(0, 60, 100);
    const int v = VoiceOf(instr, 60);
    instr.SustainOn(0);
    instr.NoteOff(0, 60, 50);
    // A voice held by the pedal still reports the plain note, as if the key were down.
    EXPECT_EQ(60, instr.GetVoiceNote(v));
    EXPECT_TRUE(CallsOf(types::kGate.number).size() == 1) << "no note-off while the pedal is down";
    instr.SustainOff(0);
    EXPECT_EQ(-60 - 300, instr.GetVoiceNote(v));
    // The release comes with value 0, although the key went up with velocity 50.
    EXPECT_TRUE(CallsOf(types::kGate.number).back() == (TRoutineCall{types::kGate.number, &gate, 60, 0, v, 0}));
}

TEST_F(Notes, HoldKeepsVoicesThatSoundedWhenItWentDown)
{
    TInstr& instr = Played(4);
    instr.NoteOn(0, 60, 100);
    const int v = VoiceOf(instr, 60);
    // Unlike sustain, hold takes only the voices sounding at this moment; a later note is released
    // by its own note-off.
    instr.HoldOn(0);
    instr.NoteOn(0, 62, 100);
    instr.NoteOff(0, 60, 0);
    instr.NoteOff(0, 62, 0);
    EXPECT_EQ(60, instr.GetVoiceNote(v));
    EXPECT_EQ(-1, VoiceOf(instr, 62)) << "62 came after the pedal";
    instr.HoldOff(0);
    EXPECT_EQ(-60 - 300, instr.GetVoiceNote(v));
}

TEST_F(Notes, AllNotesOffWithReleaseStopsEveryVoiceAndResetsTheRing)
{
    TInstr& instr = Played(4);
    for (int note : {60, 62, 64})
        instr.NoteOn(0, note, 100);
    // The pedal is down to show that it does not hold back the release of all notes.
    instr.SustainOn(0);
    gRoutineCalls.clear();
    instr.AllNotesOff(true);
    // Three notes were played, yet four calls are due: voice 3, which never sounded, gets one too.
    ASSERT_EQ(4u, gRoutineCalls.size()) << "every voice in use hears its note-off";
    for (int v = 0; v < 4; ++v) {
        EXPECT_EQ(v, gRoutineCalls[v].voice);
        EXPECT_EQ(0, gRoutineCalls[v].value);
        EXPECT_EQ(-300, instr.GetVoiceNote(v));
    }
    // The ring is back in its starting order, from voice 0 to voice 3 as the end of the free part.
    EXPECT_EQ(0, instr.GetHintVoice());
    EXPECT_EQ(3, instr.GetFreeTail());
    // No voice holds 99. Its calls are cleared right after, so only harm to the ring or to the
    // pedal state would show in the notes that follow.
    instr.NoteOff(0, 99, 0);
    gRoutineCalls.clear();
    instr.NoteOn(0, 70, 100);
    instr.NoteOff(0, 70, 0);
    // The single call is the note-on; the note-off follows when the pedal goes up.
    EXPECT_EQ(1u, gRoutineCalls.size()) << "the sustain pedal, still down, holds the new note";
    instr.SustainOff(0);
    EXPECT_EQ(2u, gRoutineCalls.size());
}

TEST_F(Notes, VoiceCountChangeReleasesTheNotesItForgetsOnTheVoicesThatStay)
{
    TInstr& instr = Played(8);
    for (int note : {60, 62, 64, 65, 67})
        instr.NoteOn(0, note, 100);
    // The five notes took voices 0 to 4 in turn, so the last one lies beyond the four voices that
    // will stay.
    EXPECT_EQ(4, instr.GetLastNoteVoice());
    gRoutineCalls.clear();
    instr.SetVoices(4, -1, -1);
    EXPECT_EQ(3, instr.GetLastNoteVoice()) << "no voice the blocks do not have";
    const int notes[] = {60, 62, 64, 65};
    std::vector<TRoutineCall> released;
    for (int voice = 0; voice < 4; ++voice)
        released.push_back({types::kGate.number, &gate, notes[voice], 0, voice, 0});
    EXPECT_EQ(released, gRoutineCalls) << "each with its envelope's release, none on voice 4, which goes";
    // Checks the whole table, because voices outside the new count must not keep an old note
    // either.
    for (int v = 0; v < TInstr::kMaxVoices; ++v)
        EXPECT_EQ(-300, instr.GetVoiceNote(v));
    EXPECT_EQ(3, instr.GetFreeTail());
}

// Notes held through voice and unison changes, stopped or while audio runs
// (the reset waits for the thread delivering MIDI), then their note-offs: no
// voice the blocks keep is left sounding.
TEST_F(Notes, NoNoteSoundsOnAfterAVoiceOrUnisonChangeAndItsNoteOff)
{
    struct TChange {
        int voices, unison;
    };
    struct TCase {
        const char* name;
        int voices, unison;
        std::vector<TChange> changes;
    } cases[] = {
        {"4 to 2", 4, 1, {{2, -1}}},
        {"4 to 8", 4, 1, {{8, -1}}},
        {"1 to 4", 1, 1, {{4, -1}}},
        {"4 to 1", 4, 1, {{1, -1}}},
        {"unison 2, 4 to 2 to 4", 4, 2, {{2, -1}, {4, -1}}},
        {"unison 3, 4 to 2 to 4", 4, 3, {{2, -1}, {4, -1}}},
        {"unison 1 to 3", 4, 1, {{-1, 3}}},
        {"unison 3 to 1", 6, 3, {{-1, 1}}},
    };
    for (const bool running : {false, true})
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (running ? ", audio running" : ", audio stopped"));
            // Audio is stopped during the setup so that the starting voice and unison counts apply
            // at once; the mode under test is set after it.
            host.audioStopped = true;
            TInstr& instr = Bare(c.voices);
            instr.SetVoices(-1, c.unison, -1);
            // Separate blocks for on and off, so that the block of a call alone tells whether the
            // voice starts or stops.
            TMem on{}, off{};
            instr.AddNoteOnSource(kInPlace, &on, types::kGate.number);
            instr.AddNoteOffSource(kInPlace, &off, types::kGate.number);
            host.audioStopped = !running;
            // What each voice does, from the calls so far; the voices the
            // blocks lose go silent with them.
            std::vector<bool> sounding(TInstr::kMaxVoices, false);
            const auto follow = [&] {
                // Calls are applied in order, so the last one for a voice decides its state.
                for (const TRoutineCall& call : gRoutineCalls)
                    if (call.block == &on || call.block == &off)
                        sounding[size_t(call.voice)] = call.block == &on;
                gRoutineCalls.clear();
                // Going from 4 voices to 2 and back to 4, voices 2 and 3 have to count as silent
                // after the first step, or they would seem to sound on when the count grows again.
                std::fill(sounding.begin() + instr.GetVoices(), sounding.end(), false);
            };
            gRoutineCalls.clear();
            instr.NoteOn(0, 60, 100);
            instr.NoteOn(0, 64, 100);
            for (const TChange& change : c.changes) {
                // The calls so far are taken in under the old voice count, before the change
                // alters what GetVoices returns.
                follow();
                instr.SetVoices(change.voices, change.unison, -1);
                follow();
            }
            instr.NoteOff(0, 60, 0);
            instr.NoteOff(0, 64, 0);
            follow();
            for (int v = 0; v < instr.GetVoices(); ++v)
                EXPECT_FALSE(sounding[size_t(v)]) << "voice " << v << " sounds on";
        }
}

TEST_F(Notes, WhileAudioRunsTheRingFollowsAVoiceChangeAtTheNextNote)
{
    TInstr& instr = Played(8);
    for (int note = 60; note < 68; ++note)
        instr.NoteOn(0, note, 100);
    host.audioStopped = false;
    // The new count is set here, but voice 7 still holds 67 until a note arrives.
    instr.SetVoices(2, -1, -1);
    EXPECT_EQ(67, instr.GetVoiceNote(7)) << "the delivering thread resets, not the caller";
    gRoutineCalls.clear();
    // Five notes on two voices force steals as well, so the new ring has to go round within voices
    // 0 and 1.
    for (int note = 70; note < 75; ++note)
        instr.NoteOn(0, note, 100);
    for (const TRoutineCall& c : gRoutineCalls)
        EXPECT_LT(c.voice, 2) << "no note reaches a voice the blocks no longer have";
    // The first of the new notes brought the delayed reset, which also cleared the voices that
    // went.
    EXPECT_EQ(-300, instr.GetVoiceNote(7));
}

TEST_F(Notes, SelGateHearsEveryReleasedNoteOnce)
{
    TInstr& instr = Played(4);
    TMem selGate{};
    instr.AddNoteOffSource(kInPlace, &selGate, types::kSelGate.number);
    // With unison 2 the note sounds on two voices, so its note-off stops two copies.
    instr.SetVoices(-1, 2, -1);
    instr.NoteOn(0, 60, 100);
    gRoutineCalls.clear();
    instr.NoteOff(0, 60, 30);
    const std::vector<TRoutineCall> sel = CallsOf(types::kSelGate.number);
    ASSERT_EQ(3u, sel.size()) << "one per stopped copy, then one for the note";
    // The closing call belongs to the note and not to a voice: voice and rank are 0, and so is the
    // value, although the key went up with velocity 30.
    EXPECT_TRUE(sel.back() == (TRoutineCall{types::kSelGate.number, &selGate, 60, 0, 0, 0}));
}

TEST_F(Notes, PolyAftertouchReachesFreeEntriesOnceAndPolyATPerVoice)
{
    TFakeEnsemble tree;
    // Only an entry whose block belongs to a module of this type is called per voice, so a module
    // is set up for one block. The other block has a null mpMod and counts as a free entry.
    TSModul polyAT(&tree, nullptr);
    polyAT.mCategory = kCategorySource;
    polyAT.mNumber = types::kPolyAftertouch.number;
    TMem perVoice{};
    perVoice.mpMod = &polyAT;
    TMem loose{};
    TInstr& instr = Played(4);
    instr.SetVoices(-1, 2, -1);
    instr.AddPolyATSource(kInPlace, &perVoice, types::kPolyAftertouch.number);
    instr.AddPolyATSource(kInPlace, &loose, types::kPolyAftertouch.number);
    instr.NoteOn(0, 60, 100);
    instr.NoteOn(0, 62, 100);
    gRoutineCalls.clear();
    instr.PolyAftertouch(60, 77);
    // Two calls for the two copies of 60 and one for the free entry. The voices of 62 get none, or
    // there would be five.
    ASSERT_EQ(3u, gRoutineCalls.size());
    EXPECT_EQ(&perVoice, gRoutineCalls[0].block);
    EXPECT_EQ(&perVoice, gRoutineCalls[1].block);
    // The copies may come in either order, so the voices only have to differ.
    EXPECT_NE(gRoutineCalls[0].voice, gRoutineCalls[1].voice);
    EXPECT_TRUE(gRoutineCalls[2] == (TRoutineCall{types::kPolyAftertouch.number, &loose, 60, 77, 0, 0}));
}

} // namespace
} // namespace qv
