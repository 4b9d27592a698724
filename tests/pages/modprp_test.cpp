/*
 * Drives the module property pages through their controls and compares the page's fields with the
 * module behind them. A test usually adds a module to the fixture's instrument, gives it start
 * values, shows it and works on the page that Show returns; the start values come first because
 * the page is checked for showing them. While audio blocks run there is a third party, the engine:
 * the page shows a new range at once, but the engine takes it at a block start, so those tests
 * compare the two at different moments.
 */
#include "engine/controls.h"
#include "frame/screenshot.h"
#include "model/ensemble/undo.h"
#include "model/modules/mem.h"
#include "model/modules/port.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include "devices/clockeddriver.h"
#include "devices/steppedport.h"
#include "model/ensemble/audioport.h"
#include "pages/modprp.h"
#include "pagesfixture.h"

using namespace qv;
using namespace qv::test;

namespace {

// kNumSteps and kUpper are the same number: a control id has a meaning only together with the page
// it is on.
constexpr int kMax = 3640, kMin = 3641, kStepSize = 3643, kNumSteps = 3628, kUpper = 3628, kLower = 3629,
              kMidiNumber = 3630, kSnapshotId = 3638, kRate = 3740, kDuration = 3741;

// Gives 0 for a page that is no TPrpPage and also for null, since dynamic_cast passes null
// through. A module without a page thus fails the comparison with its case named instead of
// crashing the test.
int DialogOf(IModPrp* page)
{
    auto* p = dynamic_cast<TPrpPage*>(page);
    return p ? p->DialogId() : 0;
}

} // namespace

TEST_F(PagesTest, EachModuleKindGetsItsPage)
{
    struct TCase {
        TModuleType type;
        int dialog;
    };
    // Source 25 has no type of its own: it takes the page of module 25, the Random.
    const TCase cases[] = {
        {types::kConstant, 7319}, {types::kFader, 7301}, {types::kOnVelocity, 7308}, {types::kSelGate, 7310},
        {types::kChannelAftertouch, 7309}, {types::kPitchBend, 7311}, {types::kController, 7312},
        {types::kButton, 7302}, {types::kClock96, 7315}, {types::kSync, 7314}, {types::kXY, 7336},
        {types::kSpread, 7321}, {{kCategorySource, types::kRandom.number}, 7320}, {types::kRandom, 7320},
        {types::kSequencer6, 7321}, {types::kStaticDelay, 7329}, {types::kModDelay, 7330},
        {types::kMultiTapDelay, 7330}, {types::kLookup, 7328},
        {types::kOldComment, 7304}, {types::kLamp, 7305}, {types::kControllerOut, 7317},
        {types::kPolyAftertouchOut, 7318}, {types::kNoteOut, 7316}, {types::kPitchBendOut, 7311},
        {types::kScope, 7333}, {types::kRampSmoother, 7332}, {types::kLadder, 7345}, {types::kScanner, 7352},
        {types::kMacro, 7300}, {types::kAudioSwitch1, 7303}, {types::kAdd3, 7320},
    };
    for (const TCase& c : cases) {
        TSModul* m = Add(c.type);
        ASSERT_NE(m, nullptr) << c.type.category << "/" << c.type.number;
        IModPrp* page = CreateModPrp(m);
        EXPECT_EQ(DialogOf(page), c.dialog) << c.type.category << "/" << c.type.number;
        // The page was made outside the properties window, so this loop is its owner and has to
        // delete it before the next case.
        IBase::Delete(page);
    }
    // An instrument gets null here just as a null module does; its own pages appear in the page
    // lists tested further down, starting with P::Instr.
    EXPECT_EQ(CreateModPrp(instrument), nullptr);
    EXPECT_EQ(CreateModPrp(nullptr), nullptr);
}

