// The panel's Table menu on an Event Table and an Audio Table: what each
// command offers and does, the cell clipboard with its clipping and undo,
// the editing dialogs through the program's hook, and the locked panel's
// Edit commands on cells.
#include "base/file.h"
#include "base/messagerecorder.h"
#include "base/scratchfolder.h"
#include "base/scripteddialogs.h"
#include "frame/screenshot.h"
#include "frame/wnd.h"
#include "model/ensemble/ensemble.h"
#include "model/modules/table.h"
#include "model/ensemble/undo.h"
#include "model/modules/viewparams.h"
#include "panel/tablecommands.h"
#include "sound/modulesounds.h"
#include "panelfixture.h"

#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

using namespace qv;
using namespace qv::test;

namespace {

constexpr int kEnabled = 1, kChecked = 2;

// The table dialogs as a user answers them: each confirmed dialog adds the
// dialog's id to every cell it is given; the draw value becomes 0.25.
class TScriptedHost : public IPanelHost {
public:
    void ToolBoxCommand(int) override {}
    TColorRef FixedColour() override { return 0; }
    bool EditCells(int dialogId, TRealArray& cells) override
    {
        asked.push_back(dialogId);
        if (confirm)
            cells.AddToRegion(float(dialogId), 0, cells.GetWidth(), 0, cells.GetHeight());
        return confirm;
    }
    bool EditDrawValue(float& value) override
    {
        asked.push_back(0);
        if (confirm)
            value = 0.25f;
        return confirm;
    }
    bool confirm = true;
    std::vector<int> asked;
};

struct TableMenuTest : PanelTest {
    TableMenuTest()
    {
        player.ensemble->SetUndoEnabled(true);
        SetPanelHost(&host);
        FreeCellClipboard();
        steps = TableModule(types::kEventTable, {16, 16}, 8, 2);
        audio = TableModule(types::kAudioTable, {230, 16}, 8, 1);
        Lock(true);
    }
    ~TableMenuTest() override
    {
        for (TSModul* m : {steps, audio})
            if (TRealArray* t = m ? m->mpTable.load() : nullptr)
                t->MarkSaved();
        SetPanelHost(nullptr);
        // As the program does at its end: left to the static destructors, the
        // clipboard's table would outlive the list of live tables it leaves.
        FreeCellClipboard();
    }

    // A table module with width x height cells numbered 1, 2, ... row after row.
    TSModul* TableModule(TModuleType type, TPoint at, int width, int height)
    {
        TSModul* m = Add(type, at);
        m->SetViewSize(160, 100);
        auto* table = new TRealArray;
        table->Resize(width, height);
        table->SetRange(-1.0f, 20.0f);
        table->SetDefault(-1.0f);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                table->FillRegion(float(y * width + x + 1), x, 1, y, 1);
        table->AttachTo(m);
        table->AddUser(m);
        return m;
    }
    static TArrayViewParams& ParamsOf(TSModul* m) { return dynamic_cast<TArrayViewParams&>(*m->mpViewParams); }
    static std::vector<float> Row(TSModul* m, int y = 0)
    {
        const TRealArray& t = *m->mpTable.load();
        return {t.Cells().Row(y), t.Cells().Row(y) + t.GetWidth()};
    }
    void Choose(TSModul* m)
    {
        instrument->DeselectAll();
        if (m)
            m->Select();
    }
    // The selection as stored; the display keeps a dragged one inside the
    // table, but a stored one may reach past it.
    static void Cells(TSModul* m, int x, int w, int y, int h)
    {
        TArrayViewParams& p = ParamsOf(m);
        p.mXStart = x;
        p.mXLength = w;
        p.mYStart = y;
        p.mYLength = h;
    }
    int Ask(TPanelWnd& w, int id, int kind)
    {
        int result = -1;
        EXPECT_EQ(w.DoCommand(id, kind, result), 1) << id;
        return result;
    }
    void Run(TPanelWnd& w, int id) { Ask(w, id, 0); }
    // The panel drawn once, as a user sees it before choosing a command.
    TPanelWnd& OpenDrawn()
    {
        TPanelWnd& w = Open();
        w.Window().InvalidateAll();
        Pump();
        return w;
    }
    // After an undo the ensemble is a new one: find the modules again.
    void FindAgain()
    {
        top = player.ensemble->GetTopModule();
        steps = top->FindInTree(types::kEventTable);
        audio = top->FindInTree(types::kAudioTable);
        instrument = steps->GetInstrumentModule();
    }

