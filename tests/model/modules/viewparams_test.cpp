// View-parameter blocks, grid and axis records and picture records as files
// carry them.
#include "base/memorystream.h"
#include "base/message.h"
#include "model/catalogue/recordio.h"
#include "model/views/bmpmanager.h"
#include "model/modules/viewparams.h"
#include "modeltree.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

class ViewParamsTest : public ::testing::Test {
protected:
    // The three leading points of every block: view size 40 x 30, then the
    // panel positions (1, 2) and (3, 4).
    static void BlockStart(TMemoryStream& s)
    {
        for (int v : {40, 30, 1, 2, 3, 4})
            s.WriteInt32(v);
    }
    // Returns the error id left by a refused Read, or 0 when the block was accepted. Exceptions
    // other than TError pass through to the test.
    static int Refused(TCtrlViewParams& params, TMemoryStream& s)
    {
        try {
            params.Read(s);
        } catch (const TError&) {
            return LastErrorId();
        }
        return 0;
    }

    TFakeEnsemble ens;
    TSModul* Module(TModuleType type, int version)
    {
        TSModul* m = ens.Insert(ens.top, type);
        // The view-parameter readers choose the block layout by this version, so it has to be set
        // before Read.
        m->mFileVersion = version;
        return m;
    }
};

TEST_F(ViewParamsTest, AnOldWaveformBlockUnpacksItsSwitches)
{
    TSModul* m = Module(types::kSampler, 264);
    TWaveformViewParams params(m);
    TMemoryStream s;
    BlockStart(s);
    // The packed value 5 is binary 101. Each switch keeps its masked bit rather than a plain 0 or
    // 1: 5 & 1 gives loop 1, 5 & 2 gives X bar 0 and 5 & 4 gives Y bar 4.
    s.WriteInt32(1).WriteInt32(0).WriteInt32(5); // read, write, packed
    s.WriteInt32(1).WriteInt32(9).WriteInt32(2);  // selection, edit mode 9, graph kind
    // A second, untouched object supplies valid records for the rest of the block, in file order:
    // one units record, two grids, two axes.
    TWaveformViewParams defaults(m);
    defaults.mXUnits.Write(s);
    for (int i = 0; i < 2; ++i)
        defaults.mXGrid.Write(s);
    for (int i = 0; i < 2; ++i)
        defaults.mXAxis.Write(s);
    params.Read(s);
    EXPECT_EQ(m->mViewSize.x, 40);
    EXPECT_EQ(m->mEnsPanelPos.y, 4);
    EXPECT_EQ(params.mShowLoop, 1);
    EXPECT_EQ(params.mShowXBar, 0);
    EXPECT_EQ(params.mShowYBar, 4);
    EXPECT_EQ(params.mEditMode, 1);
    EXPECT_EQ(s.Remaining(), 0);
}

TEST_F(ViewParamsTest, AnXYBlockBefore265HasNoLabelsAndNoPadPicture)
{
    TSModul* m = Module(types::kXY, 264);
    TXYViewParams params(m);
    TMemoryStream s;
    BlockStart(s);
    s.WriteInt32(9).WriteInt32(4).WriteInt32(20).WriteInt32(20).WriteInt32(0); // cursor 9 is no kind
    for (int i = 0; i < 5; ++i)
        s.WriteInt32(0);
    for (int i = 0; i < 4; ++i)
        WriteFileFloat(s, float(i));
    // The block ends here, with no label or picture behind it. That nothing remains after Read,
    // and that the label is still "X", shows that version 264 takes these from defaults.
    s.WriteInt32(1);
    params.Read(s);
    EXPECT_EQ(params.mCursorKind, 0);
    EXPECT_EQ(params.mXLabel, MakeStr("X"));
    EXPECT_EQ(params.mPadPicture.Get(), nullptr);
    EXPECT_EQ(s.Remaining(), 0);
}

