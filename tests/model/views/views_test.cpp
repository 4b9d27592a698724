/*
 * Exercises the view side of the module tree against recording fakes: sizes and resolutions per
 * display code, control views that come and go with visibility, insertion and deletion, and
 * windows that are titled, refused or reopened. A test inserts modules below ens.top, opens a
 * panel or structure through PanelTitle or StructureTitle where it needs one, and then compares
 * the module's state with the live and made counts of the fake views and with the recorded
 * messages.
 */
#include "treetest.h"

#include "model/modules/mem.h"
#include "model/modules/viewparams.h"

#include <cfloat>

using namespace qv;

using ViewsTest = TTreeTest;

TEST_F(ViewsTest, ViewSizesAreClampedAndRoundedToTheirDisplayCodesRaster)
{
    TSModul* fader = Fader(ens.top);
    struct TCase {
        int code, w, h, wantW, wantH;
    };
    // Sides that are too small come up to 4. The long side of codes 20 and 30 lands on a multiple
    // of six plus one: 5000 becomes 1999, which is 6 x 333 + 1, and 100 becomes 97, which is 6 x
    // 16 + 1.
    for (TCase c : {TCase{20, 1, 5000, 4, 1999}, TCase{30, 100, 50, 97, 48}, TCase{452, 23, 0, 21, 4},
                    TCase{453, 23, 0, 23, 4}, TCase{450, 0, 23, 4, 21}, TCase{600, 103, 55, 100, 52}}) {
        // The code is written straight into the field because SetDisplayType may also turn the
        // size, which would disturb the sizes compared here.
        fader->mDisplayType = c.code;
        fader->SetViewSize(c.w, c.h);
        EXPECT_EQ(fader->GetViewSize().x, c.wantW) << c.code;
        EXPECT_EQ(fader->GetViewSize().y, c.wantH) << c.code;
    }
    fader->mDisplayType = 20;
    fader->SetViewSize(10, 100);
    EXPECT_EQ(fader->mpMem->mResolution, 96) << "six-step faders take the rounded height as resolution";
}

TEST_F(ViewsTest, SwitchingBetweenHeightAndWidthSizedCodesTurnsTheSize)
{
    TSModul* fader = Fader(ens.top);
    fader->mDisplayType = 30;
    // Written past SetViewSize, which rounds and clamps, so that the 0 is really there and can be
    // seen to change sides.
    fader->mViewSize = TPoint{121, 0};
    fader->SetDisplayType(20);
    EXPECT_EQ(fader->GetViewSize().x, 0);
    EXPECT_EQ(fader->GetViewSize().y, 121);
    fader->SetDisplayType(31);
    EXPECT_EQ(fader->GetViewSize().y, 121) << "20 and 31 are no pair";
    // Back to 20 without a turn, so that the next call tests the pair 20 and 30 in the other
    // direction.
    fader->mDisplayType = 20;
    fader->SetDisplayType(30);
    EXPECT_EQ(fader->GetViewSize().x, 121);
    EXPECT_EQ(fader->GetViewSize().y, 0);
}

TEST_F(ViewsTest, TheXYSourceTakesItsResolutionsFromItsSize)
{
    TSModul* xy = ens.Insert(ens.top, types::kXY);
    EXPECT_EQ(xy->GetDisplayType(), 800);
    EXPECT_EQ(xy->GetViewSize().x, 148);
    // The resolution is one less than the side: 148 gives 147, for both axes.
    EXPECT_EQ(xy->mpMem->mResolution, 147);
    EXPECT_EQ(TMemXY::FromMem(xy->mpMem)->mResolutionY, 147);
}

TEST_F(ViewsTest, TableDataIsAsWideAsTheViewAndHoldsNoValues)
{
    TSModul* fader = Fader(ens.top);
    fader->mDisplayType = 500;
    fader->SetViewSize(100, 40);
    const float* data = fader->GetTableData();
    // FLT_MAX marks a column without a value, so a fresh table must hold it in all 100 places.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(data[i], FLT_MAX);
    EXPECT_EQ(fader->mTableValues.size(), 100u);
}

