/*
 * Runs the import of programs from a sampler disc: it browses drive, partition, volume, program
 * and sample, and converts a program, a volume or the whole disc into map files. The browsing
 * state is mSelection, taken from the ensemble by the constructor and written back by
 * StoreSelection; the volume, program and sample lists also correct it, moving a choice that
 * cannot be read to one that can. OpenDrive replaces the device, and the conversions start only
 * while a disc is open. They can pause the audio, show progress, catch conversion errors and then
 * report what was left out or kept.
 */
#include "sound/akaiimport.h"

#include "base/errorbox.h"
#include "base/filename.h"
#include "base/message.h"
#include "base/settings.h"
#include "model/ensemble/audioport.h"
#include "model/ensemble/ensemble.h"
#include "model/modules/smodul.h"
#include "sound/akaibank.h"
#include "sound/akaidevice.h"
#include "sound/akaiprogram.h"
#include "sound/discimage.h"
#include "sound/samplefilter.h"
#include "sound/sectorsource.h"

#include <algorithm>
#include <filesystem>
#include <utility>

namespace qv {

namespace {

constexpr int kCannotAccessCd = 20185;
constexpr int kConversionFailed = 20186;
constexpr int kAkaiFolderMissing = 20187;
constexpr int kWholeCdConfirm = 20188;
constexpr int kChooseFolder = 20169;
constexpr int kLetters = 26;

// When set, OpenDrive takes its drives from here instead of from the import folder and
// gPickedImage, and OpenFolderImages does nothing.
TAkaiDrivesMaker gDrivesMaker;
// The image the user picked last in this run, offered as the first drive.
std::string gPickedImage;

// A progress dialog closed with the object.
class TProgressBox {
public:
    explicit TProgressBox(const char* caption) : mDisplay(NewProgress(MakeStr(caption), TStr(), 0, 100)) {}
    void SetPos(int position)
    {
        if (mDisplay)
            mDisplay->SetPos(position);
    }

private:
    EPtr<IProgress> mDisplay;
};

bool FolderExists(const TStr& folder)
{
    EPtr<IFileName> name(NewFileName());
    if (!name)
        return false;
    name->SetFolder(folder);
    return name->FolderExists() != 0;
}

TStr AkaiFolderPath() { return AkaiFolder()->GetFolder(); }

// Why conversions into the import folder cannot start; empty when they can.
TStr ImportFolderProblem()
{
    // The overload with an error code reports a path that cannot be examined as no directory
    // instead of throwing, so that case ends in the message below too.
    std::error_code error;
    if (std::filesystem::is_directory(AkaiFolderPath().Std(), error))
        return TStr();
    TMessage text(MakeStr("The folder for imported files, $1, is missing or is no folder. Choose one under "
                          "Preferences > Directories > Imported Files (AKAI)."));
    text.SetArg(1, AkaiFolderPath());
    return text.Text();
}

// "An error occurred during akai conversion to map!" with the reason below it.
void ShowConversionFailure(const TStr& reason)
{
    TMessage message(TStr(kConversionFailed) + MakeStr("\n$1"));
    message.SetArg(1, reason);
    ShowMessage(message, kBoxError);
}

// Names what conversions left out, in one message; nothing when whole.
void ShowLeftOut(const TStr& what, const std::vector<TStr>& parts)
{
    constexpr size_t kShownParts = 20;
    if (parts.empty())
        return;
    std::string text = what.Std() + " is partial: these parts could not be read from the disc and were left out:";
    for (size_t i = 0; i < parts.size() && i < kShownParts; ++i)
        text += "\n" + parts[i].Std();
    if (parts.size() > kShownParts)
        text += "\n... and " + std::to_string(parts.size() - kShownParts) + " more";
    ShowMessage(TMessage(MakeStr(text.c_str())), kBoxOk);
}

// Names the maps a conversion kept beside its own, changed since their
// conversion or without a record (TAkaiProgram::PassedOver), in one message;
// nothing when there are none.
void ShowPassedOver(const std::vector<TStr>& kept)
{
    if (kept.empty())
        return;
    std::string text = "These map files were changed since their conversion, or no record tells which disc program "
                       "they hold, so they were kept as they were and the conversion wrote beside them:";
    for (const TStr& line : kept)
        text += "\n" + line.Std();
    ShowMessage(TMessage(MakeStr(text.c_str())), kBoxOk);
}

template <typename Item> TAkaiList Labels(int count, Item&& label)
{
    TAkaiList labels;
    for (int i = 0; i < count; ++i)
        labels.push_back({label(i), i});
    return labels;
}

// Moves a choice of an entry that cannot be read to the first one that can:
// true when it moved.
bool ChooseListed(const TAkaiList& rows, int& chosen)
{
    const auto readable = [&](const TAkaiListed& row) { return row.readable; };
    // The choice is compared with the rows' positions, not with their place in the list. When no
    // row is readable it stays as it was, and the result is false.
    const bool listed =
        std::any_of(rows.begin(), rows.end(), [&](const TAkaiListed& row) { return readable(row) && row.position == chosen; });
    const auto first = std::find_if(rows.begin(), rows.end(), readable);
    if (listed || first == rows.end())
        return false;
    chosen = first->position;
    return true;
}

} // namespace

TAkaiDrivesMaker SetAkaiDrivesMaker(TAkaiDrivesMaker maker) { return std::exchange(gDrivesMaker, std::move(maker)); }

TStr AkaiPartitionLabel(int index)
{
    std::string label;
    // Index 0 is A, 25 is Z, 26 is AA and 62 is BK (62 / 26 = 2, 62 % 26 = 10).
    if (index >= kLetters)
        label += char('A' + index / kLetters - 1);
    label += char('A' + index % kLetters);
    return MakeStr(label.c_str());
}

void CheckAkaiFolder()
{
    const TStr setting = MakeStr("AkaiPath");
    const TStr fallback = DefaultAkaiFolderPath();
    const TStr folder = RegistryReadStr(setting, fallback);
    // Set even when the folder turns out to be missing, since AskFolder below is passed
    // AkaiFolder().
    AkaiFolder()->SetFolder(folder);
    if (FolderExists(folder))
        return;
    TMessage question{TStr(kAkaiFolderMissing)};
    question.SetArg(1, folder);
    question.SetArg(2, fallback);
    EPtr<IFileName> chosen(NewFileName());
    if (chosen && ShowMessage(question, kBoxYesNo) == kAnswerYes &&
        chosen->AskFolder(TStr(kChooseFolder), AkaiFolder(), 0)) {
        RegistryWriteStr(setting, chosen->GetFolder());
        AkaiFolder()->SetFolder(chosen->GetFolder());
    } else {
        // The fallback is used without being written to the setting, so a later call reads the
        // same folder and asks again while it is missing.
        AkaiFolder()->SetFolder(fallback);
    }
}

// Pauses the ensemble's audio for the conversion, whichever way it ends,
// giving its time to the disc. Behind a block stuck past the owner's wait
// nothing plays to pause, and the conversion goes on without.
class TAkaiImport::TMute {
public:
    // HoldStopped is called only when muting was asked for. A null port means nothing was paused,
    // and the destructor then starts nothing.
    TMute(TEnsemble& ensemble, bool mute)
        : mPort(mute && ensemble.HoldStopped() ? ensemble.GetAudioDriver() : nullptr)
    {
    }
    ~TMute()
    {
        if (mPort)
            mPort->StartProcessing();
    }
    TMute(const TMute&) = delete;
    TMute& operator=(const TMute&) = delete;

private:
    IAudioPort* mPort;
};

TAkaiImport::TAkaiImport(TEnsemble& ensemble) : mEnsemble(ensemble)
{
    IBase* device = nullptr;
    int words[4] = {};
    mEnsemble.GetAkaiImportSelection(device, words);
    // The words are partition, volume, program and sample, in the order StoreSelection writes
    // them. The cast gives null for no device or for one of another type, and IsOpened then
    // answers false.
    mSelection = {dynamic_cast<TAkaiDevice*>(device), words[0], words[1], words[2], words[3]};
}

void TAkaiImport::StoreSelection()
{
    const int words[4] = {mSelection.partition, mSelection.volume, mSelection.program, mSelection.sample};
    mEnsemble.SetAkaiImportSelection(mSelection.device, words);
}

// Answers 0 without a device, so OpenDrive(0) then counts as reopening the same drive and keeps
// the other choices.
int TAkaiImport::SelectedDrive() const { return mSelection.device ? mSelection.device->GetSelectedDevice() : 0; }

bool TAkaiImport::IsOpened() const { return mSelection.device && mSelection.device->IsOpened(); }

TAkaiList TAkaiImport::DriveLabels() const
{
    // Every drive is listed, so that a user can choose another one while
    // the chosen one holds no sampler disc.
    if (!mSelection.device)
        return {};
    return Labels(mSelection.device->GetDeviceCount(), [&](int i) { return mSelection.device->GetDeviceLabel(i); });
}

TAkaiList TAkaiImport::PartitionLabels() const
{
    return IsOpened() ? Labels(mSelection.device->GetPartitionCount(), AkaiPartitionLabel) : TAkaiList();
}

TAkaiList TAkaiImport::VolumeNames()
{
    TAkaiList names;
    if (IsOpened())
        if (TAkaiPartition* partition = mSelection.device->GetPartition(mSelection.partition))
            partition->ListBankNames(names);
    // The program and sample numbers belonged to the volume that could not be read, so they start
    // over in the new one.
    if (ChooseListed(names, mSelection.volume)) {
        mSelection.program = 0;
        mSelection.sample = 0;
    }
    return names;
}

TAkaiList TAkaiImport::ProgramNames()
{
    TAkaiList names;
    if (TAkaiBank* bank = CurrentBank())
        bank->ListProgramNames(names);
    // A moved choice changes mSelection only; the ensemble learns of it at the next
    // StoreSelection.
    ChooseListed(names, mSelection.program);
    return names;
}

TAkaiList TAkaiImport::SampleNames()
{
    TAkaiList names;
    if (TAkaiBank* bank = CurrentBank())
        bank->ListSampleNames(names);
    ChooseListed(names, mSelection.sample);
    return names;
}

// Null when no disc is open or when the partition or volume cannot be had, so callers need only
// this one test.
TAkaiBank* TAkaiImport::CurrentBank()
{
    if (!IsOpened())
        return nullptr;
    TAkaiPartition* partition = mSelection.device->GetPartition(mSelection.partition);
    return partition ? partition->GetBank(mSelection.volume) : nullptr;
}

TAkaiProgram* TAkaiImport::CurrentProgram()
{
    TAkaiBank* bank = CurrentBank();
    return bank ? bank->GetProgram(mSelection.program) : nullptr;
}

// The index stays the same, so OpenDrive keeps the chosen partition, volume, program and sample.
void TAkaiImport::ReloadCd() { OpenDrive(SelectedDrive()); }

void TAkaiImport::OpenFolderImages()
{
    if (gDrivesMaker)
        return;
    if (mSelection.device) {
        ListDrivesAnew();
        return;
    }
    const std::vector<std::string> images = DiscImagesIn(AkaiFolderPath().Std());
    if (images.empty())
        return;
    std::unique_ptr<IDiscDrives> drives = ImportDrives(AkaiFolderPath().Std(), gPickedImage);
    const std::vector<TDriveInfo> found = drives->Scan();
    const std::string first = std::filesystem::path(images.front()).filename().string();
    // Only as many characters of the image's file name are compared as the product has, so a
    // product cut short still matches: "STRINGS.I" finds "STRINGS.ISO".
    const auto image = std::find_if(found.begin(), found.end(), [&](const TDriveInfo& drive) {
        return drive.vendor == kDiscImageVendor && drive.product == first.substr(0, drive.product.size());
    });
    mSelection = {NewObject<TAkaiDevice>(std::move(drives))};
    // A failed open is not reported here, unlike in OpenDrive; the device is stored all the same
    // and its drives can be listed.
    if (mSelection.device && image != found.end())
        mSelection.device->Open(int(image - found.begin()));
    StoreSelection();
}

// Images added to the folder or taken from it since the device was made
// change its drives: the device is made anew, on the disc it browsed where
// that is still there. An unchanged list keeps the device, and the disc is
// not read again.
void TAkaiImport::ListDrivesAnew()
{
    // Needs a device in mSelection. The drives made here serve for their labels only and are
    // dropped after the scan.
    const std::vector<TDriveInfo> found = ImportDrives(AkaiFolderPath().Std(), gPickedImage)->Scan();
    std::vector<TStr> labels;
    // The labels must have the form GetDeviceLabel gives, here the image's name or the drive's
    // number from 1, or the comparison below would fail and each call would reopen the disc.
    for (size_t i = 0; i < found.size(); ++i)
        labels.push_back(found[i].vendor == kDiscImageVendor ? MakeStr(found[i].product.c_str())
                                                             : MakeStr(std::to_string(i + 1).c_str()));
    const TAkaiList shown = DriveLabels();
    if (std::equal(shown.begin(), shown.end(), labels.begin(), labels.end(),
                   [](const TAkaiListed& row, const TStr& label) { return row.name.Equal(label); }))
        return;
    // Read before OpenDrive replaces the device that knows the label.
    const TStr browsed = mSelection.device->GetDeviceLabel(SelectedDrive());
    const auto kept = std::find_if(labels.begin(), labels.end(), [&](const TStr& label) { return label.Equal(browsed); });
    const TAkaiSelection previous = mSelection;
    mSelection = {mSelection.device};
    OpenDrive(kept == labels.end() ? 0 : int(kept - labels.begin()));
    if (kept == labels.end())
        return;
    // OpenDrive has stored a selection without the old positions. If the browsed disc only moved
    // from place 1 to 2 in the list, they still hold, so they are put back and stored again.
    mSelection = {mSelection.device, previous.partition, previous.volume, previous.program, previous.sample};
    StoreSelection();
}

void TAkaiImport::SelectDrive(int index)
{
    if (index != SelectedDrive() || !IsOpened())
        OpenDrive(index);
}

void TAkaiImport::OpenImage(const TStr& path)
{
    // Must be set before OpenDrive, which hands it to ImportDrives; drive 0 is then the picked
    // image.
    gPickedImage = path.Std();
    // Drive 0 may be the selected one already, and OpenDrive would then carry the old disc's
    // positions over to the new image.
    mSelection = {mSelection.device};
    OpenDrive(0);
}

void TAkaiImport::OpenDrive(int index)
{
    TProgressBox progress("Refreshing...");
    progress.SetPos(10);
    // Another drive's disc is browsed from its start.
    if (index != SelectedDrive())
        mSelection = {};
    // The old device goes first: it closes the reader the new one opens.
    mSelection.device = nullptr;
    // With the null device stored, the ensemble's selection does not name the old device while the
    // new one is made.
    StoreSelection();
    std::unique_ptr<IDiscDrives> drives = gDrivesMaker ? gDrivesMaker() : ImportDrives(AkaiFolderPath().Std(), gPickedImage);
    mSelection.device = NewObject<TAkaiDevice>(std::move(drives));
    const bool opened = mSelection.device && mSelection.device->Open(index) == 0;
    progress.SetPos(90);
    // Stored even when the open failed, so DriveLabels can still list the drives and another one
    // can be chosen.
    StoreSelection();
    progress.SetPos(100);
    if (!opened)
        ShowMessageIdBox(kCannotAccessCd, kBoxError);
}

bool TAkaiImport::SelectPartition(int index)
{
    if (!IsOpened() || index == mSelection.partition)
        return false;
    TProgressBox progress("Reading AKAI CD...");
    progress.SetPos(10);
    mSelection = {mSelection.device, index, 0, 0, 0};
    progress.SetPos(60);
    // Called for its effect: it moves the choice to the first readable volume when volume 0 cannot
    // be read.
    VolumeNames();
    progress.SetPos(100);
    return true;
}

bool TAkaiImport::SelectVolume(int index)
{
    if (index == mSelection.volume)
        return false;
    TProgressBox progress("Reading AKAI CD...");
    progress.SetPos(10);
    mSelection.volume = index;
    mSelection.program = 0;
    mSelection.sample = 0;
    progress.SetPos(80);
    // Both lists are dropped; the calls move program and sample 0 to a readable entry where
    // needed.
    ProgramNames();
    SampleNames();
    return true;
}

void TAkaiImport::ConvertWholeCd(const TStr& cdName, bool mute)
{
    if (!IsOpened() || mSelection.device->GetPartitionCount() == 0)
        return;
    // Placed before the questions, so the audio is held during them and starts again on each
    // return below.
    TMute muted(mEnsemble, mute);
    if (ShowMessageIdBox(kWholeCdConfirm, kBoxOkCancel) != kAnswerOk)
        return;
    EPtr<IFileName> destination(NewFileName());
    if (!destination || !destination->AskFolder(MakeStr("Save Akai CD to..."), AkaiFolder(), 0) ||
        !FolderExists(destination->GetFolder()))
        return;
    SetTitle(MakeStr("Convert whole AKAI CD to Quorvel Map-Files"));
    OpenProgress(false);
    const TSampleFilter filter = AcceptEveryZone();
    std::vector<TStr> missed;
    std::vector<TStr> kept;
    const int partitions = mSelection.device->GetPartitionCount();
    for (int p = 0; p < partitions; ++p) {
        TAkaiPartition* partition = mSelection.device->GetPartition(p);
        // A partition that cannot be had counts as having no volumes; with none the loop body,
        // which divides by banks, is not entered.
        const int banks = partition ? partition->GetBankCount() : 0;
        const TStr folder =
            destination->GetFolder() + MakeStr("/") + cdName + MakeStr(" Part") + AkaiPartitionLabel(p);
        for (int b = 0; b < banks; ++b) {
            TAkaiBank* bank = partition->GetBank(b);
            if (!bank) {
                missed.push_back(AkaiPartitionLabel(p) + MakeStr((" volume " + std::to_string(b + 1)).c_str()) +
                                 MakeStr(": could not be read"));
                continue;
            }
            const float share = 100.0f / float(partitions);
            // Each partition gets an equal share, split evenly among its volumes: with 4
            // partitions, volume 2 of 5 in partition 1, both counted from 0, runs from 35 to 40.
            GiveProgress(bank, int(float(p) * share + share / float(banks) * float(b)),
                         int(float(p) * share + share / float(banks) * float(b + 1)));
            // A TError ends this volume only: EndProgress is still called on it and the loop goes
            // on with the next. The folder is made at the first volume that can be read, so a
            // partition without one leaves no empty folder behind.
            try {
                if (!FolderExists(folder)) {
                    EPtr<IFileName> created(NewFileName());
                    created->SetFolder(folder);
                    created->CreateDirectory();
                }
                for (const TStr& part : bank->ConvertAllPrograms(folder, filter))
                    missed.push_back(AkaiPartitionLabel(p) + MakeStr(" ") + MakeStr(bank->GetInfo().name) +
                                     MakeStr(" ") + part);
                kept.insert(kept.end(), bank->PassedOver().begin(), bank->PassedOver().end());
            } catch (const TError&) {
            }
            bank->EndProgress();
        }
    }
    EndProgress();
    ShowLeftOut(MakeStr("The conversion of the CD"), missed);
    ShowPassedOver(kept);
}

void TAkaiImport::ConvertVolume(bool mute)
{
    if (!IsOpened())
        return;
    TMute muted(mEnsemble, mute);
    TAkaiBank* bank = CurrentBank();
    // A missing bank becomes a problem text, so past the return below bank is not null.
    const TStr problem = bank ? ImportFolderProblem() : MakeStr("The volume could not be read from the disc.");
    if (!problem.IsEmpty()) {
        ShowConversionFailure(problem);
        return;
    }
    SetTitle(MakeStr("Convert Volume \"") + MakeStr(bank->GetInfo().name) + MakeStr("\" to Quorvel Map-Files"));
    OpenProgress(false);
    GiveProgress(bank, 0, 100);
    std::vector<TStr> missed;
    try {
        missed = bank->ConvertAllPrograms(AkaiFolderPath(), AcceptEveryZone());
        mResult = AkaiFolderPath();
    } catch (const TError&) {
        ShowConversionFailure(CaughtErrorText());
    }
    bank->EndProgress();
    EndProgress();
    // After an error missed is still empty and this shows nothing, while PassedOver is asked in
    // either case.
    ShowLeftOut(MakeStr("The conversion of volume \"") + MakeStr(bank->GetInfo().name) + MakeStr("\""), missed);
    ShowPassedOver(bank->PassedOver());
}

bool TAkaiImport::ConvertProgram(bool mute)
{
    if (!IsOpened())
        return false;
    TMute muted(mEnsemble, mute);
    bool converted = false;
    TAkaiProgram* program = CurrentProgram();
    // mResult serves several ends: a reason not to start, then the target folder handed to
    // ConvertToMap, and at the end the map's path or the failure text.
    mResult = program ? ImportFolderProblem() : MakeStr("The program could not be read from the disc.");
    if (mResult.IsEmpty()) {
        const TStr name = MakeStr(program->GetInfo().header.name);
        SetTitle(MakeStr("Convert AKAI Program to Map ") + name);
        OpenProgress(false);
        GiveProgress(program, 0, 100);
        mResult = AkaiFolderPath();
        try {
            converted = program->ConvertToMap(name, mResult, AcceptEveryZone()) == 0;
        } catch (const TError&) {
            mResult = CaughtErrorText();
        }
        program->EndProgress();
    }
    if (!converted)
        ShowConversionFailure(mResult);
    EndProgress();
    // converted becomes true only through a call on program, so program is not null here.
    if (converted) {
        ShowLeftOut(MakeStr("The map ") + mResult, program->LeftOut());
        ShowPassedOver(program->PassedOver());
    }
    return converted;
}

void TAkaiImport::LoadProgramAsMap(TSModul& module, bool mute)
{
    // A failed conversion has already shown its reason in ConvertProgram, so this returns without
    // a message.
    if (!IsOpened() || !ConvertProgram(mute))
        return;
    EPtr<IFileName> file(NewFileName());
    if (!file)
        return;
    file->SetPath(mResult);
    module.LoadSampleMap(*file);
}

} // namespace qv
