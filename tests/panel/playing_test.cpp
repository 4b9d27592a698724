// An instrument played from its panel with the mouse: a fader sets the
// pitch of a sawtooth and a button gates its envelope, rendered by the
// driver without audio.
#include "devices/synth.h"
#include "panelfixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qv;
using namespace qv::test;

namespace {


struct PlayedPanel : PanelTest {
    PlayedPanel()
    {
        player.ensemble->SetSampleRate(44100.0f);
        pitch = Add(types::kFader, {20, 20});
        SetRangeMin(*pitch, 45.0f);
        SetRangeMax(*pitch, 93.0f);
        SetResolution(*pitch, 48); // a semitone a step
        SetStepSize(*pitch, 1.0f);
        SetPosition(*pitch, 24);   // note 69, 440 Hz
        gate = Add(types::kButton, {80, 20});
        SetControlMode(*gate, kButtonGate);
        TSModul* adsr = instrument->InsertModule(types::kAdsrEnv, 0, false);
        TSModul* saw = instrument->InsertModule(types::kSawtooth, 0, false);
        TSModul* out = instrument->InsertModule(types::kAudioOut, 0, false);
        TSModul* sustain = instrument->InsertModule(types::kFader, 0, false);
        TSModul* times = instrument->InsertModule(types::kFader, 0, false);
        TSModul* level = instrument->InsertModule(types::kFader, 0, false);
        // The envelope's and the output's settings are not on the panel.
        for (TSModul* hidden : {sustain, times, level})
            hidden->SetVisibleInInstrument(false);
        SetFaderToTop(sustain);
        SetLevelFaderToTop(level);
        times->mpMem->mPosition = 0;
        Connect(gate, 0, adsr, 0);
        Connect(sustain, 0, adsr, 3);
        for (int input : {1, 2, 4})
            Connect(times, 0, adsr, input);
        Connect(pitch, 0, saw, 0);
        Connect(adsr, 0, saw, 1);
        Connect(saw, 0, out, 2);
        Connect(saw, 0, out, 3);
        Connect(level, 0, out, 1);
        player.ensemble->RebuildLists(top);
        window = &Open();
        Lock(true);
    }

    // Drags the control by dy pixels (up is negative), starting inside its picture.
    void Drag(TSModul* m, int dy)
    {
        TCtrlView& v = ViewOf(m);
        const TPoint p = At(v, v.PictureRect().left + 4, v.PictureRect().top + v.PictureRect().Height() / 2);
        Press(*window, p);
        Move(*window, {p.x, p.y + dy});
        Release(*window, {p.x, p.y + dy});
    }
    TCtrlView& GateView() { return ViewOf(gate); }

    TSModul* pitch = nullptr;
    TSModul* gate = nullptr;
    TPanelWnd* window = nullptr;
};

TEST_F(PlayedPanel, TheButtonGatesTheEnvelopeAndTheFaderSetsThePitch)
{
    EXPECT_LT(Peak(player.Render(4), 0), 1e-4f) << "silent before the button is pressed";

    TCtrlView& button = GateView();
    const TPoint held = At(button, button.PictureRect().left + 10, button.PictureRect().top + 8);
    Press(*window, held);
    const std::vector<float> a4 = player.Render(24);
    EXPECT_GT(Peak(a4, 2048), 0.3f);
    const double period = MeanPeriod(a4, 2048);
    EXPECT_NEAR(period, 44100.0 / 440.0, 1.0);
    Release(*window, held);
    const std::vector<float> released = player.Render(24);
    EXPECT_LT(Peak(released, released.size() - 256), 1e-3f) << "the envelope closes at the release";

    Drag(pitch, -12); // an octave up
    EXPECT_EQ(GetPosition(*pitch), 36);
    Press(*window, held);
    const std::vector<float> a5 = player.Render(24);
    Release(*window, held);
    EXPECT_NEAR(MeanPeriod(a5, 2048), period / 2, 1.0);
}

} // namespace
