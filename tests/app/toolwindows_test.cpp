// The tool box, the player box and the recorder box in the running
// application: what their controls show and what they do, driven through the
// controls as the user drives them.
#include "app/playerbox.h"
#include "app/recorderbox.h"
#include "app/statusline.h"
#include "app/toolbox.h"
#include "appfixture.h"
#include "frame/button.h"
#include "frame/ctrler.h"
#include "frame/screenshot.h"
#include "frame/wnd.h"
#include "model/catalogue/catalogue.h"
#include "model/ensemble/audioport.h"
#include "model/ensemble/undo.h"
#include "model/modules/instr.h"

#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionComboBox>

#include <fstream>

namespace qv::test {
namespace {

TEST(LevelMeter, CountsTheTwoDecibelStepsAPeakReaches)
{
    // The values sit close to the limits: 0.078 is about -22.2 dB and 0.08 about -21.9 dB, so the
    // step at -22 dB falls between frames 15 and 16. Exactly 1.0 still belongs to frame 26, and
    // anything above it gives 27.
    const std::pair<float, int> cases[] = {{0.0f, 0},    {0.002f, 0},  {0.00251f, 1}, {0.078f, 15},
                                           {0.08f, 16},  {0.794f, 26}, {1.0f, 26},    {1.0001f, 27}};
    for (auto [level, frame] : cases)
        EXPECT_EQ(LevelToFrame(level), frame) << level;
}

TEST(TempoArrows, StepToWholeBeatsWithinTheRange)
{
    const struct {
        float tempo;
        int step;
        float stepped;
    } cases[] = {{120.7f, 1, 121.0f}, {121.0f, 1, 122.0f}, {120.7f, -1, 119.0f}, {500.0f, 1, 500.0f},
                 {0.5f, -1, 0.0f},    {0.0f, -1, 0.0f},    {499.5f, 1, 500.0f}};
    for (const auto& c : cases)
        EXPECT_EQ(SteppedTempo(c.tempo, c.step), c.stepped) << c.tempo << " " << c.step;
}

// Starts the application and gives the tests short ways to reach the controls of the three boxes
// by id. Ids are looked up inside one window, so the same number can mean different controls in
// different boxes.
struct TToolWindowTest : TAppTest {
    TToolWindowTest()
    {
        app->Start(TStr());
        box = app->ToolBox();
    }

    static QWidget* Control(TToolWnd& window, int id) { return FindControl(*window.Box()->widget(), id); }
    // The casts to a reference throw std::bad_cast if the id belongs to a control of another
    // class, so a wrong id fails at once instead of passing unnoticed.
    static DButton& Button(TToolWnd& window, int id) { return dynamic_cast<DButton&>(*Control(window, id)); }
    static QLineEdit& Edit(TToolWnd& window, int id) { return dynamic_cast<QLineEdit&>(*Control(window, id)); }
    static QComboBox& List(TToolWnd& window, int id) { return dynamic_cast<QComboBox&>(*Control(window, id)); }
    static std::string Text(TToolWnd& window, int id) { return Edit(window, id).text().toStdString(); }
    static std::vector<std::string> Entries(QComboBox& list)
    {
        std::vector<std::string> entries;
        for (int i = 0; i < list.count(); ++i)
            entries.push_back(list.itemText(i).toStdString());
        return entries;
    }
    // The frame a picture strip of the box shows.
    int Frame(int id)
    {
        // Stays -1 if no strip has the id, which keeps an unknown id apart from frame 0, the
        // picture of a stopped meter.
        int frame = -1;
        box->ForEachView([&](TTView* view) {
            auto* strip = dynamic_cast<TCtrlerBmp*>(view);
            if (strip && strip->Id() == id)
                frame = strip->GetFrame();
            return 1;
        });
        return frame;
    }
    // The user types into an edit and leaves it.
    static void Enter(TToolWnd& window, int id, const char* text)
    {
        Edit(window, id).setText(QString::fromUtf8(text));
        // Setting the text changes the edit alone. The forwarded command is what makes the box
        // read it, as leaving the edit would.
        window.Box()->ForwardCommand(id);
    }
    // The user picks an entry of a drop-down list.
    static void Choose(TToolWnd& window, int id, int entry)
    {
        List(window, id).setCurrentIndex(entry);
        // As with an edit, the box acts on the command and not on the changed index.
        window.Box()->ForwardCommand(id);
    }
    static void Click(TToolWnd& window, int id) { QTest::mouseClick(&Button(window, id), Qt::LeftButton); }
    TInstr& Instrument(TSModul& module) { return *module.mpInstr->EngineInstr(); }
    TSModul& AddInstrument()
    {
        // The new instrument goes into the top structure. It does not become the current one by
        // itself, so tests that need that call SetCurrentInstrument.
        TSModul* module = Top().InsertModule(types::kInstrument, 1, false);
        module->mName = MakeStr("Lead");
        return *module;
    }
    // The engine belongs to this thread while processing is stopped, so
    // tempo and transport changes take effect at once.
    void StopAudio()
    {
        // The button switches audio both ways, so a click without the check could start it.
        if (box->IsAudioRunning())
            Click(*box, 3583);
    }
    // Reads the tempo from the transport of the audio driver and not from the edit, so tests can
    // tell a changed tempo from a changed text.
    float Tempo() { return app->Ensemble().GetAudioDriver()->Transport().GetTempo(); }

