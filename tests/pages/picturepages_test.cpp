/*
 * Works the property pages of text views and picture modules by control id and checks what reaches
 * each module's view parameters. A test adds a module, shows its page, types, clicks or picks on
 * it, then reads back both the parameters and the controls. File dialogs take their replies from a
 * queue, which has to be filled before the click that asks. The pictures are small TGA files built
 * in memory and written to a scratch folder, so no picture has to be supplied from outside.
 */
#include "base/scratchfolder.h"
#include "devices/steppedport.h"
#include "frame/screenshot.h"
#include "model/modules/mem.h"
#include "model/modules/viewparams.h"
#include "pagesfixture.h"
#include "scripteddialogs.h"

#include <gtest/gtest.h>

#include <QtWidgets/QComboBox>
#include <QtWidgets/QPlainTextEdit>

using namespace qv;
using namespace qv::test;

namespace {

// An uncompressed 32-bit picture of w × h pixels.
std::string Tga(int w, int h)
{
    // A TGA header is 18 bytes. The fields left at zero mean no id text, no colour map and an
    // origin at 0, 0; type 2 is uncompressed true colour.
    std::string bytes(18, '\0');
    bytes[2] = 2;
    // Sizes are 16-bit with the low byte first: a width of 300 becomes 44 and then 1.
    bytes[12] = char(w & 0xFF);
    bytes[13] = char(w >> 8);
    bytes[14] = char(h & 0xFF);
    bytes[15] = char(h >> 8);
    bytes[16] = 32;
    bytes[17] = 8;
    // Pixels are stored blue, green, red, alpha, so each one adds four bytes: a 4 × 2 picture
    // comes to 18 + 32 = 50 bytes.
    for (int i = 0; i < w * h; ++i)
        bytes += std::string{char(0x40), char(0x80), char(0xC0), char(0xFF)};
    return bytes;
}

struct PicturePages : PagesTest {
    TScratchFolder folder;
    TScriptedFiles files;
    TAnswers answers;
};

// The cast result is used unchecked, so call this only for a module whose view parameters are of
// the text kind.
TTextCtrlViewParams& Lines(TSModul* m) { return *dynamic_cast<TTextCtrlViewParams*>(m->mpViewParams.get()); }

} // namespace

TEST_F(PicturePages, TextViewStepsAroundItsLines)
{
    TSModul* text = Add(types::kTextView);
    for (int i = 0; i < 3; ++i)
        Lines(text).SetLine(i, MakeStr(("line " + std::to_string(i)).c_str()));
    TPrpPage& page = Show(text);
    Type(page, 3631, "3");
    ASSERT_EQ(Lines(text).GetLineCount(), 3);
    // Positions count from 0, so 2 is the last of three lines: Next then goes to 0, and Previous
    // from 0 goes back to 2.
    Type(page, 3632, "2");
    Click(page, 3583);
    EXPECT_EQ(Lines(text).GetLineIndex(), 0) << "Next after the last line";
    Click(page, 3582);
    EXPECT_EQ(Lines(text).GetLineIndex(), 2) << "Previous before the first";
    EXPECT_EQ(Control<QPlainTextEdit>(page, 3630)->toPlainText().toStdString(), "line 2");
    // The wrap is a reset and not a remainder: 5 modulo 3 would have given 2.
    Type(page, 3632, "5");
    EXPECT_EQ(Lines(text).GetLineIndex(), 0) << "an index beyond the lines wraps to the first";

    struct TCase {
        const char* typed;
        int count;
    };
    for (const TCase& c : {TCase{"300", 256}, TCase{"0", 1}, TCase{"3", 3}}) {
        Type(page, 3631, c.typed);
        EXPECT_EQ(Lines(text).GetLineCount(), c.count) << c.typed;
    }
    EXPECT_EQ(Lines(text).GetLine(2).Std(), "line 2") << "lines beyond the count keep their text";
    SaveScreenshot(page.PageWindow().Widget()->grab().toImage(), "page-text-view");
}

