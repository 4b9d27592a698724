#include "engine/controls.h"
#include "frame/screenshot.h"
#include "model/ensemble/undo.h"
#include "model/modules/mem.h"
#include "model/modules/port.h"

#include <cstdlib>
#include <filesystem>
#include "pages/modprp.h"
#include "pagesfixture.h"

using namespace qv;
using namespace qv::test;

namespace {

constexpr int kLabel = 3622, kMax = 3640, kMin = 3641, kStepSize = 3643, kNumSteps = 3628, kUpper = 3628,
              kLower = 3629, kMidiNumber = 3630, kSnapshotId = 3638, kRate = 3740, kDuration = 3741;

int DialogOf(IModPrp* page)
{
    auto* p = dynamic_cast<TPrpPage*>(page);
    return p ? p->DialogId() : 0;
}

} // namespace

TEST_F(PagesTest, EachModuleKindGetsItsPage)
{
    struct TCase {
        int category, number, dialog;
    };
    const TCase cases[] = {
        {1, 0, 7319},  {1, 1, 7301},  {1, 4, 7308},  {1, 8, 7310},   {1, 11, 7309},  {1, 10, 7311},
        {1, 12, 7312}, {1, 17, 7302}, {1, 18, 7315}, {1, 21, 7314},  {1, 29, 7336},  {1, 24, 7321},
        {1, 25, 7320}, {0, 25, 7320}, {0, 26, 7321}, {0, 79, 7329},  {0, 120, 7330}, {0, 223, 7330},
        {0, 136, 7328}, {0, 151, 7304}, {0, 152, 7305}, {0, 156, 7317}, {0, 157, 7318}, {0, 158, 7316},
        {0, 159, 7311}, {0, 165, 7333}, {0, 167, 7332}, {0, 210, 7345}, {0, 222, 7352}, {4, 0, 7300},
        {7, 0, 7303},   {0, 1, 7320},
    };
    for (const TCase& c : cases) {
        TSModul* m = Add(c.category, c.number);
        ASSERT_NE(m, nullptr) << c.category << "/" << c.number;
        IModPrp* page = CreateModPrp(m);
        EXPECT_EQ(DialogOf(page), c.dialog) << c.category << "/" << c.number;
        IBase::Delete(page);
    }
    EXPECT_EQ(CreateModPrp(instrument), nullptr);
    EXPECT_EQ(CreateModPrp(nullptr), nullptr);
}

TEST_F(PagesTest, AModuleShowsItsFunctionInfoAndAppearanceTabs)
{
    TSModul* fader = Add(1, 1);
    Show(fader);
    EXPECT_EQ(Tabs(), (std::vector<std::string>{"Function", "Info", "Appearance"}));
    TSModul* comment = Add(0, 226);
    Show(comment);
    EXPECT_EQ(Tabs(), (std::vector<std::string>{"Info", "Appearance"}));
    TSModul* oldComment = Add(0, 151);
    Show(oldComment);
    EXPECT_EQ(Tabs(), (std::vector<std::string>{"Info", "Info", "Appearance"}));
}

TEST_F(PagesTest, TheFaderPageReadsTheModuleAndARangeChangeMovesTheStep)
{
    TSModul* fader = Add(1, 1);
    SetRangeMin(*fader, 0.0f);
    SetRangeMax(*fader, 1.0f);
    SetNumSteps(*fader, 10);
    fader->SetMidiNumber(7);
    TPrpPage& page = Show(fader);
    EXPECT_EQ(Text(page, kLabel), fader->mName.Std());
    EXPECT_EQ(Text(page, kMax), "1");
    EXPECT_EQ(Text(page, kNumSteps), "10");
    EXPECT_EQ(Text(page, kMidiNumber), "7");
    EXPECT_EQ(Text(page, kSnapshotId), std::to_string(fader->mPortIndex - 10000));

    Enter(page, kMax, "2");
    EXPECT_FLOAT_EQ(fader->mpMem->mMax, 2.0f);
    // The step stays; the page shows the count it now makes.
    EXPECT_EQ(Text(page, kNumSteps), "20");
    Type(page, kNumSteps, "4");
    EXPECT_FLOAT_EQ(float(fader->mStep), 0.5f);
    EXPECT_EQ(Text(page, kStepSize), "0.5");

    Type(page, kLabel, "Cutoff");
    EXPECT_EQ(fader->mName.Std(), "Cutoff");
    Click(page, 3704); // Poly Aftertouch
    EXPECT_EQ(fader->GetMidiKind(), 1);
    Click(page, 3662); // Remote
    EXPECT_TRUE(fader->IsRemote());
    window.Bar()->setFloating(false);
    frame->resize(600, 900);
    Pump();
    SaveScreenshot(frame->grab().toImage(), "pages-fader");
}