    TCtrlBox* box = nullptr;
};

TEST_F(TToolWindowTest, TheSecondRowShowsTheCurrentInstrumentAndChoosesAnother)
{
    TSModul& lead = AddInstrument();
    lead.mName = MakeStr("Empty Instrument"); // longer than the list is wide
    app->SetCurrentInstrument(&Instrument(Top()));
    // The name was written straight into the module, so the box is told to refresh before its list
    // is read.
    box->UpdatePart(TCtrlBox::kPartAll);
    QComboBox& instruments = List(*box, 3741);
    EXPECT_EQ(Entries(instruments), (std::vector<std::string>{Top().mName.Std(), "Empty Instrument"}));
    // The ensemble is in the list as entry 0, yet no entry is marked while its own instrument is
    // current. Its solo button, 3596, is off as well, while mute, 3597, can be used.
    EXPECT_EQ(instruments.currentIndex(), -1); // the ensemble's own instrument
    EXPECT_FALSE(Button(*box, 3596).isEnabled());
    EXPECT_TRUE(Button(*box, 3597).isEnabled());
    EXPECT_EQ(Text(*box, 3625), "1");

    // Choosing an entry does more than change the list: the application's current instrument, the
    // box's instrument and the selected module all follow.
    Choose(*box, 3741, 1);
    EXPECT_EQ(app->GetCurrentInstrument(), &Instrument(lead));
    EXPECT_EQ(box->GetInstrument(), &Instrument(lead));
    EXPECT_EQ(instruments.currentIndex(), 1);
    box->Box()->grab(); // the list fits its type as it paints
    QStyleOptionComboBox option;
    option.initFrom(&instruments);
    // The style is asked for the part of the list that holds the text, since the arrow and the
    // frame take some of the width.
    const QRect room =
        instruments.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &instruments);
    EXPECT_LE(QFontMetrics(instruments.font()).horizontalAdvance(instruments.currentText()), room.width())
        << "the chosen name shows whole";
    SaveScreenshot(box->Box()->grab().toImage(), "app-tool-box-long-name");
    EXPECT_TRUE(lead.IsSelected());
    EXPECT_TRUE(Button(*box, 3596).isEnabled());

    // Solo has to show in the module and in its menu item alike.
    Click(*box, 3596);
    EXPECT_TRUE(lead.IsSolo());
    EXPECT_EQ(app->IsMenuItemChecked(1231), 1);
    Click(*box, 3597);
    EXPECT_TRUE(lead.IsMuted());
    // The module is muted at once, but the button follows through a posted event, which has to be
    // delivered before the button is checked.
    QCoreApplication::sendPostedEvents(); // the box shows the change later
    EXPECT_TRUE(Button(*box, 3597).IsChecked());
    Click(*box, 3597);
    EXPECT_FALSE(lead.IsMuted());