    TUndoFolder undoFolder;
    TScriptedHost host;
    TSModul* steps = nullptr;
    TSModul* audio = nullptr;
};

} // namespace

TEST_F(TableMenuTest, DisplayCommandsSetTheSelectedTablesViewAndShowItAsChecked)
{
    TPanelWnd& w = OpenDrawn();
    Choose(steps);
    TArrayViewParams& p = ParamsOf(steps);
    struct TCase {
        int id;
        std::function<bool()> done;
    };
    const TCase cases[] = {
        {3213, [&] { return p.mEditMode == 2; }},
        {3234, [&] { return p.mEditMode == 3; }},
        {3233, [&] { return p.mEditMode == 4; }},
        {3212, [&] { return p.mEditMode == 1; }},
        {3222, [&] { return p.mGraphKind == 0; }},
        {3223, [&] { return p.mGraphKind == 1; }},
        {3225, [&] { return p.mGraphKind == 3; }},
        {3224, [&] { return p.mGraphKind == 2; }},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(Ask(w, c.id, kEnabled), 1) << c.id;
        Run(w, c.id);
        EXPECT_TRUE(c.done()) << c.id;
        EXPECT_EQ(Ask(w, c.id, kChecked), 1) << c.id;
    }
    // Toggles: the positions store 2 when switched on.
    for (auto [id, flag] : {std::pair{3112, &p.mShowReadPosition}, {3113, &p.mShowWritePosition}}) {
        Run(w, id);
        EXPECT_EQ(*flag, 0) << id;
        EXPECT_EQ(Ask(w, id, kChecked), 0) << id;
        Run(w, id);
        EXPECT_EQ(*flag, 2) << id;
    }
    for (auto [id, flag] : {std::pair{3210, &p.mSnapSelection}, {3211, &p.mQuantize}}) {
        const int before = *flag;
        Run(w, id);
        EXPECT_EQ(*flag, !before) << id;
        EXPECT_EQ(Ask(w, id, kChecked), !before) << id;
    }
    // Rows step and wrap with two rows; a single row offers no stepping.
    const float row = p.mRowAxis.mPosition;
    Run(w, 3226);
    EXPECT_EQ(p.mRowAxis.mPosition, 1.0f - row);
    Run(w, 3226);
    EXPECT_EQ(p.mRowAxis.mPosition, row);
    Run(w, 3227);
    EXPECT_EQ(p.mRowAxis.mPosition, 1.0f - row);
    Choose(audio);
    EXPECT_EQ(Ask(w, 3226, kEnabled), 0);
    EXPECT_EQ(Ask(w, 3219, kEnabled), 1);
    // Select All covers the cells the display shows; in the graphs the row shown.
    Run(w, 3219);
    EXPECT_EQ(ParamsOf(audio).mXStart, 0);
    EXPECT_EQ(ParamsOf(audio).mXLength, 8);
    EXPECT_EQ(ParamsOf(audio).mYLength, 1);
}

