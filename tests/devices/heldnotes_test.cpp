// A note sounds while its key, the sustain pedal or the hold pedal holds it,
// and ends when the last of them lets go; the note shift and the receive
// channel a key was played with decide what its release ends. Heard from the
// rendered envelopes of the synth's eight voices summed, played through the
// MIDI dispatch: their level in units of one voice's counts the voices that
// sound.
#include "engine/sources.h"
#include "model/modules/instr.h"
#include "model/modules/smodul.h"
#include "noaudioensemble.h"
#include "synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace qv;
using namespace qv::test;

namespace {

struct TSourcesInstalled {
    TSourcesInstalled() { InstallSourceRoutines(); }
    ~TSourcesInstalled() { SetInstrEngine(nullptr); }
};

class HeldNotes : public ::testing::Test {
protected:
    enum { kNoteOff = 0, kNoteOn = 1, kControl = 3, kSustain = 64, kHold = 66 };

    HeldNotes()
    {
        // Eight voices at this sustain level stay below the output's full scale.
        BuildSynth(*e.ensemble, {.envelopeOnRight = true, .voices = 8, .sustain = 0.1f});
        TSModul* top = e.ensemble->GetTopModule();
        top->ApplyVoiceSettings();
        e.port->RebuildLists(top);
        e.ensemble->DispatchMidi(kNoteOn, 0, 60, 127);
        mOneVoice = EnvelopeLevel();
        e.ensemble->DispatchMidi(kNoteOff, 0, 60, 0);
        e.Render(1);
    }

    TInstr& Top() { return *e.ensemble->GetTopModule()->mpInstr->EngineInstr(); }
    // The voices sounding at the end of the next block.
    int SoundingVoices() { return int(std::lround(EnvelopeLevel() / mOneVoice)); }
    // The summed envelopes at the end of the next block.
    float EnvelopeLevel() { return e.RenderChannels(1)[1].back(); }
    // Plays the steps ("60+" a key down, "60-" up, "S+" / "S-" sustain,
    // "H+" / "H-" hold) and answers the voices sounding after each.
    std::vector<int> Play(const std::string& steps)
    {
        std::vector<int> sounding;
        std::istringstream in(steps);
        for (std::string step; in >> step;) {
            const bool down = step.back() == '+';
            const std::string what = step.substr(0, step.size() - 1);
            if (what == "S" || what == "H")
                e.ensemble->DispatchMidi(kControl, 0, what == "S" ? kSustain : kHold, down ? 127 : 0);
            else
                e.ensemble->DispatchMidi(down ? kNoteOn : kNoteOff, 0, std::stoi(what), down ? 127 : 0);
            sounding.push_back(SoundingVoices());
        }
        return sounding;
    }

    TSourcesInstalled sources;
    qv::test::TEnsembleOnNoAudio e;
    float mOneVoice = 1.0f;
};

TEST_F(HeldNotes, EveryOrderOfKeysAndPedalsEndsTheNoteWhenTheLastLetsGo)
{
    const struct {
        const char* steps;
        std::vector<int> sounding;
    } cases[] = {
        {"60+ S+ 60- S-", {1, 1, 1, 0}},
        {"60+ S+ S- 60-", {1, 1, 1, 0}},
        {"60+ S+ 60- 60+ 60- S-", {1, 1, 1, 2, 2, 0}},
        {"60+ H+ 62+ 60- 62- H-", {1, 1, 2, 2, 1, 0}},
        {"60+ H+ H- 60-", {1, 1, 1, 0}},
        {"60+ S+ H+ 60- S- H-", {1, 1, 1, 1, 1, 0}},
        {"60+ S+ H+ 60- H- S-", {1, 1, 1, 1, 1, 0}},
        {"60+ S+ H+ S- H- 60-", {1, 1, 1, 1, 1, 0}},
        {"60+ H+ S+ H- 60- S-", {1, 1, 1, 1, 1, 0}},
        {"60+ S+ 60- H+ S- H-", {1, 1, 1, 1, 1, 0}},
        {"60+ S+ H+ 60- S- H- 60+ 60-", {1, 1, 1, 1, 1, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Play(c.steps), c.sounding) << c.steps;
        e.ensemble->DispatchMidi(kControl, 0, 123, 0);
    }
}

TEST_F(HeldNotes, AShiftOrChannelChangedUnderAHeldKeyLeavesNothingSoundingAfterItsRelease)
{
    Top().SetNoteShift(12);
    EXPECT_EQ(Play("60+"), std::vector<int>{1});
    Top().SetNoteShift(0);
    EXPECT_EQ(Play("60-"), std::vector<int>{0}) << "the key ends the note it started a shift ago";

    Top().SetNoteShift(12);
    EXPECT_EQ(Play("120+ 121+ 120-"), (std::vector<int>{1, 2, 1})) << "two keys on note 127 stay two notes";
    EXPECT_EQ(Play("121-"), std::vector<int>{0});
    Top().SetNoteShift(0);

    e.ensemble->DispatchMidi(kNoteOn, 0, 60, 127);
    Top().SetReceiveChannel(2);
    EXPECT_EQ(SoundingVoices(), 1);
    e.ensemble->DispatchMidi(kNoteOff, 0, 60, 0);
    EXPECT_EQ(SoundingVoices(), 0) << "the key of the old channel ends its note";
    e.ensemble->DispatchMidi(kNoteOn, 1, 62, 127);
    e.ensemble->DispatchMidi(kNoteOff, 0, 62, 0);
    EXPECT_EQ(SoundingVoices(), 1) << "a key of another channel ends nothing";
}

TEST_F(HeldNotes, ASustainPedalStillDownHoldsNewNotesAfterAllNotesOffOrAVoiceChange)
{
    const struct {
        const char* reset;
        std::function<void()> make;
    } resets[] = {
        {"all notes off", [&] { e.ensemble->DispatchMidi(kControl, 0, 123, 0); }},
        {"voice change", [&] { Top().SetVoices(6, -1, -1); }},
    };
    // The reset has let 60 go by the time 62 sounds alone.
    for (const auto& r : resets) {
        Play("60+ S+ 60-");
        r.make();
        EXPECT_EQ(Play("62+ 62- S-"), (std::vector<int>{1, 1, 0})) << r.reset;
    }
}

} // namespace