    // Without an instrument everything of the row is off.
    app->SetCurrentInstrument(nullptr);
    // The controls are emptied as well as disabled: the list has no entries and the voices read 0.
    EXPECT_FALSE(instruments.isEnabled());
    EXPECT_EQ(instruments.count(), 0);
    EXPECT_FALSE(Edit(*box, 3623).isEnabled());
    EXPECT_EQ(Text(*box, 3623), "0");
    EXPECT_FALSE(Button(*box, 3597).isEnabled());
}

TEST_F(TToolWindowTest, VoicesUnisonAndChannelTakeValidEntriesOnlyWhenTheEditIsLeft)
{
    TSModul& lead = AddInstrument();
    app->SetCurrentInstrument(&Instrument(lead));
    TInstr& instr = Instrument(lead);

    Edit(*box, 3623).setText(QStringLiteral("8"));
    EXPECT_EQ(instr.GetVoices(), 1); // typing alone changes nothing
    box->Box()->ForwardCommand(3623);
    EXPECT_EQ(instr.GetVoices(), 8);
    // Unison is cut to the 8 voices set before, and the edit is corrected to show the value in
    // use.
    Enter(*box, 3624, "12");
    EXPECT_EQ(instr.GetUnison(), 8); // at most the voices
    EXPECT_EQ(Text(*box, 3624), "8");
    // Too many voices are cut to 64, while the negative entry below is ignored and leaves 64 in
    // place.
    Enter(*box, 3623, "200");
    EXPECT_EQ(instr.GetVoices(), 64);
    EXPECT_EQ(Text(*box, 3623), "64");
    Enter(*box, 3623, "-3");
    EXPECT_EQ(instr.GetVoices(), 64);

    QLineEdit& voices = Edit(*box, 3623);
    voices.clear();
    // Typed key by key, so the edit's own limit applies and the "4" is not taken. The edit is not
    // left, so the voices stay as they were.
    QTest::keyClicks(&voices, "1234"); // three typed characters at most
    EXPECT_EQ(voices.text(), QStringLiteral("123"));

    // One entry sets the receive and the send channel together.
    Enter(*box, 3625, "5");
    EXPECT_EQ(instr.GetReceiveChannel(), 5);
    EXPECT_EQ(instr.GetSendChannel(), 5);
    // The two ends differ: 0 is raised to channel 1, but 17 changes nothing and its text is not
    // corrected.
    Enter(*box, 3625, "0");
    EXPECT_EQ(instr.GetReceiveChannel(), 1);
    Enter(*box, 3625, "17"); // refused, and the typed text stays
    EXPECT_EQ(instr.GetReceiveChannel(), 1);
    EXPECT_EQ(Text(*box, 3625), "17");

    // A send channel the MIDI page set apart stays where it was.
    instr.SetSendChannel(9);
    Enter(*box, 3625, "7");
    EXPECT_EQ(instr.GetReceiveChannel(), 7);
    EXPECT_EQ(instr.GetSendChannel(), 9);
}

TEST_F(TToolWindowTest, AHeldArrowStepsEverySecondTickAndTheTimerShowsTheTempo)
{
    StopAudio();
    // The timer writes the tempo into the edit, so one tick is needed before the text can be read.
    box->OnTimer();
    EXPECT_EQ(Text(*box, 3622), "120.0");
    DButton& up = Button(*box, 3586);
    QTest::mousePress(&up, Qt::LeftButton);
    // Four ticks with the button held make two steps, from 120 to 122.
    for (int tick = 0; tick < 4; ++tick)
        box->OnTimer();
    QTest::mouseRelease(&up, Qt::LeftButton);
    EXPECT_EQ(Tempo(), 122.0f);
    box->OnTimer();
    EXPECT_EQ(Text(*box, 3622), "122.0");

    Enter(*box, 3622, "90");
    EXPECT_EQ(Tempo(), 90.0f);
    // Out-of-range tempos are not cut to the limit as voices are, and "9x" is refused as a whole
    // instead of being read as 9.
    Enter(*box, 3622, "501"); // out of range: ignored
    Enter(*box, 3622, "9x");
    EXPECT_EQ(Tempo(), 90.0f);

    // A voices arrow steps the shown instrument's voices the same way.
    QTest::mousePress(&Button(*box, 3601), Qt::LeftButton);
    // Of three ticks the first and the third make a step, so one voice becomes three.
    for (int tick = 0; tick < 3; ++tick)
        box->OnTimer();
    QTest::mouseRelease(&Button(*box, 3601), Qt::LeftButton);
    EXPECT_EQ(Instrument(Top()).GetVoices(), 3);
}

TEST_F(TToolWindowTest, MetersShowSilenceWhileAudioRunsAndNothingWhenStopped)
{
    // The meters are brought up to date by the timer, so a few ticks pass before they are read.
    for (int tick = 0; tick < 10; ++tick)
        box->OnTimer();
    for (int id : {3540, 3541, 3542, 3543})
        EXPECT_EQ(Frame(id), 1) << id;
    EXPECT_NE(dynamic_cast<QLabel&>(*Control(*box, 3500)).text(), QStringLiteral("Off"));

    // The menu command and the box's button work on one state: the button goes up and the item's
    // text turns to "Run" together.
    app->Frame().OnCommand(1200); // the menu's Stop Audio goes through the box
    EXPECT_TRUE(app->Ensemble().IsAudioStopped());
    EXPECT_FALSE(Button(*box, 3583).IsChecked());
    EXPECT_EQ(app->MenuItemText(1200).Std(), "Run &Audio\tNum 0");
    for (int tick = 0; tick < 10; ++tick)
        box->OnTimer();
    for (int id : {3540, 3541, 3542, 3543})
        EXPECT_EQ(Frame(id), 0) << id;
    EXPECT_EQ(dynamic_cast<QLabel&>(*Control(*box, 3500)).text(), QStringLiteral("Off"));
    Click(*box, 3583);
    EXPECT_FALSE(app->Ensemble().IsAudioStopped());
    EXPECT_EQ(app->MenuItemText(1200).Std(), "Stop &Audio\tNum 0");
}

TEST_F(TToolWindowTest, TheTransportButtonsStartAndStopTheSong)
{
    // With processing stopped, a click has changed the transport by the time the next line reads
    // it.
    StopAudio();
    IAudioPort& port = *app->Ensemble().GetAudioDriver();
    Click(*box, 3585);
    EXPECT_TRUE(port.Lists().IsTransportRunning());
    EXPECT_TRUE(Button(*box, 3585).IsChecked());
    Click(*box, 3584);
    EXPECT_FALSE(port.Lists().IsTransportRunning());
    // The first stop leaves both buttons up. Stop stays down only once the song has been rewound
    // as well.
    EXPECT_FALSE(Button(*box, 3585).IsChecked());
    EXPECT_FALSE(Button(*box, 3584).IsChecked());
    Click(*box, 3584); // a second stop rewinds
    EXPECT_TRUE(Button(*box, 3584).IsChecked());
}

TEST_F(TToolWindowTest, TheSnapshotListOffersTheStoredSnapshotsAndRecallsOne)
{
    TInstr& instr = Instrument(Top());
    QComboBox& snapshots = List(*box, 3742);
    EXPECT_FALSE(snapshots.isEnabled());
    EXPECT_EQ(snapshots.count(), 0);

    // Storing 7 last leaves it current, so the recall of slot 3 below is a real change. The list
    // counts from 1, which makes slot 3 "4 - Soft".
    instr.StoreSnapshot(3, MakeStr("Soft"));
    instr.StoreSnapshot(7, MakeStr("Bright"));
    // The snapshots were stored on the instrument directly, so the box has to be refreshed to list
    // them.
    box->UpdatePart(TCtrlBox::kPartAll);
    EXPECT_TRUE(snapshots.isEnabled());
    EXPECT_EQ(Entries(snapshots), (std::vector<std::string>{"4 - Soft", "8 - Bright"}));
    // The index is the position among the stored snapshots: entry 0 is slot 3.
    Choose(*box, 3742, 0);
    EXPECT_EQ(instr.GetCurrentSnapshot(), 3);
    box->UpdatePart(TCtrlBox::kPartAll);
    EXPECT_EQ(snapshots.currentIndex(), 0);

    for (int tick = 0; tick < 10; ++tick) // tempo, meters and load shown
        box->OnTimer();
    SaveScreenshot(box->Box()->grab().toImage(), "app-tool-box");
}

TEST_F(TToolWindowTest, TheRateListOffersTheSixEngineRatesAndSetsOne)
{
    TEnsemble& ens = app->Ensemble();
    QComboBox& rates = List(*box, 3740);
    ASSERT_EQ(rates.count(), 6);
    // The entries follow the order of kEngineRateFactors, so an index in the list is an index in
    // that table: 3 is the factor 1.5 and 4 is 2.0.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(rates.itemText(i).toStdString(), ens.SampleRateText(kEngineRateFactors[i]).Std());
    Choose(*box, 3740, 3);
    EXPECT_EQ(ens.RateFactor().Get(), 1.5f);
    EXPECT_EQ(app->IsMenuItemChecked(1163), 1);
    // The factor is now changed past the list. One that matches an entry moves the list, another
    // leaves it on the entry it showed last.
    ens.RateFactor().Set(1.25f, nullptr); // not one of the six: the list stays
    EXPECT_EQ(rates.currentIndex(), 3);
    ens.RateFactor().Set(2.0f, nullptr);
    EXPECT_EQ(rates.currentIndex(), 4);
}

TEST_F(TToolWindowTest, AtTheFirstStartTheBoxesLieBesideEachOtherInTheMainWindow)
{
    // The windows get their final places while events are handled, so this has to come before
    // anything is measured.
    QApplication::processEvents();
    const auto place = [](TToolWnd& window) {
        QWidget& bar = *window.Box();
        EXPECT_TRUE(bar.isVisible());
        EXPECT_FALSE(window.Box()->isFloating());
        // Positions are taken in screen coordinates, because the boxes and the main window are
        // compared with one another.
        return QRect(bar.mapToGlobal(QPoint(0, 0)), bar.size());
    };
    const QRect boxes[] = {place(*box), place(*app->GetRecorderBox()), place(*app->GetPlayerBox())};
    const QRect frame(app->Frame().mapToGlobal(QPoint(0, 0)), app->Frame().size());
    for (size_t a = 0; a < 3; ++a) {
        EXPECT_TRUE(frame.contains(boxes[a])) << a;
        // Starting at a + 1 compares each pair once and no box with itself.
        for (size_t b = a + 1; b < 3; ++b)
            EXPECT_FALSE(boxes[a].intersects(boxes[b])) << a << " and " << b;
    }
    EXPECT_TRUE(SaveScreenshot(app->Frame().grab().toImage(), "app-tool-boxes"));
}

TEST_F(TToolWindowTest, TheBoxesHideAndShowWithTheirItems)
{
    EXPECT_EQ(app->MenuItemText(1303).Std(), "Hide Toolbox");
    app->Frame().OnCommand(1303);
    EXPECT_FALSE(box->IsVisible());
    EXPECT_EQ(app->MenuItemText(1303).Std(), "Show Toolbox");
    app->Frame().OnCommand(1303);
    EXPECT_TRUE(box->IsVisible());

    TPlayerBox& player = *app->GetPlayerBox();
    // The player box can be hidden by a button of its own, and the menu item has to follow just as
    // if the command had been used.
    Click(player, 3615);
    EXPECT_FALSE(player.IsVisible());
    EXPECT_EQ(app->MenuItemText(1258).Std(), "Show Playerbox");
    app->Frame().OnCommand(1258);
    EXPECT_TRUE(player.IsVisible());

    // Hints follow their switch and the menu.
    const bool hints = box->AreHintsOn();
    app->Frame().OnCommand(1253);
    EXPECT_NE(box->AreHintsOn(), hints);
    EXPECT_EQ(Button(*box, 3608).IsChecked() != 0, box->AreHintsOn());
    EXPECT_EQ(HintsEnabled() != 0, box->AreHintsOn());
    EXPECT_EQ(app->MenuItemText(1253).Std(), box->AreHintsOn() ? "Hide &Hints\tCtrl+H" : "Show &Hints\tCtrl+H");
    // While hints are on the buttons say what they do, the structure button too.
    for (int turn = 0; turn < 2; ++turn) {
        const std::string tip = Button(*box, 3593).toolTip().toStdString();
        // A find from the end that may start no later than position 0 tests whether the tip begins
        // with the word.
        EXPECT_EQ(tip.rfind("Structure", 0) == 0, box->AreHintsOn()) << tip;
        EXPECT_EQ(Button(*box, 3583).toolTip().isEmpty(), !box->AreHintsOn());
        app->Frame().OnCommand(1253);
    }
}

// A WAV file of frames frames of silence at 44.1 kHz, 16 bits, mono.
void WriteWav(const std::filesystem::path& path, int frames)
{
    // WAV numbers are stored low byte first: 44100 is AC44 in hex and is written as 44 AC 00 00.
    const auto le16 = [](int v) { return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)}; };
    const auto le32 = [&](int v) { return le16(v & 0xFFFF) + le16((v >> 16) & 0xFFFF); };
    // In order: PCM, one channel, the sample rate, bytes per second (44100 times 2), bytes per
    // frame and bits per sample.
    const std::string fmt = le16(1) + le16(1) + le32(44100) + le32(88200) + le16(2) + le16(16);
    const std::string data(size_t(frames) * 2, '\0');
    const std::string chunks = "fmt " + le32(16) + fmt + "data" + le32(int(data.size())) + data;
    // The RIFF size counts the chunks and the four letters "WAVE", but not the eight bytes before
    // them. For 441 frames the data takes 882 bytes, the chunks 914, and the size written is 918.
    std::ofstream(path, std::ios::binary) << "RIFF" + le32(int(chunks.size()) + 4) + "WAVE" + chunks;
}