TEST_F(PagesTest, AModuleShowsItsFunctionInfoAndAppearanceTabs)
{
    TSModul* fader = Add(types::kFader);
    Show(fader);
    EXPECT_EQ(Tabs(), (std::vector<std::string>{"Function", "Info", "Appearance"}));
    TSModul* comment = Add(types::kComment);
    Show(comment);
    EXPECT_EQ(Tabs(), (std::vector<std::string>{"Info", "Appearance"}));
    TSModul* oldComment = Add(types::kOldComment);
    Show(oldComment);
    // The first Info is the module's own main page and the second its comment page, so a title
    // does not identify a tab; its position does.
    EXPECT_EQ(Tabs(), (std::vector<std::string>{"Info", "Info", "Appearance"}));
}

// The pages beside the module page: macros and instruments have their own,
// the Comment has no comment page, the tables their look, table and grid
// pages, the XY source its own look page.
TEST_F(PagesTest, EachKindOfModuleGetsItsPagesInOrder)
{
    using P = TModPrpPage;
    struct TCase {
        TModuleType type;
        std::vector<P> pages;
    };
    const std::vector<P> table{P::Main, P::Comment, P::ArrayAppearance, P::Array, P::GridParams};
    const TCase cases[] = {
        {types::kMacro, {P::Main, P::InstrInfo, P::Appearance}},
        {types::kInstrument, {P::Instr, P::InstrMidi, P::InstrInfo, P::InstrAppearance}},
        {types::kEventTable, table},
        {types::kAudioTable, table},
        {types::kComment, {P::Main, P::Appearance}},
        {types::kOldComment, {P::Main, P::Comment, P::Appearance}},
        {types::kXY, {P::Main, P::Comment, P::XYAppearance}},
        {types::kFader, {P::Main, P::Comment, P::Appearance}},
    };
    TModPrpFactory factory;
    for (const TCase& c : cases) {
        // Add inserts into the fixture's instrument, so for the instrument case that instrument
        // itself is taken.
        TSModul* m = c.type == types::kInstrument ? instrument : Add(c.type);
        ASSERT_NE(m, nullptr) << c.type.category << "/" << c.type.number;
        // The factory names the kind of the module and the list is asked for by that kind, so no
        // window has to show anything.
        EXPECT_EQ(ModPrpPagesFor(factory.KindOf(*m)), c.pages) << c.type.category << "/" << c.type.number;
    }
}

TEST_F(PagesTest, TheFaderPageReadsTheModuleAndARangeChangeMovesTheStep)
{
    TSModul* fader = Add(types::kFader);
    SetRangeMin(*fader, 0.0f);
    SetRangeMax(*fader, 1.0f);
    SetNumSteps(*fader, 10);
    fader->SetMidiNumber(7);
    TPrpPage& page = Show(fader);
    EXPECT_EQ(Text(page, kLabel), fader->mName.Std());
    EXPECT_EQ(Text(page, kMax), "1");
    EXPECT_EQ(Text(page, kNumSteps), "10");
    EXPECT_EQ(Text(page, kMidiNumber), "7");
    // The field shows the port index less 10000, so an index of 10003 reads 3. Ids typed in other
    // tests use the same offset.
    EXPECT_EQ(Text(page, kSnapshotId), std::to_string(fader->mPortIndex - 10000));

    // Ten steps over 0..1 are 0.1 each, and over 0..2 the same step fits 20 times.
    Enter(page, kMax, "2");
    EXPECT_FLOAT_EQ(fader->mpMem->mMax, 2.0f);
    // The step stays; the page shows the count it now makes.
    EXPECT_EQ(Text(page, kNumSteps), "20");
    // Now the count is typed, so the step gives way instead: 2 / 4 = 0.5.
    Type(page, kNumSteps, "4");
    EXPECT_FLOAT_EQ(float(fader->mStep), 0.5f);
    EXPECT_EQ(Text(page, kStepSize), "0.5");

    Type(page, kLabel, "Cutoff");
    EXPECT_EQ(fader->mName.Std(), "Cutoff");
    Click(page, 3704); // Poly Aftertouch
    EXPECT_EQ(fader->GetMidiKind(), 1);
    Click(page, 3662); // Remote
    EXPECT_TRUE(fader->IsRemote());
    // A floating bar is a window of its own and would be missing from the frame's picture, so it
    // is docked first.
    window.Bar()->setFloating(false);
    frame->resize(600, 900);
    Pump();
    SaveScreenshot(frame->grab().toImage(), "pages-fader");
}