TEST_F(ViewsTest, The601stControlShowsItsMessageOnce)
{
    TSModul* instr = ens.Insert(ens.top, types::kInstrument);
    TSModul* fader = Fader(instr);
    // The same fader is added again and again; the limit counts entries, not different modules.
    while (instr->GetControlCount() < TSModul::kMaxControls)
        instr->AddInstrumentControl(fader);
    // A refused control gets kMaxControls as its answer, one past the last valid index. The second
    // refusal gives the same answer but adds no message.
    EXPECT_EQ(instr->AddInstrumentControl(fader), TSModul::kMaxControls);
    EXPECT_EQ(instr->AddInstrumentControl(fader), TSModul::kMaxControls);
    EXPECT_EQ(messages.Texts(),
              std::vector<std::string>{"Sorry - too many control modules in this instrument"});
}

TEST_F(ViewsTest, InsertingIntoAnOpenEnsemblePanelGivesTheControlItsView)
{
    // The panel has to be open before the insert, since the test is about the view a control gets
    // on arrival.
    ASSERT_NE(ens.top->PanelTitle(false), nullptr);
    TSModul* fader = Fader(ens.top);
    EXPECT_TRUE(fader->HasEnsembleView());
    EXPECT_FALSE(fader->HasPanelView());
    fader->SetVisibleInEnsemble(false);
    EXPECT_FALSE(fader->HasEnsembleView());
    EXPECT_EQ(views.ctrlViews.live, 0);
}

// Each module of a deleted subtree drops its own views, once, however deep
// it lies.
TEST_F(ViewsTest, DeletingNestedMacrosDropsTheViewOfEveryControlInside)
{
    ASSERT_NE(ens.top->PanelTitle(false), nullptr);
    TSModul* outer = ens.Insert(ens.top, types::kMacro);
    TSModul* m = outer;
    // Leaves a chain of macros with one fader at each of five depths, the last macro staying
    // empty.
    for (int level = 0; level < 5; ++level) {
        Fader(m);
        m = ens.Insert(m, types::kMacro);
    }
    const int made = views.ctrlViews.made;
    EXPECT_GE(made, 5) << "every fader has its view";
    EXPECT_EQ(views.ctrlViews.live, made);
    ens.top->DeleteModule(outer, true);
    EXPECT_EQ(views.ctrlViews.live, 0);
    // An unchanged made count rules out views that are built during the deletion and dropped
    // again, which the live count alone would not show.
    EXPECT_EQ(views.ctrlViews.made, made) << "no view is made on the way";
}

TEST_F(ViewsTest, VisibilityOnAnOpenInstrumentPanelMakesAndDropsTheView)
{
    TSModul* instr = ens.Insert(ens.top, types::kInstrument);
    TSModul* fader = Fader(instr);
    auto* panel = dynamic_cast<TFakePanelWnd*>(instr->PanelTitle(false));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->title, "Instrument - Panel");
    fader->SetVisibleInInstrument(false);
    fader->SetVisibleInInstrument(true);
    EXPECT_TRUE(fader->HasPanelView());
    EXPECT_TRUE(fader->AskControlViews(0));
    fader->SetVisibleInInstrument(false);
    EXPECT_FALSE(fader->HasPanelView());
    EXPECT_EQ(panel->refreshes, 2);
}

TEST_F(ViewsTest, ShapersHaveNoDisplay)
{
    EXPECT_FALSE(ens.Insert(ens.top, types::kCtrlShp1)->HasDisplay());
    EXPECT_TRUE(ens.Insert(ens.top, types::kScope)->HasDisplay());
}

TEST_F(ViewsTest, ALockedInstrumentShowsNoStructure)
{
    TSModul* instr = ens.Insert(ens.top, types::kInstrument);
    Instr(instr)->locked = true;
    EXPECT_EQ(instr->StructureTitle(), nullptr);
    EXPECT_EQ(instr->StructureTitle(), nullptr);
    EXPECT_EQ(instr->mpStructWnd, nullptr);
    // Unlike the limit on controls, this refusal is told at each attempt, so two calls give two
    // messages.
    EXPECT_EQ(messages.shown.size(), 2u);
}

