/*
 * Tests the pages that edit a module's sample map, and the grain cloud's page. Fill builds a map
 * from silent WAV files on disk; a test then selects, edits, deletes, loads or drops sounds
 * through the page and compares the map with the list the page shows. Entry controls act on the
 * selected line, so selection comes before editing. The list is ordered by key, which means a line
 * number can change when a sound is added.
 */
#include "frame/screenshot.h"
#include "model/tables/curvetable.h"
#include "pagesfixture.h"
#include "scripteddialogs.h"
#include "sound/audiofilemap.h"

#include <gtest/gtest.h>

#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDropEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListWidget>

using namespace qv;
using namespace qv::test;

namespace {

struct SamplePages : PagesTest {
    IAudioFileMap& Map(TSModul* m) const { return *m->GetSampleMap(); }
    // The module's map holds n sounds at the keys 0, 10, 20, ...
    void Fill(TSModul* m, int n)
    {
        // EntryAt(i) relies on the new sound standing last, so sorting waits until each sound has
        // its key.
        for (int i = 0; i < n; ++i) {
            EPtr<IFileName> name(NewFileName());
            name->SetPath(MakeStr(SilentWav(folder, "s" + std::to_string(i) + ".wav").c_str()));
            Map(m).AddSample(*name);
            Map(m).EntryAt(i)->SetLeftSplit(10 * i);
        }
        Map(m).Sort();
    }
    static bool Enabled(TPrpPage& page, int id) { return Control<QWidget>(page, id)->isEnabled(); }
    static std::vector<std::string> Lines(TPrpPage& page)
    {
        std::vector<std::string> lines;
        auto* list = Control<QListWidget>(page, 3780);
        for (int i = 0; i < list->count(); ++i)
            lines.push_back(list->item(i)->text().toStdString());
        return lines;
    }
    static void Select(TPrpPage& page, int line)
    {
        // Moving the row by code is followed by the list's command, so that the page takes up the
        // new selection before a test edits it.
        Control<QListWidget>(page, 3780)->setCurrentRow(line);
        page.PageWindow().ForwardCommand(3780);
    }

    TScratchFolder folder;
    TScriptedFiles files;
    TAnswers answers;
};

} // namespace

TEST_F(SamplePages, ListShowsKeysNotesAndFiles)
{
    TSModul* sampler = Add(types::kSampler);
    Fill(sampler, 2);
    TPrpPage& page = Show(sampler);
    // Note names put key 0 at C-2, so the octave is key / 12 - 2: key 10 is A#-2, key 60 is C3,
    // and key 80 (6 octaves and 8 semitones) is G#4.
    EXPECT_EQ(Lines(page), (std::vector<std::string>{"0 (C-2) - s0.wav", "10 (A#-2) - s1.wav"}));
    Select(page, 1);
    Type(page, 3625, "60");
    EXPECT_EQ(Lines(page)[1], "60 (C3) - s1.wav");
    SaveScreenshot(page.PageWindow().Widget()->grab().toImage(), "page-sampler");
}

TEST_F(SamplePages, DeletingMovesToTheNewLastEntryOrToNone)
{
    TSModul* sampler = Add(types::kSamplerLoop);
    Fill(sampler, 3);
    TPrpPage& page = Show(sampler);
    Select(page, 2);
    Click(page, 3585);
    ASSERT_EQ(Map(sampler).GetEntryCount(), 2);
    EXPECT_EQ(Control<QListWidget>(page, 3780)->currentRow(), 1);
    EXPECT_TRUE(Enabled(page, 3598));
    Click(page, 3585);
    EXPECT_FALSE(Enabled(page, 3598)) << "one entry: nothing to apply to";
    Click(page, 3585);
    EXPECT_EQ(Map(sampler).GetEntryCount(), 0);
    // These controls all need a selected entry, and an empty map has none.
    for (int id : {3584, 3585, 3586, 3587, 3670, 3679, 3676, 3625, 3626, 3627, 3711})
        EXPECT_FALSE(Enabled(page, id)) << id;
    EXPECT_FALSE(Enabled(page, 3583)) << "an empty map has nothing to save";
}

TEST_F(SamplePages, EntrySettingsGoToTheSelectedEntry)
{
    TSModul* pitchFormer = Add(types::kPitchFormer);
    Fill(pitchFormer, 2);
    TPrpPage& page = Show(pitchFormer);
    Select(page, 0);
    // Pan is typed in percent and stored as a fraction, 50 becoming 0.5. Gain stops at its lower
    // limit, so -60 is kept as -48.
    Type(page, 3629, "50");
    Type(page, 3628, "-60");
    Click(page, 3670);
    Click(page, 3712);
    IAudioFileMapEntry& e = *Map(pitchFormer).EntryAt(0);
    EXPECT_FLOAT_EQ(e.GetPan(), 0.5f);
    EXPECT_EQ(e.GetGain(), -48);
    EXPECT_TRUE(e.GetLoopOn());
    EXPECT_TRUE(e.GetLoopBackward());
    // Copies the loop settings of the selected entry to the other one; its pan of 0.5 must stay
    // behind.
    Click(page, 3598);
    IAudioFileMapEntry& other = *Map(pitchFormer).EntryAt(1);
    EXPECT_TRUE(other.GetLoopOn());
    EXPECT_TRUE(other.GetLoopBackward());
    EXPECT_FLOAT_EQ(other.GetPan(), 0.0f) << "only the loop settings are shared";
    SaveScreenshot(page.PageWindow().Widget()->grab().toImage(), "page-pitch-former");
}