// While blocks run, a range change is made at the next block start; the
// page shows at once what the user's change makes, and the engine then holds
// the same.
TEST_F(PagesTest, WhilePlayingTheFaderPageShowsWhatARangeChangeMakesAtOnce)
{
    TSModul* fader = Add(types::kFader);
    SetRangeMin(*fader, 0.0f);
    SetRangeMax(*fader, 1.0f);
    SetNumSteps(*fader, 10);
    // The factory has to be in place before a port is selected. The check that follows makes sure
    // blocks really run; without it the test could pass on the path for a silent engine.
    SetAudioPortFactory(TClockedDriver::NewPort);
    player.ensemble->SelectAudioPort(kAudioNone);
    ASSERT_TRUE(player.ensemble->GetAudioDriver()->IsProcessing());
    TPrpPage& page = Show(fader);

    // Over a width of 1, a step of 0.25 makes 4 steps and 5 steps make 0.2. Each field is read
    // straight after the edit, without waiting for a block.
    Type(page, kStepSize, "0.25");
    EXPECT_EQ(Text(page, kNumSteps), "4");
    Type(page, kNumSteps, "5");
    EXPECT_EQ(Text(page, kStepSize), "0.2");
    Enter(page, kMax, "2");
    EXPECT_EQ(Text(page, kNumSteps), "10") << "the step stays 0.2 over the wider range";
    window.Bar()->setFloating(false);
    frame->resize(600, 900);
    Pump();
    SaveScreenshot(frame->grab().toImage(), "pages-fader-while-playing");

    // Equal counters mean that the engine has taken the last range posted. The limit of ten
    // seconds keeps a stuck engine from hanging the test; the checks below then fail.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (fader->mAppliedRanges.load() != fader->mPostedRanges && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Stopped before the engine's values are read, so that no block changes them meanwhile.
    player.ensemble->GetAudioDriver()->StopProcessing();
    EXPECT_FLOAT_EQ(fader->mpMem->mMax, 2.0f);
    EXPECT_FLOAT_EQ(float(fader->mStep), 0.2f);
    EXPECT_EQ(GetNumSteps(*fader), 10);
}

// Undo snapshots in a folder of the test's own, apart from tests running beside it.
struct TStateFolder {
    // mkdtemp writes the unique ending over the X characters in path itself, so path names the
    // real folder from then on. The variable is set only if the folder was made.
    TStateFolder()
    {
        path = (std::filesystem::temp_directory_path() / "qv-pages-XXXXXX").string();
        if (::mkdtemp(path.data()))
            ::setenv("XDG_STATE_HOME", path.c_str(), 1);
    }
    ~TStateFolder()
    {
        ::unsetenv("XDG_STATE_HOME");
        std::filesystem::remove_all(path);
    }
    std::string path;
};

TEST_F(PagesTest, OneVisitRecordsOneUndoStepBeforeItsFirstChange)
{
    // Made before undo is enabled, so that the snapshots already find the test's folder in the
    // environment.
    TStateFolder state;
    player.ensemble->SetUndoEnabled(true);
    TUndoHistory& undo = player.ensemble->Undo();
    TSModul* fader = Add(types::kFader);
    TPrpPage& page = Show(fader);
    // Neither adding nor showing the module records a step; the first edit does. The two edits
    // after it belong to the same visit, so the count stays at 1 until Show starts a new one.
    EXPECT_EQ(undo.StepCount(), 0);
    Type(page, kLabel, "First");
    EXPECT_EQ(undo.StepCount(), 1);
    Type(page, kLabel, "Second");
    Enter(page, kMax, "3");
    EXPECT_EQ(undo.StepCount(), 1);
    // The next visit records its own step.
    Type(Show(fader), kLabel, "Third");
    EXPECT_EQ(undo.StepCount(), 2);
}