TEST_F(TToolWindowTest, ThePlayerTakesTheFirstDroppedSoundFileAndListsItsFolder)
{
    const std::filesystem::path sounds = folder / "sounds";
    std::filesystem::create_directories(sounds);
    // 66150 frames last 1.5 seconds, shown below as "00:01.5". The 441 frames of the other file
    // are a hundredth of a second and show as "00:00.0".
    WriteWav(sounds / "beat.wav", 44100 * 3 / 2);
    WriteWav(sounds / "pad.wav", 441);
    std::ofstream(sounds / "song.mid") << "MThd";
    TPlayerBox& player = *app->GetPlayerBox();
    EXPECT_EQ(Text(player, 3620), "00:00.0");
    EXPECT_TRUE(Edit(player, 3621).isReadOnly());

    // A file that is no sound file is ignored, so even its folder is not listed.
    player.OnDropFiles({{MakeStr((sounds / "song.mid").c_str())}, {}});
    EXPECT_EQ(List(player, 3740).count(), 0);

    // The first file is loaded and its folder fills the list. The song file lies there too but is
    // left out.
    player.OnDropFiles({{MakeStr((sounds / "beat.wav").c_str()), MakeStr((sounds / "pad.wav").c_str())}, {}});
    EXPECT_EQ(Entries(List(player, 3740)), (std::vector<std::string>{"beat.wav", "pad.wav"}));
    EXPECT_EQ(List(player, 3740).currentIndex(), 0);
    EXPECT_EQ(Text(player, 3621), "00:01.5");

    Choose(player, 3740, 1); // picking an entry loads that file
    EXPECT_EQ(Text(player, 3621), "00:00.0");
    EXPECT_EQ(app->PlayDeck().Command().name.Std(), "pad.wav");
    SaveScreenshot(player.Box()->grab().toImage(), "app-player-box");
}

