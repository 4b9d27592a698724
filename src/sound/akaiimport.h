// The worker behind the sampler CD import dialog. It browses the device tree
// (akaidevice.h) by a selection of drive, partition, volume, program and
// sample that the ensemble keeps between openings of the dialog, together
// with the device itself, so a disc once read is not read again while the
// drives and the import folder's disc images stay as they were. It
// converts the selected program, the selected volume or the whole disc into
// map files and can load the converted program into the sample module that
// opened the dialog. Conversions may pause the audio engine, always
// restarting it however they end; messages go through the message boxes and
// progress through the progress dialogs. UI thread.
#pragma once

#include "base/progress.h"
#include "base/str.h"
#include "sound/akailisted.h"

#include <functional>
#include <memory>
#include <vector>

namespace qv {

class IDiscDrives;
class TAkaiBank;
class TAkaiDevice;
class TAkaiProgram;
class TEnsemble;
class TSModul;

struct TAkaiSelection {
    TAkaiDevice* device = nullptr;
    int partition = 0;
    int volume = 0;
    int program = 0;
    int sample = 0;
};

// The drives a new device reads; null (the default) for the SCSI drives and
// the disc images of the import folder (ImportDrives).
using TAkaiDrivesMaker = std::function<std::unique_ptr<IDiscDrives>()>;
// Installs the maker and answers the previous one.
TAkaiDrivesMaker SetAkaiDrivesMaker(TAkaiDrivesMaker maker);

// The partition's one- or two-letter label: "A" to "Z", then "AA", "AB"...
TStr AkaiPartitionLabel(int index);

class TAkaiImport : public TProgressWorker {
public:
    // Takes the selection the ensemble keeps.
    explicit TAkaiImport(TEnsemble& ensemble);

    const TAkaiSelection& Selection() const { return mSelection; }
    // Hands the selection (and with it the device) back to the ensemble.
    void StoreSelection();
    bool IsOpened() const;
    int SelectedDrive() const;

    // The lists the dialog shows, each row with its entry's position (the
    // index every Select call takes), an entry that cannot be read with a row
    // that says so. Filling a list loads everything it names, and a selection
    // of a volume, program or sample that cannot be read moves to the first
    // one that can.
    TAkaiList DriveLabels() const;
    TAkaiList PartitionLabels() const;
    TAkaiList VolumeNames();
    TAkaiList ProgramNames();
    TAkaiList SampleNames();

    // Replaces the device by a new one read from the drives, on the drive
    // chosen before; "Cannot access Akai-CD!" when it cannot be opened.
    void ReloadCd();
    // Without a device, reads the first disc image of the import folder, so
    // that the dialog opens on the images there; quiet when there is none.
    // With one, lists the folder's images as they are now (see
    // ListDrivesAnew).
    void OpenFolderImages();
    // Reads the disc of another drive.
    void SelectDrive(int index);
    // Reads a disc image from anywhere, offered as the first drive from now on.
    void OpenImage(const TStr& path);
    // A new partition (volume) resets the selections below it: true when the
    // choice changed.
    bool SelectPartition(int index);
    bool SelectVolume(int index);
    void SelectProgram(int index) { mSelection.program = index; }
    void SelectSample(int index) { mSelection.sample = index; }

    // Every program of every volume into "<folder>/<cdName> Part<label>"
    // after the user confirmed and chose the folder.
    void ConvertWholeCd(const TStr& cdName, bool mute);
    // Every program of the selected volume into the import folder.
    void ConvertVolume(bool mute);
    // The selected program into the import folder: true with Result() the
    // map file's path.
    bool ConvertProgram(bool mute);
    // Each conversion that leaves out what it could not read names those
    // parts in one message; its map is marked partial beside it
    // (akaiprogram.h).
    // Converts the selected program and loads its map file into the module.
    void LoadProgramAsMap(TSModul& module, bool mute);
    // The last map file written, or why it could not be.
    const TStr& Result() const { return mResult; }

private:
    void OpenDrive(int index);
    void ListDrivesAnew();
    TAkaiBank* CurrentBank();
    TAkaiProgram* CurrentProgram();
    // Stops the ensemble's audio for the guard's life when mute is set.
    class TMute;

    TEnsemble& mEnsemble;
    TAkaiSelection mSelection;
    TStr mResult;
};

// The folder imported data goes to: the "AkaiPath" setting's folder; when it
// does not exist the user may choose another (stored) or take the program's
// folder for this run.
void CheckAkaiFolder();

} // namespace qv
