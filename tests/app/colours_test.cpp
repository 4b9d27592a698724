#include "app/colours.h"
#include "frame/mainframefixture.h"

namespace qv::test {
namespace {

struct ColoursTest : ::testing::Test {
    ColoursTest() { ResetAppearanceColours(); }
    ~ColoursTest() override { ResetAppearanceColours(); }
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
    EXPECT_EQ(GetAppearanceColour(TAppearance::Indicator), 0x00EB7800u);
}

TEST_F(ColoursTest, SettingTheCurrentPanelColourWritesNothingButTheGraphColoursAlwaysWrite)
{
    EXPECT_FALSE(SetAppearanceColour(TAppearance::Panel, 0x0087C8E1));
    EXPECT_EQ(RegistryReadInt(MakeStr("Panel Color"), -1), -1);
    EXPECT_TRUE(SetAppearanceColour(TAppearance::Panel, 0x00112233));
    EXPECT_EQ(RegistryReadInt(MakeStr("Panel Color"), -1), 0x00112233);
    EXPECT_TRUE(SetAppearanceColour(TAppearance::GraphFill, GetAppearanceColour(TAppearance::GraphFill)));
    EXPECT_NE(RegistryReadInt(MakeStr("Graph Fill Color"), -1), -1);
    EXPECT_FALSE(SetAppearanceColour(TAppearance::Fixed, 0));
}

} // namespace
} // namespace qv::test
