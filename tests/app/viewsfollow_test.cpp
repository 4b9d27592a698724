// Every view of a value follows it, whatever changed it: a fader's views on
// its instrument's panel (locked and unlocked) and on the ensemble panel, and
// a table's view after its data was loaded.
#include "appfixture.h"
#include "engine/controls.h"
#include "frame/screenshot.h"
#include "frame/view.h"
#include "model/ensemble/midiinout.h"
#include "model/modules/instr.h"
#include "model/modules/engineside.h"
#include "model/ensemble/undo.h"
#include "model/modules/table.h"
#include "panel/ctrlview.h"
#include "panel/faderview.h"
#include "panel/panelwnd.h"

#include <functional>
#include <string>
#include <thread>

namespace qv::test {
namespace {

constexpr int kController = 7;

struct ViewsFollow : TAppTest {
    ViewsFollow()
    {
        // The views' timers (the tool box's, which runs the meter list) on the test's clock, as
        // the program's shell has them from before the application is made.
        app.reset();
        SetAppScheduler(&scheduler);
        app = std::make_unique<TQuorvel>(scheduler, screen);
        app->Frame().show();
        app->Start(TStr());
        app->Ensemble().SetUndoEnabled(true);
        instrument = Top().InsertModule(types::kInstrument, 1, false);
        fader = instrument->InsertModule(types::kFader, 0, false);
        fader->SetPanelPos({20, 20});
        fader->SetVisibleInEnsemble(true);
        fader->ApplyControlViewPositions();
        fader->SetRemote(true);
        fader->SetMidiNumber(kController);
        app->Ensemble().RebuildLists();
        Pump();
    }

    ~ViewsFollow() override { SetAppScheduler(nullptr); }

    void OpenPanels()
    {
        instrument->PanelTitle(false);
        Top().PanelTitle(false);
        Pump();
    }
    // What the UI thread does between two looks of the user: its timers and events.
    void Settle()
    {
        for (int i = 0; i < 5; ++i) {
            scheduler.Tick();
            Pump();
        }
    }
    // A controller as the audio thread delivers it from a MIDI device.
    void PlayController(int value)
    {
        app->Ensemble().PostMidi(kMidiControlChange, 0, kController, value);
        std::thread audio([&] {
            TAudioThreadMark mark;
            app->Ensemble().DeliverQueuedEvents();
        });
        audio.join();
    }
    static TFaderView& FaderView(ICtrlView* view) { return dynamic_cast<TFaderView&>(*AsCtrlView(view)); }
    // Whether a view shows the fader where it stands.
    bool Shows(ICtrlView* view) const
    {
        const TFaderView& v = FaderView(view);
        return v.HandleOffset() == v.PixelOffset(GetPosition(*fader));
    }
    TSModul* instrument = nullptr;
    TSModul* fader = nullptr;
};

// A fader's position changed by each source: every view on screen shows it
// after the UI thread's next ticks, on a locked and on an unlocked panel.
TEST_F(ViewsFollow, AFadersViewsShowItsPositionWhateverMovedIt)
{
    struct Source {
        const char* name;
        std::function<void(ViewsFollow&)> change;
    };
    const Source sources[] = {
        {"MIDI", [](ViewsFollow& t) { t.PlayController(90); }},
        {"MIDI again", [](ViewsFollow& t) { t.PlayController(30); }},
        {"snapshot", [](ViewsFollow& t) {
             TInstr& instr = *t.instrument->mpInstr->EngineInstr();
             SetPosition(*t.fader, 100);
             instr.StoreSnapshot(1, MakeStr("high"));
             SetPosition(*t.fader, 10);
             t.Settle();
             instr.RecallSnapshot(1, nullptr, false);
         }},
        {"undo", [](ViewsFollow& t) {
             t.app->Ensemble().Undo().RecordUndoNow(31, t.fader, GetPosition(*t.fader));
             SetPosition(*t.fader, 64);
             t.Settle();
             t.app->Frame().OnCommand(1050);
         }},
    };
    OpenPanels();
    fader->Select(); // as MIDI Learn asks
    for (const bool locked : {true, false}) {
        app->Ensemble().SetPanelLocked(locked);
        Settle();
        for (const Source& source : sources) {
            const int before = GetPosition(*fader);
            source.change(*this);
            Settle();
            ASSERT_NE(GetPosition(*fader), before) << source.name;
            EXPECT_TRUE(Shows(fader->GetPanelView())) << source.name << (locked ? ", locked" : ", unlocked");
            EXPECT_TRUE(Shows(fader->GetEnsembleView())) << source.name << (locked ? ", locked" : ", unlocked")
                                                         << ", ensemble panel";
        }
    }
}

// Data loaded into a table (the panel's Load Data... goes the same way) is what its view draws at
// once, range bars and all, as a panel opened afresh draws it.
TEST_F(ViewsFollow, ATablesViewDrawsTheDataLoadedIntoIt)
{
    TSModul* table = instrument->InsertModule(types::kEventTable, 0, false);
    table->SetPanelPos({80, 20});
    table->ApplyControlViewPositions();
    {
        TRealArray ramp;
        ASSERT_TRUE(ramp.Resize(64, 1));
        ramp.DrawRamp(0, 0.0f, 63, 1.0f, 0, 0.0f);
        ASSERT_TRUE(ramp.SaveToFile(*File("ramp.ovt")));
    }
    app->Ensemble().SetPanelLocked(true);
    const auto reopen = [&] {
        instrument->ClosePanelWindows();
        instrument->PanelTitle(false);
        Settle();
    };
    reopen();
    const auto window = [&] { return dynamic_cast<TPanelWnd*>(instrument->mpPanelWnd)->Window().Widget()->grab().toImage(); };
    // The table view below its label: its readout, its plot and its range bars.
    const auto picture = [&] {
        const TCtrlView& v = *AsCtrlView(table->GetPanelView());
        const TRect outer = v.OuterRect();
        const int top = v.PictureRect().top - 14;
        return window().copy(outer.left, outer.top + top, outer.Width(), outer.Height() - top);
    };
    const QImage before = picture();

    ASSERT_NE(TRealArray::LoadTableFile(*File("ramp.ovt"), table), nullptr);
    Settle();
    const QImage loaded = picture();
    SaveScreenshot(window(), "table_after_load_data");
    EXPECT_NE(loaded, before) << "the view still draws the old data";

    reopen();
    const QImage fresh = picture();
    SaveScreenshot(window(), "table_reopened");
    EXPECT_EQ(loaded, fresh) << "the view draws otherwise than a panel opened afresh";
}

} // namespace
} // namespace qv::test
