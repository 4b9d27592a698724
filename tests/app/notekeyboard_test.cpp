// The computer keyboard as note keyboard: which key plays which note under
// Shift and Ctrl, that a release ends the note its key started, and that the
// notes reach the instrument the tool box shows through the ensemble.
#include "app/notekeyboard.h"
#include "appfixture.h"
#include "model/ensemblefixture.h"
#include "model/modules/instr.h"

#include <utility>
#include <vector>

namespace qv::test {
namespace {

constexpr int kNoteKey = 0;
constexpr int kShift = 1;
constexpr int kCtrl = 2;
constexpr int kScanZ = 44;
constexpr int kScanA = 30;

using TPlayed = std::vector<std::pair<int, int>>;

struct TKeyCase {
    bool shift;
    bool ctrl;
    int scanCode;
    int note; // -1: none
};

TEST(NoteKeyboard, EachKeyPlaysItsNoteInTheOctaveTheModifiersChoose)
{
    const TKeyCase cases[] = {
        {false, false, kScanZ, 48}, {true, false, kScanZ, 72}, {true, true, kScanZ, 24}, {false, true, kScanZ, -1},
        {false, false, 51, 60},     {false, false, 16, 60}, // "," and "Q" overlap
        {false, false, 53, 64},     {false, false, 27, 79}, // "/" ends the lower row, "]" the upper
        {false, false, 3, 61},      {true, false, 13, 102}, // "2" and "=" are black keys
        {false, false, kScanA, -1}, {false, false, 300, -1},
    };
    for (const TKeyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "scan " << c.scanCode << " shift " << c.shift << " ctrl " << c.ctrl);
        TPlayed played;
        TNoteKeyboard keys([&](int note, int velocity) { played.emplace_back(note, velocity); });
        keys.OnKey(kShift, 42, c.shift);
        keys.OnKey(kCtrl, 29, c.ctrl);
        keys.OnKey(kNoteKey, c.scanCode, true);
        keys.OnKey(kNoteKey, c.scanCode, false);
        EXPECT_EQ(played, c.note < 0 ? TPlayed{} : (TPlayed{{c.note, 80}, {c.note, 0}}));
        EXPECT_EQ(keys.ShiftState(), int(c.shift));
        EXPECT_EQ(keys.CtrlState(), int(c.ctrl));
    }
}

TEST(NoteKeyboard, AReleaseEndsTheNoteItsKeyStartedWhateverTheModifiersAreThen)
{
    TPlayed played;
    TNoteKeyboard keys([&](int note, int velocity) { played.emplace_back(note, velocity); });
    keys.OnKey(kNoteKey, kScanZ, true);
    keys.OnKey(kShift, 42, true);
    keys.OnKey(kNoteKey, kScanZ, false);
    // Held with Ctrl alone it plays nothing, so its release ends nothing.
    keys.OnKey(kShift, 42, false);
    keys.OnKey(kCtrl, 29, true);
    keys.OnKey(kNoteKey, kScanZ, true);
    keys.OnKey(kCtrl, 29, false);
    keys.OnKey(kNoteKey, kScanZ, false);
    EXPECT_EQ(played, (TPlayed{{48, 80}, {48, 0}}));
}

// The keyboard taken elsewhere: every held key ends its note as its release
// would, the modifiers count as up, and the releases that come later end
// nothing more.
TEST(NoteKeyboard, KeysLostEndEveryHeldNoteOnce)
{
    TPlayed played;
    TNoteKeyboard keys([&](int note, int velocity) { played.emplace_back(note, velocity); });
    keys.OnKey(kNoteKey, kScanZ, true);
    keys.OnKey(kShift, 42, true);
    keys.OnKey(kNoteKey, 16, true); // Q, two octaves up
    keys.ReleaseAll();
    EXPECT_EQ(keys.ShiftState(), 0);
    keys.OnKey(kNoteKey, kScanZ, false);
    keys.OnKey(kNoteKey, 16, false);
    EXPECT_EQ(played, (TPlayed{{48, 80}, {84, 80}, {84, 0}, {48, 0}}));
}

// The voice of the instrument that holds the note; -1 when none does.
int VoiceOf(const TInstr& instr, int note)
{
    for (int v = 0; v < TInstr::kMaxVoices; ++v)
        if (instr.GetVoiceNote(v) == note)
            return v;
    return -1;
}

TEST(NoteKeyboard, NotesReachTheToolBoxInstrumentThroughTheEnsemblesMidiDispatch)
{
    TTempSettings settings;
    TEnsembleFixture f;
    f.driver->running = false; // the UI thread delivers at once
    TInstr& top = *f.ensemble->GetTopModule()->mpInstr->EngineInstr();
    top.SetVoices(4, -1, -1);
    TNoteKeyboard keys([&](int note, int velocity) { f.ensemble->PlayNote(note, velocity); });

    // No instrument shown: no key sounds.
    keys.OnKey(kNoteKey, kScanZ, true);
    EXPECT_EQ(VoiceOf(top, 48), -1);
    keys.OnKey(kNoteKey, kScanZ, false);

    f.host.shown = &top;
    const struct {
        int scanCode;
        bool down;
        int sounding; // the note a voice holds afterwards
        int silent;   // a note no voice holds afterwards
    } steps[] = {
        {kScanZ, true, 48, -1},
        {16, true, 60, -1},  // Q
        {kScanZ, false, 60, 48},
        {16, false, -1, 60},
    };
    for (const auto& step : steps) {
        keys.OnKey(kNoteKey, step.scanCode, step.down);
        if (step.sounding >= 0) {
            EXPECT_GE(VoiceOf(top, step.sounding), 0) << step.sounding;
        }
        if (step.silent >= 0) {
            EXPECT_EQ(VoiceOf(top, step.silent), -1) << step.silent;
        }
    }
}

// The table views read the modifiers through the application.
TEST_F(TAppTest, TheApplicationKeepsTheModifierStatesTheWindowsReport)
{
    IQuorvel& host = *app;
    app->OnComputerKey(kShift, 42, 1);
    app->OnComputerKey(kCtrl, 29, 1);
    EXPECT_EQ(host.GetShiftState(), 1);
    EXPECT_EQ(host.GetCtrlState(), 1);
    app->OnComputerKey(kCtrl, 29, 0);
    EXPECT_EQ(host.GetShiftState(), 1);
    EXPECT_EQ(host.GetCtrlState(), 0);
}

} // namespace
} // namespace qv::test