TEST_F(SamplePages, OscillatorModeFreezesRootKeyAndDetune)
{
    TSModul* sampler = Add(types::kSamplerFm);
    Fill(sampler, 1);
    TPrpPage& page = Show(sampler);
    EXPECT_TRUE(Enabled(page, 3626));
    Click(page, 3675);
    EXPECT_TRUE(sampler->IsOscillatorMode());
    EXPECT_FALSE(Enabled(page, 3626));
    EXPECT_FALSE(Enabled(page, 3627));
    // The key at which a sound starts stays editable, since oscillator mode freezes only the root
    // key and the detune.
    EXPECT_TRUE(Enabled(page, 3625));
}

TEST_F(SamplePages, TheMapRefusesA129thSample)
{
    TSModul* sampler = Add(types::kSampler);
    // The map is filled exactly to its limit, so the single load below is the first one over it.
    Fill(sampler, kMaxMapEntries);
    TPrpPage& page = Show(sampler);
    files.answers = {SilentWav(folder, "extra.wav")};
    Click(page, 3581);
    EXPECT_EQ(answers.texts, std::vector<std::string>{"Sorry - map cannot hold more than 128 samples"});
    EXPECT_EQ(Map(sampler).GetEntryCount(), kMaxMapEntries);
}

TEST_F(SamplePages, DroppingASoundThenAMapLoadsTheMapAndStops)
{
    TSModul* sampler = Add(types::kSampler);
    Fill(sampler, 2);
    EPtr<IFileName> mapFile(NewFileName());
    mapFile->SetPath(MakeStr((folder / "two.map").c_str()));
    // The map is saved with two sounds and then emptied, so the lines seen at the end can have
    // come only from the file.
    Map(sampler).Save(*mapFile, 0);
    Map(sampler).RemoveAll();
    TPrpPage& page = Show(sampler);
    // Files are taken in order. Loading the map replaces the sound dropped before it and ends the
    // drop, so neither dropped.wav nor ignored.wav is listed.
    page.OnDropFiles({{MakeStr(SilentWav(folder, "dropped.wav").c_str()), mapFile->GetPath(),
                       MakeStr(SilentWav(folder, "ignored.wav").c_str())},
                      {}});
    EXPECT_EQ(Lines(page), (std::vector<std::string>{"0 (C-2) - s0.wav", "10 (A#-2) - s1.wav"}));
}

// The map sorts a dropped sound in by its key: the line that stays selected
// is the new sound's, not the last line.
TEST_F(SamplePages, ADroppedSoundIsSelectedWhereverItIsSortedIn)
{
    TSModul* sampler = Add(types::kSampler);
    Fill(sampler, 2);
    // A dropped sound gets key 60. With the keys 0 and 10 it would sort in last, where selecting
    // the last line would pass too; moving s1 to 80 puts it in the middle.
    Map(sampler).EntryAt(1)->SetLeftSplit(80);
    Map(sampler).Sort();
    TPrpPage& page = Show(sampler);
    page.OnDropFiles({{MakeStr(SilentWav(folder, "dropped.wav").c_str())}, {}});
    ASSERT_EQ(Lines(page), (std::vector<std::string>{"0 (C-2) - s0.wav", "60 (C3) - dropped.wav", "80 (G#4) - s1.wav"}));
    EXPECT_EQ(Control<QListWidget>(page, 3780)->currentRow(), 1);
}

TEST_F(SamplePages, ASoundDroppedOnThePropertiesWindowLandsInTheMapNotInAField)
{
    TSModul* sampler = Add(types::kSampler);
    TPrpPage& page = Show(sampler);
    QWidget* tab = page.PageWindow().Widget();
    ASSERT_TRUE(tab);
    auto* field = Control<QLineEdit>(page, 3625);
    EXPECT_FALSE(field->acceptDrops()) << "a dropped file goes past the fields to the page";

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(SilentWav(folder, "dropped.wav")))});
    // The point lies over a field but is given in the tab's coordinates, because the events are
    // sent to the tab.
    const QPoint at = field->mapTo(tab, QPoint(2, 2));
    // Qt hands a drop to the widget that accepted the drag, so the enter event has to be sent and
    // accepted before the drop.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tab, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tab, &drop);
    ASSERT_EQ(Map(sampler).GetEntryCount(), 1);
    EXPECT_EQ(Lines(page), std::vector<std::string>{"60 (C3) - dropped.wav"});
    EXPECT_EQ(field->text().toStdString().find("dropped"), std::string::npos);
}

TEST_F(SamplePages, GrainCloudEditsItsGrainShape)
{
    TSModul* cloud = Add(types::kGrainCloud);
    TPrpPage& page = Show(cloud);
    // Both values are out of range and come back at the nearest limit: shape 60 is kept as 50, and
    // length 0 as 1.
    Type(page, 3627, "60");
    Type(page, 3630, "0");
    Click(page, 3690);
    EXPECT_EQ(cloud->mpCurveTable->mRiseShape, 50);
    EXPECT_EQ(cloud->mpCurveTable->mCurveLength, 1);
    EXPECT_EQ(cloud->mpCurveTable->mOption, 1);
    SaveScreenshot(page.PageWindow().Widget()->grab().toImage(), "page-grain-cloud");
}