TEST_F(TToolWindowTest, TheRecorderTakesADroppedAiffAndRenamesOnlyWhenTheNameIsLeft)
{
    TRecorderBox& recorder = *app->GetRecorderBox();
    EXPECT_EQ(Text(recorder, 3620), "untitled Audiofile.wav");
    EXPECT_TRUE(Edit(recorder, 3620).isReadOnly());
    EXPECT_TRUE(Button(recorder, 3583).isEnabled()); // the recorder settings installed at start-up

    // Neither dropped file exists on disk. The recorder goes by the path: a text file is ignored,
    // while an AIFF name sets both the file name and the folder to record to.
    recorder.OnDropFiles({{MakeStr((folder / "notes.txt").c_str())}, {}});
    EXPECT_EQ(app->RecordDeck().Command().name.Std(), "untitled Audiofile.wav");
    recorder.OnDropFiles({{MakeStr((folder / "take.aif").c_str())}, {}});
    EXPECT_EQ(app->RecordDeck().Command().name.Std(), "take.aif");
    EXPECT_EQ(app->RecordDeck().Command().folder.Std(), folder.string());
    EXPECT_EQ(Text(recorder, 3620), "take.aif");

    Edit(recorder, 3620).setText(QStringLiteral("second.aif"));
    // Changing the text asks for no new name yet; that happens when the command arrives.
    EXPECT_TRUE(app->RecordDeck().Command().newName.IsEmpty());
    recorder.Box()->ForwardCommand(3620);
    EXPECT_EQ(app->RecordDeck().Command().newName.Std(), "second.aif");
    SaveScreenshot(recorder.Box()->grab().toImage(), "app-recorder-box");
}

