// The sampler CD import dialog on a disc built in memory: browsing it,
// converting a program, a volume and the whole disc into map files, loading
// a program into the sample module that opened the dialog, and refusing a
// damaged disc with a message and no files.
// Before Qt, whose keyword macros clash with its names.
#include "sound/akaidevice.h"

#include "appfixture.h"
#include "base/errorbox.h"
#include "base/scripteddialogs.h"
#include "frame/dialog.h"
#include "frame/screenshot.h"
#include "pages/scripteddialogs.h"
#include "model/catalogue/catalogue.h"
#include "panel/audiofilecommands.h"
#include "sound/akaiimage.h"
#include "sound/akaiimport.h"
#include "sound/audiofilemap.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>

#include <gmock/gmock.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

namespace qv::test {
namespace {

// The ids by which InDialog finds the dialog's widgets: push buttons in this line, the name field
// and the lists in the next.
constexpr int kReloadCd = 3580, kOpenImage = 3585, kCdToMap = 3581, kProgramToMap = 3583, kLoadProgram = 3584, kVolumeToMap = 3587;
constexpr int kCdName = 3625, kPartitions = 3780, kVolumes = 3781, kPrograms = 3782, kSamples = 3783, kDrives = 3784;

// A progress display; the maker keeps the captions shown.
class TSeenProgress : public TBase, public IProgress {
public:
    // The display ignores its calls, since the tests look only at the captions with which displays
    // are requested.
    void SetPos(int) override {}
    void SetText(TStr) override {}
    void Step() override {}
};

// Returns the texts from top to bottom, so an index into the result is also the row in the list.
// Several tests search for a name here and use its offset as the row.
std::vector<std::string> Items(QDialog& dialog, int id)
{
    auto& list = InDialog<QListWidget>(dialog, id);
    std::vector<std::string> items;
    for (int i = 0; i < list.count(); ++i)
        items.push_back(list.item(i)->text().toStdString());
    return items;
}

// Gives -1 when the list has no current row.
int Row(QDialog& dialog, int id) { return InDialog<QListWidget>(dialog, id).currentRow(); }
// Setting the row from code emits the list's change signal just as a user's choice does, so the
// dependent lists are refilled before this returns. Picking the row that is already current emits
// nothing.
void Pick(QDialog& dialog, int id, int row) { InDialog<QListWidget>(dialog, id).setCurrentRow(row); }
// The button's handlers run inside click(), so a test can check their results on the next line. A
// disabled button ignores the click.
void Click(QDialog& dialog, int id) { InDialog<QPushButton>(dialog, id).click(); }

class AkaiImportTest : public TAppTest {
protected:
    // Gives each test an empty import folder, a readable disc in memory and a fresh sampler.
    // Messages are cleared last, so that the counts in the tests start after the set-up.
    AkaiImportTest()
    {
        akaiFolder = folder / "akai";
        std::filesystem::create_directories(akaiFolder);
        RegistryWriteStr(MakeStr("AkaiPath"), MakeStr(akaiFolder.c_str()));
        UseDisc(StandardAkaiDisc().bytes);
        // Captures this, so the maker must not outlive the fixture; the destructor takes it out.
        SetProgressMaker([this](const TStr& caption, const TStr&, int, int) -> IProgress* {
            progress.push_back(caption.Std());
            return NewObject<TSeenProgress>();
        });
        SetAkaiConsole(&console);
        sampler = Top().InsertModule(types::kSampler, 1, false);
        messages.shown.clear();
    }
    // Undoes the global hooks while the members they refer to still exist: the progress maker
    // writes to progress, and the console pointer leads to a member stream. Members are destroyed
    // only after this body has run.
    ~AkaiImportTest() override
    {
        SetProgressMaker(nullptr);
        SetAkaiDrivesMaker(nullptr);
        SetAkaiConsole(nullptr);
    }