TEST_F(TableMenuTest, WithoutASingleSelectedTableTheCommandsDoNothing)
{
    TPanelWnd& w = OpenDrawn();
    for (bool both : {false, true}) {
        Choose(both ? steps : nullptr);
        if (both)
            audio->Select();
        for (int id : {3200, 3201, 3202, 3203, 3214, 3215, 3219, 3226, 3229, 3230, 3231})
            EXPECT_EQ(Ask(w, id, kEnabled), 0) << id;
        for (int id : {3212, 3222, 3228, 3232})
            EXPECT_EQ(Ask(w, id, kEnabled), 1) << id;
        EXPECT_EQ(Ask(w, 3213, kChecked), 0);
        Run(w, 3213);
        Run(w, 3232);
    }
    EXPECT_EQ(ParamsOf(steps).mEditMode, 1);
    EXPECT_TRUE(host.asked.empty());
}

TEST_F(TableMenuTest, CopiedCellsPasteIntoAnotherTableClippedAtItsEdgeAndACutIsUndone)
{
    TPanelWnd& w = OpenDrawn();
    Choose(steps);
    EXPECT_EQ(Ask(w, 3202, kEnabled), 0) << "nothing was copied yet";
    Run(w, 3202);
    EXPECT_EQ(Ask(w, 3200, kEnabled), 0) << "no cells are selected";
    Cells(steps, 1, 3, 1, 1); // 10, 11, 12
    EXPECT_EQ(Ask(w, 3200, kEnabled), 1);
    Run(w, 3200);

    Choose(audio);
    EXPECT_EQ(Ask(w, 3202, kEnabled), 1);
    Cells(audio, 6, 3, 0, 1); // reaches one cell past the right edge
    Run(w, 3202);
    EXPECT_EQ(Row(audio), (std::vector<float>{1, 2, 3, 4, 5, 6, 10, 11}));

    Choose(steps);
    Cells(steps, 5, 2, 0, 2);
    const int undoSteps = player.ensemble->Undo().StepCount();
    Run(w, 3201);
    EXPECT_EQ(Row(steps, 0), (std::vector<float>{1, 2, 3, 4, 5, -1, -1, 8}));
    EXPECT_EQ(Row(steps, 1), (std::vector<float>{9, 10, 11, 12, 13, -1, -1, 16}));
    EXPECT_EQ(player.ensemble->Undo().StepCount(), undoSteps + 1);
    // The cut cells are the clipboard now.
    Choose(audio);
    Cells(audio, 0, 8, 0, 1);
    Run(w, 3202);
    EXPECT_EQ(Row(audio), (std::vector<float>{6, 7, 3, 4, 5, 6, 10, 11}));
    Cells(audio, 0, 4, 0, 1);
    ParamsOf(audio).SetEditMode(TWaveformViewParams::kSelectMode);
    w.Window().InvalidateAll();
    Pump();
    EXPECT_TRUE(SaveScreenshot(w.Window().Viewport()->grab().toImage(), "table-menu-paste"));

    for (TSModul* m : {steps, audio})
        m->mpTable.load()->MarkSaved();
    player.ensemble->Undo().Undo(); // the paste into the audio table
    FindAgain();
    player.ensemble->Undo().Undo(); // the cut
    FindAgain();
    EXPECT_EQ(Row(steps, 0), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(Row(steps, 1), (std::vector<float>{9, 10, 11, 12, 13, 14, 15, 16}));
}

TEST_F(TableMenuTest, MirrorAndTheDialogsChangeOnlyTheSelectedCellsAndOnlyWhenConfirmed)
{
    TPanelWnd& w = OpenDrawn();
    Choose(audio);
    Cells(audio, 2, 4, 0, 1);
    Run(w, 3203);
    EXPECT_EQ(Row(audio), (std::vector<float>{1, 2, 6, 5, 4, 3, 7, 8}));

    const int undoSteps = player.ensemble->Undo().StepCount();
    host.confirm = false;
    Run(w, 3207);
    EXPECT_EQ(Row(audio), (std::vector<float>{1, 2, 6, 5, 4, 3, 7, 8}));
    EXPECT_EQ(player.ensemble->Undo().StepCount(), undoSteps) << "a cancelled dialog is no step";
    host.confirm = true;
    Cells(audio, 6, 1, 0, 1);
    for (int id : {3205, 3207, 3208})
        Run(w, id);
    EXPECT_EQ(host.asked, (std::vector<int>{7348, 7349, 7348, 7350}));
    EXPECT_EQ(Row(audio), (std::vector<float>{1, 2, 6, 5, 4, 3, 7 + 7349 + 7348 + 7350, 8}));
    EXPECT_EQ(player.ensemble->Undo().StepCount(), undoSteps + 3);

    Run(w, 3232);
    EXPECT_EQ(ParamsOf(audio).mDrawValue2D, 0.25f);
}

TEST_F(TableMenuTest, ALockedPanelsEditMenuCutsClearsAndSelectsCells)
{
    TPanelWnd& w = OpenDrawn();
    const int controls = instrument->GetControlCount();
    Choose(steps);
    Cells(steps, 0, 2, 0, 1);
    EXPECT_EQ(Ask(w, 1550, kEnabled), 1);
    EXPECT_EQ(Ask(w, 1553, kEnabled), 0) << "Delete arrives by its keys only";
    Run(w, 1553);
    EXPECT_EQ(Row(steps), (std::vector<float>{-1, -1, 3, 4, 5, 6, 7, 8}));
    Cells(steps, 2, 1, 0, 1);
    Run(w, 1550);
    EXPECT_EQ(Row(steps), (std::vector<float>{-1, -1, -1, 4, 5, 6, 7, 8}));
    EXPECT_EQ(instrument->GetControlCount(), controls) << "no control was cut";
    Cells(steps, 7, 1, 0, 1);
    Run(w, 1552);
    EXPECT_EQ(Row(steps), (std::vector<float>{-1, -1, -1, 4, 5, 6, 7, 3}));

    Run(w, 1554);
    EXPECT_EQ(ParamsOf(steps).mXLength, 8);
    EXPECT_FALSE(audio->IsSelected()) << "Select All took the cells, not the controls";
}

// A name typed without an extension gets the chosen kind's in the file
// dialog itself (the frame's shell tests).
TEST_F(TableMenuTest, SaveDataAsWritesEveryKindItOffersInTheTableFolderAndReadsBack)
{
    InstallSoundLayer();
    TScratchFolder folder;
    TableFolder()->SetFolder(MakeStr(folder.path.c_str()));
    TMessageRecorder messages;
    TScriptedFileDialogs files;
    TPanelWnd& w = OpenDrawn();
    Choose(audio);
    TRealArray& table = *audio->mpTable.load();
    for (int x = 0; x < table.GetWidth(); ++x)
        table.FillRegion(float(x - 4) / 8.0f, x, 1, 0, 1);
    const std::vector<float> cells = Row(audio);

    for (const char* saved : {"a.ovt", "c.wav", "d.aif"}) {
        files.answers = {folder / saved};
        Run(w, 3231);
        EXPECT_EQ(files.requests.back().folder.Std(), folder.path) << "the dialog opens in the table folder";
        EPtr<IFileName> written(NewFileName());
        written->SetPath(MakeStr((folder / saved).c_str()));
        ASSERT_TRUE(written->Exists()) << saved;
        TRealArray back;
        if (written->GetType() == kFileTable) {
            EPtr<IFile> file(NewFile());
            file->OpenRead(written.Get(), 0);
            back.Read(*file);
        } else {
            ASSERT_TRUE(back.LoadAudioFile(*written, nullptr)) << saved;
        }
        ASSERT_EQ(back.GetWidth(), int(cells.size())) << saved;
        // A sound file keeps the cells to its 16-bit step.
        for (size_t x = 0; x < cells.size(); ++x)
            EXPECT_NEAR(back.Cells().Row(0)[x], cells[x], 1.0f / 32768) << saved << ", cell " << x;
    }
    EXPECT_TRUE(messages.shown.empty()) << messages.Texts().front();

    // A kind no save writes says so, with the file's name.
    files.answers = {folder / "e.txt"};
    Run(w, 3231);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Error while writing " + folder / "e.txt" + " !"});
}