TEST_F(PagesTest, TheConstantIsNamedAfterItsValue)
{
    TSModul* constant = Add(types::kConstant);
    TPrpPage& page = Show(constant);
    // A constant keeps its value in mMin. Changing it renames the module, and the label on the
    // same page must follow without a new Show.
    Enter(page, kMin, "0.5");
    EXPECT_FLOAT_EQ(constant->mpMem->mMin, 0.5f);
    EXPECT_EQ(constant->mName.Std(), "0.5");
    EXPECT_EQ(Text(page, kLabel), "0.5");
}

TEST_F(PagesTest, TheNoteRangeKeepsItsUpperLimitAboveTheLowerOne)
{
    TSModul* velocity = Add(types::kOnVelocity);
    TPrpPage& page = Show(velocity);
    Type(page, kLower, "20");
    // With the lower limit at 20, an upper one of 10 is lifted to 21, one above it. The upper
    // limit is kept in mResolution.
    Type(page, kUpper, "10");
    EXPECT_EQ(velocity->mpMem->mLow, 20);
    EXPECT_EQ(velocity->mpMem->mResolution, 21);
    // Out of its range, a counter holds the nearest end.
    Type(page, kLower, "300");
    // The lower limit ends at 126, which leaves room for an upper one above it.
    EXPECT_EQ(velocity->mpMem->mLow, 126);
    EXPECT_EQ(Text(page, kLower), "126");
}

TEST_F(PagesTest, AChangedSnapshotIdIsKeptOnlyWhenTheUserSaysSo)
{
    TAnswers answers;
    TSModul* a = Add(types::kFader);
    TSModul* b = Add(types::kFader);
    TPrpPage& page = Show(a);
    const int before = a->mPortIndex;

    // With No the typed Id is dropped and the old port index stays, though the question was asked
    // once.
    answers.answer = TButton::No;
    Type(page, kSnapshotId, "4321");
    EXPECT_EQ(a->mPortIndex, before);
    ASSERT_EQ(answers.texts.size(), 1u);
    EXPECT_NE(answers.texts[0].find("may cause problems"), std::string::npos);

    // Its own Id counts as taken too.
    answers.answer = TButton::Yes;
    // The Id belongs to b, so the question is a different one. Yes overrides it, and both modules
    // then share one port index.
    Type(page, kSnapshotId, std::to_string(b->mPortIndex - 10000).c_str());
    EXPECT_NE(answers.texts.back().find("already exists"), std::string::npos);
    EXPECT_EQ(a->mPortIndex, b->mPortIndex);
    Type(page, kSnapshotId, std::to_string(a->mPortIndex - 10000).c_str());
    EXPECT_NE(answers.texts.back().find("already exists"), std::string::npos);
}

TEST_F(PagesTest, SyncMenusStoreClockTicksOfTheNoteValue)
{
    TSModul* sync = Add(types::kSync);
    sync->mSyncA = 5; // no note value
    // A whole note is 96 ticks, so 1/4 is 96 / 4 = 24, and an eighth of 12 ticks shortened to two
    // thirds for the triplet is 8.
    sync->mSyncB = 96;
    TPrpPage& page = Show(sync);
    EXPECT_EQ(Picked(page, kRate), "");
    EXPECT_EQ(Picked(page, kDuration), "1/1");
    Pick(page, kDuration, 4); // "1/4"
    EXPECT_EQ(sync->mSyncB, 24);
    EXPECT_EQ(sync->mSyncA, 0); // every menu is written on every change
    Pick(page, kRate, 11);      // "1/8T"
    EXPECT_EQ(sync->mSyncA, 8);
}

TEST_F(PagesTest, AButtonPlayingNotesShowsItsThirdKindAndItsMode)
{
    TSModul* button = Add(types::kButton);
    // Kinds count from 0, so the third button, 3705, stands for 2. It must survive the later click
    // on 3701, which belongs to the mode.
    button->SetMidiKind(2);
    SetControlMode(*button, kButtonToggle);
    TPrpPage& page = Show(button);
    EXPECT_TRUE(Checked(page, 3705));
    EXPECT_TRUE(Checked(page, 3702));
    Click(page, 3701);
    EXPECT_EQ(GetControlMode(*button), kButtonGate);
    EXPECT_EQ(button->GetMidiKind(), 2);
}

