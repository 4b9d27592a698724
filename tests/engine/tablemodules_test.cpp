// The table modules in the engine: kernel choice, reads at wrapped and clipped
// positions, writes of the Audio Table and the Event Table.
#include "engine/tablemodules.h"

#include "model/modeltree.h"
#include "model/modules/table.h"
#include "model/modules/viewparams.h"

#include <gtest/gtest.h>

#include <array>

namespace qv {
namespace {

// A table module with voice data, its audio inputs reading `inputs`, and a
// table of the given cells attached.
struct TableModule {
    TableModule(TFakeEnsemble& ens, TModuleType type, int width, int height)
    {
        module = ens.Insert(ens.top, type.category, type.number);
        mem = module->mpMem;
        EXPECT_TRUE(mem->AllocateVoiceData());
        for (int i = 0; i < mem->mNumInputs; ++i)
            mem->mppInputs[i] = &inputs[size_t(i)];
        table = new TRealArray;
        table->AttachTo(module);
        table->AddUser(module);
        EXPECT_TRUE(table->Resize(width, height));
        for (int i = 0; i < width * height; ++i)
            table->FillRegion(float(i), i % width, 1, i / width, 1);
        table->UpdateUsers();
    }

    TAudioFkt Kernel(bool poly = false) const
    {
        TKernelQuery q{module->GetCategory(), module->GetNumber(), mem};
        return poly ? GetPolyAudioTableFkt(q) : GetMonoAudioTableFkt(q);
    }

    float Read(float rx, float ry = 0)
    {
        inputs[kTableInRX] = rx;
        inputs[kTableInRY] = ry;
        Kernel()(mem);
        return mem->mpValues[kTableSlotOut];
    }

