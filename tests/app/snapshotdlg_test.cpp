// The snapshot dialog, opened by Store Snapshot: what it proposes for the
// stored set, what its buttons store or delete, and the numbers it refuses.
#include "app/snapshotdlg.h"
#include "appfixture.h"
#include "frame/screenshot.h"
#include "frame/scripteddialogs.h"
#include "model/ensemble/undo.h"
#include "model/modules/instr.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <set>
#include <string>

namespace qv::test {
namespace {

// The ids have to match the command and the dialog's controls, because the tests find each control
// by its number.
constexpr int kCmdStoreSnapshot = 1226;
constexpr int kList = 3740;
constexpr int kOverwrite = 3580;
constexpr int kDelete = 3581;
constexpr int kStore = 3582;
constexpr int kNumber = 3620;
constexpr int kLabel = 3621;

// Starts the application and keeps its current instrument, so a test can prepare slots directly
// and then compare them with what the dialog did.
struct SnapshotDialog : TAppTest {
    SnapshotDialog()
    {
        app->Start(TStr());
        instr = app->GetCurrentInstrument();
    }

    // Stores slots (0-based) named "S<slot + 1>" and makes current the current one.
    void StoreSlots(const std::set<int>& taken, int current)
    {
        // The set is walked in ascending order, which would leave the highest slot current.
        for (int slot : taken)
            instr->StoreSnapshot(slot, FormatStr("S%d", slot + 1));
        // Storing the slot again under its own name makes it current without changing the name.
        // The current slot should be one of the taken ones, as it is stored in either case.
        instr->StoreSnapshot(current, instr->GetSnapshotName(current));
    }
    // Runs Store Snapshot; act sees the open dialog.
    void Open(const std::function<void(QDialog&)>& act)
    {
        // The script has to be set before the command, which opens the dialog that act works on.
        script.run = act;
        app->Frame().OnCommand(kCmdStoreSnapshot);
    }
    static std::string Text(QDialog& d, int id) { return ControlOf<QLineEdit>(d, id)->text().toStdString(); }
    static void Click(QDialog& d, int id) { ControlOf<QPushButton>(d, id)->click(); }
    std::set<int> Stored() const
    {
        // Collects the 0-based slots in use, so one comparison shows both what was stored and what
        // was left alone.
        std::set<int> stored;
        for (int n = 0; n < TInstr::kSnapshots; ++n)
            if (instr->IsSnapshotStored(n))
                stored.insert(n);
        return stored;
    }