TEST_F(PagesTest, TheXYPageNamesTheAxesAndKeepsTheMouseResolutionFixed)
{
    TSModul* xy = Add(types::kXY);
    TPrpPage& page = Show(xy);
    EXPECT_TRUE(Control<QLineEdit>(page, 3626)->isReadOnly());
    EXPECT_TRUE(Control<QLineEdit>(page, 3627)->isReadOnly());
    EXPECT_FALSE(Control<QLineEdit>(page, 3631)->isEnabled());
    Type(page, 3624, "Pitch");
    auto* params = dynamic_cast<TXYViewParams*>(xy->mpViewParams.get());
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->mXLabel.Std(), "Pitch");
    // The Y range lies in TMemXY, which is reached from the module's mpMem through FromMem.
    Enter(page, 3642, "4");
    EXPECT_FLOAT_EQ(TMemXY::FromMem(xy->mpMem)->mMaxY, 4.0f);
    window.Bar()->setFloating(false);
    frame->resize(600, 1100);
    Pump();
    SaveScreenshot(frame->grab().toImage(), "pages-xy");
}

// While blocks run, the pad scales at once by the range the page's change
// makes; the engine takes the range at the next block start.
TEST_F(PagesTest, WhilePlayingTheXYPageScalesThePadByANewRangeAtOnce)
{
    TSModul* xy = Add(types::kXY);
    TPrpPage& page = Show(xy);
    auto* params = dynamic_cast<TXYViewParams*>(xy->mpViewParams.get());
    ASSERT_NE(params, nullptr);
    // On this port the test itself runs each block with RunSteppedBlock, so the state between the
    // page's change and the next block can be checked without any timing.
    ASSERT_TRUE(PlayOnSteppedPort(*player.ensemble));

    Enter(page, 3642, "4");
    EXPECT_EQ(Text(page, 3642), "4");
    EXPECT_FLOAT_EQ(params->mYOrigin, 4.0f);
    // Four units now share the height of the view, so each takes a quarter of it; the origin moves
    // to 4, the new maximum.
    EXPECT_FLOAT_EQ(params->mYPixelsPerUnit, float(xy->mViewSize.y) / 4.0f);
    EXPECT_FLOAT_EQ(TMemXY::FromMem(xy->mpMem)->mMaxY, 1.0f) << "the engine's word waits for the next block";
    window.Bar()->setFloating(false);
    frame->resize(600, 1100);
    Pump();
    SaveScreenshot(frame->grab().toImage(), "pages-xy-while-playing");

    // A single block is enough for the engine to go from 1 to the 4 typed above.
    RunSteppedBlock(*player.ensemble);
    EXPECT_FLOAT_EQ(TMemXY::FromMem(xy->mpMem)->mMaxY, 4.0f);
}

TEST_F(PagesTest, RenamingAnInPortRenamesTheMacrosInput)
{
    TSModul* macro = Add(types::kMacro);
    // Inserted into the macro itself, not beside it, because a port inside is what gives the macro
    // an input.
    TSModul* in = macro->InsertModule(types::kInTerminalPolyEvent, 0, false);
    ASSERT_NE(in, nullptr);
    TPrpPage& page = Show(in);
    Type(page, kLabel, "Gain");
    // The macro's input is found by the inner module's port index, which both sides share.
    EXPECT_EQ(InPortAt(macro, in->mPortIndex)->mName.Std(), "Gain");
}

TEST_F(PagesTest, ADetachedPageIgnoresLateNotifications)
{
    TSModul* fader = Add(types::kFader);
    TPrpPage& page = Show(fader);
    auto* modPrp = dynamic_cast<IModPrp*>(&page);
    const TStr name = fader->mName;
    // Cuts the page from the module while its controls still exist, so the typed text reaches the
    // field and the page but must not reach the module. Refresh has to cope with the missing
    // module too and returns 0.
    modPrp->Detach();
    Type(page, kLabel, "Late");
    EXPECT_EQ(fader->mName.Std(), name.Std());
    EXPECT_EQ(modPrp->Refresh(), 0);
}