    TSModul* module;
    TMem* mem;
    TRealArray* table;
    std::array<float, 6> inputs{};
};

struct TableModulesTest : ::testing::Test {
    struct TTablesLeft {
        ~TTablesLeft() { ReleaseAllTables(); }
    } tablesLeft;
    TFakeEnsemble ens;
};

TEST_F(TableModulesTest, WrapWithoutInterpolationReadsTheColumnModuloTheWidth)
{
    TableModule t(ens, types::kAudioTable, 8, 1);
    for (auto [rx, column] : {std::pair{-0.5f, 7}, {-1.0f, 7}, {-1.5f, 6}, {8.0f, 0}, {3.75f, 3}})
        EXPECT_EQ(t.Read(rx), float(column)) << rx;
}

TEST_F(TableModulesTest, KernelsFollowTheClipSwitchAndTheInterpolation)
{
    TableModule t(ens, types::kAudioTable, 8, 2);
    TArrayModParams& settings = *t.module->mpTableParams;
    settings.SetInterpolation(3);
    EXPECT_FLOAT_EQ(t.Read(7.5f, 0.5f), 7.5f); // (7 + 0) / 2, then half way to row 1 (+ 4)
    settings.SetClip(1);
    EXPECT_FLOAT_EQ(t.Read(7.5f, 0.5f), 11.0f); // clipped to column 7, half way to row 1
    EXPECT_NE(t.Kernel(true), t.Kernel(false));

    TableModule row(ens, types::kAudioTable, 8, 1);
    row.module->mpTableParams->SetInterpolation(3);
    EXPECT_EQ(row.Read(2.5f), 2.0f); // a single row reads without interpolation in mode 3
    row.module->mpTableParams->SetInterpolation(1);
    EXPECT_EQ(row.Read(2.5f), 2.5f);

    row.module->mpTableParams->SetFallback(1);
    EXPECT_EQ(row.Kernel(), NullAudioFkt);
    row.module->mpTableParams->SetFallback(0);
    row.table->ReleaseModule(row.module);
    EXPECT_EQ(row.Kernel(), nullptr);
}

TEST_F(TableModulesTest, TheAudioTableWritesItsInputOnlyWhileWIsAboveZero)
{
    TableModule t(ens, types::kAudioTable, 4, 1);
    t.table->SetModified(false);
    t.inputs[kTableInWX] = 2;
    t.inputs[kTableInIn] = -9;
    t.Read(0);
    EXPECT_EQ(t.table->GetValue(2, 0, 0, true), 2.0f);
    EXPECT_FALSE(t.table->IsModified());
    t.inputs[kTableInW] = 1;
    t.Read(0);
    EXPECT_EQ(t.table->GetValue(2, 0, 0, true), -9.0f);
    EXPECT_TRUE(t.table->IsModified());
}

TEST_F(TableModulesTest, TheEventTableReadsOnRAndWritesWithinTheRange)
{
    TableModule t(ens, types::kEventTable, 4, 1);
    t.table->SetRange(-1, 1);
    t.inputs[kTableInWX] = 1;
    MonoEvent_EventTableWrite(t.mem, 0, 5.0f);
    EXPECT_EQ(t.table->GetValue(1, 0, 0, true), 1.0f); // the range's maximum
    EXPECT_EQ(t.mem->mpValues[kTableSlotWriteX], 1.0f);

    t.inputs[kTableInRX] = 1;
    MonoEvent_EventTableRead(t.mem, 0, 1.0f);
    EXPECT_EQ(t.mem->mpValues[kTableSlotOut], 1.0f);
    EXPECT_EQ(t.mem->mpValues[kTableSlotReadX], 1.0f);

    t.table->SetNotReady(true); // while its cells are replaced the table is left alone
    MonoEvent_EventTableWrite(t.mem, 0, -1.0f);
    EXPECT_EQ(t.table->GetValue(1, 0, 0, true), 1.0f);
}

TEST_F(TableModulesTest, PolyBlocksReadAndWriteVoiceByVoice)
{
    ens.instruments.front()->voices = 4;
    TableModule t(ens, types::kAudioTable, 8, 1);
    ASSERT_TRUE(t.mem->IsPoly());
    std::array<std::array<float, 4>, 6> runs{};
    for (int i = 0; i < t.mem->mNumInputs; ++i)
        t.mem->mppInputs[i] = runs[size_t(i)].data();
    runs[kTableInRX] = {1, 2, -1, 9};
    runs[kTableInW] = {0, 0, 0, 1};
    runs[kTableInWX] = {0, 0, 0, 5};
    runs[kTableInIn] = {0, 0, 0, -3};
    t.Kernel(true)(t.mem);
    for (auto [voice, out] : {std::pair{0, 1.0f}, {1, 2.0f}, {2, 7.0f}, {3, 1.0f}})
        EXPECT_EQ(t.mem->Value(kTableSlotOut, voice), out) << voice;
    EXPECT_EQ(t.table->GetValue(5, 0, 0, true), -3.0f); // only the voice whose W is above 0 wrote

    TableModule e(ens, types::kEventTable, 8, 1);
    std::array<std::array<float, 4>, 4> positions{};
    for (int i = 0; i < e.mem->mNumInputs; ++i)
        e.mem->mppInputs[i] = positions[size_t(i)].data();
    positions[kTableInRX] = {0, 0, 6, 0};
    MonoEvent_EventTableRead(e.mem, 2, 1.0f);
    EXPECT_EQ(e.mem->Value(kTableSlotOut, 2), 6.0f);
    EXPECT_EQ(e.mem->Value(kTableSlotOut, 0), 0.0f);
}

TEST_F(TableModulesTest, PositionsAreScaledByTheAxisUnits)
{
    TableModule t(ens, types::kAudioTable, 101, 1);
    ASSERT_TRUE(t.table->XUnits().SetUnit(TParamUnitsParams::kPercent));
    t.table->UpdateUsers();
    EXPECT_FLOAT_EQ(t.Read(50), 50.0f);
    EXPECT_FLOAT_EQ(t.mem->mpValues[kTableSlotXScale], 1.01f);
}

// The view inputs XO, XR, YO and YR (ids 149 to 152) of both modules move the table view once
// the UI thread takes their moves: the offsets become the axes' positions (mapped into the table
// like a read), the ranges their widths, and a Y range of 0 shows every row again. Without a view
// they change nothing, and until the take the axes stay where they are.
TEST_F(TableModulesTest, TheViewHandlersMoveTheTableView)
{
    const auto handler = [](int id) {
        for (const THandlerEntry& e : TableHandlers())
            if (e.id == id)
                return e.mono;
        return TEventFkt{};
    };
    for (TModuleType type : {types::kEventTable, types::kAudioTable}) {
        SCOPED_TRACE(testing::Message() << type.number);
        TableModule t(ens, type, 8, 4);
        handler(149)(t.mem, 0, 3.0f);   // no view yet
        auto* view = new TArrayViewParams(t.module);
        t.module->mpViewParams.reset(view);
        view->TakeWiredMoves();
        EXPECT_EQ(view->mXAxis.mAutomatic, 1);
        t.module->mRedrawPicture = 0;   // as the view drew the picture

        handler(149)(t.mem, 0, 10.0f);   // wraps to column 2
        handler(150)(t.mem, 0, 5.0f);
        handler(151)(t.mem, 0, 3.0f);
        handler(152)(t.mem, 0, 2.0f);
        EXPECT_EQ(view->mXAxis.mAutomatic, 1) << "the axes are the UI thread's";
        EXPECT_EQ(t.module->mRedrawPicture, 0);
        view->TakeWiredMoves();
        EXPECT_EQ(view->mXAxis.mPosition, 2.0f);
        EXPECT_EQ(view->mXAxis.mAutomatic, 0);
        EXPECT_EQ(view->mXAxis.mWidth, 5.0f);
        EXPECT_EQ(view->mRowAxis.mPosition, 3.0f);
        EXPECT_EQ(view->mRowAxis.mWidth, 2.0f);
        EXPECT_EQ(view->mRowAxis.mAutomatic, 0);
        EXPECT_EQ(t.module->mRedrawPicture, 1);
        handler(152)(t.mem, 0, 0.0f);
        view->TakeWiredMoves();
        EXPECT_EQ(view->mRowAxis.mAutomatic, 1);
    }
}

} // namespace
} // namespace qv