// Record only arms the recorder: while it waits for Pause, the box and the
// status line say so. Its lamp is lit from Record on, armed or recording.
TEST_F(TToolWindowTest, AnArmedRecorderSaysItWaitsForPauseAndItsLampStaysLitWhileItRecords)
{
    TRecorderBox& recorder = *app->GetRecorderBox();
    // The line and the lamp are read anew on each call, so the same lambdas serve before and after
    // a change.
    const auto line = [&] { return dynamic_cast<QLabel&>(*Control(recorder, 3623)).text().toStdString(); };
    const auto lamp = [&] { return dynamic_cast<QLabel&>(*Control(recorder, 3549)).pixmap().toImage(); };
    EXPECT_EQ(line(), "");
    // Taken before anything is switched on, as the picture to compare the unlit lamp with.
    const QImage dark = lamp();
    QImage lit;
    struct TState {
        const char* name;
        bool recordLamp, armed;
    };
    // The armed state has to come first, because it supplies the lit picture that the recording
    // state is compared with.
    for (const TState state : {TState{"armed", true, true}, TState{"recording", true, false}, TState{"stopped", false, false}}) {
        SCOPED_TRACE(state.name);
        recorder.ShowRecordLamp(state.recordLamp);
        recorder.ShowArmed(state.armed);
        EXPECT_EQ(line(), state.armed ? "Armed: hit Pause" : "");
        const bool saysArmed = app->StatusLine()->Text().Std().find("Recorder armed: press Pause to record") != std::string::npos;
        EXPECT_EQ(saysArmed, state.armed);
        if (state.armed) {
            lit = lamp();
            SaveScreenshot(recorder.Box()->grab().toImage(), "app-recorder-box-armed");
        }
        EXPECT_EQ(lamp(), state.recordLamp ? lit : dark);
    }
    // Without this a lamp that never changed would pass the comparisons above.
    EXPECT_NE(lit, dark);
}

