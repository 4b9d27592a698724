/*
 * Works the controls of the Appearance tab for several kinds of module and compares what the
 * module then holds: display type, control mode, view size or pad parameters. Each test sets the
 * start values first and calls ShowLook after that, because the fields are checked against what
 * the module held when it was shown.
 */
#include "engine/controls.h"
#include "frame/screenshot.h"
#include "pagesfixture.h"

using namespace qv;
using namespace qv::test;

namespace {
constexpr int kKnob = 3701, kFader = 3702, kVertical = 3703, kHorizontal = 3704, kSmall = 3707, kGreen = 3710;
constexpr int kPortLabels = 3667, kOneToggle = 3668;
} // namespace

TEST_F(PagesTest, TheKindFormAndSizeChooseTheDisplayType)
{
    struct TCase {
        int displayType;
        std::vector<int> clicks;
        int expected;
    };
    // Start type, clicks in order, expected type. The knob turns 31 into 11 and small turns 21
    // into 22, while in the 450s only the last digit moves: 450 to 452 and 453 to 451.
    const TCase cases[] = {
        {31, {kKnob}, 11},         {11, {kVertical, kFader}, 21}, {21, {kSmall}, 22},
        {450, {kHorizontal}, 452}, {453, {kVertical}, 451},
    };
    for (const TCase& c : cases) {
        TSModul* m = Add(types::kFader);
        m->SetDisplayType(c.displayType);
        TPrpPage& page = ShowLook(m);
        for (int id : c.clicks)
            Click(page, id);
        EXPECT_EQ(m->GetDisplayType(), c.expected) << c.displayType;
    }
}

TEST_F(PagesTest, TheColourAndSwitchLookSetTheControlMode)
{
    TSModul* lamp = Add(types::kLamp);
    lamp->SetDisplayType(451);
    TPrpPage& lampPage = ShowLook(lamp);
    Click(lampPage, kGreen);
    EXPECT_EQ(GetControlMode(*lamp), 8);

    TSModul* sw = Add(types::kAudioSwitch3);
    ASSERT_GT(sw->mNumInPorts, 1);
    // Mode 0 shows the port labels as checked; the two clicks below together bring it from 0 to
    // 12.
    SetControlMode(*sw, 0);
    TPrpPage& switchPage = ShowLook(sw);
    EXPECT_TRUE(Checked(switchPage, kPortLabels));
    Click(switchPage, kPortLabels);
    Click(switchPage, kOneToggle);
    EXPECT_EQ(GetControlMode(*sw), 12);

    TSModul* macro = Add(types::kMacro);
    TPrpPage& macroPage = ShowLook(macro);
    Click(macroPage, kSmall);
    EXPECT_EQ(GetControlMode(*macro), 5);
    window.Bar()->setFloating(false);
    frame->resize(600, 900);
    Pump();
    SaveScreenshot(frame->grab().toImage(), "pages-appearance");
}

TEST_F(PagesTest, AFadersLengthShowsOneLessAndComesBackTheSame)
{
    TSModul* fader = Add(types::kFader);
    fader->SetDisplayType(30);
    const TPoint size = fader->GetViewSize();
    TPrpPage& page = ShowLook(fader);
    EXPECT_EQ(Text(page, 3620), std::to_string(size.x - 1));
    EXPECT_FALSE(Control<QLineEdit>(page, 3621)->isEnabled());
    // The field shows the length less one, so typing the shown number back must give the old
    // length: a length of 100 shows as 99, and 99 typed is 100 again.
    Type(page, 3620, std::to_string(size.x - 1).c_str());
    EXPECT_EQ(fader->GetViewSize().x, size.x);
}

TEST_F(PagesTest, TheXYPadsFadeTimeIsTheBackgroundsAlpha)
{
    TSModul* xy = Add(types::kXY);
    auto* params = dynamic_cast<TXYViewParams*>(xy->mpViewParams.get());
    ASSERT_NE(params, nullptr);
    // Alpha 0 shows as a fade time of 100, so the two run in opposite directions. Typing 50 gives
    // half of 255, 127.5, stored as 127, and that shows as 50 again.
    params->mColour3 &= 0x00FFFFFFu;
    TPrpPage& page = ShowLook(xy);
    EXPECT_EQ(Tabs(), (std::vector<std::string>{"Function", "Info", "Appearance"}));
    EXPECT_EQ(Text(page, 3630), "100");
    Type(page, 3630, "50");
    EXPECT_EQ(params->mColour3 >> 24, 127u);
    EXPECT_EQ(Text(page, 3630), "50");
    Pick(page, 3740, 7); // "Scope"
    EXPECT_EQ(params->mCursorKind, 7);
    Pick(page, 3741, 2); // "Small"
    EXPECT_EQ(params->mGridKind, 2);
    EXPECT_EQ(params->mXDivisions, 3);
    window.Bar()->setFloating(false);
    Pump();
    SaveScreenshot(frame->grab().toImage(), "pages-xy-appearance");
}
