/*
 * Checks that controls on the pages of processing modules, and of macros and comments, act on the
 * module without any confirming step. A test puts the module into a known state before Show, so
 * the page has something definite to display, then works one control and reads the module straight
 * away. Where two settings share a page, the first is read again after the second changes, to show
 * that neither overwrites the other.
 */
#include "frame/screenshot.h"
#include "model/modules/mem.h"
#include "pagesfixture.h"
#include "base/filename.h"
#include "sound/delaybuffer.h"

using namespace qv;
using namespace qv::test;

namespace {
// An id has a meaning only within its page: kMenu picks the interpolation on the delay pages, but
// clipping or wrapping on the scanner's.
constexpr int kMono = 3660, kMute = 3661, kBuffer = 3620, kFile = 3623, kMenu = 3760;
}

TEST_F(PagesTest, MonoAndMuteSwitchTheModule)
{
    TSModul* saw = Add(types::kAdd3);
    TPrpPage& page = Show(saw);
    Click(page, kMute);
    EXPECT_TRUE(saw->IsMuted());
    Click(page, kMono);
    EXPECT_TRUE(saw->IsMonoSwitch());
    // Muting is undone while mono is on, so a page that wrote both switches from one box would
    // fail here.
    Click(page, kMute);
    EXPECT_FALSE(saw->IsMuted());
    EXPECT_TRUE(saw->IsMonoSwitch());
    // A floating bar is a window of its own and would be absent from the grabbed frame, so it is
    // docked first.
    window.Bar()->setFloating(false);
    Pump();
    SaveScreenshot(frame->grab().toImage(), "pages-processing");
}

TEST_F(PagesTest, TheDelayPagesSetTheBufferAndTheInterpolation)
{
    struct TCase {
        TModuleType type;
        int quality;
        const char* shown; // "" : no choice
    };
    // The menu row equals the stored quality: 0 is none, 1 linear, 2 high. Picking row 1 below
    // must therefore give quality 1 from each starting value.
    const TCase cases[] = {
        {types::kMultiTapDelay, 0, "No Interpolation (Static Delay Time)"},
        {types::kModDelay, 2, "High Quality Interpolation"},
        {types::kGrainDelay, 1, "Linear Interpolation"},
    };
    for (const TCase& c : cases) {
        TSModul* delay = Add(c.type);
        delay->SetQuality(c.quality);
        TPrpPage& page = Show(delay);
        EXPECT_EQ(Picked(page, kMenu), c.shown) << c.type.number;
        Pick(page, kMenu, 1);
        EXPECT_EQ(delay->GetQuality(), 1) << c.type.number;
    }
    TSModul* delay = Add(types::kModDelay);
    TPrpPage& page = Show(delay);
    Type(page, kBuffer, "750");
    // The buffer pointer is followed on the next line, so a missing buffer has to end the test
    // here.
    ASSERT_NE(DelayBufferOf(*delay), nullptr);
    EXPECT_EQ(DelayBufferOf(*delay)->GetLengthMs(), 750);
    EXPECT_FLOAT_EQ(delay->mpMem->mMax, 750.0f);
    EXPECT_EQ(Text(page, kBuffer), "750");
    window.Bar()->setFloating(false);
    Pump();
    SaveScreenshot(frame->grab().toImage(), "pages-delay");
}

TEST_F(PagesTest, TheStaticDelayHasNoInterpolationChoice)
{
    TSModul* delay = Add(types::kStaticDelay);
    TPrpPage& page = Show(delay);
    EXPECT_EQ(FindControl(*page.PageWindow().Widget(), kMenu), nullptr);
    Type(page, kBuffer, "120");
    // The maximum is compared with the buffer's own length and not with the typed 120, so the test
    // demands only that the two agree.
    EXPECT_FLOAT_EQ(delay->mpMem->mMax, float(DelayBufferOf(*delay)->GetLengthMs()));
}

TEST_F(PagesTest, TheScannerClipsOrWraps)
{
    TSModul* scanner = Add(types::kScanner);
    scanner->SetQuality(2);
    TPrpPage& page = Show(scanner);
    EXPECT_EQ(Picked(page, kMenu), "Wrap");
    Pick(page, kMenu, 0);
    EXPECT_EQ(scanner->GetQuality(), 0);
    Pick(page, kMenu, 1);
    EXPECT_EQ(scanner->GetQuality(), 1);
}

TEST_F(PagesTest, TheLadderFilterStoresItsQualityAndDistortion)
{
    TSModul* ladder = Add(types::kLadder);
    // The starting state is read and not assumed; the click has to yield its opposite.
    const bool distortion = ladder->IsDistortion();
    TPrpPage& page = Show(ladder);
    EXPECT_EQ(Checked(page, 3670), distortion);
    Click(page, 3710); // Excellent
    EXPECT_EQ(ladder->GetQuality(), 2);
    Click(page, 3670);
    EXPECT_EQ(ladder->IsDistortion(), !distortion);
    EXPECT_EQ(ladder->GetQuality(), 2);
}

TEST_F(PagesTest, TheLookupsBackupFlagActsAtOnce)
{
    TSModul* lookup = Add(types::kLookup);
    lookup->SetBackupSound(true);
    TPrpPage& page = Show(lookup);
    EXPECT_TRUE(Checked(page, 3667));
    Click(page, 3667);
    EXPECT_FALSE(lookup->IsBackupSound());
    Click(page, 3710);
    EXPECT_EQ(lookup->GetQuality(), 2);
}

TEST_F(PagesTest, AMacrosFileNameFollowsItsLabelAndCannotBeTyped)
{
    TSModul* macro = Add(types::kMacro);
    // The file name object is created and given a path before Show, so that the page has "Old.mdl"
    // to display.
    macro->mpFileName.Reset(NewFileName());
    macro->mpFileName->SetPath(MakeStr("/tmp/Old.mdl"));
    TPrpPage& page = Show(macro);
    EXPECT_TRUE(Control<QLineEdit>(page, kFile)->isReadOnly());
    EXPECT_EQ(Text(page, kFile), "Old.mdl");
    Type(page, kLabel, "Chorus");
    EXPECT_EQ(macro->mpFileName->GetName(0).Std(), "Chorus");
}

TEST_F(PagesTest, TheCommentsInfoKeepsItsLines)
{
    TSModul* comment = Add(types::kComment);
    TPrpPage& page = Show(comment);
    auto* info = Control<QPlainTextEdit>(page, 3621);
    EXPECT_EQ(info->toPlainText().toStdString(), comment->mInfo.Std());
    info->setFocus();
    // With everything selected, the first key replaces the old text. Real key events are used so
    // that Return is proved to start a new line in the edit, stored as a single "\n".
    info->selectAll();
    QTest::keyClicks(info, QStringLiteral("first"));
    QTest::keyClick(info, Qt::Key_Return);
    QTest::keyClicks(info, QStringLiteral("second"));
    page.PageWindow().ForwardCommand(3621);
    EXPECT_EQ(comment->mInfo.Std(), "first\nsecond");
    window.Bar()->setFloating(false);
    Pump();
    SaveScreenshot(frame->grab().toImage(), "pages-comment");
}