// While blocks run the line is the audio thread's to write: the page shows
// the line it chose at once, and steps on from it, before the next block
// start makes it the engine's.
TEST_F(PicturePages, WhilePlayingTheTextViewPageShowsTheChosenLineAtOnce)
{
    TSModul* text = Add(types::kTextView);
    for (int i = 0; i < 3; ++i)
        Lines(text).SetLine(i, MakeStr(("line " + std::to_string(i)).c_str()));
    TPrpPage& page = Show(text);
    Type(page, 3631, "3");
    ASSERT_TRUE(PlayOnSteppedPort(*player.ensemble));
    // No block runs between the two clicks. The second must step on from the line chosen by the
    // first; stepping from the engine's word, still 0, would end at 1.
    Click(page, 3583);
    Click(page, 3583);
    EXPECT_EQ(Lines(text).GetLineIndex(), 2);
    EXPECT_EQ(Control<QPlainTextEdit>(page, 3630)->toPlainText().toStdString(), "line 2");
    EXPECT_EQ(LoadPosition(text->mpMem->mPosition), 0) << "the engine's word is the audio thread's until its next block";
    RunSteppedBlock(*player.ensemble);
    EXPECT_EQ(LoadPosition(text->mpMem->mPosition), 2);
    EXPECT_EQ(Lines(text).GetLineIndex(), 2);
}

TEST_F(PicturePages, TextViewLineEditsTheShownLine)
{
    TSModul* text = Add(types::kTextView);
    TPrpPage& page = Show(text);
    auto* edit = Control<QPlainTextEdit>(page, 3630);
    edit->setPlainText(QStringLiteral("hello"));
    // Text set by code does not leave the document marked as modified, as typing would, so the
    // flag is set by hand before the command is forwarded.
    edit->document()->setModified(true);
    page.PageWindow().ForwardCommand(3630);
    EXPECT_EQ(Lines(text).GetLine(0).Std(), "hello");
}

TEST_F(PicturePages, PicturesLoadOnlyFromGoodFilesAndUnloadOnlyTheBackground)
{
    TSModul* bitmap = Add(types::kRecordlessModule);
    TPrpPage& page = Show(bitmap);
    auto& params = *dynamic_cast<TBitmapCtrlViewParams*>(bitmap->mpViewParams.get());
    for (int id : {3760, 3761, 3585})
        EXPECT_FALSE(Control<QWidget>(page, id)->isEnabled()) << id << " without a picture";

    const std::string good = folder / "good.tga";
    TScratchFolder::Put(good, Tga(4, 2));
    TScratchFolder::Put(folder / "bad.tga", "not a picture");
    // Replies are used up in this order: the bad file and then the good one for the two foreground
    // clicks, and the last for the background.
    files.answers = {folder / "bad.tga", good, good};
    Click(page, 3580);
    ASSERT_FALSE(answers.texts.empty());
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the last message and leaves its remaining text open.
    EXPECT_EQ(answers.texts.back().rfind("Cannot load TGA file!", 0), 0u) << "after the reader's own complaint";
    EXPECT_EQ(params.mForeground.Get(), nullptr);
    Click(page, 3580);
    Click(page, 3584);
    EXPECT_EQ(files.titles, (std::vector<std::string>{"Load Image File", "Load Image File", "Load Image File"}));
    ASSERT_NE(params.mForeground.Get(), nullptr);
    ASSERT_NE(params.mBackground.Get(), nullptr);
    EXPECT_EQ(Text(page, 3630), good);
    EXPECT_TRUE(Control<QWidget>(page, 3760)->isEnabled());
    EXPECT_TRUE(Control<QWidget>(page, 3585)->isEnabled());
    EXPECT_EQ(ImageFolder()->GetFolder().Std(), folder.path) << "the image folder follows the choice";

    Pick(page, 3761, 2);
    EXPECT_EQ(params.mBackgroundChoice, 2);
    SaveScreenshot(page.PageWindow().Widget()->grab().toImage(), "page-bitmap");
    Click(page, 3585);
    EXPECT_EQ(params.mBackground.Get(), nullptr);
    EXPECT_NE(params.mForeground.Get(), nullptr);
    EXPECT_FALSE(Control<QWidget>(page, 3761)->isEnabled());
}

TEST_F(PicturePages, StaticPictureStoresItsSaveFlag)
{
    TSModul* bitmap = Add(types::kBitmap);
    TPrpPage& page = Show(bitmap);
    auto& params = *dynamic_cast<TBitmapCtrlViewParams*>(bitmap->mpViewParams.get());
    // Comparing with the value read beforehand keeps the test independent of the flag's default.
    const int before = params.mSavePictures;
    Click(page, 3670);
    EXPECT_NE(params.mSavePictures, before);
    EXPECT_FALSE(Control<QWidget>(page, 3760)->isEnabled());
    SaveScreenshot(page.PageWindow().Widget()->grab().toImage(), "page-bitmap-static");
}
