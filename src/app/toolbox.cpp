/*
 * Runs the tool box of the main window: buttons, lists, edits, lamps and level meters for the
 * audio, the transport and the current instrument. The constructor lays out the controls and ties
 * them to handlers; BuildControls then sets text limits, subscribes to the engine's rate and
 * starts the timer. User actions go through the handlers to the application, the ensemble or the
 * instrument, while OnTimer and UpdatePart carry state back to the controls. The current
 * instrument belongs to the application and is asked for afresh, so the handlers test it for null.
 */
#include "app/toolbox.h"

#include "app/appcore.h"
#include "app/commandids.h"
#include "base/ownerwait.h"
#include "base/settings.h"
#include "base/stringtable.h"
#include "devices/asio.h"
#include "devices/audioinout.h"
#include "frame/ctrler.h"
#include "frame/wnd.h"
#include "base/shellopen.h"
#include "model/ensemble/audioport.h"
#include "model/catalogue/catalogue.h"
#include "model/ensemble/ensemble.h"
#include "model/modules/instr.h"
#include "model/ensemble/mfplayer.h"
#include "model/ensemble/undo.h"
#include "model/modules/smodul.h"
#include "panel/ctrlview.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <iterator>

namespace qv {

namespace {

constexpr int kToolBoxImage = 7000;
constexpr int kTimerMs = 40;
// The load text, the wait for the server and the status line follow at a tenth of the timer's
// pace: 10 ticks of 40 ms make 400 ms. The lamps, meters and tempo are looked at on each tick.
constexpr int kLoadTicks = 10;
constexpr int kLevelStrip = 7146;
// Frame 0 is the meter switched off. Frames 1 to 28 are the answers 0 to 27 of LevelToFrame moved
// up by one, so this count must grow with kLevelSteps.
constexpr int kLevelFrames = 29;
constexpr int kActivityStrip = 7147;
constexpr float kMaxTempo = 500.0f;
// Both ways to raise the channel, the edit and the up arrow, check this limit themselves, because
// SetChannel holds only the lower end.
constexpr int kMaxChannel = 16;

constexpr int kTextRunAudio = 3857;
constexpr int kTextStopAudio = 3860;
// What the buttons do, shown beside them while hints are on: their pictures
// alone do not tell a new user that, say, the instrument's structure is here.
constexpr struct {
    int id;
    const char* text;
} kButtonHints[] = {
    {3580, "New ensemble"},
    {3581, "Open an ensemble, instrument or macro"},
    {3582, "Save the ensemble"},
    {3583, "Audio on or off"},
    {3584, "Stop the transport"},
    {3585, "Start the transport"},
    {3606, "MIDI Learn"},
    {3598, "Lock or unlock the panels"},
    {3608, "Hints on or off"},
    {3593, "Structure: the instrument's modules and wires"},
    {3592, "Panel: the instrument's controls"},
    {3597, "Mute the instrument"},
    {3596, "Solo the instrument"},
    {3595, "Properties of the instrument"},
    {3594, "Save the instrument"},
    {3599, "Store a snapshot"},
    {3600, "Compare with the snapshot"},
};
constexpr const char* kStopAudioWithoutServer = "Stop &Audio (no JACK server)\tNum 0";

// The undo kinds the box reports.
constexpr int kUndoVoices = 1;
constexpr int kUndoUnison = 2;
constexpr int kUndoChannel = 3;
constexpr int kUndoSnapshotRecall = 7;

// 2 dB steps from -52 dB, to three significant digits.
constexpr std::array<float, 26> kLevelSteps = {0.00251f, 0.00316f, 0.00398f, 0.00501f, 0.00631f, 0.00794f, 0.01f,
                                               0.0126f,  0.0158f,  0.02f,    0.0251f,  0.0316f,  0.0398f,  0.0501f,
                                               0.0631f,  0.0794f,  0.1f,     0.126f,   0.158f,   0.2f,     0.251f,
                                               0.316f,   0.398f,   0.501f,   0.631f,   0.794f};

// Calls f for every instrument module of the tree, a module before its
// children; stops when f answers true and answers that module.
template <typename F> TSModul* FindInstrumentModule(TSModul* module, F&& f)
{
    // The walk goes depth first, and modules of other categories are passed over without a call to
    // f but still searched for instruments below them. FillInstrumentList and OnInstrumentChosen
    // both count f's calls, so a position in the list names the same module in both as long as the
    // tree has not changed between them.
    if (!module)
        return nullptr;
    if (module->GetCategory() == kCategoryInstrument && f(module))
        return module;
    for (int i = 0; i < module->mNumChildren; ++i)
        if (TSModul* found = FindInstrumentModule(module->GetChild(i), f))
            return found;
    return nullptr;
}

// The snapshot list as the instrument fills it.
class TSnapshotList : public ISnapshotListControl {
public:
    explicit TSnapshotList(ICtrlerMenu& menu) : mMenu(menu) {}
    void AddEntry(const TStr& text) override { mMenu.AddString(text); }
    void SelectEntry(int position) override { mMenu.SetCurSel(position); }

private:
    // Borrowed, not owned: the adapter lives on the stack of FillSnapshotList for one filling of
    // the list.
    ICtrlerMenu& mMenu;
};

// The box that ToolBoxCommand reaches. The constructor sets it and the destructor clears it; the
// pointer owns nothing.
TCtrlBox* gCtrlBox = nullptr;

// Which snapshots the instrument holds, as its engine side last stored them.
TStoredSnapshots StoredSnapshots(const TInstr& instr)
{
    // OnTimer compares this set with the one kept at the last filling of the list, so a difference
    // in one slot is enough to have the list filled again.
    TStoredSnapshots stored;
    for (int n = 0; n < TInstr::kSnapshots; ++n)
        stored[size_t(n)] = instr.IsSnapshotStored(n);
    return stored;
}

// What the instrument's arrows step.
int Voices(TInstr& instr) { return instr.GetVoices(); }
int Unison(TInstr& instr) { return instr.GetUnison(); }
int Channel(TInstr& instr) { return instr.GetReceiveChannel(); }

// A whole number from minimum to maximum typed into an edit; false for any
// other text.
bool ReadWholeNumber(const TStr& text, long minimum, long maximum, long& number)
{
    // The end pointer tells a full match from a partial one: "120" leaves it at the terminator and
    // passes, "120.5" stops at the point and fails, and an empty text leaves it at the start and
    // fails. A number too large for long comes back as the largest long, which the range check
    // turns down for the small limits used here.
    char* end = nullptr;
    number = std::strtol(text.CStr(), &end, 10);
    return end != text.CStr() && *end == '\0' && number >= minimum && number <= maximum;
}

} // namespace

int LevelToFrame(float level)
{
    // Above full scale the answer is 27, one past the highest step, so an overload gets a picture
    // of its own. A level of exactly 1.0 still belongs to the steps and gives 26.
    if (level > 1.0f)
        return int(kLevelSteps.size()) + 1;
    // Counts the steps at or below the level. For 0.5 these are the 23 steps up to 0.398, so the
    // answer is 23 and ShowLevels shows frame 24; silence reaches no step and gives 0. The table
    // must stay in rising order for the binary search.
    return int(std::upper_bound(kLevelSteps.begin(), kLevelSteps.end(), level) - kLevelSteps.begin());
}

float SteppedTempo(float tempo, int step)
{
    // The fraction goes after the step is added, so stepping lands on whole beats: 120.5 goes up
    // to 121 and down to 119. A step that would leave the range from 0 to 500 gives back the old
    // tempo, which StepTempo takes as nothing to do.
    const float stepped = std::trunc(tempo + float(step));
    return stepped >= 0.0f && stepped <= kMaxTempo ? stepped : tempo;
}

void ToolBoxCommand(int id)
{
    // A command may arrive while no box exists; it is then dropped.
    if (gCtrlBox)
        gCtrlBox->OnCommand(id);
}

// ---------------------------------------------------------------- construction

TCtrlBox::TCtrlBox(TQuorvel& app) : TAppToolWnd(app, kToolBoxImage)
{
    // Set before the controls are made, so commands sent through ToolBoxCommand go to the newest
    // box.
    gCtrlBox = this;
    AddButton(3614, 7102, 7103, {15, 6, 45, 30}, [] { ShellOpenId(kMakerWebPageId); });
    AddButton(3580, 7104, 7105, {60, 6, 84, 30}, [this] { mApp.AppView()->OnCommand(kCmdNewEnsemble); });
    AddButton(3581, 7106, 7107, {87, 6, 111, 30}, [this] { mApp.AppView()->OnCommand(kCmdOpen); });
    AddButton(3582, 7108, 7109, {114, 6, 138, 30}, [this] { mApp.AppView()->OnCommand(kCmdSave); });
    // The control ids given here are also the keys of kButtonHints. A button whose id changes must
    // change there too, or its tool tip is lost.
    mAudio = AddButton(3583, 7112, 7113, {149, 6, 173, 30}, [this] { ToggleAudio(); }, 1);
    mCpuLoad = AddText(3500, {180, 16, 210, 26});
    mLevels[0] = AddStrip(3540, kLevelStrip, kLevelFrames, {224, 15, 309, 19});
    mLevels[1] = AddStrip(3541, kLevelStrip, kLevelFrames, {224, 23, 309, 27});
    mLevels[2] = AddStrip(3542, kLevelStrip, kLevelFrames, {321, 15, 406, 19});
    mLevels[3] = AddStrip(3543, kLevelStrip, kLevelFrames, {321, 23, 406, 27});
    mRates = AddList(3740, {418, 9, 497, 128}, [this] { OnRateChosen(); });
    mStop = AddButton(3584, 7114, 7115, {508, 6, 532, 30}, [this] { OnTransportStop(); });
    mStart = AddButton(3585, 7116, 7117, {535, 6, 559, 30}, [this] { OnTransportStart(); }, 1);
    mTempo = AddEdit(3622, {566, 16, 591, 26}, [this] { OnTempoEntered(); });
    AddArrow(3586, 7149, 7150, {598, 7, 609, 17}, [this] { StepTempo(1); });
    AddArrow(3587, 7151, 7152, {598, 18, 609, 28}, [this] { StepTempo(-1); });
    mMidiLamp = AddStrip(3546, kActivityStrip, 2, {622, 5, 628, 30});
    mLearn = AddButton(3606, 7144, 7145, {634, 6, 658, 30}, [this] { mApp.ToggleMidiLearn(); }, 1);
    mLock = AddButton(3598, 7138, 7139, {669, 6, 693, 30}, [this] { OnPanelLock(); }, 1);
    mHintSwitch = AddButton(3608, 7153, 7154, {696, 6, 720, 30}, [this] { ToggleHints(); }, 1);
    AddHideButton({726, 1, 736, 11});

    mInstruments = AddList(3741, {15, 42, 114, 160}, [this] { OnInstrumentChosen(); });
    mStructure = AddButton(3593, 7128, 7129, {119, 39, 143, 63}, [this] {
        if (TSModul* module = InstrumentModule())
            module->StructureTitle();
    });
    mPanel = AddButton(3592, 7126, 7127, {146, 39, 170, 63}, [this] {
        if (TSModul* module = InstrumentModule())
            module->PanelTitle(true);
    });
    mMute = AddButton(3597, 7136, 7137, {176, 39, 200, 63}, [this] { OnMute(); }, 1);
    mSolo = AddButton(3596, 7134, 7135, {203, 39, 227, 63}, [this] { OnSolo(); }, 1);
    mProperties = AddButton(3595, 7132, 7133, {233, 39, 257, 63}, [this] { mApp.ShowProperties(InstrumentModule(), 1); });
    AddButton(3594, 7110, 7111, {263, 39, 287, 63}, [this] { OnSaveInstrument(); });
    mSnapshots = AddList(3742, {298, 42, 469, 341}, [this] { OnSnapshotChosen(); });
    // The snapshot dialog is the application's Store Snapshot command.
    mSnapshotProperties = AddButton(3599, 7140, 7141, {475, 39, 499, 63}, [this] {
        // Without an instrument there is nothing to store, so the command is not sent.
        if (Instr())
            mApp.AppView()->OnCommand(kCmdStoreSnapshot);
    });
    AddButton(3600, 7142, 7143, {502, 39, 526, 63}, [this] { OnCompare(); });
    mVoices = AddEdit(3623, {538, 49, 563, 60}, [this] { OnVoicesEntered(); });
    AddArrow(3601, 7149, 7150, {570, 40, 581, 50}, [this] { StepInstrument(Voices, &TCtrlBox::SetVoices, 1); });
    AddArrow(3602, 7151, 7152, {570, 51, 581, 61}, [this] { StepInstrument(Voices, &TCtrlBox::SetVoices, -1); });
    mUnison = AddEdit(3624, {589, 49, 614, 60}, [this] { OnUnisonEntered(); });
    AddArrow(3603, 7149, 7150, {621, 40, 632, 50}, [this] { StepInstrument(Unison, &TCtrlBox::SetUnison, 1); });
    AddArrow(3605, 7151, 7152, {621, 51, 632, 61}, [this] { StepInstrument(Unison, &TCtrlBox::SetUnison, -1); });
    mInstrumentLamp = AddStrip(3548, kActivityStrip, 2, {645, 38, 651, 63});
    mChannel = AddEdit(3625, {658, 49, 683, 60}, [this] { OnChannelEntered(); });
    // The upper limit is checked here since SetChannel does not cap its argument: at 16 a held
    // arrow makes no edit at all. The down arrow can use StepInstrument, because SetChannel lifts
    // anything below 1 to 1.
    AddArrow(3609, 7149, 7150, {690, 40, 701, 50}, [this] {
        if (Instr() && Instr()->GetReceiveChannel() < kMaxChannel)
            SetChannel(Instr()->GetReceiveChannel() + 1);
    });
    AddArrow(3611, 7151, 7152, {690, 51, 701, 61}, [this] { StepInstrument(Channel, &TCtrlBox::SetChannel, -1); });
}

TCtrlBox::~TCtrlBox()
{
    // A box made later may have taken the pointer already; destroying the older one must not cut
    // off the newer.
    if (gCtrlBox == this)
        gCtrlBox = nullptr;
    RegistryWriteInt(TStr(kSettingShowHints), mHints ? 1 : 0);
    // The slots added in BuildControls capture this box, and so must be gone before its members
    // are.
    Unsubscribe(Ensemble().RateFactor());
    Unsubscribe(Ensemble().PortSampleRate());
    StopTimer();
}

// An arrow steps while it is held (the timer looks); a click alone does nothing.
void TCtrlBox::AddArrow(int id, int up, int down, TRect rect, THandler step)
{
    // The button gets no click handler. Its step is kept beside it in mArrows, where
    // RepeatHeldArrow finds it while the button is down.
    mArrows.push_back({AddButton(id, up, down, rect, nullptr), std::move(step)});
}

void TCtrlBox::BuildControls()
{
    TAppToolWnd::BuildControls();
    // Three characters hold the largest tempo, 500, and two hold the largest channel, 16.
    mTempo->LimitText(3);
    mVoices->LimitText(3);
    mUnison->LimitText(3);
    mChannel->LimitText(2);
    // A change of the factor moves the selection only, while a change of the port's sample rate
    // alters the texts of the entries and needs the list filled anew.
    AddViewSlot(Ensemble().RateFactor(), [this] { SelectRateEntry(); }, TStr(), 0);
    AddViewSlot(Ensemble().PortSampleRate(), [this] { FillRateList(); }, TStr(), 1);
    mAudioRunning = true;
    mHints = RegistryReadInt(TStr(kSettingShowHints), 1) != 0;
    StartTimer(kTimerMs);
    ToggleHints();
}

// ---------------------------------------------------------------- what the box reaches

TEnsemble& TCtrlBox::Ensemble() { return mApp.Ensemble(); }

IAudioPort* TCtrlBox::Port() { return Ensemble().GetAudioDriver(); }

bool TCtrlBox::MidiFileHasEnded()
{
    // A player that is not playing does not count as ended, even if its song has run out;
    // OnTransportStart then leaves the position alone.
    IMFPlayer* player = Ensemble().GetMidiFilePlayer();
    return player && player->IsPlaying() && player->HasEnded();
}

IAudioInOut* TCtrlBox::Driver() { return mApp.AudioDriver(); }

TSModul* TCtrlBox::InstrumentModule() const
{
    // Null when the application has no current instrument. Callers use this one test in place of
    // testing the instrument and its module apart.
    TInstr* instr = Instr();
    return instr ? instr->GetModule() : nullptr;
}

TSModul* TCtrlBox::TopModule() { return Ensemble().GetTopModule(); }

// ---------------------------------------------------------------- the timer

int TCtrlBox::OnTimer()
{
    mApp.RecordDeck().UpdateStatus();
    mApp.PlayDeck().UpdateStatus();
    mMidiLamp->SetFrame(Ensemble().TakeMidiActivity() ? 1 : 0);
    mInstrumentLamp->SetFrame(Ensemble().TakeInstrumentActivity() ? 1 : 0);
    IAudioInOut* driver = Driver();
    // Without a driver there is no runner to read. ShowLevels still gets the null pointer, so that
    // it can set the meters to their off picture.
    if (driver) {
        TEngineRunner& runner = driver->Runner();
        const TAudioFkt* meters = runner.GetMeterFunctions();
        TMem* const* records = runner.GetMeterRecords();
        // The two arrays run in parallel: function i must be given record i.
        for (int i = 0, n = runner.GetMeterCount(); i < n; ++i)
            meters[i](records[i]);
    }
    ShowLevels(driver);
    ShowTempo();
    // Counting before the test makes the tenth tick the slow one, and the reset starts the next
    // ten.
    if (++mTickCount >= kLoadTicks) {
        ShowCpuLoad();
        ShowServerWait();
        mApp.UpdateStatusLine();
        mTickCount = 0;
    }
    RepeatHeldArrow();
    if (TInstr* instr = Instr(); instr && instr->IsSnapshotValid()) {
        RefreshAll();
        instr->SnapshotShown();
    }
    // The engine records a store after the dialog that asked for it has
    // refreshed the box: the list follows the stored set as it lands.
    if (TInstr* instr = Instr(); instr && StoredSnapshots(*instr) != mListedSnapshots)
        FillSnapshotList();
    return 1;
}

void TCtrlBox::ShowLevels(IAudioInOut* driver)
{
    if (!mAudioRunning || !driver) {
        for (ICtrlerBmp* level : mLevels)
            level->SetFrame(0);
        return;
    }
    TEngineRunner& runner = driver->Runner();
    // The added 1 skips frame 0, the off picture, so a silent but running engine looks different
    // from a stopped one.
    mLevels[0]->SetFrame(LevelToFrame(runner.GetPeakLeft()) + 1);
    mLevels[1]->SetFrame(LevelToFrame(runner.GetPeakRight()) + 1);
    mLevels[2]->SetFrame(LevelToFrame(runner.GetRawPeakLeft()) + 1);
    mLevels[3]->SetFrame(LevelToFrame(runner.GetRawPeakRight()) + 1);
}

void TCtrlBox::ShowTempo()
{
    IAudioPort* port = Port();
    if (!port)
        return;
    const float tempo = port->Transport().GetTempo();
    // Compared in tenths, the precision of the text: 120.04 after 120.0 is 1200 in both cases and
    // changes nothing. Leaving the edit alone while the tempo stands also keeps the timer from
    // writing over what the user is typing.
    if (int(tempo * 10.0f) == int(mShownTempo * 10.0f))
        return;
    mShownTempo = tempo;
    mTempo->SetText(FormatStr("%3.1f", double(tempo)));
}

// A held arrow steps on every second tick.
void TCtrlBox::RepeatHeldArrow()
{
    // A step sets the count to 1 and the next tick only clears it, so a held arrow steps about
    // every 80 ms. The first step comes on the next tick that finds the count at 0.
    if (mRepeatCount != 0) {
        mRepeatCount = 0;
        return;
    }
    for (const TArrow& arrow : mArrows)
        if (arrow.button->IsPressed()) {
            // The first pressed arrow in the order of creation takes the tick; the rest are not
            // looked at.
            arrow.step();
            mRepeatCount = 1;
            return;
        }
}

void TCtrlBox::ShowCpuLoad()
{
    IAudioInOut* driver = Driver();
    if (!mCpuLoad->IsEnabled() || !driver)
        return;
    if (driver->GetInputChannelCount() == 0 || !mAudioRunning) {
        mCpuLoad->SetText(MakeStr("Off"));
        return;
    }
    TEngineRunner& runner = driver->Runner();
    // While modules are measured one by one, the load is computed from the top module of the tree;
    // otherwise the runner's own figure for the whole engine is shown.
    const float load = runner.IsModuleCpuMeasuring() ? TopModule()->ComputeCpuLoad(true) : runner.GetCpuUsage();
    mCpuLoad->SetNumberDigits(load, 1);
    // Written after the number on purpose: the word replaces it while the engine is overloaded.
    if (runner.IsOverloaded())
        mCpuLoad->SetText(MakeStr("Over"));
    runner.CollectCpuLoad();
}

// ---------------------------------------------------------------- audio and hints

void TCtrlBox::ToggleAudio()
{
    IAudioPort* port = Port();
    if (mAudioRunning) {
        // If the engine cannot be brought to a stop, the user is told and the switch, the menu and
        // mAudioRunning stay as they were, still saying that audio runs.
        if (!Ensemble().HoldStopped())
            return TellEngineStuck("the audio was not stopped");
        ShowAudioStopped();
        return;
    }
    if (port) {
        port->StartProcessing();
        port->RebuildLists(TopModule());
    }
    ShowAudioRunning();
}

void TCtrlBox::ShowAudioRunning()
{
    // mAudioRunning records what the user asked for, the button what really plays. While no server
    // answers, the two differ: the button is up, yet the next toggle counts as a stop.
    mAudio->SetChecked(mWaitingForServer ? 0 : 1);
    mAudioRunning = true;
    mApp.SetMenuItemText(kCmdAudio, MakeStr(mWaitingForServer ? kStopAudioWithoutServer : FindResString(kTextStopAudio)));
}

// While JACK is chosen and no server answers, nothing plays whatever the
// user asked: the switch shows audio off and Stop Audio says why. The
// command itself stays the user's stop and start.
void TCtrlBox::ShowServerWait()
{
    // The cast gives null for other drivers, which counts as not waiting. Changing away from JACK
    // during a wait therefore clears the flag on the next look.
    auto* jack = dynamic_cast<TASIO*>(Driver());
    const bool waiting = jack && jack->IsWaitingForServer();
    if (waiting == mWaitingForServer)
        return;
    mWaitingForServer = waiting;
    // With audio stopped by the user only the flag is kept, as ShowAudioRunning would mark the
    // audio as running. The next start reads the flag.
    if (mAudioRunning)
        ShowAudioRunning();
}

void TCtrlBox::ShowAudioStopped()
{
    mAudio->SetChecked(0);
    mAudioRunning = false;
    mApp.SetMenuItemText(kCmdAudio, MakeStr(FindResString(kTextRunAudio)));
}

void TCtrlBox::ToggleHints()
{
    mHints = !mHints;
    mHintSwitch->SetChecked(mHints ? 1 : 0);
    mApp.SetMenuItemText(kCmdHints, MakeStr(mHints ? "Hide &Hints\tCtrl+H" : "Show &Hints\tCtrl+H"));
    SetHintsEnabled(mHints ? 1 : 0);
    // Hints are taken away by giving the buttons an empty text.
    for (const auto& hint : kButtonHints)
        SetToolTip(hint.id, MakeStr(mHints ? hint.text : ""));
}

// ---------------------------------------------------------------- refreshing

void TCtrlBox::SetInstrument(TInstr* instr)
{
    // mShownInstr serves only for this comparison. The refresh itself reads the instrument through
    // Instr().
    if (instr == mShownInstr)
        return;
    mShownInstr = instr;
    UpdatePart(kPartAll);
}

// The application's current instrument, read afresh each time: a refresh
// posted before a load and run after it shows the tree that is in, and an
// instrument the application let go of is never reached from here.
TInstr* TCtrlBox::Instr() const { return mApp.GetCurrentInstrument(); }

void TCtrlBox::UpdatePart(int part)
{
    // Learn and lock belong to the ensemble, not to the instrument, and are a part of their own:
    // kPartAll does not refresh them. Values other than these two parts are ignored.
    if (part == kPartLearnAndLock) {
        ShowLearnAndLock();
        return;
    }
    if (part != kPartAll)
        return;
    FillInstrumentList();
    const bool hasInstrument = Instr() != nullptr;
    mPanel->Enable(hasInstrument);
    mStructure->Enable(hasInstrument);
    mProperties->Enable(hasInstrument);
    ShowTransport();
    ShowSoloAndMute();
    FillSnapshotList();
    mSnapshotProperties->Enable(hasInstrument);
    mApp.UpdateInstrumentChecks();
    ShowVoices();
    ShowUnison();
    ShowChannel();
}

void TCtrlBox::ShowTransport()
{
    IAudioPort* port = Port();
    // A running transport settles both buttons at once; the driver's state is asked for only when
    // it does not run.
    if (port && port->Lists().IsTransportRunning()) {
        mStart->SetChecked(1);
        mStop->SetChecked(0);
        return;
    }
    IAudioInOut* driver = Driver();
    mStart->SetChecked(0);
    mStop->SetChecked(driver && driver->Runner().GetTransportState() != 0 ? 1 : 0);
}

void TCtrlBox::ShowSoloAndMute()
{
    TSModul* module = InstrumentModule();
    // The top module holds all the others, so the solo button is off for it, while mute stays
    // available. The flag also covers a missing module, which lets the next lines use the pointer
    // behind it.
    const bool soloable = module && module != TopModule();
    mSolo->Enable(soloable);
    mSolo->SetChecked(soloable && module->IsSolo() ? 1 : 0);
    mMute->Enable(module != nullptr);
    mMute->SetChecked(module && module->IsMuted() ? 1 : 0);
}

void TCtrlBox::ShowVoices()
{
    TInstr* instr = Instr();
    mVoices->Enable(instr != nullptr);
    mVoices->SetInt(instr ? instr->GetVoices() : 0);
}

void TCtrlBox::ShowUnison()
{
    TInstr* instr = Instr();
    mUnison->Enable(instr != nullptr);
    mUnison->SetInt(instr ? instr->GetUnison() : 0);
}

void TCtrlBox::ShowChannel()
{
    TInstr* instr = Instr();
    mChannel->Enable(instr != nullptr);
    mChannel->SetInt(instr ? instr->GetReceiveChannel() : 0);
}

void TCtrlBox::ShowLearnAndLock()
{
    mLock->Enable(1);
    mLock->SetChecked(Ensemble().IsPanelLocked() ? 1 : 0);
    mApp.UpdateLearnAndLockChecks();
    mLearn->Enable(1);
    mLearn->SetChecked(Ensemble().IsMidiLearn() ? 1 : 0);
}

// ---------------------------------------------------------------- the instrument list

void TCtrlBox::FillInstrumentList()
{
    // Set while OnInstrumentChosen changes the current instrument. The refresh which that may
    // cause must not empty the list the user has just chosen from.
    if (mListGuard != -1)
        return;
    mInstruments->ResetContent();
    TSModul* shown = InstrumentModule();
    mInstruments->Enable(shown != nullptr);
    if (!shown)
        return;
    int index = 0;
    int selected = -1;
    FindInstrumentModule(TopModule(), [&](TSModul* module) {
        mInstruments->AddString(module->mName);
        if (module == shown && module != TopModule())
            selected = index;
        ++index;
        // False keeps the walk going, so the whole tree is listed rather than cut off at the shown
        // module.
        return false;
    });
    mInstruments->SetCurSel(selected);
}

void TCtrlBox::OnInstrumentChosen()
{
    const int chosen = mInstruments->GetCurSel();
    int index = 0;
    // Counts in the order in which FillInstrumentList added the names. With nothing selected, -1
    // matches no index and the null module ends the handler.
    TSModul* module = FindInstrumentModule(TopModule(), [&](TSModul*) { return index++ == chosen; });
    if (!module || !module->mpInstr)
        return;
    // Must enclose the call to SetCurrentInstrument and go back to -1 after it, or later refreshes
    // would leave the list as it is.
    mListGuard = chosen;
    TopModule()->DeselectAll();
    module->Select();
    mApp.SetCurrentInstrument(module->mpInstr->EngineInstr());
    mListGuard = -1;
}

// ---------------------------------------------------------------- snapshots

void TCtrlBox::FillSnapshotList()
{
    mSnapshots->ResetContent();
    int first = -1;
    int last = -1;
    // Cleared first, so that without an instrument no stored set of the former one remains to be
    // compared with.
    mListedSnapshots.reset();
    if (TInstr* instr = Instr()) {
        TSnapshotList list(*mSnapshots);
        instr->FillSnapshotList(list, first, last);
        mListedSnapshots = StoredSnapshots(*instr);
    }
    // A last position still at -1 means that nothing was listed: the selection is taken away and
    // the list disabled.
    if (last < 0)
        mSnapshots->SetCurSel(-1);
    mSnapshots->Enable(last >= 0);
}

void TCtrlBox::OnSnapshotChosen()
{
    const int entry = mSnapshots->GetCurSel();
    if (!Instr() || entry < 0)
        return;
    // A row of the list is not a slot number; the instrument translates it, and a negative answer
    // means no such snapshot.
    const int slot = Instr()->NthStoredSnapshot(entry);
    if (slot < 0)
        return;
    Ensemble().EditDone(kUndoSnapshotRecall);
    Instr()->RecallSnapshot(slot, this, false);
    if (IAudioPort* port = Port())
        port->RebuildLists(InstrumentModule());
    ShowUnison();
}

void TCtrlBox::OnCompare()
{
    if (!Instr())
        return;
    Instr()->SetCompareMode(!Instr()->IsCompareMode());
    ShowUnison();
    mApp.UpdateInstrumentChecks();
    RefreshAll();
}

// ---------------------------------------------------------------- the engine's rate

void TCtrlBox::FillRateList()
{
    // Emptying the list would lose the selection. It is put back first and then corrected by
    // SelectRateEntry, which leaves it alone if the factor is not in the table.
    const int selected = mRates->GetCurSel();
    mRates->ResetContent();
    for (float factor : kEngineRateFactors)
        mRates->AddString(Ensemble().SampleRateText(factor));
    mRates->SetCurSel(selected);
    SelectRateEntry();
}

void TCtrlBox::SelectRateEntry()
{
    const float factor = Ensemble().RateFactor().Get();
    // Exact comparison of floats works for factors chosen here, since OnRateChosen takes them from
    // this same table.
    const auto* found = std::find(std::begin(kEngineRateFactors), std::end(kEngineRateFactors), factor);
    if (found != std::end(kEngineRateFactors))
        mRates->SetCurSel(int(found - std::begin(kEngineRateFactors)));
}

void TCtrlBox::OnRateChosen()
{
    const int entry = mRates->GetCurSel();
    if (entry < 0 || entry >= int(std::size(kEngineRateFactors)))
        return;
    Ensemble().SetRateFactor(kEngineRateFactors[entry], kUndoRateFactor, this);
    // Refused behind a stuck block, the list shows the rate that stands.
    SelectRateEntry();
}

// ---------------------------------------------------------------- transport and tempo

void TCtrlBox::OnTransportStart()
{
    if (IAudioPort* port = Port()) {
        const TTransportTogether together(port->Transport());
        // Start on a running transport begins again from position 0, by stop, rewind and start. On
        // a stopped one it goes on from where it stands, unless the MIDI file has ended.
        if (port->Lists().IsTransportRunning()) {
            port->Transport().TransportStop();
            port->Transport().SetSongPosition(0);
        } else if (MidiFileHasEnded()) {
            // A song that has played to its end plays again from its start.
            port->Transport().SetSongPosition(0);
        }
        port->Transport().TransportStart();
    }
    mStart->SetChecked(1);
    mStop->SetChecked(0);
}

void TCtrlBox::OnTransportStop()
{
    IAudioPort* port = Port();
    // The first press stops and keeps the position, leaving both buttons up. A second press, with
    // the transport at rest, rewinds to 0 and puts the stop button down.
    if (port && port->Lists().IsTransportRunning()) {
        port->Transport().TransportStop();
        mStart->SetChecked(0);
        mStop->SetChecked(0);
        return;
    }
    if (port)
        port->Transport().SetSongPosition(0);
    mStart->SetChecked(0);
    mStop->SetChecked(1);
}

void TCtrlBox::OnTempoEntered()
{
    // A tempo is a whole number of beats; anything else stays typed.
    long tempo = 0;
    if (ReadWholeNumber(mTempo->GetText(), 0, long(kMaxTempo), tempo))
        SetTempo(float(tempo));
}

void TCtrlBox::SetTempo(float tempo)
{
    IAudioPort* port = Port();
    if (!port)
        return;
    port->Transport().SetTempo(tempo);
    // The tempo is written to the edit buffer of the top module's instrument, not of the
    // instrument shown in the box. A top module without one is passed over.
    if (IModuleInstr* own = TopModule()->mpInstr)
        own->EngineInstr()->SaveEditBuffer();
}

void TCtrlBox::StepTempo(int step)
{
    IAudioPort* port = Port();
    if (!port || !mTempo->IsEnabled())
        return;
    const float tempo = port->Transport().GetTempo();
    const float stepped = SteppedTempo(tempo, step);
    // At either end of the range SteppedTempo gives back the same value, and a held arrow then
    // sets and saves nothing.
    if (stepped != tempo)
        SetTempo(stepped);
}

// ---------------------------------------------------------------- switches

void TCtrlBox::OnPanelLock() { mApp.TogglePanelLock(); }

void TCtrlBox::OnMute()
{
    if (TSModul* module = InstrumentModule()) {
        ToggleMute(*module);
        mApp.UpdateInstrumentChecks();
    }
    RefreshAll();
}

void TCtrlBox::OnSolo()
{
    TSModul* module = InstrumentModule();
    if (module && module != TopModule()) {
        ToggleSolo(*module);
        mApp.UpdateInstrumentChecks();
    }
    RefreshAll();
}

void TCtrlBox::OnSaveInstrument()
{
    TSModul* module = InstrumentModule();
    if (!module)
        return;
    // The top module stands for the whole ensemble, so saving it saves the ensemble.
    if (module == TopModule())
        mApp.SaveEnsemble();
    else
        mApp.SaveCurrentInstrument();
}

// ---------------------------------------------------------------- voices and channel

void TCtrlBox::OnVoicesEntered()
{
    if (Instr())
        SetVoices(mVoices->GetInt());
}

void TCtrlBox::SetVoices(int voices)
{
    if (!Instr())
        return;
    // A voice change memory does not suffice for tells the user once and
    // takes its undo step with it.
    TSModul* top = TopModule();
    // The calls inside form one edit: the rebuild root is marked and the undo step recorded before
    // the voices change. Here and in SetUnison, -1 is passed for the values that are not being
    // edited.
    RunUndoableEdit(&Ensemble().Undo(), [&] {
        top->MarkTopRebuildRoot(true);
        Ensemble().EditDone(kUndoVoices);
        Instr()->SetVoices(voices, -1, -1);
    });
    // The change is in or dropped whole by now: the rebuild from the top
    // tells nobody, and when it runs short the ensemble's timer makes it.
    if (IAudioPort* port = Port(); port && !RunUserEdit([&] { port->RebuildLists(top); }, TShortageTold::Never))
        Ensemble().SetRebuildPending(true);
    // What the box shows is no part of the edit.
    RunUserEdit(
        [this] {
            ShowVoices();
            ShowUnison();
        },
        TShortageTold::Never);
}

void TCtrlBox::StepInstrument(int (*get)(TInstr&), void (TCtrlBox::*set)(int), int step)
{
    // The step starts from the instrument's own value, not from the text in the edit, so a
    // half-typed number has no effect on the arrows. Limits are left to the setter.
    if (Instr())
        (this->*set)(get(*Instr()) + step);
}

void TCtrlBox::OnUnisonEntered()
{
    if (Instr())
        SetUnison(mUnison->GetInt());
}

void TCtrlBox::SetUnison(int unison)
{
    if (!Instr())
        return;
    RunUndoableEdit(&Ensemble().Undo(), [&] {
        Ensemble().EditDone(kUndoUnison);
        // Unison stays between 1 and the number of voices: with 4 voices, 6 becomes 4 and 0
        // becomes 1.
        Instr()->SetVoices(-1, std::clamp(unison, 1, Instr()->GetVoices()), -1);
    });
    // Shows the value the instrument now has, so a typed number that was clamped is corrected in
    // the edit.
    RunUserEdit([this] { ShowUnison(); }, TShortageTold::Never); // what the box shows is no part of the edit
}

void TCtrlBox::OnChannelEntered()
{
    long channel = 0;
    if (ReadWholeNumber(mChannel->GetText(), 0, kMaxChannel, channel))
        SetChannel(int(channel));
}

void TCtrlBox::SetChannel(int channel)
{
    if (!Instr())
        return;
    RunUndoableEdit(&Ensemble().Undo(), [&] {
        Ensemble().EditDone(kUndoChannel);
        // A send channel set apart from the receive channel (the
        // instrument's MIDI page) stays; one that follows it moves along.
        const bool sendFollows = Instr()->GetSendChannel() == Instr()->GetReceiveChannel();
        // Whether the send channel follows must be settled before this line, since the receive
        // channel changes here. With both at 3, a step up moves both to 4; with receive at 3 and
        // send at 9, only receive moves. A typed 0 is let through by OnChannelEntered and becomes
        // 1 here.
        Instr()->SetReceiveChannel(std::max(channel, 1));
        if (sendFollows)
            Instr()->SetSendChannel(std::max(channel, 1));
    });
    RunUserEdit([this] { ShowChannel(); }, TShortageTold::Never); // what the box shows is no part of the edit
}

} // namespace qv