    // The bytes and the failing sector numbers are copied into the maker, so every call of it
    // builds new drives with the same content, whatever the test does with its own copy. A test
    // may call this again to change the disc.
    void UseDisc(std::vector<uint8_t> disc, std::set<uint32_t> failing = {})
    {
        SetAkaiDrivesMaker([disc, failing] { return std::make_unique<TMemoryDrives>(std::vector<std::vector<uint8_t>>{disc}, failing); });
    }
    // Opens the dialog through the sampler's "AKAI Import" menu item.
    void Import(std::function<void(QDialog&)> steps)
    {
        // The steps must be in place before the command runs, because the dialog is handled inside
        // the second DoAudioFileCommand call.
        modal.run = std::move(steps);
        TAudioFileCommand command;
        ASSERT_TRUE(ContextMenuAudioCommand(4200, command));
        int enabled = 0;
        // With 1 the command only reports whether it is enabled; the call with 0 below carries it
        // out. A failed assertion here leaves this helper and the steps do not run, but the
        // calling test goes on.
        DoAudioFileCommand(sampler, command, 1, enabled);
        ASSERT_EQ(enabled, 1);
        int ignored = 0;
        DoAudioFileCommand(sampler, command, 0, ignored);
    }
    bool Written(const std::filesystem::path& path) const { return std::filesystem::exists(path); }
    int FilesIn(const std::filesystem::path& path) const
    {
        // Counts entries at every depth, folders included; the empty braces stand for the end
        // iterator.
        return int(std::distance(std::filesystem::recursive_directory_iterator(path), {}));
    }

