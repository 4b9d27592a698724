// The sampler CD import dialog: five lists (drive, partition, volume,
// program, sample) to browse a sampler CD, the buttons that convert the
// selected program, the volume or the whole CD into map files, and one that
// loads the converted program into the sample module that opened the dialog.
// The work is the import worker's (sound/akaiimport.h); the dialog fills its
// lists from it and keeps, per row, the disc position of the entry the row
// shows. Opened without a disc, it reads the first disc image of the import
// folder. UI thread.
#pragma once

#include "frame/dialog.h"
#include "sound/akailisted.h"

#include <map>
#include <memory>
#include <vector>

namespace qv {

class ICtrlerBoolean;
class ICtrlerEdit;
class ICtrlerList;
class TAkaiImport;
class TEnsemble;
class TSModul;

inline constexpr int kAkaiImportDialog = 8020;

class TAkaiImportDlg : public TDlg {
public:
    TAkaiImportDlg(TSModul& module, TEnsemble& ensemble);
    // Hands the selection back to the ensemble.
    ~TAkaiImportDlg() override;

    int OnInitDialog() override;

private:
    void FillDriveList();
    void FillPartitionList();
    void FillVolumeList();
    void FillProgramAndSampleLists();
    // Shows the rows and selects the one of the entry at that position.
    void Fill(ICtrlerList& list, const TAkaiList& rows, int selected);
    // The position of the entry the user chose in the list; -1 for none or
    // while filling.
    int Chosen(ICtrlerList& list) const;
    bool Mute();

    void OnReloadCd();
    void OnOpenImage();
    void OnDriveSelected();
    void OnPartitionSelected();
    void OnVolumeSelected();

    TSModul& mModule;
    std::unique_ptr<TAkaiImport> mImport;
    ICtrlerList* mDrives;
    ICtrlerList* mPartitions;
    ICtrlerList* mVolumes;
    ICtrlerList* mPrograms;
    ICtrlerList* mSamples;
    ICtrlerEdit* mCdName;
    ICtrlerBoolean* mMute;
    // Per list, the disc position of each row's entry.
    std::map<const ICtrlerList*, std::vector<int>> mPositions;
    bool mFilling = false;
};

// Runs the dialog for a sample module of a full ensemble (installed as the
// modules' import dialog at start-up).
void RunAkaiImportDialog(TSModul& module);

} // namespace qv