// Undo snapshots in a folder of the test's own, apart from tests running beside it.
struct TStateFolder {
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
    TStateFolder state;
    player.ensemble->SetUndoEnabled(true);
    TUndoHistory& undo = player.ensemble->Undo();
    TSModul* fader = Add(1, 1);
    TPrpPage& page = Show(fader);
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
    TSModul* constant = Add(1, 0);
    TPrpPage& page = Show(constant);
    Enter(page, kMin, "0.5");
    EXPECT_FLOAT_EQ(constant->mpMem->mMin, 0.5f);
    EXPECT_EQ(constant->mName.Std(), "0.5");
    EXPECT_EQ(Text(page, kLabel), "0.5");
}

TEST_F(PagesTest, TheNoteRangeKeepsItsUpperLimitAboveTheLowerOne)
{
    TSModul* velocity = Add(1, 4);
    TPrpPage& page = Show(velocity);
    Type(page, kLower, "20");
    Type(page, kUpper, "10");
    EXPECT_EQ(velocity->mpMem->mLow, 20);
    EXPECT_EQ(velocity->mpMem->mResolution, 21);
    // Out of its range, a counter holds the nearest end.
    Type(page, kLower, "300");
    EXPECT_EQ(velocity->mpMem->mLow, 126);
    EXPECT_EQ(Text(page, kLower), "126");
}

TEST_F(PagesTest, AChangedSnapshotIdIsKeptOnlyWhenTheUserSaysSo)
{
    TAnswers answers;
    TSModul* a = Add(1, 1);
    TSModul* b = Add(1, 1);
    TPrpPage& page = Show(a);
    const int before = a->mPortIndex;

    answers.answer = TButton::No;
    Type(page, kSnapshotId, "4321");
    EXPECT_EQ(a->mPortIndex, before);
    ASSERT_EQ(answers.texts.size(), 1u);
    EXPECT_NE(answers.texts[0].find("may cause problems"), std::string::npos);

    // Its own Id counts as taken too.
    answers.answer = TButton::Yes;
    Type(page, kSnapshotId, std::to_string(b->mPortIndex - 10000).c_str());
    EXPECT_NE(answers.texts.back().find("already exists"), std::string::npos);
    EXPECT_EQ(a->mPortIndex, b->mPortIndex);
    Type(page, kSnapshotId, std::to_string(a->mPortIndex - 10000).c_str());
    EXPECT_NE(answers.texts.back().find("already exists"), std::string::npos);
}

TEST_F(PagesTest, SyncMenusStoreClockTicksOfTheNoteValue)
{
    TSModul* sync = Add(1, 21);
    sync->mSyncA = 5; // no note value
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
    TSModul* button = Add(1, 17);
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
    TSModul* xy = Add(1, 29);
    TPrpPage& page = Show(xy);
    EXPECT_TRUE(Control<QLineEdit>(page, 3626)->isReadOnly());
    EXPECT_TRUE(Control<QLineEdit>(page, 3627)->isReadOnly());
    EXPECT_FALSE(Control<QLineEdit>(page, 3631)->isEnabled());
    Type(page, 3624, "Pitch");
    auto* params = dynamic_cast<TXYViewParams*>(xy->mpViewParams.get());
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->mXLabel.Std(), "Pitch");
    Enter(page, 3642, "4");
    EXPECT_FLOAT_EQ(TMemXY::FromMem(xy->mpMem)->mMaxY, 4.0f);
    window.Bar()->setFloating(false);
    frame->resize(600, 1100);
    Pump();
    SaveScreenshot(frame->grab().toImage(), "pages-xy");
}

TEST_F(PagesTest, RenamingAnInPortRenamesTheMacrosInput)
{
    TSModul* macro = Add(kCategoryMacro, 0);
    TSModul* in = macro->InsertModule(kCategoryInTerminal, kPinPolyEvent, 0, false);
    ASSERT_NE(in, nullptr);
    TPrpPage& page = Show(in);
    Type(page, kLabel, "Gain");
    EXPECT_EQ(InPortAt(macro, in->mPortIndex)->mName.Std(), "Gain");
}

TEST_F(PagesTest, ADetachedPageIgnoresLateNotifications)
{
    TSModul* fader = Add(1, 1);
    TPrpPage& page = Show(fader);
    auto* modPrp = dynamic_cast<IModPrp*>(&page);
    const TStr name = fader->mName;
    modPrp->Detach();
    Type(page, kLabel, "Late");
    EXPECT_EQ(fader->mName.Std(), name.Std());
    EXPECT_EQ(modPrp->Refresh(), 0);
}