    std::filesystem::path akaiFolder;
    std::vector<std::string> progress;
    std::ostringstream console;
    // Holds the steps that Import hands over for the next dialog.
    TScriptedDialogs modal;
    // Its answers are the paths that file and folder dialogs return, set by a test before the
    // click that opens one.
    qv::TScriptedFileDialogs files;
    TSModul* sampler = nullptr;
};

TEST_F(AkaiImportTest, ADiscIsBrowsedAndItsProgramLoadsIntoTheSamplerAndTheSelectionOutlivesTheDialog)
{
    Import([&](QDialog& d) {
        EXPECT_EQ(d.windowTitle().toStdString(), "AKAI Import");
        EXPECT_TRUE(Items(d, kDrives).empty() && Items(d, kPartitions).empty() && Items(d, kVolumes).empty());
        EXPECT_EQ(Shown(d, kCdName).toStdString(), "AkaiCD");

        // The lists are filled from the top down: the drive's first partition, that partition's
        // first volume, then the volume's programs and samples.
        Click(d, kReloadCd);
        EXPECT_EQ(Items(d, kDrives), std::vector<std::string>{"1"});
        EXPECT_EQ(Items(d, kPartitions), (std::vector<std::string>{"A", "B"}));
        EXPECT_EQ(Items(d, kVolumes), (std::vector<std::string>{"TEST VOLUME", "EMPTY"}));
        EXPECT_EQ(Items(d, kPrograms), std::vector<std::string>{"PIANO"});
        EXPECT_EQ(Items(d, kSamples), (std::vector<std::string>{"PIANO C3", "STRINGS C3-L", "STRINGS C3-R"}));
        EXPECT_EQ(Row(d, kPartitions), 0);
        EXPECT_EQ(Row(d, kPrograms), 0);
        // Moves off the first row, so that the second opening can tell a remembered selection from
        // a default one.
        Pick(d, kSamples, 2);
        EXPECT_TRUE(SaveScreenshot(d.grab().toImage(), "app-akai-import"));

        Click(d, kLoadProgram);
    });
    EXPECT_TRUE(messages.shown.empty()) << messages.Texts().front();
    EXPECT_TRUE(Written(akaiFolder / "PIANO.map"));
    ASSERT_NE(sampler->GetSampleMap(), nullptr);
    // The disc lists three samples, but the -L and -R ones make up a single entry.
    EXPECT_EQ(sampler->GetSampleMap()->GetEntryCount(), 2) << "the mono zone and the stereo pair";
    // Only these two captions are required; others may be shown as well.
    EXPECT_THAT(progress, ::testing::IsSupersetOf({"Refreshing...", "Convert AKAI Program to Map PIANO"}));

    Import([&](QDialog& d) {
        EXPECT_EQ(Items(d, kPartitions), (std::vector<std::string>{"A", "B"})) << "the disc is kept, not read again";
        EXPECT_EQ(Row(d, kSamples), 2);
        // Partition B has a volume without programs, so the lists below must be emptied and not
        // keep the rows of A.
        Pick(d, kPartitions, 1);
        EXPECT_EQ(Items(d, kVolumes), std::vector<std::string>{"SECOND"});
        EXPECT_TRUE(Items(d, kPrograms).empty());
        Pick(d, kPartitions, 0);
        EXPECT_EQ(Row(d, kVolumes), 0) << "a new partition starts at its first volume";
        EXPECT_EQ(Row(d, kSamples), 0);
        // Leaves the volume and comes back, which refills the program list. The conversion below
        // then needs PIANO to be current again without a Pick.
        Pick(d, kVolumes, 1);
        Pick(d, kVolumes, 0);
        Click(d, kProgramToMap);
    });
    EXPECT_TRUE(messages.shown.empty()) << messages.Texts().front();
    // The load in the first dialog has already written these files. Converting the same program
    // again must reuse their names, or the count would rise above 4.
    EXPECT_EQ(FilesIn(akaiFolder), 4) << "the map, its source record and its two sounds, none written twice";
}

TEST_F(AkaiImportTest, TheWholeDiscGoesIntoOneFolderPerPartitionAndAVolumeIntoTheImportFolder)
{
    const std::filesystem::path target = folder / "cds";
    std::filesystem::create_directories(target);
    // Answers are used in order: the first click on the whole-disc button gets Cancel, the second
    // gets Ok.
    messages.answers = {TButton::Cancel, TButton::Ok};
    // One folder is enough, because the cancelled attempt leaves it for the second click.
    files.answers = {target.string()};
    Import([&](QDialog& d) {
        Click(d, kReloadCd);
        Click(d, kCdToMap); // cancelled at the question
        // The typed name becomes the front part of the folder names: Strings gives "Strings PartA"
        // and "Strings PartB".
        TypeInto(d, kCdName, "Strings");
        Click(d, kCdToMap);
        // Needs no folder answer: a volume goes to the import folder from the settings, not to the
        // target chosen for the whole disc.
        Click(d, kVolumeToMap);
    });
    // Both messages are the question before the whole-disc conversion, so the volume was converted
    // without a message.
    ASSERT_EQ(messages.shown.size(), 2u) << messages.Texts().back();
    EXPECT_EQ(messages.Texts()[0].rfind("Converting the whole AKAI CD", 0), 0u);
    EXPECT_NE(messages.Texts()[0].find("in a separate sub-folder"), std::string::npos) << messages.Texts()[0];
    EXPECT_TRUE(Written(target / "Strings PartA" / "PIANO.map"));
    EXPECT_TRUE(Written(target / "Strings PartB")) << "made although its volume holds no program";
    EXPECT_TRUE(Written(akaiFolder / "PIANO.map"));
    // The left and right samples are joined into one sound file whose name drops the -L and -R
    // endings.
    EXPECT_TRUE(Written(akaiFolder / "STRINGS C3.wav")) << "written again beside this map too";
    EXPECT_THAT(progress, ::testing::IsSupersetOf({"Convert whole AKAI CD to Quorvel Map-Files",
                                                   "Convert Volume \"TEST VOLUME\" to Quorvel Map-Files"}));
}

TEST_F(AkaiImportTest, ADamagedDiscIsRefusedWithAMessageAndNothingIsWritten)
{
    TAkaiImage notADisc = StandardAkaiDisc();
    for (size_t i = 8; i < 24; ++i)
        notADisc.bytes[i] ^= 0xff; // the signature
    UseDisc(notADisc.bytes);
    Import([&](QDialog& d) {
        Click(d, kReloadCd);
        EXPECT_TRUE(Items(d, kPartitions).empty());
        // Nothing is listed at this point, so these two clicks must do nothing. The single message
        // expected below would otherwise be followed by more.
        Click(d, kLoadProgram);
        Click(d, kVolumeToMap);
    });
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Cannot access Akai-CD!"});
    EXPECT_EQ(messages.shown[0].kind, kBoxError);

    // The second half uses a disc that opens normally but fails while converting. The earlier
    // message has to go first, or it would count here too.
    messages.shown.clear();
    // Block 4 starts at sector 4 * 4 = 16, and that one sector is enough to make the program
    // unreadable while the lists still fill.
    UseDisc(StandardAkaiDisc().bytes, {4 * 4}); // the program's block (4 sectors each) cannot be read
    messages.answers.assign(8, TButton::Cancel); // to every "Try again?"
    Import([&](QDialog& d) {
        Click(d, kReloadCd);
        Click(d, kLoadProgram);
    });
    ASSERT_FALSE(messages.shown.empty());
    // Looks at the last message because the retry questions come before it.
    EXPECT_EQ(messages.Texts().back(),
              "An error occurred during akai conversion to map!\nThe program could not be read from the disc.");
    EXPECT_EQ(messages.shown.back().kind, kBoxError);
    // Covers both halves: neither the refused disc nor the failed conversion may leave a file, not
    // even an unfinished map.
    EXPECT_EQ(FilesIn(akaiFolder), 0);
    // The failed load must leave the sampler's map as empty as it was.
    EXPECT_EQ(sampler->GetSampleMap()->GetEntryCount(), 0);
}

// Entries that cannot be read have rows that say so: a row chosen below one
// converts the entry it names, a disc whose first volume cannot be read opens
// at the one that can, and a volume's conversion names the program it left
// out.
TEST_F(AkaiImportTest, EntriesThatCannotBeReadAreListedAsSuchAndShiftNoChoice)
{
    // The numbers given to the calls below are blocks: the volumes' directories lie in 3 and 10,
    // the files in 11 to 14. The failing sectors are computed from blocks 3 and 11, so each
    // failure hits exactly one entry.
    TAkaiImage disc(32);
    disc.SetPartitions({32});
    disc.AddVolume(0, "BAD VOLUME", 3);
    disc.AddVolume(0, "GOOD VOLUME", 10);
    // The three programs share this key group, and its sample is put on the disc as well, so only
    // the unreadable block keeps FAR PROG from converting.
    const std::vector<TAkaiKeyGroupSpec> piano = {{0, 127, 0, 0, {{"PIANO C3"}}}};
    disc.AddFile(10, 0, "FAR PROG", 'p', AkaiProgramFile("FAR PROG", piano), 11);
    disc.AddFile(10, 0, "PROG A", 'p', AkaiProgramFile("PROG A", piano), 12);
    disc.AddFile(10, 0, "PROG B", 'p', AkaiProgramFile("PROG B", piano), 13);
    disc.AddFile(10, 0, "PIANO C3", 's' | 0x80, AkaiSampleFile(PianoSample()), 14);
    // The first volume's directory and the first program's file cannot be read.
    UseDisc(disc.bytes, {3 * kAkaiSectorsPerBlock, 11 * kAkaiSectorsPerBlock});
    messages.answers.assign(16, TButton::Cancel); // to every "Try again?"
    // Lists the maps alone, since a conversion also writes sounds beside them. Sorting is needed
    // because a directory is iterated in no fixed order.
    const auto maps = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(akaiFolder))
            if (entry.path().extension() == ".map")
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    Import([&](QDialog& d) {
        Click(d, kReloadCd);
        EXPECT_EQ(Items(d, kVolumes), (std::vector<std::string>{"#1 could not be read", "GOOD VOLUME"}));
        // The first row is only a placeholder, so the dialog starts at the first volume it could
        // read.
        EXPECT_EQ(Row(d, kVolumes), 1);
        EXPECT_EQ(Items(d, kPrograms), (std::vector<std::string>{"#1 could not be read", "PROG A", "PROG B"}));
        // Row 2 counts the placeholder. If the dialog counted only readable programs, PROG A would
        // be 0 and PROG B 1, and this row would name nothing.
        Pick(d, kPrograms, 2);
        Click(d, kProgramToMap);
        EXPECT_EQ(maps(), std::vector<std::string>{"PROG B.map"});
        // Under the same wrong count, row 1 would convert PROG B again and PROG A.map would be
        // absent.
        Pick(d, kPrograms, 1);
        Click(d, kProgramToMap);
        EXPECT_EQ(maps(), (std::vector<std::string>{"PROG A.map", "PROG B.map"}));
        // Empties the folder so that the maps found next can come only from the volume conversion.
        // It is made again at once because a missing import folder would bring up a question.
        std::filesystem::remove_all(akaiFolder);
        std::filesystem::create_directories(akaiFolder);
        messages.shown.clear();
        Click(d, kVolumeToMap);
        EXPECT_EQ(maps(), (std::vector<std::string>{"PROG A.map", "PROG B.map"}));
    });
    ASSERT_FALSE(messages.shown.empty());
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the text and leaves the reason after "program 1: " open.
    EXPECT_EQ(messages.Texts().back().rfind("The conversion of volume \"GOOD VOLUME\" is partial: these parts could not "
                                            "be read from the disc and were left out:\nprogram 1: ",
                                            0),
              0u)
        << messages.Texts().back();
    // A partly converted volume must be reported as partial, never with the message for a failed
    // conversion.
    for (const std::string& text : messages.Texts())
        EXPECT_EQ(text.find("akai conversion"), std::string::npos) << text;
}

// A disc cut short: the program loads with what could be read, and one
// message names the key group left out and why.
TEST_F(AkaiImportTest, AProgramConvertedInPartNamesWhatItLeftOut)
{
    std::vector<uint8_t> cut = StandardAkaiDisc().bytes;
    // Keeps blocks 0 to 5, which include the program itself, so the disc opens and the conversion
    // starts.
    cut.resize(6 * kAkaiBlockBytes); // the strings' samples lie beyond
    UseDisc(cut);
    Import([&](QDialog& d) {
        Click(d, kReloadCd);
        Click(d, kLoadProgram);
    });
    // Loading the map adds no second message to the one about the missing part.
    ASSERT_EQ(messages.shown.size(), 1u);
    const std::string text = messages.Texts()[0];
    // The number in "key group 2" counts from 1 and names the stereo strings, the second of the
    // program's two zones.
    EXPECT_EQ(text.rfind("The map " + (akaiFolder / "PIANO.map").string() + " is partial: these parts could not be "
                         "read from the disc and were left out:\nkey group 2: ", 0),
              0u)
        << text;
    EXPECT_THAT(text, ::testing::HasSubstr("key group 2: its sample STRINGS C3-L could not be read from the disc"));
    // The whole disc gives 2 entries; only the mono piano zone is left here.
    EXPECT_EQ(sampler->GetSampleMap()->GetEntryCount(), 1);
}

// Opened with no disc read yet, the dialog shows the disc images of the
// import folder at once.
TEST_F(AkaiImportTest, TheDialogOpensOnTheImagesOfTheImportFolder)
{
    const std::vector<uint8_t> disc = StandardAkaiDisc().bytes;
    // The stream is a temporary, so the file is complete and closed at the end of this statement,
    // before the dialog looks for it.
    std::ofstream(akaiFolder / "SAMPLER.ISO", std::ios::binary)
        .write(reinterpret_cast<const char*>(disc.data()), std::streamsize(disc.size()));
    // Removes the fixture's disc in memory, so the dialog uses its normal drives, among them the
    // image files.
    SetAkaiDrivesMaker(nullptr);
    Import([&](QDialog& d) {
        const std::vector<std::string> drives = Items(d, kDrives);
        const auto image = std::find(drives.begin(), drives.end(), "SAMPLER.ISO");
        ASSERT_NE(image, drives.end());
        // The row is looked up by name, since drives of the machine may stand before the image. No
        // reload was clicked, so the selection comes from opening the dialog.
        EXPECT_EQ(Row(d, kDrives), int(image - drives.begin()));
        EXPECT_EQ(Items(d, kVolumes), (std::vector<std::string>{"TEST VOLUME", "EMPTY"}));
        EXPECT_EQ(Items(d, kPrograms), std::vector<std::string>{"PIANO"});
    });
    EXPECT_TRUE(messages.shown.empty()) << messages.Texts().front();
}

// Each opening lists the images the folder holds then: one added while the
// dialog was closed is there, and the disc browsed before stays selected.
TEST_F(AkaiImportTest, AnImageAddedToTheFolderIsListedWhenTheDialogOpensAgain)
{
    const std::vector<uint8_t> disc = StandardAkaiDisc().bytes;
    const auto write = [&](const std::string& leaf) {
        std::ofstream(akaiFolder / leaf, std::ios::binary)
            .write(reinterpret_cast<const char*>(disc.data()), std::streamsize(disc.size()));
    };
    write("SAMPLER.ISO");
    SetAkaiDrivesMaker(nullptr);
    // This first opening makes SAMPLER.ISO the browsed disc, which the second one has to find
    // again.
    Import([&](QDialog& d) { EXPECT_THAT(Items(d, kDrives), ::testing::Contains("SAMPLER.ISO")); });
    write("ADDED.ISO");
    Import([&](QDialog& d) {
        const std::vector<std::string> drives = Items(d, kDrives);
        EXPECT_THAT(drives, ::testing::Contains("ADDED.ISO"));
        const auto browsed = std::find(drives.begin(), drives.end(), "SAMPLER.ISO");
        ASSERT_NE(browsed, drives.end());
        // The added image can shift the rows, so the selection must follow the disc's name and not
        // its old row number.
        EXPECT_EQ(Row(d, kDrives), int(browsed - drives.begin()));
        EXPECT_EQ(Items(d, kPrograms), std::vector<std::string>{"PIANO"});
    });
    EXPECT_TRUE(messages.shown.empty()) << messages.Texts().front();
}

TEST_F(AkaiImportTest, DiscImagesOfTheImportFolderAndPickedElsewhereAreDrives)
{
    const auto write = [](const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    // Has the size and content of a good disc except for the signature, so it is listed as a drive
    // but refused when opened.
    TAkaiImage blank = StandardAkaiDisc();
    for (size_t i = 8; i < 24; ++i)
        blank.bytes[i] ^= 0xff; // the signature
    write(akaiFolder / "SAMPLER.ISO", StandardAkaiDisc().bytes);
    // A file of another kind in the same folder, to show that the list takes only disc images.
    write(akaiFolder / "notes.txt", {1, 2, 3});
    const std::filesystem::path elsewhere = folder / "elsewhere" / "blank.img";
    write(elsewhere, blank.bytes);
    // The drives of this machine: SCSI ones where there are any, and the images.
    SetAkaiDrivesMaker(nullptr);
    files.answers = {elsewhere.string()};
    Import([&](QDialog& d) {
        Click(d, kReloadCd);
        const std::vector<std::string> drives = Items(d, kDrives);
        const auto image = std::find(drives.begin(), drives.end(), "SAMPLER.ISO");
        ASSERT_NE(image, drives.end());
        EXPECT_EQ(std::count(drives.begin(), drives.end(), "notes.txt"), 0);
        // Chooses the image explicitly, since the reload may have selected a drive of the machine.
        Pick(d, kDrives, int(image - drives.begin()));
        EXPECT_EQ(Items(d, kVolumes), (std::vector<std::string>{"TEST VOLUME", "EMPTY"}));
        Click(d, kLoadProgram);
        // Checked while the dialog is still open, so that the one message expected at the end must
        // come from the picked image.
        EXPECT_TRUE(messages.shown.empty()) << messages.Texts().front();

        Click(d, kOpenImage);
        EXPECT_EQ(Items(d, kDrives).front(), "blank.img") << "a picked image is the first drive";
        // The lists of the disc browsed before must be gone once the new drive is refused.
        EXPECT_TRUE(Items(d, kPartitions).empty());
    });
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Cannot access Akai-CD!"}) << "the picked image holds no sampler disc";
    // The entries loaded from the good image stay although a bad one was opened afterwards.
    EXPECT_EQ(sampler->GetSampleMap()->GetEntryCount(), 2);
}

// A program of an image picked anywhere converts into the import folder the
// settings name, whatever folder a file dialog was in last, and without a
// setting into the program's own import folder. A conversion that cannot
// write says why.
TEST_F(AkaiImportTest, AProgramOfAPickedImageConvertsIntoTheImportFolder)
{
    const std::filesystem::path image = folder / "elsewhere" / "disc.img";
    std::filesystem::create_directories(image.parent_path());
    const std::vector<uint8_t> disc = StandardAkaiDisc().bytes;
    std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(disc.data()), std::streamsize(disc.size()));
    SetAkaiDrivesMaker(nullptr);
    // Where the dialog that adds sounds was left.
    AudioFolder()->SetFolder(MakeStr((folder / "elsewhere").c_str()));
    // Sets the file answer anew at each use, so the helper can be called repeatedly with a
    // different button.
    const auto openImageAnd = [&](int button) {
        files.answers = {image.string()};
        Import([&](QDialog& d) {
            Click(d, kOpenImage);
            EXPECT_EQ(Items(d, kPrograms), std::vector<std::string>{"PIANO"});
            Click(d, button);
        });
    };

    openImageAnd(kLoadProgram);
    EXPECT_TRUE(messages.shown.empty()) << messages.Texts().front();
    EXPECT_TRUE(Written(akaiFolder / "PIANO.map"));
    EXPECT_TRUE(Written(akaiFolder / "PIANO C3.wav"));
    EXPECT_EQ(sampler->GetSampleMap()->GetEntryCount(), 2);
    // Counts what lies beside the image. A second entry would mean that the conversion had
    // followed the image's folder or the one set for sounds.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(image.parent_path()), {}), 1) << "the image alone";

    // From here on no import folder is set, so the conversion has to fall back on the default
    // path.
    RegistryDelete(MakeStr("AkaiPath"));
    const std::filesystem::path standard = DefaultAkaiFolderPath().Std();
    openImageAnd(kProgramToMap);
    EXPECT_TRUE(messages.shown.empty()) << messages.Texts().front();
    EXPECT_TRUE(Written(standard / "PIANO.map"));
    EXPECT_TRUE(Written(standard / "PIANO C3.wav"));

    // Puts a plain file where the default folder was. The path then exists but cannot be used as a
    // folder, which makes the conversion fail.
    std::filesystem::remove_all(standard);
    std::ofstream(standard) << "not a folder";
    files.answers = {image.string()};
    Import([&](QDialog& d) {
        Click(d, kOpenImage);
        Click(d, kProgramToMap);
    });
    ASSERT_FALSE(messages.shown.empty());
    EXPECT_EQ(messages.Texts().back(), "An error occurred during akai conversion to map!\nThe folder for imported files, " +
                                           standard.string() +
                                           ", is missing or is no folder. Choose one under Preferences > Directories > "
                                           "Imported Files (AKAI).");
}

TEST_F(AkaiImportTest, AMissingImportFolderIsChosenAndKept)
{
    const std::filesystem::path chosen = folder / "chosen";
    std::filesystem::create_directories(chosen);
    // Replaces the fixture's setting by a folder that was never made, which brings up the question
    // on conversion.
    RegistryWriteStr(MakeStr("AkaiPath"), MakeStr((folder / "gone").c_str()));
    // Yes leads on to the folder dialog, which then returns the chosen path.
    messages.answers = {TButton::Yes};
    files.answers = {chosen.string()};
    Import([&](QDialog& d) {
        Click(d, kReloadCd);
        Click(d, kProgramToMap);
    });
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.Texts()[0].find((folder / "gone").string()), std::string::npos);
    // The text also has to name the folder used if none is chosen.
    EXPECT_NE(messages.Texts()[0].find("otherwise " + DefaultAkaiFolderPath().Std() + " will be used"), std::string::npos)
        << messages.Texts()[0];
    EXPECT_EQ(files.folderTitles, std::vector<std::string>{"Please select destination folder ..."});
    // The choice is written back to the setting, so a later import would find it without asking.
    EXPECT_EQ(RegistryReadStr(MakeStr("AkaiPath"), TStr()).Std(), chosen.string());
    EXPECT_TRUE(Written(chosen / "PIANO.map"));
}

} // namespace
} // namespace qv::test