// All three lasting texts at the narrowest the main window goes: each in a
// pane of its own inside the status line, none over another, each whole
// text at hand as its tool tip.
TEST_F(TToolWindowTest, TheStatusTextsStandApartAndInsideTheLineAtTheNarrowestWindow)
{
    TStatusLine& status = *app->StatusLine();
    status.ShowDriver(MakeStr("Playing on JACK"));
    status.ShowUndoOff(true);
    status.ShowRecorderArmed(true);
    // The width is taken after the three texts are set, so that they count towards the smallest
    // size. Pump then lets the layout settle before the labels are measured.
    app->Frame().resize(app->Frame().minimumSizeHint().width(), 500);
    Pump();
    QStatusBar& bar = *app->Frame().statusBar();
    std::vector<QLabel*> shown;
    for (QLabel* label : bar.findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty())
            shown.push_back(label);
    ASSERT_EQ(shown.size(), 3u);
    for (QLabel* label : shown) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_TRUE(bar.rect().contains(label->geometry())) << "cut at the line's edge";
        EXPECT_NE(label->frameShape(), QFrame::NoFrame) << "runs into its neighbour";
        EXPECT_EQ(label->toolTip(), label->text());
        // A label overlaps itself, so it is left out of its own comparison.
        for (QLabel* other : shown)
            EXPECT_TRUE(other == label || !other->geometry().intersects(label->geometry()));
    }
    SaveScreenshot(bar.grab().toImage(), "app-status-line-narrowest");
}

} // namespace
} // namespace qv::test
