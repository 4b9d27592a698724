/*
 * Checks the appearance colours at two levels. The plain tests read and set colours directly and
 * look at the stored settings to see whether a value was written. The panel tests go through the
 * application's SetAppearance and watch which panel windows are open afterwards, and whether they
 * were made anew. Both fixtures reset the colours before and after each test, so no test sees
 * another's.
 */
#include "appfixture.h"
#include "app/colours.h"
#include "frame/mainframefixture.h"
#include "model/views/views.h"

namespace qv::test {
namespace {

struct ColoursTest : ::testing::Test {
    ColoursTest() { ResetAppearanceColours(); }
    ~ColoursTest() override { ResetAppearanceColours(); }
    // Constructed before the constructor's reset and destroyed after the destructor's, so both
    // resets run while these settings exist.
    TTempSettings settings;
};

TEST_F(ColoursTest, DefaultsAndStoredValues)
{
    EXPECT_EQ(GetAppearanceColour(TAppearance::Panel), 0x0087C8E1u);
    EXPECT_EQ(GetAppearanceColour(TAppearance::Default2D), 0x00303030u);
    // 0 is a colour; only -1 stands for none.
    RegistryWriteInt(MakeStr("Graph Line Color"), 0);
    EXPECT_EQ(GetAppearanceColour(TAppearance::GraphLine), 0u);
    RegistryWriteInt(MakeStr("Indicator Color"), -1);
    // The stored -1 counts as no value, so the default comes back.
    EXPECT_EQ(GetAppearanceColour(TAppearance::Indicator), 0x00EB7800u);
}

TEST_F(ColoursTest, SettingTheCurrentPanelColourWritesNothingButTheGraphColoursAlwaysWrite)
{
    EXPECT_FALSE(SetAppearanceColour(TAppearance::Panel, 0x0087C8E1));
    // The fallback of -1 comes back, which shows that the refused call stored nothing.
    EXPECT_EQ(RegistryReadInt(MakeStr("Panel Color"), -1), -1);
    EXPECT_TRUE(SetAppearanceColour(TAppearance::Panel, 0x00112233));
    EXPECT_EQ(RegistryReadInt(MakeStr("Panel Color"), -1), 0x00112233);
    EXPECT_TRUE(SetAppearanceColour(TAppearance::GraphFill, GetAppearanceColour(TAppearance::GraphFill)));
    EXPECT_NE(RegistryReadInt(MakeStr("Graph Fill Color"), -1), -1);
    EXPECT_FALSE(SetAppearanceColour(TAppearance::Fixed, 0));
}

// An ensemble with one instrument whose panel window is open and the
// ensemble's own panel window closed.
struct ColourPanelsTest : TAppTest {
    ColourPanelsTest()
    {
        ResetAppearanceColours();
        app->Start(TStr());
        instrument = Top().InsertModule(types::kInstrument, 1, false);
        Top().ClosePanelWindows();
        instrument->PanelTitle(false);
    }
    ~ColourPanelsTest() override { ResetAppearanceColours(); }

    TSModul* instrument = nullptr;
};

struct TColourCase {
    TAppearance which;
    bool sameColour;
    bool rebuilds;
};

TEST_F(ColourPanelsTest, ASetColourRebuildsTheOpenPanelsAndOpensTheEnsemblePanel)
{
    const TColourCase cases[] = {
        {TAppearance::Panel, true, false},
        {TAppearance::Indicator, true, false},
        {TAppearance::GraphFill, true, true},
        {TAppearance::Indicator, false, true},
        {TAppearance::Panel, false, true},
        {TAppearance::Max2D, true, true},
    };
    for (const TColourCase& c : cases) {
        SCOPED_TRACE(int(c.which));
        // A rebuilding case leaves the ensemble's panel open, so each pass starts again from only
        // the instrument's.
        Top().ClosePanelWindows();
        instrument->PanelTitle(false);
        IPanelWnd* before = instrument->mpPanelWnd;
        ASSERT_NE(before, nullptr);
        int stamp = before->GetActivationStamp();
        uint32_t colour = GetAppearanceColour(c.which);
        // The XOR flips one bit in each of the three low bytes, so the colour always differs:
        // 0x0087C8E1 becomes 0x0097D8F1.
        app->SetAppearance(c.which, c.sameColour ? colour : colour ^ 0x00101010u);
        ASSERT_NE(instrument->mpPanelWnd, nullptr);
        // A window made anew is the latest one, with a later stamp.
        if (c.rebuilds) {
            // The stamp is compared, not the pointer, since a new window may be allocated at the
            // old one's address.
            EXPECT_GT(instrument->mpPanelWnd->GetActivationStamp(), stamp);
            EXPECT_NE(Top().mpPanelWnd, nullptr);
        } else {
            EXPECT_EQ(instrument->mpPanelWnd, before);
            EXPECT_EQ(instrument->mpPanelWnd->GetActivationStamp(), stamp);
            EXPECT_EQ(Top().mpPanelWnd, nullptr);
        }
    }
}

TEST_F(ColourPanelsTest, AClosedPanelStaysClosedWhenTheOthersAreRebuilt)
{
    instrument->ClosePanelWindows();
    app->SetAppearance(TAppearance::Indicator, 0x00123456);
    EXPECT_EQ(instrument->mpPanelWnd, nullptr);
    EXPECT_NE(Top().mpPanelWnd, nullptr);
}

} // namespace
} // namespace qv::test
