// A note sounds while its key, the sustain pedal or the hold pedal holds it,
// and ends when the last of them lets go; the note shift and the receive
// channel a key was played with decide what its release ends, and a pedal the
// instrument no longer hears (another channel, another controller number)
// holds nothing. Heard from the rendered envelopes of the synth's eight
// voices summed, played through the MIDI dispatch: their level in units of
// one voice's counts the voices that sound.
#include "engine/sources.h"
#include "model/modules/instr.h"
#include "model/modules/smodul.h"
#include "noaudioensemble.h"
#include "steppedport.h"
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
    enum { kNoteOff = 0, kNoteOn = 1, kControl = 3, kSustain = 64, kHold = 66, kResetAllControllers = 121 };
    static constexpr int kReassign = 1;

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
    // From here on blocks may run, as on a sound card: what the UI thread
    // changes and a device's MIDI go in at the start of the next block.
    void PlayWhileBlocksRun()
    {
        ASSERT_TRUE(PlayOnSteppedPort(*e.ensemble));
        e.port = &dynamic_cast<TEnsemblePort&>(*e.ensemble->GetAudioDriver());
    }
    void Send(int kind, int channel, int data1, int data2)
    {
        if (e.port->BlocksMayRun())
            e.ensemble->PostMidi(kind, channel, data1, data2);
        else
            e.ensemble->DispatchMidi(kind, channel, data1, data2);
    }
    void MoveTo(int receiveChannel)
    {
        Top().SetReceiveChannel(receiveChannel);
        if (e.port->BlocksMayRun())
            e.ensemble->RebuildLists();
    }
    // The voices sounding at the end of the next block.
    int SoundingVoices() { return int(std::lround(EnvelopeLevel() / mOneVoice)); }
    // The summed envelopes at the end of the next block.
    float EnvelopeLevel() { return e.RenderChannels(1)[1].back(); }
    // Plays the steps ("60+" a key down, "60-" up, "S+" / "S-" sustain,
    // "H+" / "H-" hold, "R" reset all controllers) and answers the voices
    // sounding after each.
    std::vector<int> Play(const std::string& steps)
    {
        std::vector<int> sounding;
        std::istringstream in(steps);
        for (std::string step; in >> step;) {
            const bool down = step.back() == '+';
            const std::string what = step.substr(0, step.size() - 1);
            if (step == "R")
                Send(kControl, 0, kResetAllControllers, 0);
            else if (what == "S" || what == "H")
                Send(kControl, 0, what == "S" ? kSustain : kHold, down ? 127 : 0);
            else
                Send(down ? kNoteOn : kNoteOff, 0, std::stoi(what), down ? 127 : 0);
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
        int voices = 8;
        int assign = 0;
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
        // The sustain pedal pressed while the hold pedal keeps the note.
        {"60+ H+ 60- S+ H- S-", {1, 1, 1, 1, 1, 0}},
        // A second press of the hold pedal catches nothing new.
        {"H+ 60+ H+ 60- H-", {0, 1, 1, 0, 0}},
        // A note the hold pedal caught, struck again: on a voice of its own,
        // on the voice it sounded on, on the only voice; a new note on that
        // voice is not caught.
        {"60+ H+ 60- 60+ 60- H-", {1, 1, 1, 2, 2, 0}},
        {"60+ H+ 60- 60+ 60- H-", {1, 1, 1, 1, 1, 0}, 8, kReassign},
        {"60+ H+ 60- 60+ 60- H-", {1, 1, 1, 1, 1, 0}, 1},
        {"60+ H+ 60- 62+ 62- H-", {1, 1, 1, 1, 0, 0}, 1},
        // Reset All Controllers lets both pedals go, not the key.
        {"60+ S+ 60- R", {1, 1, 1, 0}},
        {"60+ H+ 60- R", {1, 1, 1, 0}},
        {"60+ S+ H+ R 60-", {1, 1, 1, 1, 0}},
    };
    for (const auto& c : cases) {
        Top().SetVoices(c.voices, -1, -1);
        Top().SetVoiceAssign(c.assign);
        EXPECT_EQ(Play(c.steps), c.sounding) << c.steps << " on " << c.voices << " voices, assign " << c.assign;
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

// Moved to channel 2 under a pedal of channel 1, the instrument no longer
// hears that pedal: the notes it held go as the move goes in, a key still
// down sounds until its own release, and a pedal of the new channel holds as
// before. The same while blocks run, where the move goes in with a rebuild.
TEST_F(HeldNotes, AnInstrumentMovedUnderAPedalLetsGoOfWhatThePedalHeld)
{
    for (const bool running : {false, true}) {
        if (running)
            PlayWhileBlocksRun();
        for (const char* pedal : {"S", "H"}) {
            SCOPED_TRACE(std::string(pedal) + (running ? ", blocks running" : ""));
            const int controller = pedal[0] == 'S' ? kSustain : kHold;
            MoveTo(1);
            EXPECT_EQ(Play(std::string("60+ ") + pedal + "+ 60- 62+"), (std::vector<int>{1, 1, 1, 2}));
            MoveTo(2);
            EXPECT_EQ(SoundingVoices(), 1) << "60 went with the move";
            EXPECT_EQ(Play("62-"), std::vector<int>{0}) << "the key's release reaches the moved instrument";

            Send(kNoteOn, 1, 64, 127);
            Send(kControl, 1, controller, 127);
            Send(kNoteOff, 1, 64, 0);
            EXPECT_EQ(SoundingVoices(), 1) << "the new channel's pedal holds";
            Send(kControl, 1, controller, 0);
            EXPECT_EQ(SoundingVoices(), 0);
            Play(std::string(pedal) + "-");
        }
    }
}

// The pedal goes down under its old number and its number changes: what it
// held goes, and the new number works as the pedal. The same while blocks
// run, where the change goes in at the next block start.
TEST_F(HeldNotes, APedalControllerChangedUnderThePedalLetsGoOfWhatItHeld)
{
    const struct {
        const char* pedal;
        void (TInstr::*setNumber)(int);
        int number;
    } pedals[] = {{"S", &TInstr::SetSustainControl, kSustain}, {"H", &TInstr::SetHoldControl, kHold}};
    constexpr int kOtherNumber = 80;
    for (const bool running : {false, true}) {
        if (running)
            PlayWhileBlocksRun();
        for (const auto& p : pedals) {
            SCOPED_TRACE(std::string(p.pedal) + (running ? ", blocks running" : ""));
            EXPECT_EQ(Play(std::string("60+ ") + p.pedal + "+ 60-"), (std::vector<int>{1, 1, 1}));
            (Top().*p.setNumber)(kOtherNumber);
            EXPECT_EQ(SoundingVoices(), 0);
            Send(kNoteOn, 0, 62, 127);
            Send(kControl, 0, kOtherNumber, 127);
            Send(kNoteOff, 0, 62, 0);
            EXPECT_EQ(SoundingVoices(), 1) << "the new number holds";
            Send(kControl, 0, kOtherNumber, 0);
            EXPECT_EQ(SoundingVoices(), 0);
            (Top().*p.setNumber)(p.number);
            Play(std::string(p.pedal) + "-");
        }
    }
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