    TScriptedDialogs script;
    TInstr* instr = nullptr;
};

TEST_F(SnapshotDialog, ProposesTheNumberAfterTheHighestOrTheCurrentOnceTheLastIsTaken)
{
    ASSERT_NE(instr, nullptr);
    const struct {
        std::set<int> stored;
        int current;
        int entries;
        const char* number;
        const char* label;
    } cases[] = {
        {{}, 0, 0, "1", "Snap 1"},
        {{0, 1, 4}, 1, 3, "6", "Snap 6"},
        {{127, 2}, 2, 2, "3", "S3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        // The cases share one instrument, so the slots of the case before have to go first.
        for (int n = 0; n < TInstr::kSnapshots; ++n)
            instr->DeleteSnapshot(n);
        // StoreSlots stores the current slot even for an empty set, which would spoil the case
        // without snapshots.
        if (!c.stored.empty())
            StoreSlots(c.stored, c.current);
        Open([&](QDialog& d) {
            auto* list = ControlOf<QComboBox>(d, kList);
            EXPECT_EQ(list->count(), c.entries);
            EXPECT_EQ(list->isEnabled(), c.entries > 0);
            if (c.entries > 0) {
                // The list opens on the current snapshot: slot 1 reads "2 - S2".
                EXPECT_EQ(list->currentText().toStdString(), FormatStr("%d - S%d", c.current + 1, c.current + 1).Std());
            }
            EXPECT_EQ(Text(d, kNumber), c.number);
            EXPECT_EQ(Text(d, kLabel), c.label);
            if (c.entries == 3)
                SaveScreenshot(d.grab().toImage(), "app-snapshot-dialog");
            d.reject();
        });
        EXPECT_EQ(Stored(), c.stored) << "Cancel changes nothing";
    }
}

TEST_F(SnapshotDialog, StoreTakesTheLeadingDigitsAndRefusesNumbersOutsideTheSlots)
{
    const struct {
        const char* number;
        int slot; // -1: refused
    } cases[] = {{"0", -1}, {"129", -1}, {"Snap", -1}, {"-5", -1}, {"12xy", 11}, {" 128", 127}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        // Messages of earlier cases would otherwise be counted in this one.
        messages.shown.clear();
        Open([&](QDialog& d) {
            ControlOf<QLineEdit>(d, kNumber)->setText(QString::fromUtf8(c.number));
            ControlOf<QLineEdit>(d, kLabel)->setText(QStringLiteral("Verse"));
            Click(d, kStore);
            EXPECT_EQ(d.isVisible(), c.slot < 0) << "a refused number keeps the dialog open";
            // After a refusal the dialog is still open, so the test has to close it itself.
            if (d.isVisible())
                d.reject();
        });
        if (c.slot < 0) {
            EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Snapshot number must be between 1 and 128."});
            continue;
        }
        EXPECT_TRUE(messages.shown.empty());
        EXPECT_TRUE(instr->IsSnapshotStored(c.slot));
        EXPECT_EQ(instr->GetSnapshotName(c.slot).Std(), "Verse");
        EXPECT_EQ(instr->GetCurrentSnapshot(), c.slot);
    }
    // Slots are not cleared between the cases, so this also proves that the four refused entries
    // stored nothing.
    EXPECT_EQ(Stored(), (std::set<int>{11, 127}));
}

TEST_F(SnapshotDialog, OverwriteAndDeleteActOnTheChosenEntryAndRecordAnUndoStep)
{
    // Undo is switched on before anything is stored or deleted, so that the delete below can leave
    // a step to undo.
    app->Ensemble().SetUndoEnabled(true);
    StoreSlots({0, 1, 4}, 0);
    Open([&](QDialog& d) {
        auto* list = ControlOf<QComboBox>(d, kList);
        // List positions are not slots: position 2 is the third stored snapshot, slot 4. Choosing
        // it fills in its number and name.
        list->setCurrentIndex(2); // "5 - S5"
        EXPECT_EQ(Text(d, kNumber), "5");
        EXPECT_EQ(Text(d, kLabel), "S5");
        Click(d, kDelete);
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_EQ(Stored(), (std::set<int>{0, 1}));
    EXPECT_TRUE(instr->GetSnapshotName(4).IsEmpty());
    EXPECT_TRUE(app->Ensemble().Undo().CanUndo());

    Open([&](QDialog& d) {
        // Slot 0 was made current at the start, so a current slot of 1 afterwards comes from the
        // overwrite. The name stays as the entry had it.
        ControlOf<QComboBox>(d, kList)->setCurrentIndex(1); // "2 - S2"
        Click(d, kOverwrite);
    });
    EXPECT_EQ(instr->GetCurrentSnapshot(), 1);
    EXPECT_EQ(instr->GetSnapshotName(1).Std(), "S2");

    // Without stored snapshots both act on the first slot.
    for (int n = 0; n < TInstr::kSnapshots; ++n)
        instr->DeleteSnapshot(n);
    // Overwrite creates slot 0 here, which gives the delete after it something to remove.
    Open([&](QDialog& d) { Click(d, kOverwrite); });
    EXPECT_EQ(Stored(), std::set<int>{0});
    Open([&](QDialog& d) { Click(d, kDelete); });
    EXPECT_TRUE(Stored().empty());
}

TEST_F(SnapshotDialog, StoreSnapshotNeedsACurrentInstrument)
{
    int result = 0;
    // The return value tells that the command is known, and result carries whether it is enabled.
    // The call therefore still returns true when the command is off.
    ASSERT_TRUE(app->AppView()->IsCommandEnabled(kCmdStoreSnapshot, result));
    EXPECT_EQ(result, 1);
    app->SetCurrentInstrument(nullptr);
    ASSERT_TRUE(app->AppView()->IsCommandEnabled(kCmdStoreSnapshot, result));
    EXPECT_EQ(result, 0);
}

} // namespace
} // namespace qv::test