TEST_F(ViewParamsTest, BitmapBlocksCarryABackgroundPictureFrom304)
{
    for (int version : {303, 304}) {
        TSModul* m = Module(types::kBitmap, version);
        TBitmapCtrlViewParams params(m);
        TMemoryStream s;
        BlockStart(s);
        s.WriteInt32(1).WriteInt32(2).WriteInt32(1);
        s.WriteString(MakeStr("fg.tga")).WriteInt32(1).WriteInt32(1).WriteInt32(int32_t(0xFF00FF00u));
        // The same name with size 0 x 0 carries no pixels. A reader for version 303 stops before
        // this record and leaves its 18 bytes: 4 for the string length, 6 characters and two
        // 4-byte sizes.
        s.WriteString(MakeStr("fg.tga")).WriteInt32(0).WriteInt32(0);
        params.Read(s);
        ASSERT_NE(params.mForeground.Get(), nullptr);
        EXPECT_EQ(params.mForeground.Get()->pixels[0], 0xFF00FF00u);
        EXPECT_EQ(params.mBackground.Get() != nullptr, version == 304);
        EXPECT_EQ(s.Remaining(), version == 304 ? 0 : 18);
    }
    // Each params object dies at the end of its pass, so no user of the picture is left here.
    EXPECT_EQ(TSharedBmp::FindByName(MakeStr("fg.tga")), nullptr) << "released with its last user";
}

TEST_F(ViewParamsTest, APictureIsWrittenWithItsPixelsOncePerFile)
{
    auto* picture = new TPicture{1, 1, {0xFF123456u}};
    auto* shared = new TSharedBmp(picture, MakeStr("p.tga"));
    shared->AddUser(this);
    for (int file = 0; file < 2; ++file) {
        // Starts a new file, so the pixels are due again. Without this call the second pass would
        // find the picture already written and come out 4 bytes short.
        TBmpManager::BeginFileWrite();
        TMemoryStream s;
        TBmpManager::WriteBitmap(s, picture);
        TBmpManager::WriteBitmap(s, picture);
        // Each record takes 4 bytes of string length, 5 characters and 8 bytes of size. Two of
        // them plus one 4-byte pixel make 38 bytes.
        EXPECT_EQ(s.bytes.size(), 2 * (4 + 5 + 8) + 4u) << "pixels with the first record of file " << file;
    }
    // The user given here must be the one passed to AddUser. It is the only one, so the name is no
    // longer found afterwards.
    TBmpManager::ReleaseBitmap(picture, this);
    EXPECT_EQ(TSharedBmp::FindByName(MakeStr("p.tga")), nullptr);
}

TEST_F(ViewParamsTest, TextLineCountsStayWithin1To256AndLargerBlocksAreRefused)
{
    TSModul* m = Module(types::kTextView, 304);
    TTextCtrlViewParams params(m);
    params.SetLineCount(0);
    EXPECT_EQ(params.GetLineCount(), 1);
    params.SetLineCount(300);
    EXPECT_EQ(params.GetLineCount(), 256);
    TMemoryStream s;
    BlockStart(s);
    // 257 is one past the limit. The setter pulls such a count back to 256, but Read refuses the
    // whole block.
    s.WriteInt32(1).WriteInt32(257).WriteInt32(0);
    EXPECT_EQ(Refused(params, s), kMsgNotValidFile);
}

TEST_F(ViewParamsTest, GridRecordsKeepAtMostFourLevelsAndNoNegativeUnit)
{
    TGridParams grid;
    TMemoryStream s;
    s.WriteInt32(1);
    // A negative unit does not refuse the record: it is read as 0 and the levels after it still
    // count.
    WriteFileFloat(s, -3.0f);
    WriteFileFloat(s, 0.0f);
    s.WriteInt32(2).WriteInt32(3).WriteInt32(5);
    grid.Read(s);
    EXPECT_EQ(grid.GetUnit(), 0.0f);
    EXPECT_EQ(grid.GetLevelCount(), 2);
    EXPECT_EQ(grid.GetMultiplier(1), 5);
    for (int levels : {5, -1}) {
        TMemoryStream bad;
        bad.WriteInt32(1).WriteInt32(0).WriteInt32(0).WriteInt32(levels);
        // Five multipliers follow, enough even for a count of 5, so the refusal comes from the
        // count and not from running out of data.
        for (int i = 0; i < 5; ++i)
            bad.WriteInt32(1);
        EXPECT_THROW(grid.Read(bad), TError) << levels;
    }
}

} // namespace
} // namespace qv
