// The XY pad's trace: the kernels blend the pen into the pixel of each
// voice's point, nothing outside the picture or without one.
#include "engine/audioloop.h"
#include "engine/controls.h"
#include "kernel_fixture.h"
#include "model/catalogue/catalogue.h"
#include "model/modules/viewparams.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <tuple>

using namespace qv;
using namespace qv::test;

namespace {

constexpr int kX1 = 0, kY1 = 1;
constexpr uint32_t kBackground = 0xFF000000, kPen = 0xFFFFFFFF;
constexpr uint32_t kOnce = 0xFE7F7F7F, kTwice = 0xFEBEBEBE;  // the pen averaged in once, twice

// An XY pad of 10 x 5 pixels over 0 .. 1 on both axes: 10 pixels per unit
// across, 5 down, row 0 at the top value 1.
class XYTraceTest : public testing::Test {
protected:
    explicit XYTraceTest(int voices = 1) : block(4, 3, voices)
    {
        block.SetType(types::kXY);
        block.module.mViewSize = {10, 5};
        auto view = std::make_unique<TXYViewParams>(&block.module);
        view->mColour1 = kPen;
        view->mColour3 = kBackground;
        xy = view.get();
        block.module.mpViewParams = std::move(view);
    }
    TAudioFkt Kernel() const
    {
        TKernelQuery query = QueryOf(types::kXY, block.mem);
        query.xyMode = 7;
        query.xyOutputConnected = true;
        return block.mem->IsPoly() ? GetPolyAudioFkt(query) : GetMonoAudioFkt(query);
    }
    // Every pixel but the listed ones still has the background.
    void ExpectOnly(std::initializer_list<std::tuple<int, int, uint32_t>> marked) const
    {
        const TXYTrace* trace = xy->Trace();
        for (int row = 0; row < trace->Height(); ++row)
            for (int column = 0; column < trace->Width(); ++column) {
                uint32_t expected = kBackground;
                for (auto [c, r, colour] : marked)
                    if (c == column && r == row)
                        expected = colour;
                EXPECT_EQ(trace->Pixel(column, row), expected) << column << "," << row;
            }
    }

    TBlock block;
    TXYViewParams* xy = nullptr;
};

TEST_F(XYTraceTest, WithoutAPictureNothingIsDrawn)
{
    block.SetInput(kX1, 0.5f);
    Kernel()(block.mem);
    EXPECT_EQ(xy->Trace(), nullptr);
}

TEST_F(XYTraceTest, APointMarksItsPixelAndPointsOutsideThePictureNothing)
{
    xy->ResetTrace(GetRange(block.module));
    ASSERT_NE(xy->Trace(), nullptr);
    const TAudioFkt kernel = Kernel();
    ASSERT_EQ(kernel, GetXYAudioFkt(false));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::pair<float, float> outside[] = {{1.0f, 0.5f}, {-0.05f, 0.5f}, {0.5f, 1.1f}, {0.5f, 0.0f}, {nan, 0.5f}};
    for (auto [x, y] : outside) {
        block.SetInput(kX1, x);
        block.SetInput(kY1, y);
        kernel(block.mem);
    }
    ExpectOnly({});
    block.SetInput(kX1, 0.55f);  // column 5.5, truncated
    block.SetInput(kY1, 0.3f);   // row (1 - 0.3) x 5 = 3.5
    kernel(block.mem);
    kernel(block.mem);
    block.SetInput(kX1, 0.0f);
    block.SetInput(kY1, 1.0f);
    kernel(block.mem);
    ExpectOnly({{5, 3, kTwice}, {0, 0, kOnce}});
}

class XYTracePolyTest : public XYTraceTest {
protected:
    XYTracePolyTest() : XYTraceTest(2) {}
};

TEST_F(XYTracePolyTest, EveryVoiceDrawsItsOwnPoint)
{
    xy->ResetTrace(GetRange(block.module));
    block.SetInput(kX1, 0, 0.15f);
    block.SetInput(kY1, 0, 0.9f);
    block.SetInput(kX1, 1, 0.95f);
    block.SetInput(kY1, 1, 0.1f);
    Kernel()(block.mem);
    ExpectOnly({{1, 0, kOnce}, {9, 4, kOnce}});
}

} // namespace