TEST_F(ViewsTest, RenamedPanelsAreMadeAgainWithTheirNewTitle)
{
    TSModul* macro = ens.Insert(ens.top, types::kMacro);
    macro->PanelTitle(false);
    macro->mName = MakeStr("Lead");
    ens.top->UpdatePanelTitles();
    EXPECT_EQ(dynamic_cast<TFakePanelWnd*>(macro->mpPanelWnd)->title, "Lead - Panel");
    // One live window means the panel with the old title was dropped when the new one was made.
    EXPECT_EQ(views.windows.live, 1);
}

TEST_F(ViewsTest, WindowsReopenOldestFirst)
{
    TSModul* a = ens.Insert(ens.top, types::kMacro);
    TSModul* b = ens.Insert(ens.top, types::kMacro);
    a->mPanelStamp = 5;
    b->mPanelStamp = 3;
    a->mStructStamp = 4;
    // Stored stamps 3, 4 and 5 set the order: b's panel, a's structure, a's panel. The windows
    // then get fresh stamps 1, 2 and 3 as they open.
    ens.top->ReopenWindows();
    ASSERT_NE(b->mpPanelWnd, nullptr);
    EXPECT_EQ(b->mpPanelWnd->GetActivationStamp(), 1);
    EXPECT_EQ(a->mpStructWnd->GetActivationStamp(), 2);
    EXPECT_EQ(a->mpPanelWnd->GetActivationStamp(), 3);
    a->StoreWindowStates();
    // Storing overwrites the old 5 with the window's present stamp.
    EXPECT_EQ(a->mPanelStamp, 3);
}

TEST_F(ViewsTest, DecorationsGetNoBoxView)
{
    // Opened first, so that each later insert would get its box view at once.
    ens.top->StructureTitle();
    TSModul* deco = ens.Insert(ens.top, types::kDeco);
    TSModul* fader = Fader(ens.top);
    EXPECT_EQ(deco->mpModView, nullptr);
    EXPECT_NE(fader->mpModView, nullptr);
}

TEST_F(ViewsTest, DisplaysGetTheViewParametersOfTheirKind)
{
    TSModul* sampler = ens.Insert(ens.top, types::kSampler);
    EXPECT_EQ(sampler->GetDisplayType(), 700);
    EXPECT_EQ(sampler->GetViewSize().x, 200);
    ASSERT_NE(dynamic_cast<TWaveformViewParams*>(sampler->mpViewParams.get()), nullptr);
    sampler->SetViewSize(10, 10);
    EXPECT_EQ(sampler->GetViewSize().x, 32) << "waveform displays keep 32 x 24";
    EXPECT_EQ(sampler->GetViewSize().y, 24);

    EXPECT_NE(dynamic_cast<TXYViewParams*>(ens.Insert(ens.top, types::kXY)->mpViewParams.get()),
              nullptr);
    EXPECT_NE(
        dynamic_cast<TTextCtrlViewParams*>(ens.Insert(ens.top, types::kTextView)->mpViewParams.get()),
        nullptr);
    TSModul* comment = ens.Insert(ens.top, types::kComment);
    auto* params = dynamic_cast<TCommentViewParams*>(comment->mpViewParams.get());
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->mDisplayFlag, 0);
    EXPECT_FALSE(comment->IsVisibleInInstrument() || comment->IsVisibleInEnsemble());
}

TEST_F(ViewsTest, ASelectedMacroMarksItsModulesOnThePanelUpToTheirInstrument)
{
    TSModul* macro = ens.Insert(ens.top, types::kMacro);
    TSModul* inMacro = Fader(macro);
    TSModul* instr = ens.Insert(macro, types::kInstrument);
    TSModul* inInstr = Fader(instr);
    // Clears whatever selection the inserts left, so that the macro is the only reason for a mark.
    ens.top->DeselectAll();
    macro->Select();
    // The argument picks the panel: true asks for the ensemble's, false for the instrument's. The
    // fader in the nested instrument is marked on neither, as the mark stops at the instrument.
    EXPECT_TRUE(inMacro->IsMarkedOnPanel(true));
    EXPECT_FALSE(inMacro->IsMarkedOnPanel(false)) << "the macro is not on an instrument panel";
    EXPECT_FALSE(inInstr->IsMarkedOnPanel(true));
    EXPECT_FALSE(inInstr->IsMarkedOnPanel(false));
}
